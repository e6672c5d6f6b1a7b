// The terminal sanitizer and the quoted form: whatever comes in, what goes out is valid UTF-8
// that holds no control character other than tab, no line separator and no bidirectional control.

#include <cstdint>
#include <string>

#include "face/cli/terminal/sanitize.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"
#include "base/errors/lossy_text.hpp"

namespace {

bool safe_for_terminal(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = quorvel::encodings::next_code_point(text, pos);
    if ((c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return false;
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view text = fuzz::as_text(data, size);
  const std::string sanitized = cli::terminal::sanitize_terminal(text);
  FUZZ_CHECK(encodings::is_valid_utf8(sanitized));
  FUZZ_CHECK(safe_for_terminal(sanitized));
  const std::string quoted = errors::quoted_form(text);
  FUZZ_CHECK(encodings::is_valid_utf8(quoted) && quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  FUZZ_CHECK(safe_for_terminal(quoted));
  return 0;
}
