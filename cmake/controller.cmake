# The controller: one module per behaviour, plain C++ on one event thread. It links neither Qt
# nor FFmpeg; the build enforces the split by giving it no such dependency.
set(VEXA_CONTROLLER_DIRS core share views capture broadcast assist link account session)
set(VEXA_CONTROLLER_SOURCES)
foreach(dir IN LISTS VEXA_CONTROLLER_DIRS)
  file(GLOB dir_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  list(APPEND VEXA_CONTROLLER_SOURCES ${dir_sources})
endforeach()
if(VEXA_CONTROLLER_SOURCES)
  add_library(vexa_controller STATIC ${VEXA_CONTROLLER_SOURCES})
  target_include_directories(vexa_controller PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vexa_controller PUBLIC vexa_ui vexa_platform fmt::fmt
    PRIVATE pugixml::pugixml nlohmann_json::nlohmann_json)
endif()
