// A manifest of any bytes: `read_manifest` gives a manifest of at least one case, each with its
// two paths, or one sentence of the manifest's refusals; a YAML break names a place inside the
// text; alias expansion stays within its budget (a run that takes too long fails the fuzzer).

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/encodings/utf8.hpp"
#include "dispatch/batch/manifest.hpp"
#include "driver/fuzz_check.hpp"

namespace {

bool known_refusal(std::string_view message) {
  for (const std::string_view start : {"Invalid batch manifest: ", "The batch manifest does not contain comparisons",
                                       "Unknown batch manifest key ", "Unknown key "})
    if (message.starts_with(start)) return true;
  return false;
}

// The line of "its YAML breaks at line L, column C: ..." lies within the text.
void check_position(std::string_view message, std::string_view text) {
  // Only the message's own frame: a quoted key may hold the same words.
  constexpr std::string_view BREAKS = "Invalid batch manifest: its YAML breaks at line ";
  if (!message.starts_with(BREAKS)) return;
  const std::size_t at = 0;
  std::size_t line = 0;
  const char* start = message.data() + at + BREAKS.size();
  std::from_chars(start, message.data() + message.size(), line);
  // YAML breaks lines at LF, CR, NEL and the line and paragraph separators.
  std::size_t lines = 1;
  for (const std::string_view line_break : {"\n", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"})
    for (std::size_t at = text.find(line_break); at != std::string_view::npos; at = text.find(line_break, at + 1)) ++lines;
  FUZZ_CHECK(line >= 1 && line <= lines + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string text = encodings::lossy_utf8(fuzz::as_text(data, size));
  const auto manifest = comparison::batch::read_manifest(text);
  if (!manifest) {
    const std::string message = manifest.error().describe();
    FUZZ_CHECK(known_refusal(message));
    FUZZ_CHECK(encodings::is_valid_utf8(message));
    check_position(message, text);
    return 0;
  }
  FUZZ_CHECK(!manifest->comparisons.empty());
  // What reads reads again alike.
  const auto again = comparison::batch::read_manifest(text);
  FUZZ_CHECK(again && again->comparisons.size() == manifest->comparisons.size());
  return 0;
}
