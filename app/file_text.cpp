/*
 * Reads and replaces whole files, byte for byte.
 */
#include "app/file_text.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vexa::app {

bool read_file_text(const std::string& path, std::string& text) {
  // `text` is left alone when the file does not open.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

bool replace_file_text(const std::string& path, const std::string& text) {
  const std::string part = path + ".part";
  {
    // The inner block closes the stream before the rename, so buffered text has been written out
    // by then.
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(part, path, error);
  return !error;
}

}  // namespace vexa::app
