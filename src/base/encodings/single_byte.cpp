#include "base/encodings/internal/single_byte.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/encodings/internal/output_buffer.hpp"
#include "base/encodings/internal/simd_level.hpp"
#include "base/encodings/internal/utf8_packing.hpp"
#include "base/encodings/internal/whatwg_indexes.hpp"
#include "base/encodings/utf8.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVEL_X86_SIMD 1
#endif

namespace quorvel::encodings {
namespace {

using W = WhatwgEncoding;

// The high half of the encoding, or nullptr for x-user-defined and the multi-byte encodings.
const std::array<char16_t, 128>* high_half(W encoding) {
  namespace ix = indexes;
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
  std::array<std::array<char, 4>, 256> utf8{};
  std::array<std::uint8_t, 256> length{};
  std::array<bool, 256> unmapped{};
  bool any_unmapped = false;
  // The UTF-8 bytes of each high byte's character (a zero third byte where it takes two), as
  // eight rows of sixteen, each row XORed with the one before: a vector lookup then XORs the rows
  // up to its own, the rows past it reading as zero.
  std::array<std::array<std::uint8_t, 128>, 3> form_rows{};
};

// The code point of a high byte, or 0 where the encoding maps none.
char32_t high_byte_code_point(W encoding, std::size_t byte) {
  if (encoding == W::XUserDefined) return 0xF780 + byte - 0x80;
  return (*high_half(encoding))[byte - 0x80];
}

DecodeTable build_decode_table(W encoding) {
  DecodeTable table;
  for (std::size_t b = 0; b < 256; ++b) {
    char32_t c = b < 0x80 ? static_cast<char32_t>(b) : high_byte_code_point(encoding, b);
    if (b >= 0x80 && c == 0) {
      c = 0xFFFD;
      table.unmapped[b] = table.any_unmapped = true;
    }
    table.length[b] = static_cast<std::uint8_t>(write_utf8(table.utf8[b].data(), c) - table.utf8[b].data());
    for (std::size_t i = 0; b >= 0x80 && i < 3; ++i) {
      table.form_rows[i][b - 0x80] = static_cast<std::uint8_t>(table.utf8[b][i]);
    }
  }
  for (auto& rows : table.form_rows) {
    for (std::size_t i = 127; i >= 16; --i) rows[i] ^= rows[i - 16];
  }
  return table;
}

const DecodeTable& decode_table(W encoding) {
  static const auto tables = [] {
    std::array<DecodeTable, whatwg_encoding_count> all{};
    for (std::size_t i = 0; i < whatwg_encoding_count; ++i) {
      if (is_single_byte(static_cast<W>(i))) all[i] = build_decode_table(static_cast<W>(i));
    }
    return all;
  }();
  return tables[static_cast<std::size_t>(encoding)];
}

using Reverse = std::vector<std::pair<char32_t, std::uint8_t>>;

const Reverse& encode_table(W encoding) {
  static const auto tables = [] {
    std::array<Reverse, whatwg_encoding_count> all{};
    for (std::size_t i = 0; i < whatwg_encoding_count; ++i) {
      const auto* half = high_half(static_cast<W>(i));
      if (!half) continue;
      for (std::size_t b = 0; b < 128; ++b) {
        if ((*half)[b] != 0) all[i].emplace_back((*half)[b], static_cast<std::uint8_t>(0x80 + b));
      }
      // The first pointer wins where two bytes map to one code point.
      std::stable_sort(all[i].begin(), all[i].end(), [](auto& a, auto& b) { return a.first < b.first; });
    }
    return all;
  }();
  return tables[static_cast<std::size_t>(encoding)];
}

// Byte by byte: every byte's form is copied as four bytes, of which the next overwrites what is
// not its own. Returns the end of the output.
char* decode_plain(const DecodeTable& table, const std::uint8_t* in, std::size_t size, char* out) {
  for (std::size_t pos = 0; pos < size; ++pos) {
    std::memcpy(out, table.utf8[in[pos]].data(), 4);
    out += table.length[in[pos]];
  }
  return out;
}

#if defined(QUORVEL_X86_SIMD)
#pragma GCC push_options
#pragma GCC target("sse4.2")

// Row k answers where the index is at least 16k; below, the index turns negative and the
// shuffle gives zero.
inline __m128i look_up(const __m128i (&rows)[8], __m128i index) {
  const __m128i row_step = _mm_set1_epi8(16);
  __m128i found = _mm_shuffle_epi8(rows[0], index);
  for (int k = 1; k < 8; ++k) {
    index = _mm_sub_epi8(index, row_step);
    found = _mm_xor_si128(found, _mm_shuffle_epi8(rows[k], index));
  }
  return found;
}

// The table's rows in registers, for one thread's decoding.
struct FormRows {
  __m128i rows[3][8];
  explicit FormRows(const DecodeTable& table) {
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 8; ++k) {
        rows[i][k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.form_rows[i].data() + 16 * k));
      }
    }
  }
};

// One block of sixteen bytes of which some are high: looked up in registers and packed.
inline char* decode_block_sse(const FormRows& form, __m128i bytes, unsigned high, char* out) {
  const __m128i index = _mm_and_si128(bytes, _mm_set1_epi8(0x7F));
  // ASCII bytes are their own first byte.
  const __m128i first = _mm_blendv_epi8(bytes, look_up(form.rows[0], index), bytes);
  const __m128i second = look_up(form.rows[1], index);
  // A first byte from 0xE0 up begins a three-byte form.
  const unsigned three = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(first, _mm_set1_epi8(-33)))) & high;
  if (three == 0) {
    const unsigned ones = ~high & 0xFFFF;
    out = pack_utf16_pairs(out, _mm_unpacklo_epi8(first, second), ones & 0xFF);
    return pack_utf16_pairs(out, _mm_unpackhi_epi8(first, second), ones >> 8);
  }
  return pack_utf8_triples(out, first, second, look_up(form.rows[2], index), high & ~three, three);
}

