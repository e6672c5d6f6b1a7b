// Random differences of two random page-split texts named by page: ids stay dense, the counts
// never wrap below 0 and only grow by the pages without text that were added. The input is
// "left text \x01 right text \x01 left offsets \x01 right offsets \x01 difference bytes".

#include <cstdint>

#include "engines/document/pdf_pages.hpp"
#include "driver/fuzz_check.hpp"

namespace {

// Turns bytes into offsets that start at 0, never decrease and never pass limit. Each byte steps 0
// to 7 forward; the first entry is 0 whatever its byte, but that step still counts, so bytes 3 and
// 5 give 0 and 8, or 0 and 6 with limit 6.
std::vector<std::size_t> offsets_of(std::string_view bytes, std::size_t limit) {
  std::vector<std::size_t> out;
  std::size_t at = 0;
  for (unsigned char c : bytes) {
    at += c % 8;
    out.push_back(out.empty() ? 0 : std::min(at, limit));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  using domain::LineChangeType;
  auto parts = fuzz::split_at(fuzz::as_text(data, size), '\x01');
  if (parts.size() < 5) return 0;
  std::string_view left = parts[0], right = parts[1];
  domain::TextComparisonResult result;
  std::string_view bytes = parts[4];
  // Each difference takes four bytes, so a shorter tail is dropped. The cap of 64 is what the
  // bounds on the counts below rest on.
  while (bytes.size() >= 4 && result.differences.size() < 64) {
    domain::LineDifference d;
    std::uint8_t kind = fuzz::take_byte(bytes);
    d.change_type = static_cast<LineChangeType>(kind % 3);
    std::uint8_t line = fuzz::take_byte(bytes);
    std::uint8_t flags = fuzz::take_byte(bytes);
    std::uint8_t preview = fuzz::take_byte(bytes);
    // The low four bits give the left line and the high four the right: 0x25 gives left 5 and
    // right 2. An added line has no left number, a removed one no right number.
    if (d.change_type != LineChangeType::Added) d.left_line = line % 16;
    if (d.change_type != LineChangeType::Removed) d.right_line = (line / 16) % 16;
    // Previews may be absent, empty, blank or visible: a preview byte of 13 gives one space on the
    // left and three tabs on the right.
    if (flags & 1) d.left_preview = std::string(preview % 3, preview & 4 ? ' ' : 'x');
    if (flags & 2) d.right_preview = std::string(preview % 5, preview & 8 ? '\t' : 'y');
    if (flags & 4) d.right_insert_at = flags / 8;
    std::string_view word = d.change_type == LineChangeType::Added ? "added" : d.change_type == LineChangeType::Removed ? "removed" : "changed";
    auto shown = d.change_type == LineChangeType::Added ? d.right_line : d.left_line;
    d.summary = (flags & 128) ? "Reworded" : "Line " + std::to_string(shown.value_or(0)) + " " + std::string(word);
    (d.change_type == LineChangeType::Added ? result.summary.added : d.change_type == LineChangeType::Removed ? result.summary.removed : result.summary.changed)++;
    result.differences.push_back(std::move(d));
  }
  result.summary.total = result.differences.size() / 2;  // callers' counts need not match the list
  comparison::document::remove_blank_pdf_differences(result);
  for (std::size_t i = 0; i < result.differences.size(); ++i) FUZZ_CHECK(result.differences[i].id == i);
  // A count that wrapped below 0 would be far above 64, so the upper bound catches it.
  FUZZ_CHECK(result.summary.total <= 64 && result.summary.added <= 64 && result.summary.removed <= 64);
  auto left_starts = comparison::document::page_line_starts(left, offsets_of(parts[2], left.size()));
  auto right_starts = comparison::document::page_line_starts(right, offsets_of(parts[3], right.size()));
  for (std::size_t i = 1; i < left_starts.size(); ++i) FUZZ_CHECK(left_starts[i] >= left_starts[i - 1]);
  std::size_t before = result.differences.size();
  auto note = comparison::document::name_pdf_pages(result, left_starts, right_starts, left, right);
  for (std::size_t i = 0; i < result.differences.size(); ++i) FUZZ_CHECK(result.differences[i].id == i);
  // The larger count comes first because an unsigned subtraction would wrap. With 3 left and 5
  // right pages extra is 2, so naming may add at most two differences.
  std::size_t extra = left_starts.size() > right_starts.size() ? left_starts.size() - right_starts.size()
                                                               : right_starts.size() - left_starts.size();
  FUZZ_CHECK(result.differences.size() <= before + extra);
  // A note is due exactly when the page counts differ.
  FUZZ_CHECK(note.has_value() == (left_starts.size() != right_starts.size()));
  FUZZ_CHECK(result.summary.total <= 64 + extra);
  return 0;
}
