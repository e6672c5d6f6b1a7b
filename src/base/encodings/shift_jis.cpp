/*
 * Converts between Shift_JIS and UTF-8. Two-byte characters go through a pointer into the
 * `jis0208` table: the decoder builds it from lead and trail bytes, and the encoder finds it by
 * reverse lookup and splits it again. Shared helpers walk the input and call the functions given
 * here.
 */
#include <cstdint>

#include "base/encodings/internal/cjk.hpp"
#include "base/encodings/internal/whatwg_indexes.hpp"

namespace quorvel::encodings {
namespace {

// Pointers 8272 to 8835 duplicate characters found elsewhere; the encoder never uses them.
long shift_jis_pointer(char32_t c) {
  static const ReverseIndex index(indexes::jis0208, [](std::size_t p) { return p < 8272 || p > 8835; });
  return index.find(c);
}

}  // namespace

Counted decode_shift_jis(std::string_view bytes) {
  const auto single = [](DecodeSink& sink, std::uint8_t b) {
    // True means a lead byte: nothing is emitted until the next byte is seen.
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) return true;
    if (b <= 0x80) sink.emit(b);
    else if (b >= 0xA1 && b <= 0xDF) sink.emit(0xFF61 - 0xA1 + b);
    else sink.error();
    return false;
  };
  const auto pair = [](DecodeSink& sink, std::uint8_t lead, std::uint8_t b) {
    long pointer = -1;
    if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC)) {
      // Trail bytes skip 0x7F, so those above it subtract one more. For 82 A0 the pointer is 1 *
      // 188 + 0xA0 - 0x41 = 283.
      const unsigned offset = b < 0x7F ? 0x40 : 0x41;
      const unsigned lead_offset = lead < 0xA0 ? 0x81 : 0xC1;
      pointer = static_cast<long>((lead - lead_offset) * 188 + b - offset);
    }
    // The user-defined area maps onto the Private Use Area.
    if (pointer >= 8836 && pointer <= 10715) {
      // Pointer 8836 becomes U+E000 and 10715 becomes U+E757.
      sink.emit(static_cast<char32_t>(0xE000 - 8836 + pointer));
      return true;
    }
    const char32_t c = pointer >= 0 && pointer < static_cast<long>(indexes::jis0208.size())
                           ? indexes::jis0208[static_cast<std::size_t>(pointer)]
                           : 0;
    if (c != 0) sink.emit(c);
    return c != 0;
  };
  return decode_double_byte(bytes, single, pair);
}

std::string encode_shift_jis(std::string_view text, std::vector<std::size_t>& offsets) {
  return encode_each(text, offsets, [](std::string& out, char32_t c) {
    if (c == 0x80) {
      out.push_back(static_cast<char>(0x80));
    } else if (c == 0x00A5) {
      // The yen sign and, below, the overline do not survive a round trip: 0x5C and 0x7E decode as
      // ASCII.
      out.push_back(0x5C);
    } else if (c == 0x203E) {
      out.push_back(0x7E);
    } else if (c >= 0xFF61 && c <= 0xFF9F) {
      out.push_back(static_cast<char>(c - 0xFF61 + 0xA1));
    } else {
      const long pointer = shift_jis_pointer(c == 0x2212 ? 0xFF0D : c);
      if (pointer < 0) return false;
      // Pointer 283 splits into 1 and 95, giving back 82 A0.
      const unsigned lead = pointer / 188;
      const unsigned lead_offset = lead < 0x1F ? 0x81 : 0xC1;
      const unsigned trail = pointer % 188;
      const unsigned offset = trail < 0x3F ? 0x40 : 0x41;
      out.push_back(static_cast<char>(lead + lead_offset));
      out.push_back(static_cast<char>(trail + offset));
    }
    return true;
  });
}

}  // namespace quorvel::encodings
