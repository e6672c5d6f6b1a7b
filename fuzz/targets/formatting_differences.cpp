// The formatting comparison of two documents made from the input: a few run formats per side,
// lines of a small alphabet cut into runs, and text differences at some of their lines. The merged
// list numbers its ids 0 to n-1, keeps the text differences in their order, lists at most 1,000
// formatting differences, each pointing at its own line difference, and the counts rise by the
// differences found.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/fuzz_check.hpp"
#include "engines/document/formatting/differences.hpp"

namespace {

using namespace quorvel;
namespace formatting = comparison::document::formatting;

// A cursor over the fuzz input, passed by reference so that each reader goes on where the last one
// stopped. The order of the next() calls therefore decides what every byte means.
struct ByteSource {
  std::string_view input;
  std::uint8_t next() { return fuzz::take_byte(input); }
};

// Takes two bytes, whatever they hold. Bit 7 of the first both sets the highlight and counts
// towards the vertical position: 0x91 gives bold, a highlight and position 9 % 3 = 0.
formatting::RunFormat run_format_from(ByteSource& bytes) {
  static const char* const fonts[] = {"Calibri", "Cambria", "Arial"};
  static const char* const colours[] = {"auto", "000000", "FF0000", "ff0000"};
  const std::uint8_t b = bytes.next();
  formatting::RunFormat format;
  format.bold = (b & 1) != 0;
  format.italic = (b & 2) != 0;
  format.underline = (b & 4) != 0;
  format.strike = (b & 8) != 0;
  format.vertical = static_cast<formatting::VerticalPosition>((b >> 4) % 3);
  const std::uint8_t c = bytes.next();
  // The value 3 leaves the font unset, which also keeps the index inside the three names. Sizes
  // run from 16 to 23: 0x2C gives Calibri, size 21 and "auto".
  if ((c & 3) != 3) format.font = formatting::SharedText(fonts[c & 3]);
  if ((c & 4) != 0) format.size = 16U + ((c >> 3) & 7);
  format.color = formatting::SharedText(colours[(c >> 6) & 3]);
  if ((b & 0x80) != 0) format.highlight = formatting::SharedText("FFFF00");
  return format;
}

formatting::ParagraphFormat paragraph_from(ByteSource& bytes) {
  const std::uint8_t b = bytes.next();
  formatting::ParagraphFormat paragraph;
  if ((b & 1) != 0) paragraph.style = formatting::SharedText((b & 2) != 0 ? "Heading 1" : "Normal");
  paragraph.default_style = (b & 4) != 0;
  paragraph.alignment = static_cast<std::uint8_t>((b >> 3) & 3);
  // Bit 0x40 sets the first member and the "1." together, and bit 7 makes the number 1 or 2: 0xE0
  // gives true, 2 and "1.".
  if ((b & 0x20) != 0)
    paragraph.list = formatting::ListItem{(b & 0x40) != 0, static_cast<std::uint8_t>(1 + (b >> 7)),
                                          (b & 0x40) != 0 ? std::optional(formatting::SharedText("1.")) : std::nullopt};
  return paragraph;
}

formatting::Formatting document_from(ByteSource& bytes) {
  formatting::Formatting document;
  // At least one format, so the modulo that picks a run's format never divides by zero and its
  // result is always an index into the table.
  const std::size_t format_count = 1 + bytes.next() % 6;
  for (std::size_t i = 0; i < format_count; ++i) document.formats.push_back(run_format_from(bytes));
  const std::size_t line_count = bytes.next() % 40;
  // Ends early once the input is used up, so a document may have fewer lines than drawn, or none.
  for (std::size_t i = 0; i < line_count && !bytes.input.empty(); ++i) {
    formatting::Line line;
    const std::size_t length = 1 + bytes.next() % 12;
    // Few distinct texts, so that paragraphs pair.
    const char letter = static_cast<char>('a' + bytes.next() % 3);
    // Every fourth character is a space unless it is the last, so no line ends in one: length 8
    // with "a" gives "aaa aaaa".
    for (std::size_t k = 0; k < length; ++k) line.text += (k % 4 == 3 && k + 1 < length) ? ' ' : letter;
    std::size_t left = length;
    // Each turn takes at least one character and never more than are left, so the loop ends and
    // the run lengths add up to the length of the text.
    while (left > 0) {
      const std::uint32_t format = static_cast<std::uint32_t>(bytes.next() % format_count);
      const std::size_t run = std::min<std::size_t>(left, 1 + bytes.next() % 5);
      // Neighbouring runs of one format are joined, so adjacent runs always differ: 3 and then 2
      // characters of format 0 become one run of 5.
      if (!line.runs.empty() && line.runs.back().format == format)
        line.runs.back().length += run;
      else
        line.runs.push_back({format, run});
      left -= run;
    }
    line.paragraph = paragraph_from(bytes);
    document.lines.push_back(std::move(line));
  }
  return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSource bytes{fuzz::as_text(data, size)};
  // Both sides read from the same cursor, so the left must be built first, and the right gets only
  // the bytes it leaves.
  const formatting::Formatting left = document_from(bytes);
  const formatting::Formatting right = document_from(bytes);
  domain::TextComparisonResult comparison;
  const std::size_t text_differences = bytes.next() % 8;
  for (std::size_t i = 0; i < text_differences; ++i) {
    domain::LineDifference difference;
    const std::uint8_t b = bytes.next();
    // Either line may be missing, and an insert position is drawn only without a right line.
    // Numbers go from 1 to 40 while a document has at most 39 lines, so some point past its end.
    if ((b & 1) != 0) difference.left_line = 1 + bytes.next() % 40;
    if ((b & 2) != 0) difference.right_line = 1 + bytes.next() % 40;
    else if ((b & 4) != 0) difference.right_insert_at = 1 + bytes.next() % 40;
    // The summary carries the original position, which lets the walk below recognise a text
    // difference after the ids are renumbered.
    difference.summary = "text " + std::to_string(i);
    difference.id = i;
    comparison.differences.push_back(std::move(difference));
  }
  comparison.summary.changed = text_differences;
  comparison.summary.total = text_differences;
  // Copied first because add_differences changes the comparison in place.
  const domain::TextComparisonResult before = comparison;
  const auto added = formatting::add_differences(comparison, left, right, domain::TextCompareOptions{}, nullptr);
  FUZZ_CHECK(added.has_value());
  // Counts all formatting differences found, not just those listed: above the limit the list stops
  // and a note appears, yet the changed and total counts still rise by the full number.
  const std::uint64_t made = comparison.summary.formatting;
  FUZZ_CHECK(added->differences.size() == std::min<std::uint64_t>(made, formatting::MOST_FORMATTING_DIFFERENCES));
  FUZZ_CHECK(added->note.has_value() == (made > formatting::MOST_FORMATTING_DIFFERENCES));
  FUZZ_CHECK(comparison.summary.changed == before.summary.changed + made);
  FUZZ_CHECK(comparison.summary.total == before.summary.total + made);
  FUZZ_CHECK(comparison.differences.size() == before.differences.size() + added->differences.size());
  // Two cursors walk the merged list. A position belongs to the next formatting difference if that
  // one has its id, and otherwise must hold the next text difference, so neither kind may be lost,
  // repeated or reordered.
  std::size_t next_text = 0;
  std::size_t next_formatting = 0;
  for (std::size_t i = 0; i < comparison.differences.size(); ++i) {
    const domain::LineDifference& difference = comparison.differences[i];
    FUZZ_CHECK(difference.id == i);
    if (next_formatting < added->differences.size() && added->differences[next_formatting].id == i) {
      FUZZ_CHECK(difference.location && (difference.location->starts_with("Paragraph ") ||
                                         difference.location->starts_with("Across ")));
      FUZZ_CHECK(!added->differences[next_formatting].passages.empty());
      ++next_formatting;
      continue;
    }
    FUZZ_CHECK(next_text < before.differences.size());
    FUZZ_CHECK(difference.summary == before.differences[next_text].summary);
    ++next_text;
  }
  FUZZ_CHECK(next_text == before.differences.size());
  FUZZ_CHECK(next_formatting == added->differences.size());
  return 0;
}
