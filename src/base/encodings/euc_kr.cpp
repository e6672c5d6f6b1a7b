/*
 * Converts between EUC-KR and UTF-8 by giving the shared loops the arithmetic between two-byte
 * codes and pointers into a table with rows of 190.
 */
#include <cstdint>

#include "base/encodings/internal/cjk.hpp"
#include "base/encodings/internal/whatwg_indexes.hpp"

namespace quorvel::encodings {
namespace {

const ReverseIndex& euc_kr_reverse() {
  static const ReverseIndex index(indexes::euc_kr, [](std::size_t) { return true; });
  return index;
}

}  // namespace

Counted decode_euc_kr(std::string_view bytes) {
  const auto pair = [](DecodeSink& sink, std::uint8_t lead, std::uint8_t b) {
    char32_t c = 0;
    // ascii_or_lead has already limited the lead to 0x81 to 0xFE; 0xB0 0xA1 gives 47 * 190 + 96 =
    // 9026.
    if (b >= 0x41 && b <= 0xFE) c = indexes::euc_kr[(lead - 0x81u) * 190 + (b - 0x41u)];
    if (c != 0) sink.emit(c);
    return c != 0;
  };
  return decode_double_byte(bytes, ascii_or_lead, pair);
}

std::string encode_euc_kr(std::string_view text, std::vector<std::size_t>& offsets) {
  return encode_each(text, offsets, [](std::string& out, char32_t c) {
    const long pointer = euc_kr_reverse().find(c);
    if (pointer < 0) return false;
    // 9026 splits into 47 and 96, hence 0xB0 0xA1.
    out.push_back(static_cast<char>(pointer / 190 + 0x81));
    out.push_back(static_cast<char>(pointer % 190 + 0x41));
    return true;
  });
}

}  // namespace quorvel::encodings
