/*
 * Converts between GB18030 bytes and UTF-8 text, with a GBK mode for encoding only. Two-byte codes
 * go through an index with rows of 190, four-byte codes through a sorted table of ranges. The
 * decoder keeps up to three earlier bytes, each set only when the one before it is, so it tests
 * them from the last to the first.
 */
#include <algorithm>
#include <cstdint>

#include "base/encodings/internal/cjk.hpp"
#include "base/encodings/internal/whatwg_indexes.hpp"

namespace quorvel::encodings {
namespace {

constexpr char32_t gb18030_euro_sign = 0x20AC;

std::uint8_t gb18030_byte(std::string_view bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

// The four-byte ranges: pointer to code point, or 0 for none.
char32_t ranges_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  const auto& ranges = indexes::gb18030_ranges;
  auto it = std::upper_bound(ranges.begin(), ranges.end(), pointer,
                             [](std::uint32_t value, const auto& range) { return value < range.pointer; });
  // upper_bound gives the first range past the pointer, so the one before holds it; this needs a
  // first range that starts at 0.
  --it;
  return it->code_point + pointer - it->pointer;
}

std::uint32_t ranges_pointer(char32_t c) {
  if (c == 0xE7C7) return 7457;
  const auto& ranges = indexes::gb18030_ranges;
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t value, const auto& range) { return value < range.code_point; });
  // encode_each handles ASCII itself, so c is at least 0x80 and the first range must start no
  // higher.
  --it;
  return it->pointer + c - it->code_point;
}

const ReverseIndex& gb18030_reverse() {
  static const ReverseIndex index(indexes::gb18030, [](std::size_t) { return true; });
  return index;
}

}  // namespace

Counted decode_gb18030(std::string_view bytes) {
  DecodeSink sink;
  reserve_output(sink.result.text, bytes.size() + bytes.size() / 2);
  std::uint8_t first = 0, second = 0, third = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = gb18030_byte(bytes, i);
    ++sink.pending;
    if (third != 0) {
      if (b < 0x30 || b > 0x39) {
        // Only the first byte is lost; the other three are read again.
        i -= 3;
        // The loop's ++i resumes at the second byte: 81 30 81 41 gives U+FFFD, then '0', then the
        // pair 81 41.
        sink.pending = 1;
        first = second = third = 0;
        sink.error();
        continue;
      }
      // Mixed radix, with 10 digits and 126 values in turn: 90 30 81 30 gives 15 * 12600 = 189000,
      // the first pointer past the gap.
      const std::uint32_t pointer = (first - 0x81u) * 12600 + (second - 0x30u) * 1260 + (third - 0x81u) * 10 + b - 0x30u;
      first = second = third = 0;
      const char32_t c = ranges_code_point(pointer);
      if (c == 0) {
        // The form was right but has no character, so all four bytes become one error.
        sink.error();
      } else {
        sink.emit(c);
      }
      continue;
    }
    if (second != 0) {
      if (b >= 0x81 && b <= 0xFE) {
        third = b;
        continue;
      }
      i -= 2;
      sink.pending = 1;
      first = second = 0;
      sink.error();
      continue;
    }
    if (first != 0) {
      if (b >= 0x30 && b <= 0x39) {
        second = b;
        continue;
      }
      const std::uint8_t lead = first;
      first = 0;
      char32_t c = 0;
      if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE)) {
        // Trail 0x7F is unused, so the offset closes the gap: 0x7E gives 62 and 0x80 gives 63.
        const unsigned offset = b < 0x7F ? 0x40 : 0x41;
        c = indexes::gb18030[(lead - 0x81u) * 190 + (b - offset)];
      }
      if (c != 0) {
        sink.emit(c);
        continue;
      }
      if (b < 0x80) {
        --i;
        sink.pending = 1;
      }
      sink.error();
      continue;
    }
    if (b < 0x80) {
      sink.emit(b);
    } else if (b == 0x80) {
      sink.emit(gb18030_euro_sign);
    } else if (b <= 0xFE) {
      first = b;
    } else {
      sink.error();
    }
  }
  // Input that ends inside a sequence gives one U+FFFD for its one to three bytes.
  if (sink.pending != 0) sink.error();
  return std::move(sink.result);
}

std::string encode_gb18030(std::string_view text, bool gbk, std::vector<std::size_t>& offsets) {
  return encode_each(text, offsets, [gbk](std::string& out, char32_t c) {
    if (c == 0xE5E5) return false;
    // Tested before the index so that GBK gets the single byte whatever the index holds.
    if (gbk && c == gb18030_euro_sign) {
      out.push_back(static_cast<char>(0x80));
      return true;
    }
    if (const long pointer = gb18030_reverse().find(c); pointer >= 0) {
      const unsigned trail = pointer % 190;
      const unsigned offset = trail < 0x3F ? 0x40 : 0x41;
      out.push_back(static_cast<char>(pointer / 190 + 0x81));
      out.push_back(static_cast<char>(trail + offset));
      return true;
    }
    // GBK has no four-byte codes, so the character is recorded as unmappable.
    if (gbk) return false;
    const std::uint32_t pointer = ranges_pointer(c);
    // Undoes the decoder's sum: 7457 gives 0, 5, 115 and 7, hence 81 35 F4 37.
    const char four[] = {static_cast<char>(pointer / 12600 + 0x81), static_cast<char>(pointer % 12600 / 1260 + 0x30),
                         static_cast<char>(pointer % 1260 / 10 + 0x81), static_cast<char>(pointer % 10 + 0x30)};
    out.append(four, 4);
    return true;
  });
}

}  // namespace quorvel::encodings
