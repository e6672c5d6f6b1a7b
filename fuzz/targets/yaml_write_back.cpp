// The YAML writer on YAML texts (two parts between a NUL byte): a text's own data written into it
// reads as the same data, and another text's data written into it reads back as that data (exact
// numbers included); a refusal is one of the writer's sentences.

#include <cstdint>
#include <optional>
#include <string>

#include "base/errors/app_error.hpp"
#include "base/value/exact_number_marker.hpp"
#include "driver/fuzz_check.hpp"
#include "engines/structured_write/yaml_write_back.hpp"
#include "formats/yaml/reading.hpp"

using namespace quorvel;

namespace {

bool ywf_known_refusal(const errors::AppError& error) {
  const std::string& text = error.message();
  if (error.kind() != errors::AppError::Kind::NativeTaskFailed) return false;
  return text.starts_with("This YAML file contains the text the app uses") ||
         text.starts_with("This YAML file cannot be rewritten without losing data: it has ") ||
         text.starts_with("YAML serialization failed: ") ||
         text == "This YAML change could not be written back exactly. Edit the file directly instead.";
}

std::optional<value::Document> ywf_data(std::string_view text) {
  auto read = comparison::yaml::read_stream(text, "Source");
  if (!read) return std::nullopt;
  return value::with_markers(std::move(read->compared.value), read->compared.spellings);
}

void ywf_check(const value::Node& data, std::string_view target, std::optional<std::string_view> source) {
  const auto written = comparison::structured_write::write_yaml(data, target, source);
  if (!written) {
    FUZZ_CHECK(ywf_known_refusal(written.error()));
    return;
  }
  const auto back = ywf_data(*written);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(value::values_equal(back->root(), data, true));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_at(fuzz::as_text(data, size), '\0');
  const std::string_view target = parts[0];
  if (target.size() > 4096 || (parts.size() > 1 && parts[1].size() > 4096)) return 0;
  if (const auto own = ywf_data(target)) ywf_check(own->root(), target, std::nullopt);
  if (parts.size() < 2) return 0;
  if (const auto other = ywf_data(parts[1])) ywf_check(other->root(), target, parts[1]);
  return 0;
}
