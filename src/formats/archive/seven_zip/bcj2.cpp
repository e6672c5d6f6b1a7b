/*
 * Merges four streams back into x86 code. The main stream supplies the opcodes and ordinary bytes;
 * after each branch opcode a range-coded bit tells whether its four-byte operand follows there too
 * or comes from the call or jump stream. An operand from a side stream is converted and parked in
 * pending_, from where read() hands it out even across calls. position_ counts the bytes handed
 * out, and the conversion depends on it.
 */
#include <array>

#include "formats/archive/seven_zip/internal/coders.hpp"
#include "formats/archive/seven_zip/internal/input_buffer.hpp"

namespace quorvel::comparison::seven_zip::internal {
namespace {

constexpr std::uint32_t BCJ2_TOP = 1u << 24;
constexpr unsigned BCJ2_MODEL_BITS = 11;
constexpr unsigned BCJ2_MOVE_BITS = 5;

// Restores the absolute call and jump targets that the encoder moved into two side streams,
// choosing per opcode with an adaptive bit from the range-coded stream.
class Bcj2Stream final : public InStream {
 public:
  // The inputs must be four streams in this order: main, call, jump, range coder.
  Bcj2Stream(std::vector<StreamPtr> inputs, std::uint64_t out_size)
      : main_(std::move(inputs[0])), call_(std::move(inputs[1]), 4096), jump_(std::move(inputs[2]), 4096),
        range_coder_(std::move(inputs[3]), 4096), out_size_(out_size) {
    probabilities_.fill(1u << (BCJ2_MODEL_BITS - 1));
  }

  std::expected<std::size_t, Error> read(std::span<char> out) override {
    if (!started_) {
      // Five bytes go through a 32-bit code_, so the first one is shifted out and the last four
      // remain.
      for (int i = 0; i < 5; ++i) {
        auto b = next_coded_byte();
        if (!b) return std::unexpected(b.error());
        code_ = (code_ << 8) | *b;
      }
      started_ = true;
    }
    std::size_t n = 0;
    while (n < out.size() && position_ < out_size_) {
      if (pending_used_ < pending_.size()) {
        out[n++] = static_cast<char>(pending_[pending_used_++]);
        ++position_;
        continue;
      }
      auto next = main_.byte();
      if (!next) return std::unexpected(next.error());
      if (!*next) break;
      const unsigned char b = **next;
      out[n++] = static_cast<char>(b);
      ++position_;
      // Matches E8 and E9, and 80 to 8F after 0F: the x86 call, jump and conditional jumps with a
      // four-byte operand.
      if (!((b & 0xFE) == 0xE8 || (previous_ == 0x0F && (b & 0xF0) == 0x80))) {
        previous_ = b;
        continue;
      }
      // E8 has one probability for each preceding byte (0 to 255); E9 uses slot 256 and the
      // conditional jumps share 257.
      std::uint16_t& probability = probabilities_[b == 0xE8 ? previous_ : b == 0xE9 ? 256 : 257];
      auto bit = decode_bit(probability);
      if (!bit) return std::unexpected(bit.error());
      if (!*bit) {
        previous_ = b;
        continue;
      }
      InputBuffer& side = b == 0xE8 ? call_ : jump_;
      auto have = side.ensure(4);
      if (!have) return std::unexpected(have.error());
      if (!*have) return std::unexpected(damaged_data());
      const std::string_view s = side.available();
      const std::uint32_t source = (std::uint32_t{static_cast<unsigned char>(s[0])} << 24) |
                                   (std::uint32_t{static_cast<unsigned char>(s[1])} << 16) |
                                   (std::uint32_t{static_cast<unsigned char>(s[2])} << 8) | static_cast<unsigned char>(s[3]);
      side.consume(4);
      // The stored target is absolute and big-endian; subtracting the address after the operand
      // makes it relative. With E8 as the first output byte, position_ is 1, so a stored 0x1005
      // becomes 0x1000 and is written as 00 10 00 00.
      const std::uint32_t destination = source - static_cast<std::uint32_t>(position_ + 4);
      for (int i = 0; i < 4; ++i) pending_[i] = static_cast<unsigned char>(destination >> (8 * i));
      pending_used_ = 0;
      // The operand's last byte becomes the context for the next opcode, since pending bytes
      // bypass the opcode test.
      previous_ = static_cast<unsigned char>(destination >> 24);
    }
    return n;
  }

 private:
  std::expected<std::uint32_t, Error> next_coded_byte() {
    auto b = range_coder_.byte();
    if (!b) return std::unexpected(b.error());
    if (!*b) return std::unexpected(damaged_data());
    return **b;
  }

  // Splits the range in proportion to the probability of a 0 bit, then moves that probability 1/32
  // of the way towards the bit seen: 1024 becomes 1056 after a 0 and 992 after a 1. The rounding
  // keeps it between 31 and 2017, so neither part is ever empty.
  std::expected<bool, Error> decode_bit(std::uint16_t& probability) {
    const std::uint32_t bound = (range_ >> BCJ2_MODEL_BITS) * probability;
    bool bit = false;
    if (code_ < bound) {
      range_ = bound;
      probability = static_cast<std::uint16_t>(probability + (((1u << BCJ2_MODEL_BITS) - probability) >> BCJ2_MOVE_BITS));
    } else {
      range_ -= bound;
      code_ -= bound;
      probability = static_cast<std::uint16_t>(probability - (probability >> BCJ2_MOVE_BITS));
      bit = true;
    }
    // One byte is enough: from a range of at least 2^24 the smaller part is at least 8192 * 31,
    // which exceeds 2^24 again after the shift.
    if (range_ < BCJ2_TOP) {
      auto b = next_coded_byte();
      if (!b) return std::unexpected(b.error());
      range_ <<= 8;
      code_ = (code_ << 8) | *b;
    }
    return bit;
  }

  InputBuffer main_;
  InputBuffer call_;
  InputBuffer jump_;
  InputBuffer range_coder_;
  std::uint64_t out_size_;
  std::uint64_t position_ = 0;
  std::array<std::uint16_t, 258> probabilities_{};
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::uint32_t code_ = 0;
  bool started_ = false;
  unsigned char previous_ = 0;
  std::array<unsigned char, 4> pending_{};
  std::size_t pending_used_ = 4;
};

}  // namespace

StreamPtr make_bcj2(std::vector<StreamPtr> inputs, std::uint64_t out_size) {
  return std::make_unique<Bcj2Stream>(std::move(inputs), out_size);
}

}  // namespace quorvel::comparison::seven_zip::internal
