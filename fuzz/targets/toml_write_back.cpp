// The TOML writer on TOML texts (two parts between a NUL byte): a text's own data written into it
// gives the text byte for byte, and another text's data written into it reads back as that data
// (exact numbers included) and reads in toml++; a refusal is one of the writer's sentences or
// the target's reading error.

#include <cstdint>
#include <string>

#include <toml++/toml.h>

#include "base/errors/app_error.hpp"
#include "base/value/exact_number_marker.hpp"
#include "driver/fuzz_check.hpp"
#include "formats/toml/reader.hpp"
#include "formats/toml/write_back.hpp"

using namespace quorvel;
namespace qtoml = quorvel::comparison::toml;

namespace {

bool twf_known_refusal(const errors::AppError& error) {
  const std::string& text = error.message();
  // The target's reading error: malformed, or nested beyond the reader's limits.
  if (error.kind() != errors::AppError::Kind::NativeTaskFailed) return error.is_reading_failure();
  return (text.starts_with("The number ") || text.starts_with("TOML has no empty (null) value") ||
          text.starts_with("A TOML file is a table of keys")) &&
         text.ends_with(" Edit the file directly instead.");
}

std::optional<value::Document> twf_data(std::string_view text) {
  auto parsed = qtoml::parse_with_kinds(text, "Source");
  if (!parsed) return std::nullopt;
  return value::with_markers(std::move(parsed->value), parsed->spellings);
}

bool twf_toml_reads(const std::string& text) {
  try {
    (void)::toml::parse(text);
    return true;
  } catch (const ::toml::parse_error&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_at(fuzz::as_text(data, size), '\0');
  const std::string_view target = parts[0];
  if (target.size() > 4096 || (parts.size() > 1 && parts[1].size() > 4096)) return 0;
  if (!target.starts_with("\xEF\xBB\xBF")) {
    if (const auto own = twf_data(target)) {
      const auto written = qtoml::write(own->root(), target, std::nullopt);
      if (written) FUZZ_CHECK(*written == target);
      else FUZZ_CHECK(twf_known_refusal(written.error()));
    }
  }
  if (parts.size() < 2) return 0;
  const auto other = twf_data(parts[1]);
  if (!other) return 0;
  const auto written = qtoml::write(other->root(), target, parts[1]);
  if (!written) {
    FUZZ_CHECK(twf_known_refusal(written.error()));
    return 0;
  }
  const auto back = twf_data(*written);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(value::values_equal(back->root(), other->root(), true));
  // The target's untouched text stays as it is, so toml++ reads the result when it reads both.
  if (twf_toml_reads(std::string(target)) && twf_toml_reads(std::string(parts[1])))
    FUZZ_CHECK(twf_toml_reads(*written));
  return 0;
}
