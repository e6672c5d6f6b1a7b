/*
 * Decodes a Deflate64 stream piece by piece into whatever buffer the caller offers.
 * Deflate64Decoder::read runs a small state machine: a block header selects stored bytes or a pair
 * of Huffman tables, and the block's contents are then produced until it ends. Bits come from the
 * shared BufferedInput through a 64-bit buffer, and each output byte also enters a 64 KiB window
 * from which later matches copy. A match or block that does not fit the caller's buffer stays
 * pending in the fields and goes on at the next call.
 */
#include <array>
#include <cstring>
#include <vector>

#include "formats/archive/compression/internal/deflate64.hpp"

namespace quorvel::comparison::compression {

namespace {

constexpr unsigned max_code_bits = 15;
constexpr std::size_t window_size = 65'536;
// The window size is a power of two, so masking a running byte count gives its slot without a
// division.
constexpr std::size_t window_mask = window_size - 1;

// Indexed by the length symbol less 257. The last entry has base 3 and 16 extra bits, so it covers
// lengths 3 to 65538 by itself.
constexpr std::array<std::uint16_t, 29> length_base = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// The farthest distance is 49153 + 16383 = 65536, exactly the window size, so a valid code cannot
// reach past the window.
constexpr std::array<std::uint32_t, 32> distance_base = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,    49,    65,    97,    129,   193,
    257,  385,  513,  769,  1025, 1537,  2049,  3073,  4097,  6145,  8193,  12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> distance_extra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<std::uint8_t, 19> code_length_order = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

ReadError damaged(const char* what) { return read_error(Condition::DeflateDamaged, what); }

// A canonical Huffman code as one lookup table over the next 15 bits of input: each entry holds
// the symbol (high bits) and the code's length (low 4 bits; 0 marks bits no code starts with).
class HuffmanTable {
 public:
  HuffmanTable() : entries_(1u << max_code_bits, 0) {}

  // Lengths 2, 1, 3, 3 for symbols 0 to 3 give the codes 10, 0, 110 and 111: shorter codes come
  // first, and equal lengths go by symbol number. An incomplete set is accepted; its unused bit
  // patterns keep entry 0 and fail in decode. Each length must be at most 15.
  bool build(const std::uint8_t* lengths, std::size_t count) {
    std::array<std::uint16_t, max_code_bits + 1> per_length{};
    for (std::size_t i = 0; i < count; ++i) ++per_length[lengths[i]];
    // Length 0 means the symbol is unused. Left counted, these symbols would push up the first
    // code of length 1.
    per_length[0] = 0;
    // `left` is the number of codes still free at each length; it doubles with every further bit.
    // Three codes of length 1 give 2 - 3 = -1 and are refused.
    int left = 1;
    for (unsigned len = 1; len <= max_code_bits; ++len) {
      left = (left << 1) - per_length[len];
      if (left < 0) return false;  // more codes than the lengths allow
    }
    std::array<std::uint32_t, max_code_bits + 2> next{};
    std::uint32_t code = 0;
    for (unsigned len = 1; len <= max_code_bits; ++len) {
      code = (code + per_length[len - 1]) << 1;
      next[len] = code;
    }
    std::fill(entries_.begin(), entries_.end(), 0);
    for (std::size_t symbol = 0; symbol < count; ++symbol) {
      const unsigned len = lengths[symbol];
      if (len == 0) continue;
      // Codes are sent from their top bit while the bit buffer is read from its low end, so the
      // code is mirrored. Code 110 becomes 011, and entries 3, 11, 19 and so on, in steps of 8,
      // get the symbol whatever bits follow the code.
      const std::uint32_t reversed = reverse(next[len]++, len);
      const auto entry = static_cast<std::uint16_t>((symbol << 4) | len);
      for (std::uint32_t i = reversed; i < entries_.size(); i += 1u << len) entries_[i] = entry;
    }
    return true;
  }

  std::uint16_t lookup(std::uint32_t bits) const { return entries_[bits & ((1u << max_code_bits) - 1)]; }

 private:
  static std::uint32_t reverse(std::uint32_t code, unsigned len) {
    std::uint32_t out = 0;
    for (unsigned i = 0; i < len; ++i) out |= ((code >> i) & 1u) << (len - 1 - i);
    return out;
  }
  std::vector<std::uint16_t> entries_;
};

class Deflate64Decoder final : public StreamDecoder {
 public:
  explicit Deflate64Decoder(std::shared_ptr<BufferedInput> input) : input_(std::move(input)) {}

