/*
 * Decodes Big5 bytes to UTF-8 and encodes UTF-8 text to Big5. Both directions go through a
 * pointer, a position in the index table computed from a lead and a trail byte with 157 trail
 * values per lead. Decoding reports malformed bytes through the sink, while encoding leaves out
 * characters it cannot hold and records where they were.
 */
#include <cstdint>

#include "encodings/cjk.hpp"
#include "encodings/whatwg_indexes.hpp"

namespace quorvel::encodings {
namespace {

// Pointers before this one hold the Hong Kong extensions, which are decoded but never encoded.
constexpr std::size_t first_encoded_pointer = (0xA1 - 0x81) * 157;

// Built on the first call and shared afterwards. The filter drops pointers below 32 * 157 = 5024,
// so no lead byte under 0xA1 is written.
const ReverseIndex& reverse() {
  static const ReverseIndex index(indexes::big5, [](std::size_t p) { return p >= first_encoded_pointer; });
  return index;
}

// These code points appear twice; the Standard encodes them by their last pointer.
long big5_pointer(char32_t c) {
  if (c == 0x2550 || c == 0x255E || c == 0x2561 || c == 0x256A || c == 0x5341 || c == 0x5345) {
    // The condition compares before it decrements, so the scan runs from the last pointer down to
    // first_encoded_pointer itself.
    for (std::size_t p = indexes::big5.size(); p-- > first_encoded_pointer;) {
      if (indexes::big5[p] == c) return static_cast<long>(p);
    }
  }
  return reverse().find(c);
}

}  // namespace

Counted decode_big5(std::string_view bytes) {
  DecodeSink sink;
  reserve_output(sink.result.text, bytes.size() + bytes.size() / 2);
  std::uint8_t lead = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    ++sink.pending;
    if (lead != 0) {
      const std::uint8_t l = lead;
      lead = 0;
      long pointer = -1;
      if ((b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE)) {
        // Trail bytes form two runs, and the offset closes the gap between them: 0x7E gives 62 and
        // 0xA1 gives 63. For lead 0x88 and trail 0x62 the pointer is 7 * 157 + 34 = 1133.
        const unsigned offset = b < 0x7F ? 0x40 : 0x62;
        pointer = static_cast<long>((l - 0x81u) * 157 + (b - offset));
      }
      // Four pointers stand for a letter with a combining mark.
      switch (pointer) {
        // Such a pointer yields two code points, which one table entry cannot hold, so it is
        // handled before the lookup.
        case 1133: sink.emit(0x00CA), sink.emit(0x0304); continue;
        case 1135: sink.emit(0x00CA), sink.emit(0x030C); continue;
        case 1164: sink.emit(0x00EA), sink.emit(0x0304); continue;
        case 1166: sink.emit(0x00EA), sink.emit(0x030C); continue;
        default: break;
      }
      const char32_t c = pointer >= 0 ? indexes::big5[static_cast<std::size_t>(pointer)] : 0;
      if (c != 0) {
        sink.emit(c);
        continue;
      }
      // An ASCII byte after a bad lead is read again as a character of its own. Pending goes back
      // to 1 so that only the lead counts as replaced.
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
  // Bytes are still pending here when the input ends right after a lead byte.
  if (sink.pending != 0) sink.error();
  return std::move(sink.result);
}

std::string encode_big5(std::string_view text, std::vector<std::size_t>& offsets) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    const long pointer = big5_pointer(c);
    if (pointer < 0) {
      // The character is skipped in the output and its starting byte offset in text is recorded.
      offsets.push_back(start);
      continue;
    }
    const unsigned trail = pointer % 157;
    // Undoes the offset used in decoding: pointer 1133 would split into 7 and 34, and 34 is below
    // 63, so it takes 0x40.
    const unsigned offset = trail < 0x3F ? 0x40 : 0x62;
    out.push_back(static_cast<char>(pointer / 157 + 0x81));
    out.push_back(static_cast<char>(trail + offset));
  }
  return out;
}

}  // namespace quorvel::encodings
