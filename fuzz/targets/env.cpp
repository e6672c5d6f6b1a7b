// Environment files on any text: the entries tile the lines, the masking keeps one line per line
// and masks every value, and a text compared with itself has no variable differences and shows
// nothing but masks.

#include <cstdint>
#include <string>

#include "engines/env/comparison.hpp"
#include "formats/env/entries.hpp"
#include "formats/env/redaction.hpp"
#include "driver/fuzz_check.hpp"

namespace env = quorvel::comparison::env;
using Kind = env::EnvEntry::Kind;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quorvel::fuzz::as_text(data, size);
  // The byte order mark is dropped here, but redacted_lines and compare below get the text as it
  // came, so they must drop it themselves for their lines to match these.
  const auto lines = env::env_lines(env::without_bom(text));
  const auto entries = env::scan(lines);
  // The line at which the coming entry must start. Each entry has to start there and hold at least
  // one line, so gaps and overlaps both fail, and the check after the loop catches lines left over
  // at the end.
  std::size_t next = 0;
  for (const env::EnvEntry& entry : entries) {
    FUZZ_CHECK(entry.first_line == next && entry.end_line > entry.first_line);
    next = entry.end_line;
  }
  FUZZ_CHECK(next == lines.size());
  const auto masked = env::redacted_lines(text);
  FUZZ_CHECK(masked.size() == lines.size());
  for (const env::EnvEntry& entry : entries) {
    for (std::size_t i = entry.first_line; i < entry.end_line; ++i) {
      const bool first = i == entry.first_line;
      switch (entry.kind) {
        case Kind::Blank:
        case Kind::Comment: FUZZ_CHECK(masked[i] == lines[i]); break;
        case Kind::Assignment:
        case Kind::CommentedAssignment:
          // "A=b" must become "A=" and the mask, while further lines of the same entry are the
          // mask alone. Without a "=", find gives npos, npos + 1 wraps to 0, and only the mask is
          // expected.
          FUZZ_CHECK(first ? masked[i] == std::string(lines[i].substr(0, lines[i].find('=') + 1)) + std::string(env::MASK)
                           : masked[i] == env::MASK);
          break;
        case Kind::MaskedComment:
        case Kind::Malformed: FUZZ_CHECK(masked[i] == env::MASK); break;
      }
    }
  }
  const auto result = env::compare(text, text);
  for (const auto& d : result.differences) {
    FUZZ_CHECK(d.difference_type == quorvel::domain::DifferenceType::Warning);
    FUZZ_CHECK(!d.left_value && !d.right_value);
  }
  for (const auto& member : result.left_document.root().fields()) FUZZ_CHECK(member.value.as_string() == env::MASK);
  FUZZ_CHECK(result.summary.unverified_warnings == 0);
  return 0;
}
