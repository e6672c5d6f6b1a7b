/*
 * Writes and reads the base-85 "literal" blocks of binary patches, and computes blob ids. Writing
 * compresses the whole input first, cuts the stream into lines of up to 52 bytes and encodes each
 * line in groups of four bytes. Reading goes the other way: the bytes of the data lines are
 * gathered into one stream, which is then inflated into a buffer of the declared size. Both
 * directions share the alphabet and the line constants, so a change to one of these changes what
 * is written and what is accepted.
 */
#include "formats/patch/binary/literal.hpp"

#include <libdeflate.h>
#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <memory>

namespace quorvel::patch::binary {

namespace {

constexpr std::string_view base85_digits =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#$%&()*+-;<=>?@^_`{|}~";
constexpr int compression_level = 6;
// The largest length one letter can announce ("z"), and a multiple of group_bytes, so only the
// last line of a block can hold a partial group. A full line has 13 groups, or 65 digits.
constexpr std::size_t bytes_per_line = 52;
constexpr std::size_t short_line_bytes = 26;
constexpr std::size_t group_bytes = 4;
constexpr std::size_t group_digits = 5;
constexpr std::uint64_t base = 85;
constexpr std::string_view hex_digits = "0123456789abcdef";

// Digit values by character; -1 outside the alphabet.
constexpr std::array<int, 256> digit_values = [] {
  std::array<int, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < base85_digits.size(); ++i) values[static_cast<unsigned char>(base85_digits[i])] = static_cast<int>(i);
  return values;
}();

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string compressed(std::string_view bytes) {
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(libdeflate_alloc_compressor(compression_level));
  if (!compressor) throw std::bad_alloc();
  // The bound covers the worst case, so the compressor cannot run out of room; the string is cut
  // to the real size afterwards.
  std::string out(libdeflate_zlib_compress_bound(compressor.get(), bytes.size()), '\0');
  const std::size_t size = libdeflate_zlib_compress(compressor.get(), bytes.data(), bytes.size(), out.data(), out.size());
  out.resize(size);
  return out;
}

// The inverse of announced_length: 1 gives "A", 26 "Z", 27 "a" and 52 "z". The length must be 1 to
// 52; the loop in literal makes no empty line.
char length_character(std::size_t length) {
  return length <= short_line_bytes ? static_cast<char>('A' + length - 1)
                                    : static_cast<char>('a' + length - short_line_bytes - 1);
}

void append_group(std::string& out, std::string_view chunk) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < group_bytes; ++i)
    value = (value << 8) | (i < chunk.size() ? static_cast<unsigned char>(chunk[i]) : 0U);
  std::array<char, group_digits> digits{};
  // The remainder yields the lowest digit first, so the array is filled from its end. Five digits
  // are enough because 85^5 is 4,437,053,125, more than 2^32.
  for (std::size_t i = group_digits; i-- > 0;) {
    digits[i] = base85_digits[value % base];
    value /= base;
  }
  out.append(digits.data(), digits.size());
}

// The bytes a length character announces: 1 to 26 for "A" to "Z", 27 to 52 for "a" to "z".
std::optional<std::size_t> announced_length(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<std::size_t>(c - 'A') + 1;
  if (c >= 'a' && c <= 'z') return static_cast<std::size_t>(c - 'a') + short_line_bytes + 1;
  return std::nullopt;
}

// On false, bytes of earlier groups may already be in `data`; read_literal then drops the whole
// string.
bool append_line_bytes(std::string& data, std::string_view line) {
  if (line.empty()) return false;
  const auto length = announced_length(line.front());
  if (!length) return false;
  const std::string_view digits = line.substr(1);
  // Rounded up, since a partial group is written in full: 5 bytes take 2 groups, so the line must
  // have exactly 10 digits.
  const std::size_t groups = (*length + group_bytes - 1) / group_bytes;
  if (digits.size() != groups * group_digits) return false;
  std::size_t wanted = *length;
  for (std::size_t g = 0; g < groups; ++g) {
    // Five digits can reach 4,437,053,124, which does not fit 32 bits, so the sum is kept in 64
    // and checked afterwards.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < group_digits; ++i) {
      const int digit = digit_values[static_cast<unsigned char>(digits[g * group_digits + i])];
      if (digit < 0) return false;
      value = value * base + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xFFFF'FFFFU) return false;
    // `wanted` runs out inside a partial last group, which leaves its padding unread: of 5 bytes,
    // four come from the first group and one from the second.
    for (std::size_t i = 0; i < group_bytes && wanted > 0; ++i, --wanted)
      data += static_cast<char>((value >> (8 * (group_bytes - 1 - i))) & 0xFFU);
  }
  return true;
}

std::optional<std::uint64_t> declared_size(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t size = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return size;
}

}  // namespace

std::string literal(std::string_view bytes) {
  const std::string data = compressed(bytes);
  std::string out = "literal " + std::to_string(bytes.size()) + "\n";
  // A full line costs 1 + 65 + 1 = 67 characters; one more line is allowed for the rest, and one
  // character for the closing empty line.
  out.reserve(out.size() + (data.size() / bytes_per_line + 1) * (1 + bytes_per_line / group_bytes * group_digits + 1) + 1);
  for (std::size_t start = 0; start < data.size(); start += bytes_per_line) {
    const std::string_view line = std::string_view(data).substr(start, bytes_per_line);
    out += length_character(line.size());
    for (std::size_t g = 0; g < line.size(); g += group_bytes) append_group(out, line.substr(g, group_bytes));
    out += '\n';
  }
  out += '\n';
  return out;
}

std::optional<std::string> read_literal(std::string_view size_text, std::span<const std::string_view> data_lines,
                                        std::uint64_t largest) {
  const auto size = declared_size(size_text);
  if (!size || *size > largest || *size > largest_literal) return std::nullopt;
  std::string data;
  std::size_t data_size = 0;
  for (std::string_view line : data_lines) data_size += line.size();
  data.reserve(data_size);
  for (std::string_view line : data_lines)
    if (!append_line_bytes(data, line)) return std::nullopt;
  std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(libdeflate_alloc_decompressor());
  if (!decompressor) return std::nullopt;
  std::string out(static_cast<std::size_t>(*size), '\0');
  std::size_t produced = 0;
  const auto result = libdeflate_zlib_decompress(decompressor.get(), data.data(), data.size(), out.data(), out.size(), &produced);
  // With `produced` passed in, a stream shorter than the buffer still counts as success, so the
  // size is compared too. A longer one fails for lack of room.
  if (result != LIBDEFLATE_SUCCESS || produced != out.size()) return std::nullopt;
  return out;
}

std::string blob_id(std::string_view bytes) {
  // The zero byte is part of the hashed header and is added with an explicit count, because a
  // plain "\0" literal would append nothing.
  const std::string header = "blob " + std::to_string(bytes.size()) + std::string(1, '\0');
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_size = 0;
  std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), header.data(), header.size()) != 1 ||
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest.data(), &digest_size) != 1)
    throw std::bad_alloc();
  std::string out;
  out.reserve(digest_size * 2);
  for (unsigned int i = 0; i < digest_size; ++i) {
    out += hex_digits[digest[i] >> 4];
    out += hex_digits[digest[i] & 0x0FU];
  }
  return out;
}

}  // namespace quorvel::patch::binary
