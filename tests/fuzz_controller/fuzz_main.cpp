// libFuzzer driver; FUZZ_ENTRY names the entry point (set per target by CMake).

#include "controller_fuzz_entries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vexa::fuzz::FUZZ_ENTRY(vexa::fuzz::Input(data, size));
}
