/*
 * Converts between EUC-JP bytes and UTF-8 text. The decoder holds one lead byte at a time, and a
 * flag set after 0x8F turns the next table lookup from jis0208 to jis0212. The encoder never
 * writes the 0x8F form: apart from a few direct mappings, what jis0208 lacks is recorded as
 * unmappable.
 */
#include <cstdint>

#include "base/encodings/internal/cjk.hpp"
#include "base/encodings/internal/whatwg_indexes.hpp"

namespace quorvel::encodings {

long jis0208_pointer(char32_t c) {
  static const ReverseIndex index(indexes::jis0208, [](std::size_t) { return true; });
  return index.find(c);
}

Counted decode_euc_jp(std::string_view bytes) {
  DecodeSink sink;
  reserve_output(sink.result.text, bytes.size() + bytes.size() / 2);
  std::uint8_t lead = 0;
  bool jis0212 = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    ++sink.pending;
    if (lead == 0x8E && b >= 0xA1 && b <= 0xDF) {
      lead = 0;
      // Half-width katakana form one run: 0xB1 gives 0xFF71.
      sink.emit(0xFF61 - 0xA1 + b);
      continue;
    }
    if (lead == 0x8F && b >= 0xA1 && b <= 0xFE) {
      jis0212 = true;
      // The second byte takes over as lead while pending keeps counting, so a failure also counts
      // the 0x8F.
      lead = b;
      continue;
    }
    if (lead != 0) {
      const std::uint8_t l = lead;
      lead = 0;
      char32_t c = 0;
      if (l >= 0xA1 && l <= 0xFE && b >= 0xA1 && b <= 0xFE) {
        // Rows are 94 wide: 0xB0 0xA1 gives 15 * 94 + 0 = 1410. The largest pointer is 8835.
        const std::size_t pointer = (l - 0xA1u) * 94 + b - 0xA1u;
        c = jis0212 ? (pointer < indexes::jis0212.size() ? indexes::jis0212[pointer] : 0) : indexes::jis0208[pointer];
      }
      jis0212 = false;
      if (c != 0) {
        sink.emit(c);
        continue;
      }
      // An ASCII byte is put back, so a broken sequence neither swallows it nor counts it as
      // replaced.
      if (b < 0x80) {
        --i;
        --sink.pending;
      }
      sink.error();
      continue;
    }
    if (b < 0x80) {
      sink.emit(b);
    } else if (b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE)) {
      lead = b;
    } else {
      sink.error();
    }
  }
  if (sink.pending != 0) sink.error();
  return std::move(sink.result);
}

std::string encode_euc_jp(std::string_view text, std::vector<std::size_t>& offsets) {
  return encode_each(text, offsets, [](std::string& out, char32_t c) {
    // One-way: 0x5C decodes as a backslash, not U+00A5.
    if (c == 0x00A5) {
      out.push_back(0x5C);
    } else if (c == 0x203E) {
      out.push_back(0x7E);
    } else if (c >= 0xFF61 && c <= 0xFF9F) {
      out.push_back(static_cast<char>(0x8E));
      out.push_back(static_cast<char>(c - 0xFF61 + 0xA1));
    } else {
      const long pointer = jis0208_pointer(c == 0x2212 ? 0xFF0D : c);
      if (pointer < 0) return false;
      out.push_back(static_cast<char>(pointer / 94 + 0xA1));
      out.push_back(static_cast<char>(pointer % 94 + 0xA1));
    }
    return true;
  });
}

}  // namespace quorvel::encodings
