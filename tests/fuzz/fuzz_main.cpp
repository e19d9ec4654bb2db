// libFuzzer driver; FUZZ_ENTRY names the entry point (set per target by CMake).

#include "fuzz_entries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return rtmp::fuzz::FUZZ_ENTRY(rtmp::fuzz::Input(data, size));
}
