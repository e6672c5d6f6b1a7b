#include "base/encodings/utf8.hpp"

#include "base/encodings/internal/output_buffer.hpp"
#include "base/encodings/internal/simd_level.hpp"
#include "base/encodings/internal/utf8_packing.hpp"
#include "base/encodings/text_encoding.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVEL_X86_SIMD 1
#endif

namespace quorvel::encodings {
namespace {

constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

std::uint8_t byte_at(std::string_view bytes, std::size_t pos) { return static_cast<std::uint8_t>(bytes[pos]); }

// Skips ASCII 16 bytes at a time; returns the position of the first non-ASCII byte (or the end).
std::size_t skip_ascii(std::string_view bytes, std::size_t pos) {
  const std::size_t size = bytes.size();
  const char* data = bytes.data();
  while (pos + 16 <= size) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, data + pos, 8);
    std::memcpy(&b, data + pos + 8, 8);
    if (((a | b) & high_bits) != 0) break;
    pos += 16;
  }
  while (pos < size && byte_at(bytes, pos) < 0x80) ++pos;
  return pos;
}

// Bounds of the second byte by lead byte, as the WHATWG decoder checks them.
struct SecondRange {
  std::uint8_t low;
  std::uint8_t high;
};

SecondRange second_range(std::uint8_t lead) {
  switch (lead) {
    case 0xE0: return {0xA0, 0xBF};
    case 0xED: return {0x80, 0x9F};
    case 0xF0: return {0x90, 0xBF};
    case 0xF4: return {0x80, 0x8F};
    default: return {0x80, 0xBF};
  }
}

// Errors come in clusters: after one, the plain decoder goes on until this many bytes have
// passed without another, before the vector validator, which costs more to start, takes over.
constexpr std::size_t plain_stretch = 64;

#if defined(QUORVEL_X86_SIMD)
#pragma GCC push_options
#pragma GCC target("sse4.2")

// The sixteen bytes at pos when no byte of them above ASCII is followed by a continuation byte,
// the usual shape of legacy text read as UTF-8: each such byte is then an error of its own and
// becomes a replacement character. Reads a seventeenth byte; returns nullptr, writing
// nothing, when the block has another shape.
char* write_lone_errors(const char* at, char* out, std::uint64_t& replaced_bytes) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
  const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
  // Continuation bytes, 0x80 to 0xBF, are the signed bytes below -64.
  const unsigned continued = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8(-64), next)));
  if ((high & continued) != 0) return nullptr;
  // ASCII as itself, every other byte as EF BF BD.
  const __m128i first = _mm_blendv_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xEF)), bytes);
  out = pack_utf8_triples(out, first, _mm_set1_epi8(static_cast<char>(0xBF)), _mm_set1_epi8(static_cast<char>(0xBD)), 0, high);
  replaced_bytes += static_cast<unsigned>(std::popcount(high));
  return out;
}

#pragma GCC pop_options
#endif

// Lossy decoding a character at a time from pos, which it advances to a character boundary
// that follows plain_stretch bytes without an error, or to the end. Returns the end of the
// output.
char* write_lossy_plainly(std::string_view bytes, std::size_t& pos, char* out, std::uint64_t& replaced_bytes) {
  const std::size_t size = bytes.size();
  std::size_t clean_until = pos + plain_stretch;
#if defined(QUORVEL_X86_SIMD)
  static const bool vectors = best_simd_level() != SimdLevel::Portable;
#endif
  while (pos < size && pos < clean_until) {
#if defined(QUORVEL_X86_SIMD)
    // The output has three bytes for every byte of input: room for the last whole-register store
    // (at most 36 bytes on, 16 long) while 18 bytes are left.
    if (vectors && pos + 18 <= size) {
      if (char* end = write_lone_errors(bytes.data() + pos, out, replaced_bytes)) {
        if (end != out + 16) clean_until = pos + 16 + plain_stretch;
        out = end;
        pos += 16;
        continue;
      }
    }
#endif
    if (pos + 8 <= size) {
      // Eight bytes are copied at once, and kept as far as they are ASCII. There is room: the
      // output has three bytes for every byte of input.
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + pos, 8);
      std::memcpy(out, &word, 8);
      const std::uint64_t high = word & high_bits;
      const int ascii = (std::endian::native == std::endian::little ? std::countr_zero(high) : std::countl_zero(high)) / 8;
      out += ascii;
      pos += static_cast<std::size_t>(ascii);
      if (ascii == 8) continue;
    }
    // A byte no continuation byte follows is valid only if ASCII; the usual error of legacy text
    // read as UTF-8, it is told without the step function's branches.
    const bool alone = pos + 1 >= size || (byte_at(bytes, pos + 1) & 0xC0) != 0x80;
    const Utf8Step step = alone && byte_at(bytes, pos) >= 0x80 ? Utf8Step{1, 0xFFFD, false, false} : utf8_step(bytes, pos);
    if (step.valid) {
      out = write_utf8(out, step.code_point);
    } else {
      std::memcpy(out, replacement_character.data(), replacement_character.size());
      out += replacement_character.size();
      replaced_bytes += step.length;
      clean_until = pos + step.length + plain_stretch;
    }
    pos += step.length;
  }
  return out;
}

