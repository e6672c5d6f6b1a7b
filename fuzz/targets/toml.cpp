// The TOML check format detection runs on any text: it answers, whatever the text.

#include <cstdint>

#include "comparison/toml/reads_as_toml.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)quorvel::comparison::toml::reads_as_toml(quorvel::fuzz::as_text(data, size));
  return 0;
}
