// Two texts of random layouts, markups and page offsets made comparable: every page offset that
// comes back is non-decreasing, within its text and on a character boundary, every text of a
// side with a layout ends with a line feed unless empty, and no sheet-name mark is left.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/prose/prose.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"

namespace {

using namespace quorvel;
using namespace quorvel::comparison::document;

constexpr const char* formats[] = {"PDF", "Text", "DOCX", "odt", "RTF", "pptx", "xlsx", "doc"};

prose::TextMarkup markup_of(std::uint8_t b) {
  switch (b % 5) {
    case 1: return prose::TextMarkup::markdown();
    case 2: return prose::TextMarkup::html();
    case 3: return prose::TextMarkup::delimited(',');
    case 4: return prose::TextMarkup::delimited(b & 0x80 ? '\t' : ';');
    default: return prose::TextMarkup::plain();
  }
}

// Page starts at line starts: a new page after every `every` lines.
std::vector<std::size_t> offsets_of(const std::string& text, std::uint8_t every) {
  std::vector<std::size_t> offsets{0};
  const std::size_t lines_per_page = every % 7 + 1;
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && ++lines % lines_per_page == 0) offsets.push_back(i + 1);
  if (every & 0x80) offsets.push_back(offsets.back());  // an empty page
  return offsets;
}

void check_side(const prose::Side& side, bool has_layout) {
  FUZZ_CHECK(side.text.find(prose::sheet_name_mark) == std::string::npos || !has_layout);
  if (!has_layout) return;
  FUZZ_CHECK(side.text.empty() || side.text.back() == '\n');
  std::size_t last = 0;
  for (const std::size_t offset : side.page_offsets) {
    FUZZ_CHECK(offset >= last);
    FUZZ_CHECK(offset <= side.text.size());
    FUZZ_CHECK(offset == side.text.size() || (static_cast<unsigned char>(side.text[offset]) & 0xC0) != 0x80);
    last = offset;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  const std::uint8_t layouts = fuzz::take_byte(input);
  const std::uint8_t markups = fuzz::take_byte(input);
  const std::uint8_t pages = fuzz::take_byte(input);
  const auto parts = fuzz::split_at(input, '\0');
  prose::Side a;
  prose::Side b;
  a.text = encodings::lossy_utf8(parts[0]);
  b.text = encodings::lossy_utf8(parts.size() > 1 ? parts[1] : std::string_view());
  a.format = formats[layouts % 8];
  b.format = formats[(layouts / 8) % 8];
  a.markup = markup_of(markups);
  b.markup = markup_of(static_cast<std::uint8_t>(markups / 5));
  if (a.format == std::string("PDF")) a.page_offsets = offsets_of(a.text, pages);
  if (b.format == std::string("PDF")) b.page_offsets = offsets_of(b.text, static_cast<std::uint8_t>(pages >> 3));
  a.name = "a.pdf";
  b.name = "b.pdf";
  const bool laid_out = prose::layout_of(a.format) && prose::layout_of(b.format);
  const std::string a_format = a.format;
  const auto made = prose::make_comparable(std::move(a), std::move(b));
  FUZZ_CHECK(made.a.format == a_format);
  check_side(made.a, laid_out);
  check_side(made.b, laid_out);
  FUZZ_CHECK(made.notes.size() <= 1);
  return 0;
}
