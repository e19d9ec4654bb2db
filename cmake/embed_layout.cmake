# Writes OUT: a C++ file holding the text of every layout file in FILES (a ';'-list, already in
# file-name order), so that the program needs no layout file at run time.
# Usage: cmake -DOUT=file.cpp -DFILES="a.json;b.json" -P embed_layout.cmake
set(delimiter "vexa_layout")
set(names "")
set(texts "")
set(count 0)
foreach(file IN LISTS FILES)
  file(READ "${file}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} contains the raw-string delimiter )${delimiter}\"")
  endif()
  get_filename_component(name "${file}" NAME)
  string(APPEND names "    \"${name}\",\n")
  string(APPEND texts "    R\"${delimiter}(${text})${delimiter}\",\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  set(names "    nullptr,\n")
  set(texts "    nullptr,\n")
endif()
set(content "// Generated from ui/layout/*.json; do not edit.
#include <cstddef>

namespace vexa::ui::detail {
extern const char* const builtin_layout_names[] = {
${names}};
extern const char* const builtin_layout_texts[] = {
${texts}};
extern const std::size_t builtin_layout_count = ${count};
}  // namespace vexa::ui::detail
")
# Rewrite only on change, so that an untouched layout triggers no rebuild.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${content}")
