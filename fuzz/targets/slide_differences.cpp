// Slide differences over generated slide texts: the input's bytes make two texts of slide
// markers, hidden markers, notes, comment, link, picture and text lines, then random line
// differences between them (previews taken from the lines). After naming and the slide rewrite
// the ids are dense and the summary's counts moved exactly with the list.

#include <cstdint>
#include <string>
#include <vector>

#include "engines/document/named_differences.hpp"
#include "engines/document/slide_differences.hpp"
#include "driver/fuzz_check.hpp"

namespace {

using namespace quorvel;

// Spends one byte per line: the last decimal digit picks the kind and the tens, modulo 4, the
// number put after it. Byte 25 gives "[image] media/a.png 12" and byte 38 gives "3". The two slide
// markers get no number, so they stay exact. Fewer lines than asked for come back when the input
// runs out.
std::vector<std::string> make_lines(std::string_view& input, std::size_t count) {
  static const char* const kinds[] = {"[slide]", "[hidden slide]", "[notes] n", "[comment] c", "[link] l",
                                      "[image] media/a.png 1", "[image] media/b b.png 2", "[alt text] t", "", "text"};
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count && !input.empty(); ++i) {
    const std::uint8_t b = fuzz::take_byte(input);
    lines.push_back(std::string(kinds[b % 10]) + (b % 10 >= 2 ? std::to_string(b / 10 % 4) : ""));
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace document = comparison::document;
  std::string_view input = fuzz::as_text(data, size);
  const std::size_t left_count = fuzz::take_byte(input) % 64;
  const std::size_t right_count = fuzz::take_byte(input) % 64;
  const auto left = make_lines(input, left_count);
  const auto right = make_lines(input, right_count);
  domain::TextComparisonResult result;
  // Each difference costs three bytes; one or two left over are ignored.
  while (input.size() >= 3) {
    const std::uint8_t kind = fuzz::take_byte(input) % 3;
    const std::uint8_t l = fuzz::take_byte(input);
    const std::uint8_t r = fuzz::take_byte(input);
    domain::LineDifference d;
    // Kind 0 gets no left line, kind 1 no right line, and kind 2 has both unless a side has no
    // lines.
    d.change_type = static_cast<domain::LineChangeType>(kind);
    d.summary = "Line";
    if (kind != 0 && !left.empty()) {
      d.left_line = l % left.size() + 1;
      d.left_preview = left[*d.left_line - 1];
    } else {
      // The insert position is not reduced to the text's length, so it can lie past the end.
      d.left_insert_at = l;
    }
    if (kind != 1 && !right.empty()) {
      d.right_line = r % right.size() + 1;
      d.right_preview = right[*d.right_line - 1];
    } else {
      d.right_insert_at = r;
    }
    d.id = result.differences.size();
    result.differences.push_back(std::move(d));
  }
  // The summary starts in agreement with the list, counted by the same function that recounts it
  // at the end.
  const auto counts = document::count_changes(result.differences);
  result.summary.added = counts.added;
  result.summary.removed = counts.removed;
  result.summary.changed = counts.changed;
  result.summary.total = counts.added + counts.removed + counts.changed;

  document::name_comment_and_picture_differences(result);
  // Gets the same lines the previews were taken from, so line numbers in the differences point
  // into these texts. The ids and counts are checked only after both calls have worked on the
  // result.
  const auto note = document::describe_slide_differences(result, joined(left), joined(right));
  for (std::size_t i = 0; i < result.differences.size(); ++i) FUZZ_CHECK(result.differences[i].id == i);
  const auto now = document::count_changes(result.differences);
  FUZZ_CHECK(result.summary.added == now.added && result.summary.removed == now.removed &&
             result.summary.changed == now.changed);
  FUZZ_CHECK(result.summary.total == now.added + now.removed + now.changed);
  if (note) FUZZ_CHECK(note->starts_with("The original has "));
  return 0;
}
