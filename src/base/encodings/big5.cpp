#include <array>
#include <cstdint>

#include "base/encodings/internal/cjk.hpp"
#include "base/encodings/internal/whatwg_indexes.hpp"

namespace quorvel::encodings {
namespace {

// Pointers before this one hold the Hong Kong extensions, which are decoded but never encoded.
constexpr std::size_t first_encoded_pointer = (0xA1 - 0x81) * 157;

const ReverseIndex& big5_reverse() {
  static const ReverseIndex index(indexes::big5, [](std::size_t p) { return p >= first_encoded_pointer; });
  return index;
}

// These code points appear twice; the Standard encodes them by their last pointer.
constexpr std::array<char32_t, 6> doubled_code_points = {0x2550, 0x255E, 0x2561, 0x256A, 0x5341, 0x5345};

// The last pointer of each doubled code point, found once rather than per character.
const std::array<long, doubled_code_points.size()>& doubled_last_pointers() {
  static const auto pointers = [] {
    std::array<long, doubled_code_points.size()> last{};
    last.fill(-1);
    for (std::size_t p = first_encoded_pointer; p < indexes::big5.size(); ++p) {
      for (std::size_t i = 0; i < doubled_code_points.size(); ++i)
        if (indexes::big5[p] == doubled_code_points[i]) last[i] = static_cast<long>(p);
    }
    return last;
  }();
  return pointers;
}

long big5_pointer(char32_t c) {
  for (std::size_t i = 0; i < doubled_code_points.size(); ++i)
    if (doubled_code_points[i] == c) return doubled_last_pointers()[i];
  return big5_reverse().find(c);
}

// Four pointers stand for a letter with a combining mark.
bool emit_combined(DecodeSink& sink, long pointer) {
  switch (pointer) {
    case 1133: sink.emit(0x00CA), sink.emit(0x0304); return true;
    case 1135: sink.emit(0x00CA), sink.emit(0x030C); return true;
    case 1164: sink.emit(0x00EA), sink.emit(0x0304); return true;
    case 1166: sink.emit(0x00EA), sink.emit(0x030C); return true;
    default: return false;
  }
}

}  // namespace

Counted decode_big5(std::string_view bytes) {
  const auto pair = [](DecodeSink& sink, std::uint8_t lead, std::uint8_t b) {
    long pointer = -1;
    if ((b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE)) {
      const unsigned offset = b < 0x7F ? 0x40 : 0x62;
      pointer = static_cast<long>((lead - 0x81u) * 157 + (b - offset));
    }
    if (emit_combined(sink, pointer)) return true;
    const char32_t c = pointer >= 0 ? indexes::big5[static_cast<std::size_t>(pointer)] : 0;
    if (c != 0) sink.emit(c);
    return c != 0;
  };
  return decode_double_byte(bytes, ascii_or_lead, pair);
}

std::string encode_big5(std::string_view text, std::vector<std::size_t>& offsets) {
  return encode_each(text, offsets, [](std::string& out, char32_t c) {
    const long pointer = big5_pointer(c);
    if (pointer < 0) return false;
    const unsigned trail = pointer % 157;
    const unsigned offset = trail < 0x3F ? 0x40 : 0x62;
    out.push_back(static_cast<char>(pointer / 157 + 0x81));
    out.push_back(static_cast<char>(trail + offset));
    return true;
  });
}

}  // namespace quorvel::encodings
