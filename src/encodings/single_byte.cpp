/*
 * Decodes and encodes the encodings that use one byte per character. Decoding copies ready-made
 * UTF-8 forms from a table per encoding, and encoding searches a list sorted by code point. Both
 * sets of tables are built from the same high halves, on first use and for all encodings at once,
 * then only read. x-user-defined has no high half, so its code points are computed instead.
 */
#include "encodings/internal/single_byte.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "encodings/internal/output_buffer.hpp"
#include "encodings/utf8.hpp"
#include "encodings/internal/whatwg_indexes.hpp"

namespace quorvel::encodings {
namespace {

using W = WhatwgEncoding;

// The high half of the encoding, or nullptr for x-user-defined and the multi-byte encodings.
const std::array<char16_t, 128>* high_half(W encoding) {
  namespace ix = indexes;
  // The null default also serves as the test for single-byte encodings in is_single_byte and
  // encode_table, so an encoding without a case here is treated as multi-byte.
  switch (encoding) {
    case W::Ibm866: return &ix::ibm866;
    case W::Iso8859_2: return &ix::iso_8859_2;
    case W::Iso8859_3: return &ix::iso_8859_3;
    case W::Iso8859_4: return &ix::iso_8859_4;
    case W::Iso8859_5: return &ix::iso_8859_5;
    case W::Iso8859_6: return &ix::iso_8859_6;
    case W::Iso8859_7: return &ix::iso_8859_7;
    case W::Iso8859_8:
    case W::Iso8859_8I: return &ix::iso_8859_8;
    case W::Iso8859_10: return &ix::iso_8859_10;
    case W::Iso8859_13: return &ix::iso_8859_13;
    case W::Iso8859_14: return &ix::iso_8859_14;
    case W::Iso8859_15: return &ix::iso_8859_15;
    case W::Iso8859_16: return &ix::iso_8859_16;
    case W::Koi8R: return &ix::koi8_r;
    case W::Koi8U: return &ix::koi8_u;
    case W::Macintosh: return &ix::macintosh;
    case W::Windows874: return &ix::windows_874;
    case W::Windows1250: return &ix::windows_1250;
    case W::Windows1251: return &ix::windows_1251;
    case W::Windows1252: return &ix::windows_1252;
    case W::Windows1253: return &ix::windows_1253;
    case W::Windows1254: return &ix::windows_1254;
    case W::Windows1255: return &ix::windows_1255;
    case W::Windows1256: return &ix::windows_1256;
    case W::Windows1257: return &ix::windows_1257;
    case W::Windows1258: return &ix::windows_1258;
    case W::XMacCyrillic: return &ix::x_mac_cyrillic;
    default: return nullptr;
  }
}

// The UTF-8 form of every byte, built once per encoding so that decoding copies bytes only.
// Unmapped bytes hold the replacement character.
struct DecodeTable {
  // Four bytes per entry let the decoder copy a fixed size; only the first length[b] of them
  // count.
  std::array<std::array<char, 4>, 256> utf8{};
  std::array<std::uint8_t, 256> length{};
  std::array<bool, 256> unmapped{};
  bool any_unmapped = false;
};

// The code point of a high byte, or 0 where the encoding maps none.
char32_t high_byte_code_point(W encoding, std::size_t byte) {
  // Byte 0x80 gives 0xF780 and byte 0xFF gives 0xF7FF, so no byte is unmapped.
  if (encoding == W::XUserDefined) return 0xF780 + byte - 0x80;
  // Needs a single-byte encoding, since the pointer is not checked, and a byte of at least 0x80.
  return (*high_half(encoding))[byte - 0x80];
}

DecodeTable build_decode_table(W encoding) {
  DecodeTable table;
  for (std::size_t b = 0; b < 256; ++b) {
    char32_t c = b < 0x80 ? static_cast<char32_t>(b) : high_byte_code_point(encoding, b);
    // The range test matters for byte 0x00, whose code point is also 0 but which is a valid
    // character.
    if (b >= 0x80 && c == 0) {
      c = 0xFFFD;
      table.unmapped[b] = table.any_unmapped = true;
    }
    // write_utf8 returns the end of what it wrote, so the difference is the length.
    table.length[b] = static_cast<std::uint8_t>(write_utf8(table.utf8[b].data(), c) - table.utf8[b].data());
  }
  return table;
}

// The enumerator's value is the index, so it must be below whatwg_encoding_count. Entries of
// multi-byte encodings stay zeroed and are of no use for decoding.
const DecodeTable& decode_table(W encoding) {
  static const auto tables = [] {
    std::array<DecodeTable, whatwg_encoding_count> all{};
    for (std::size_t i = 0; i < whatwg_encoding_count; ++i) {
      // Without this test, high_byte_code_point would dereference a null high half for multi-byte
      // encodings.
      if (is_single_byte(static_cast<W>(i))) all[i] = build_decode_table(static_cast<W>(i));
    }
    return all;
  }();
  return tables[static_cast<std::size_t>(encoding)];
}

using Reverse = std::vector<std::pair<char32_t, std::uint8_t>>;

// Holds pairs of code point and byte, high bytes only, since ASCII is handled before the search.
// The list for x-user-defined stays empty.
const Reverse& encode_table(W encoding) {
  static const auto tables = [] {
    std::array<Reverse, whatwg_encoding_count> all{};
    for (std::size_t i = 0; i < whatwg_encoding_count; ++i) {
      const auto* half = high_half(static_cast<W>(i));
      if (!half) continue;
      for (std::size_t b = 0; b < 128; ++b) {
        // A zero marks an unmapped byte and must not become an entry that text could be encoded
        // to.
        if ((*half)[b] != 0) all[i].emplace_back((*half)[b], static_cast<std::uint8_t>(0x80 + b));
      }
      // The first pointer wins where two bytes map to one code point.
      std::stable_sort(all[i].begin(), all[i].end(), [](auto& a, auto& b) { return a.first < b.first; });
    }
    return all;
  }();
  return tables[static_cast<std::size_t>(encoding)];
}

}  // namespace

bool is_single_byte(W encoding) { return encoding == W::XUserDefined || high_half(encoding) != nullptr; }

// The text is written in a single pass; replaced bytes are counted in a second one, and only for
// encodings that have unmapped bytes.
Counted decode_single_byte(W encoding, std::string_view bytes) {
  const DecodeTable& table = decode_table(encoding);
  Counted result;
  // Every byte's form is copied as four bytes, of which the next overwrites what is not its own.
  const std::size_t capacity = bytes.size() * 3 + 1;
  // A code point here is below 0x10000 and takes at most three bytes. The extra byte is for the
  // last copy, which writes four bytes from as far as 3 * (size - 1).
  reserve_output(result.text, capacity);
  // Written in place: zero-filling three times the input first would cost as much as decoding.
  result.text.resize_and_overwrite(capacity, [&](char* start, std::size_t) {
    char* out = start;
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    const auto put = [&](std::uint8_t b) {
      std::memcpy(out, table.utf8[b].data(), 4);
      out += table.length[b];
    };
    std::size_t pos = 0;
    for (; pos + 16 <= size; pos += 16) {
      // ASCII is copied sixteen bytes at a time; other blocks go byte by byte, without a branch.
      std::uint64_t a;
      std::uint64_t b;
      std::memcpy(&a, in + pos, 8);
      std::memcpy(&b, in + pos + 8, 8);
      // The mask picks the top bit of each of the sixteen bytes; one byte such as 0xE9 is enough
      // to send the block to the table. A plain copy is right for ASCII because the table maps
      // those bytes to themselves.
      if (((a | b) & 0x8080808080808080ULL) == 0) {
        std::memcpy(out, in + pos, 16);
        out += 16;
        continue;
      }
      for (std::size_t i = 0; i < 16; ++i) put(in[pos + i]);
    }
    // Handles the last zero to fifteen bytes, which do not fill a block.
    for (; pos < size; ++pos) put(in[pos]);
    // The returned count becomes the string's length, which cuts off the unused capacity.
    return static_cast<std::size_t>(out - start);
  });
  if (table.any_unmapped) {
    for (char c : bytes) result.replaced_bytes += table.unmapped[static_cast<std::uint8_t>(c)];
  }
  return result;
}

// Characters that cannot be encoded leave no byte in the output; their offsets are appended in
// text order.
std::string encode_single_byte(W encoding, std::string_view text, std::vector<std::size_t>& offsets) {
  std::string out;
  out.reserve(text.size());
  const Reverse* reverse = encoding == W::XUserDefined ? nullptr : &encode_table(encoding);
  for (std::size_t pos = 0; pos < text.size();) {
    // Kept because next_code_point moves pos past the character, and the offset to record is that
    // of its first byte.
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (!reverse) {
      if (c >= 0xF780 && c <= 0xF7FF) {
        // The inverse of high_byte_code_point: 0xF7E9 becomes 0xE9.
        out.push_back(static_cast<char>(c - 0xF780 + 0x80));
      } else {
        offsets.push_back(start);
      }
    } else {
      // Relies on the list being sorted by code point. Among equal code points it finds the first
      // entry, which the stable sort leaves as the lowest byte.
      auto it = std::lower_bound(reverse->begin(), reverse->end(), c,
                                 [](const auto& entry, char32_t value) { return entry.first < value; });
      if (it != reverse->end() && it->first == c) {
        out.push_back(static_cast<char>(it->second));
      } else {
        offsets.push_back(start);
      }
    }
  }
  return out;
}

}  // namespace quorvel::encodings