  std::expected<std::size_t, ReadError> read(std::span<char> buffer) override {
    std::size_t produced = 0;
    while (produced < buffer.size()) {
      // The rest of a match comes before any new symbol, since its bytes precede what the input
      // holds next.
      if (copy_left_ > 0) {
        produced += copy_match(buffer.subspan(produced));
        continue;
      }
      switch (state_) {
        case State::Done: return produced;
        case State::BlockHeader: {
          // The final-block flag is acted on here, after that block's contents have been produced,
          // not when its header is read.
          if (last_) {
            state_ = State::Done;
            continue;
          }
          if (auto header = block_header(); !header) return std::unexpected(header.error());
          continue;
        }
        case State::Stored: {
          if (stored_left_ == 0) {
            state_ = State::BlockHeader;
            continue;
          }
          auto n = stored(buffer.subspan(produced));
          if (!n) return std::unexpected(n.error());
          produced += *n;
          continue;
        }
        case State::Huffman: {
          // A step may give 0 bytes when it meets the end of a block. That is not the end of the
          // stream: the state has changed, and the loop goes on.
          auto step = symbol(buffer.subspan(produced));
          if (!step) return std::unexpected(step.error());
          produced += *step;
          continue;
        }
      }
    }
    return produced;
  }

 private:
  enum class State : std::uint8_t { BlockHeader, Stored, Huffman, Done };

  // Whether `n` bits are buffered, taking bytes from the input as needed.
  std::expected<bool, ReadError> want_bits(unsigned n) {
    // A false result means the input ended first; the bits already gathered stay in place for the
    // caller to use.
    while (bit_count_ < n) {
      if (input_->available().empty()) {
        if (auto filled = input_->fill(); !filled) return std::unexpected(filled.error());
        if (input_->available().empty()) return false;
      }
      std::string_view in = input_->available();
      std::size_t taken = 0;
      // Filling the whole bit buffer at once keeps the calls here few; bytes taken past the
      // stream's end only matter to a caller that reads on after it, and none does.
      while (bit_count_ <= 56 && taken < in.size()) {
        bits_ |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(in[taken++])) << bit_count_;
        bit_count_ += 8;
      }
      input_->consume(taken);
    }
    return true;
  }

  std::expected<std::uint32_t, ReadError> take_bits(unsigned n) {
    if (n == 0) return 0;
    auto have = want_bits(n);
    if (!have) return std::unexpected(have.error());
    if (!*have) return std::unexpected(read_error(Condition::UnexpectedEnd, "unexpected end of stream"));
    const auto value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
    bits_ >>= n;
    bit_count_ -= n;
    return value;
  }

  std::expected<std::uint32_t, ReadError> decode(const HuffmanTable& table) {
    // The answer false is let through on purpose: the last codes of a stream may be shorter than
    // 15 bits. Missing bits read as zero, and the length check below refuses a code that would
    // need them.
    auto have = want_bits(max_code_bits);
    if (!have) return std::unexpected(have.error());
    const std::uint16_t entry = table.lookup(static_cast<std::uint32_t>(bits_));
    const unsigned len = entry & 15u;
    if (len == 0) return std::unexpected(damaged("invalid Huffman code"));
    if (len > bit_count_) return std::unexpected(read_error(Condition::UnexpectedEnd, "unexpected end of stream"));
    bits_ >>= len;
    bit_count_ -= len;
    return entry >> 4;
  }

