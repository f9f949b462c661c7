// libFuzzer's entry point for one harness, chosen at build time with TARN_FUZZ_HARNESS.
#include "fuzz/harnesses.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::TARN_FUZZ_HARNESS(data, size);
}