// Sixteen bytes at a time: ASCII is copied, other blocks are looked up in registers and packed.
// Byte-wise table writes run at well under 1 GB/s on some processors (a store per byte).
char* decode_sse(const DecodeTable& table, const std::uint8_t* in, std::size_t size, char* out) {
  const FormRows form(table);
  std::size_t pos = 0;
  for (; pos + 16 <= size; pos += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + pos));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    if (high == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
      out += 16;
    } else {
      out = decode_block_sse(form, bytes, high, out);
    }
  }
  return decode_plain(table, in + pos, size - pos, out);
}

#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx2")

inline __m256i look_up_avx2(const __m256i (&rows)[8], __m256i index) {
  const __m256i row_step = _mm256_set1_epi8(16);
  __m256i found = _mm256_shuffle_epi8(rows[0], index);
  for (int k = 1; k < 8; ++k) {
    index = _mm256_sub_epi8(index, row_step);
    found = _mm256_xor_si256(found, _mm256_shuffle_epi8(rows[k], index));
  }
  return found;
}

// As decode_sse, thirty-two bytes at a time.
char* decode_avx2(const DecodeTable& table, const std::uint8_t* in, std::size_t size, char* out) {
  const FormRows form(table);
  __m256i rows[3][8];
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 8; ++k) rows[i][k] = _mm256_broadcastsi128_si256(form.rows[i][k]);
  }
  std::size_t pos = 0;
  for (; pos + 32 <= size; pos += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + pos));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
    if (high == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
      out += 32;
      continue;
    }
    const __m256i index = _mm256_and_si256(bytes, _mm256_set1_epi8(0x7F));
    const __m256i first = _mm256_blendv_epi8(bytes, look_up_avx2(rows[0], index), bytes);
    const auto three =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(first, _mm256_set1_epi8(-33)))) & high;
    const __m256i second = look_up_avx2(rows[1], index);
    if (three != 0) {
      const __m256i third = look_up_avx2(rows[2], index);
      const std::uint32_t two = high & ~three;
      out = pack_utf8_triples(out, _mm256_castsi256_si128(first), _mm256_castsi256_si128(second),
                              _mm256_castsi256_si128(third), two & 0xFFFF, three & 0xFFFF);
      out = pack_utf8_triples(out, _mm256_extracti128_si256(first, 1), _mm256_extracti128_si256(second, 1),
                              _mm256_extracti128_si256(third, 1), two >> 16, three >> 16);
      continue;
    }
    const __m256i low_pairs = _mm256_unpacklo_epi8(first, second);   // bytes 0-7 and 16-23
    const __m256i high_pairs = _mm256_unpackhi_epi8(first, second);  // bytes 8-15 and 24-31
    const std::uint32_t ones = ~high;
    out = pack_utf16_pairs(out, _mm256_castsi256_si128(low_pairs), ones & 0xFF);
    out = pack_utf16_pairs(out, _mm256_castsi256_si128(high_pairs), ones >> 8 & 0xFF);
    out = pack_utf16_pairs(out, _mm256_extracti128_si256(low_pairs, 1), ones >> 16 & 0xFF);
    out = pack_utf16_pairs(out, _mm256_extracti128_si256(high_pairs, 1), ones >> 24);
  }
  return decode_sse(table, in + pos, size - pos, out);
}

#pragma GCC pop_options
#endif

}  // namespace

bool is_single_byte(W encoding) { return encoding == W::XUserDefined || high_half(encoding) != nullptr; }

Counted decode_single_byte_at(SimdLevel level, W encoding, std::string_view bytes) {
  const DecodeTable& table = decode_table(encoding);
  Counted result;
  // Three bytes a byte at most, and room for a whole-register store past the end.
  const std::size_t capacity = bytes.size() * 3 + 32;
  reserve_output(result.text, capacity);
  // Written in place: zero-filling three times the input first would cost as much as decoding.
  result.text.resize_and_overwrite(capacity, [&](char* start, std::size_t) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
#if defined(QUORVEL_X86_SIMD)
    if (level == SimdLevel::Avx2) return static_cast<std::size_t>(decode_avx2(table, in, bytes.size(), start) - start);
    if (level == SimdLevel::Sse42) return static_cast<std::size_t>(decode_sse(table, in, bytes.size(), start) - start);
#endif
    (void)level;
    return static_cast<std::size_t>(decode_plain(table, in, bytes.size(), start) - start);
  });
  if (table.any_unmapped) {
    for (char c : bytes) result.replaced_bytes += table.unmapped[static_cast<std::uint8_t>(c)];
  }
  return result;
}

Counted decode_single_byte(W encoding, std::string_view bytes) {
  return decode_single_byte_at(best_simd_level(), encoding, bytes);
}

std::string encode_single_byte(W encoding, std::string_view text, std::vector<std::size_t>& offsets) {
  std::string out;
  out.reserve(text.size());
  const Reverse* reverse = encoding == W::XUserDefined ? nullptr : &encode_table(encoding);
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (!reverse) {
      if (c >= 0xF780 && c <= 0xF7FF) {
        out.push_back(static_cast<char>(c - 0xF780 + 0x80));
      } else {
        offsets.push_back(start);
      }
    } else {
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
