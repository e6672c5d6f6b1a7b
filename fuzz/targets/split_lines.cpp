// Line splitting: the lines of any text, with their endings, put back together give the text, and
// the ending counts agree with them.

#include <cstdint>
#include <string>

#include "engines/text/lines.hpp"
#include "formats/domain/line_difference.hpp"
#include "driver/fuzz_check.hpp"

// Rebuilds the input from its split lines while tallying their endings, then holds the rebuilt
// text against the input and the tally against ending_counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view text = fuzz::as_text(data, size);
  const auto lines = comparison::text::split_lines(text);
  std::string joined;
  comparison::text::EndingCounts seen;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    // At this point joined holds the earlier lines with their endings, so its size is where this
    // line must begin: in "a\r\nb" the second line needs offset 3.
    FUZZ_CHECK(line.offset == joined.size());
    // The line must be a view into the input itself; an equal copy elsewhere fails.
    FUZZ_CHECK(line.text.data() == text.data() + line.offset);
    joined += line.text;
    switch (line.ending) {
      case domain::LineEnding::Lf:
        joined += '\n';
        ++seen.lf;
        break;
      case domain::LineEnding::Crlf:
        joined += "\r\n";
        ++seen.crlf;
        break;
      case domain::LineEnding::Cr:
        joined += '\r';
        ++seen.cr;
        break;
      case domain::LineEnding::None:
        // Only the last line may lack an ending.
        FUZZ_CHECK(i + 1 == lines.size());
        seen.last_line_unterminated = true;
        break;
    }
  }
  FUZZ_CHECK(joined == text);
  FUZZ_CHECK(comparison::text::ending_counts(text) == seen);
  return 0;
}