// The bytes with each maximal invalid subpart replaced, written at out; returns the end.
char* write_lossy(std::string_view bytes, char* out, std::uint64_t& replaced_bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t valid = pos + valid_utf8_prefix(bytes.substr(pos));
    std::memcpy(out, bytes.data() + pos, valid - pos);
    out += valid - pos;
    pos = valid;
    out = write_lossy_plainly(bytes, pos, out, replaced_bytes);
  }
  return out;
}

constexpr std::size_t lossy_piece = std::size_t{64} << 10;

// Where the piece that starts at pos ends: about lossy_piece bytes on, at a byte that no
// character or invalid subpart before it can take in (one that is not a continuation byte, or
// the fourth continuation byte in a row).
std::size_t piece_end(std::string_view bytes, std::size_t pos) {
  if (bytes.size() - pos <= lossy_piece) return bytes.size();
  std::size_t end = pos + lossy_piece;
  for (int back = 0; back < 3 && (byte_at(bytes, end) & 0xC0) == 0x80; ++back) --end;
  return end;
}

}  // namespace

Utf8Step utf8_step(std::string_view bytes, std::size_t pos) noexcept {
  const std::uint8_t lead = byte_at(bytes, pos);
  if (lead < 0x80) return {1, lead, true, false};
  std::size_t needed;
  char32_t code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    code = lead & 0x07;
  } else {
    return {1, 0xFFFD, false, false};
  }
  const SecondRange range = second_range(lead);
  for (std::size_t i = 1; i <= needed; ++i) {
    if (pos + i >= bytes.size()) return {i, 0xFFFD, false, true};
    const std::uint8_t b = byte_at(bytes, pos + i);
    const std::uint8_t low = i == 1 ? range.low : 0x80;
    const std::uint8_t high = i == 1 ? range.high : 0xBF;
    if (b < low || b > high) return {i, 0xFFFD, false, false};
    code = (code << 6) | (b & 0x3F);
  }
  return {needed + 1, code, true, false};
}

std::size_t plain_valid_utf8_end(std::string_view bytes, std::size_t pos) noexcept {
  const std::size_t size = bytes.size();
  while (true) {
    pos = skip_ascii(bytes, pos);
    if (pos >= size) return size;
    // Runs of non-ASCII text are checked inline; the step function handles the edges.
    while (pos < size) {
      const std::uint8_t lead = byte_at(bytes, pos);
      if (lead < 0x80) break;
      if (lead >= 0xC2 && lead <= 0xDF && pos + 1 < size && (byte_at(bytes, pos + 1) & 0xC0) == 0x80) {
        pos += 2;
        continue;
      }
      const Utf8Step step = utf8_step(bytes, pos);
      if (!step.valid) return pos;
      pos += step.length;
    }
  }
}

Counted decode_utf8(std::string_view bytes) {
  Counted result;
  const std::size_t valid = valid_utf8_prefix(bytes);
  reserve_output(result.text, valid == bytes.size() ? bytes.size() : bytes.size() + bytes.size() / 8);
  result.text.assign(bytes.substr(0, valid));
  // The rest in pieces, each written in place with room for its worst case (every byte a
  // replacement) and cut where no character or broken sequence spans the cut.
  for (std::size_t pos = valid; pos < bytes.size();) {
    const std::size_t end = piece_end(bytes, pos);
    const std::string_view piece = bytes.substr(pos, end - pos);
    const std::size_t before = result.text.size();
    result.text.resize_and_overwrite(before + piece.size() * replacement_character.size(), [&](char* data, std::size_t) {
      return static_cast<std::size_t>(write_lossy(piece, data + before, result.replaced_bytes) - data);
    });
    pos = end;
  }
  return result;
}

bool Utf8Check::add(std::string_view piece) noexcept {
  if (!valid_) return false;
  std::size_t pos = 0;
  if (held_ > 0) {
    // The character cut off by the last piece, completed from this one.
    const std::size_t taken = std::min(sizeof held_bytes_ - held_, piece.size());
    std::memcpy(held_bytes_ + held_, piece.data(), taken);
    const Utf8Step step = utf8_step(std::string_view(held_bytes_, held_ + taken), 0);
    if (step.truncated) {
      held_ += taken;
      return true;
    }
    if (!step.valid) return valid_ = false;
    pos = step.length - held_;
    held_ = 0;
  }
  const std::size_t end = pos + valid_utf8_prefix(piece.substr(pos));
  if (end == piece.size()) return true;
  const Utf8Step step = utf8_step(piece, end);
  if (!step.truncated) return valid_ = false;
  std::memcpy(held_bytes_, piece.data() + end, step.length);
  held_ = step.length;
  return true;
}

std::string lossy_utf8(std::string_view bytes) { return decode_utf8(bytes).text; }

char32_t next_multibyte_code_point(std::string_view text, std::size_t& pos) {
  const Utf8Step step = utf8_step(text, pos);
  pos += step.length;
  return step.valid ? step.code_point : 0xFFFD;
}

}  // namespace quorvel::encodings
