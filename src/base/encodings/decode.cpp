/*
 * Turns bytes of a known encoding into UTF-8 text and counts the bytes that had to be replaced.
 * TextEncoding::decode visits the form it holds: the WHATWG encodings pass through a switch to
 * their decoders, the other forms call theirs directly. The returned encoding can differ from this
 * one, because for UTF-16 and UTF-32 it records whether these bytes began with a mark.
 */
#include "base/encodings/internal/cjk.hpp"
#include "base/encodings/internal/ebcdic.hpp"
#include "base/encodings/internal/single_byte.hpp"
#include "base/encodings/text_encoding.hpp"
#include "base/encodings/internal/utf16.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::encodings {
namespace {

bool starts_with_mark(std::string_view bytes, bool big_endian) {
  return bytes.starts_with(big_endian ? std::string_view("\xFE\xFF", 2) : std::string_view("\xFF\xFE", 2));
}

// The explicit lengths keep the zero bytes in the views; without them the big-endian mark would be
// empty and match everything.
bool starts_with_mark32(std::string_view bytes, bool big_endian) {
  return bytes.starts_with(big_endian ? std::string_view("\x00\x00\xFE\xFF", 4) : std::string_view("\xFF\xFE\x00\x00", 4));
}

}  // namespace

Counted decode_counting(WhatwgEncoding encoding, std::string_view bytes) {
  using W = WhatwgEncoding;
  switch (encoding) {
    case W::Utf8: return decode_utf8(bytes);
    // GBK and gb18030 differ only when encoding, so they share a decoder.
    case W::Gbk:
    case W::Gb18030: return decode_gb18030(bytes);
    case W::Big5: return decode_big5(bytes);
    case W::EucJp: return decode_euc_jp(bytes);
    case W::Iso2022Jp: return decode_iso_2022_jp(bytes);
    case W::ShiftJis: return decode_shift_jis(bytes);
    case W::EucKr: return decode_euc_kr(bytes);
    // The rest are single-byte encodings; a new multi-byte one needs its own case above.
    default: return decode_single_byte(encoding, bytes);
  }
}

Decoded TextEncoding::decode(std::string_view bytes) const {
  struct Visitor {
    std::string_view bytes;

    Decoded operator()(const Whatwg& w) const {
      Counted counted = decode_counting(w.encoding, bytes);
      return {std::move(counted.text), TextEncoding(w), counted.replaced_bytes};
    }
    Decoded operator()(const Utf16& u) const {
      // Only a mark in this byte order counts. It is cut off here and handed over as UTF-8, so FF
      // FE 41 00 in little-endian gives EF BB BF 41.
      const bool marked = starts_with_mark(bytes, u.big_endian);
      Counted counted = decode_utf16(marked ? bytes.substr(2) : bytes, u.big_endian, true,
                                     marked ? std::string_view("\xEF\xBB\xBF") : std::string_view());
      return {std::move(counted.text), TextEncoding(Utf16{u.big_endian, marked}), counted.replaced_bytes};
    }
    Decoded operator()(const Utf32& u) const {
      Counted counted = decode_utf32(bytes, u.big_endian);
      return {std::move(counted.text), TextEncoding(Utf32{u.big_endian, starts_with_mark32(bytes, u.big_endian)}),
              counted.replaced_bytes};
    }
    // The count is zero because every byte has a character in these code pages.
    Decoded operator()(const Ebcdic& e) const { return {decode_ebcdic(e.page, bytes), TextEncoding(e), 0}; }
  };
  return std::visit(Visitor{bytes}, form_);
}

}  // namespace quorvel::encodings
