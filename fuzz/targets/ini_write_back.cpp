// `ini::write` on INI texts (two parts between a NUL byte): a text's own data written into it
// gives the text byte for byte, and another text's data written into it reads back as that data;
// a refusal is one of the writer's sentences or the target's reading error.

#include <cstdint>
#include <string>

#include "base/errors/app_error.hpp"
#include "base/value/exact_number_marker.hpp"
#include "driver/fuzz_check.hpp"
#include "formats/ini/tree.hpp"
#include "formats/ini/write_back.hpp"

using namespace quorvel;
namespace ini = quorvel::comparison::ini;

namespace {

bool iwf_known_refusal(const errors::AppError& error) {
  if (error.kind() == errors::AppError::Kind::InvalidIni) return true;
  const std::string& text = error.message();
  return error.kind() == errors::AppError::Kind::NativeTaskFailed &&
         (text.starts_with("An INI file holds only text, in sections, so the ") ||
          text.starts_with("An INI file cannot hold the key or value at ") ||
          text.starts_with("This INI file repeats the key or section at ")) &&
         text.ends_with(" Edit the file directly instead.");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_at(fuzz::as_text(data, size), '\0');
  const std::string_view target = parts[0];
  const auto own = ini::parse(target, "Target");
  if (own && !own->leaves_out && !target.starts_with("\xEF\xBB\xBF")) {
    const auto written = ini::write(own->value.root(), target);
    if (written) FUZZ_CHECK(*written == target);
    else FUZZ_CHECK(iwf_known_refusal(written.error()));
  }
  if (parts.size() < 2) return 0;
  const auto other = ini::parse(parts[1], "Source");
  if (!other || other->leaves_out) return 0;
  const auto written = ini::write(other->value.root(), target);
  if (!written) {
    FUZZ_CHECK(iwf_known_refusal(written.error()));
    return 0;
  }
  const auto back = ini::parse(*written, "Merged");
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(value::values_equal(back->value.root(), other->value.root(), true));
  return 0;
}
