/*
 * Decodes EUC-KR bytes to UTF-8 and encodes UTF-8 text to EUC-KR, through a pointer with 190 trail
 * values per lead byte. ASCII passes through unchanged both ways.
 */
#include <cstdint>

#include "encodings/cjk.hpp"
#include "encodings/whatwg_indexes.hpp"

namespace quorvel::encodings {
namespace {

const ReverseIndex& reverse() {
  static const ReverseIndex index(indexes::euc_kr, [](std::size_t) { return true; });
  return index;
}

}  // namespace

Counted decode_euc_kr(std::string_view bytes) {
  DecodeSink sink;
  reserve_output(sink.result.text, bytes.size() + bytes.size() / 2);
  std::uint8_t lead = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    ++sink.pending;
    if (lead != 0) {
      const std::uint8_t l = lead;
      lead = 0;
      char32_t c = 0;
      // Bytes 0xB0 0xA1 give 47 * 190 + 96 = 9026. A trail byte out of range leaves c at 0, the
      // same as an unmapped pointer.
      if (b >= 0x41 && b <= 0xFE) c = indexes::euc_kr[(l - 0x81u) * 190 + (b - 0x41u)];
      if (c != 0) {
        sink.emit(c);
        continue;
      }
      // An ASCII byte is handed back to the loop, so a broken pair does not swallow it; any other
      // bad trail byte is replaced along with its lead.
      if (b < 0x80) {
        --i;
        sink.pending = 1;
      }
      sink.error();
      continue;
    }
    if (b < 0x80) {
      sink.emit(b);
    } else if (b >= 0x81 && b <= 0xFE) {
      lead = b;
    } else {
      sink.error();
    }
  }
  if (sink.pending != 0) sink.error();
  return std::move(sink.result);
}

std::string encode_euc_kr(std::string_view text, std::vector<std::size_t>& offsets) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    const long pointer = reverse().find(c);
    if (pointer < 0) {
      offsets.push_back(start);
      continue;
    }
    // The reverse of decoding: 9026 / 190 = 47 gives 0xB0 and the remainder 96 gives 0xA1.
    out.push_back(static_cast<char>(pointer / 190 + 0x81));
    out.push_back(static_cast<char>(pointer % 190 + 0x41));
  }
  return out;
}

}  // namespace quorvel::encodings
