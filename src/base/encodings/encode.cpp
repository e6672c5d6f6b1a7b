/*
 * Turns UTF-8 text into the bytes of one encoding, or reports the characters it cannot hold.
 * Encoders of limited character sets add the byte offset of each such character to a shared list
 * and carry on. If the list ends up non-empty, the bytes are dropped and unrepresentable_in turns
 * the offsets into characters with line and column, so a caller never gets partial output.
 */
#include <fmt/format.h>

#include "base/encodings/internal/cjk.hpp"
#include "base/encodings/internal/ebcdic.hpp"
#include "base/encodings/internal/single_byte.hpp"
#include "base/encodings/text_encoding.hpp"
#include "base/encodings/internal/utf16.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::encodings {
namespace {

// Limits the listed characters only; the total in the report still counts all offsets.
constexpr std::size_t max_listed_characters = 5;

std::string encode_whatwg(WhatwgEncoding encoding, std::string_view text, std::vector<std::size_t>& offsets) {
  using W = WhatwgEncoding;
  switch (encoding) {
    case W::Utf8: return std::string(text);
    // The flag selects GBK, which has no four-byte forms and writes the euro sign as 0x80 instead
    // of A2 E3.
    case W::Gbk: return encode_gb18030(text, true, offsets);
    case W::Gb18030: return encode_gb18030(text, false, offsets);
    case W::Big5: return encode_big5(text, offsets);
    case W::EucJp: return encode_euc_jp(text, offsets);
    case W::Iso2022Jp: return encode_iso_2022_jp(text, offsets);
    case W::ShiftJis: return encode_shift_jis(text, offsets);
    case W::EucKr: return encode_euc_kr(text, offsets);
    default: return encode_single_byte(encoding, text, offsets);
  }
}

}  // namespace

std::expected<std::string, Unrepresentable> TextEncoding::encode(std::string_view text) const {
  std::vector<std::size_t> offsets;
  std::string bytes;
  if (const auto* w = std::get_if<Whatwg>(&form_)) {
    bytes = encode_whatwg(w->encoding, text, offsets);
  } else if (const auto* u = std::get_if<Utf16>(&form_)) {
    // The Unicode forms take no offsets list, so they cannot lead to the error below.
    bytes = encode_utf16(text, u->big_endian, u->with_bom);
  } else if (const auto* u32 = std::get_if<Utf32>(&form_)) {
    bytes = encode_utf32(text, u32->big_endian, u32->with_bom);
  } else {
    bytes = encode_ebcdic(std::get<Ebcdic>(form_).page, text, offsets);
  }
  if (!offsets.empty()) return std::unexpected(unrepresentable_in(*this, text, offsets));
  return bytes;
}

Unrepresentable unrepresentable_in(const TextEncoding& encoding, std::string_view text,
                                   const std::vector<std::size_t>& offsets) {
  Unrepresentable report;
  report.encoding = encoding.name();
  report.total = offsets.size();
  std::uint64_t line = 1;
  std::uint64_t column = 1;  // of the character at pos
  std::size_t pos = 0;
  // Offsets must ascend: pos, line and column only move forward, so the text is walked once for
  // all of them.
  for (std::size_t offset : offsets) {
    if (report.characters.size() == max_listed_characters) break;
    while (pos < offset && pos < text.size()) {
      const char c = text[pos];
      if (c == '\n' || (c == '\r' && (pos + 1 >= text.size() || text[pos + 1] != '\n'))) {
        ++line;
        column = 1;
        ++pos;
      } else if (c == '\r') {
        ++pos;  // the line feed that follows ends the line
      } else {
        next_code_point(text, pos);
        ++column;
      }
    }
    std::size_t end = offset;
    // An offset at the very end has no character to read, so it is listed as U+FFFD with empty
    // text.
    const char32_t code_point = end < text.size() ? next_code_point(text, end) : 0xFFFD;
    report.characters.push_back({std::string(text.substr(offset, end - offset)), fmt::format("U+{:04X}",
                                 static_cast<std::uint32_t>(code_point)), line, column});
  }
  return report;
}

}  // namespace quorvel::encodings