  std::expected<void, ReadError> block_header() {
    auto header = take_bits(3);
    if (!header) return std::unexpected(header.error());
    last_ = (*header & 1u) != 0;
    switch (*header >> 1) {
      case 0: {
        // A stored block starts at the next byte boundary.
        bits_ >>= bit_count_ % 8;
        // The buffer is filled by whole bytes, so the remainder is what is left of the current
        // byte: 61 bits drop 5 and keep 56. The shift above needs the old count and must come
        // first.
        bit_count_ -= bit_count_ % 8;
        auto len = take_bits(16);
        if (!len) return std::unexpected(len.error());
        auto inverse = take_bits(16);
        if (!inverse) return std::unexpected(inverse.error());
        // The second field is the complement of the first: length 5 must be followed by 0xFFFA.
        if ((*len ^ 0xFFFFu) != *inverse) return std::unexpected(damaged("invalid stored block lengths"));
        stored_left_ = *len;
        state_ = State::Stored;
        return {};
      }
      case 1: {
        // The fixed code has set lengths for 288 symbols. Symbols 286 and 287 take part so that
        // the code is complete, but symbol() refuses them as lengths. Both tables are built anew
        // because an earlier block may have replaced them.
        std::array<std::uint8_t, 288> lengths{};
        std::fill(lengths.begin(), lengths.begin() + 144, 8);
        std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
        std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
        std::fill(lengths.begin() + 280, lengths.end(), 8);
        literals_.build(lengths.data(), lengths.size());
        std::array<std::uint8_t, 32> distance_lengths{};
        distance_lengths.fill(5);
        distances_.build(distance_lengths.data(), distance_lengths.size());
        state_ = State::Huffman;
        return {};
      }
      case 2: return dynamic_tables();
      default: return std::unexpected(damaged("invalid block type"));
    }
  }

  std::expected<void, ReadError> dynamic_tables() {
    auto hlit = take_bits(5);
    if (!hlit) return std::unexpected(hlit.error());
    auto hdist = take_bits(5);
    if (!hdist) return std::unexpected(hdist.error());
    auto hclen = take_bits(4);
    if (!hclen) return std::unexpected(hclen.error());
    const std::size_t literal_count = *hlit + 257;
    const std::size_t distance_count = *hdist + 1;
    std::array<std::uint8_t, 19> code_lengths{};
    // At most 15 + 4 = 19 lengths are sent, which fits the array; those not sent stay 0, meaning
    // unused.
    for (std::size_t i = 0; i < *hclen + 4; ++i) {
      auto len = take_bits(3);
      if (!len) return std::unexpected(len.error());
      code_lengths[code_length_order[i]] = static_cast<std::uint8_t>(*len);
    }
    HuffmanTable code_table;
    if (!code_table.build(code_lengths.data(), code_lengths.size())) return std::unexpected(damaged("invalid code lengths"));
    // Holds the largest case, 288 literal and length codes plus 32 distance codes.
    std::array<std::uint8_t, 320> lengths{};
    std::size_t filled = 0;
    // Both sets of lengths form one run, so a repeat may start in the literal lengths and end in
    // the distance lengths.
    while (filled < literal_count + distance_count) {
      auto symbol = decode(code_table);
      if (!symbol) return std::unexpected(symbol.error());
      if (*symbol < 16) {
        lengths[filled++] = static_cast<std::uint8_t>(*symbol);
        continue;
      }
      std::uint8_t value = 0;
      std::uint32_t repeat = 0;
      // Symbol 16 repeats the previous length 3 to 6 times; 17 and 18 write zeros, 3 to 10 and 11
      // to 138 of them.
      if (*symbol == 16) {
        if (filled == 0) return std::unexpected(damaged("repeat with no first length"));
        value = lengths[filled - 1];
        auto extra = take_bits(2);
        if (!extra) return std::unexpected(extra.error());
        repeat = 3 + *extra;
      } else if (*symbol == 17) {
        auto extra = take_bits(3);
        if (!extra) return std::unexpected(extra.error());
        repeat = 3 + *extra;
      } else {
        auto extra = take_bits(7);
        if (!extra) return std::unexpected(extra.error());
        repeat = 11 + *extra;
      }
      // Tested before the fill, because a repeat of up to 138 could otherwise run past the array.
      if (filled + repeat > literal_count + distance_count) return std::unexpected(damaged("too many code lengths"));
      std::memset(lengths.data() + filled, value, repeat);
      filled += repeat;
    }
    // Without a code for symbol 256 the block could not end. At least 257 literal lengths are
    // read, so this index does not fall among the distances.
    if (lengths[256] == 0) return std::unexpected(damaged("no end-of-block code"));
    if (!literals_.build(lengths.data(), literal_count) ||
        !distances_.build(lengths.data() + literal_count, distance_count))
      return std::unexpected(damaged("invalid code lengths"));
    state_ = State::Huffman;
    return {};
  }

  void put(char byte, char* out) {
    // Output bytes must pass through here in order: the window and `written_` together are what
    // match distances are measured against.
    window_[written_ & window_mask] = byte;
    ++written_;
    *out = byte;
  }

