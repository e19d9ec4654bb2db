// libFuzzer driver; FUZZ_ENTRY names the entry point (set per target by CMake).

#include "media_server_fuzz_entries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return devserver::fuzz::FUZZ_ENTRY(devserver::fuzz::Input(data, size));
}