  std::size_t copy_match(std::span<char> out) {
    const std::size_t n = std::min<std::size_t>(copy_left_, out.size());
    // Copying byte by byte lets a match overlap its own output: distance 1 and length 5 repeat the
    // last byte five times. The distance stays fixed because `written_` moves along, also when the
    // copy resumes in a later call.
    for (std::size_t i = 0; i < n; ++i) put(window_[(written_ - copy_distance_) & window_mask], &out[i]);
    copy_left_ -= static_cast<std::uint32_t>(n);
    return n;
  }

  std::expected<std::size_t, ReadError> stored(std::span<char> out) {
    // Bits were filled ahead, so up to three data bytes may remain here after the two lengths are
    // taken. They precede what the input holds, and the count is a multiple of 8, so no part of a
    // byte is lost. The caller ensures that `out` and `stored_left_` are not zero.
    if (bit_count_ >= 8) {
      // Whole bytes still held in the bit buffer come first.
      put(static_cast<char>(bits_ & 0xFF), &out[0]);
      bits_ >>= 8;
      bit_count_ -= 8;
      --stored_left_;
      return 1;
    }
    if (auto filled = input_->fill(); !filled) return std::unexpected(filled.error());
    const std::string_view in = input_->available();
    if (in.empty()) return std::unexpected(read_error(Condition::UnexpectedEnd, "unexpected end of stream"));
    const std::size_t n = std::min({out.size(), in.size(), static_cast<std::size_t>(stored_left_)});
    for (std::size_t i = 0; i < n; ++i) put(in[i], &out[i]);
    input_->consume(n);
    stored_left_ -= static_cast<std::uint32_t>(n);
    return n;
  }

  // Decodes symbols into `out` until it is full, a match is pending, or the block ends.
  std::expected<std::size_t, ReadError> symbol(std::span<char> out) {
    std::size_t produced = 0;
    while (produced < out.size()) {
      auto literal = decode(literals_);
      if (!literal) return std::unexpected(literal.error());
      if (*literal < 256) {
        put(static_cast<char>(*literal), &out[produced++]);
        continue;
      }
      if (*literal == 256) {
        state_ = State::BlockHeader;
        return produced;
      }
      const std::uint32_t code = *literal - 257;
      // Symbols 286 and 287 give 29 and 30, past the 29 entries of the tables. Distance codes need
      // no such test, since neither block type defines more than 32.
      if (code >= length_base.size()) return std::unexpected(damaged("invalid length code"));
      auto extra = take_bits(length_extra[code]);
      if (!extra) return std::unexpected(extra.error());
      const std::uint32_t length = length_base[code] + *extra;
      auto distance_code = decode(distances_);
      if (!distance_code) return std::unexpected(distance_code.error());
      auto distance_bits = take_bits(distance_extra[*distance_code]);
      if (!distance_bits) return std::unexpected(distance_bits.error());
      const std::uint32_t distance = distance_base[*distance_code] + *distance_bits;
      // Early in the stream the window still holds its initial zeros, which a distance beyond the
      // bytes written would copy as if they were data.
      if (distance > written_) return std::unexpected(damaged("invalid distance too far back"));
      copy_left_ = length;
      copy_distance_ = distance;
      // If the match does not fit, `out` is now full and the loop ends, so `copy_left_` is not
      // overwritten by another match.
      produced += copy_match(out.subspan(produced));
    }
    return produced;
  }

  std::shared_ptr<BufferedInput> input_;
  // The next bit of the stream is bit 0, and bits at or above `bit_count_` are zero; decode relies
  // on that near the end of the input.
  std::uint64_t bits_ = 0;
  unsigned bit_count_ = 0;
  State state_ = State::BlockHeader;
  bool last_ = false;
  std::uint32_t stored_left_ = 0;
  HuffmanTable literals_;
  HuffmanTable distances_;
  std::vector<char> window_ = std::vector<char>(window_size);
  std::uint64_t written_ = 0;
  std::uint32_t copy_left_ = 0;
  std::uint32_t copy_distance_ = 0;
};

}  // namespace

std::unique_ptr<StreamDecoder> make_deflate64_decoder(std::shared_ptr<BufferedInput> input) {
  return std::make_unique<Deflate64Decoder>(std::move(input));
}

}  // namespace quorvel::comparison::compression
