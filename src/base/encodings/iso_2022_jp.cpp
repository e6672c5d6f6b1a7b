/*
 * Converts between ISO-2022-JP and UTF-8. The decoder is a state machine fed one byte at a time:
 * an escape sequence selects the character set for the bytes after it, and text and errors gather
 * in one sink. A byte that breaks a sequence can be put back and read again under the set selected
 * before. The encoder walks the code points, writes an escape sequence when the set has to change,
 * and reports the offsets of characters it leaves out.
 */
#include <array>
#include <cstdint>

#include "base/encodings/internal/cjk.hpp"
#include "base/encodings/internal/whatwg_indexes.hpp"

namespace quorvel::encodings {
namespace {

// The first four are character sets and may stand in output_state_; the last three mean that a
// character or an escape sequence is half read.
enum class State : std::uint8_t { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };

// Half-width katakana U+FF61 to U+FF9F as their full-width forms, which jis0208 holds.
constexpr std::array<char16_t, 63> katakana = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};

constexpr std::uint8_t escape = 0x1B;

// The decoder of the Standard, one byte at a time; bytes it restores are read again.
class Decoder {
 public:
  // Two JIS bytes mostly become three UTF-8 bytes, hence half as much again as the input.
  explicit Decoder(std::string_view bytes) : bytes_(bytes) { reserve_output(sink_.result.text, bytes.size() + bytes.size() / 2); }

  Counted run() {
    while (i_ < bytes_.size()) {
      const auto b = static_cast<std::uint8_t>(bytes_[i_++]);
      ++sink_.pending;
      step(b);
    }
    finish();
    return std::move(sink_.result);
  }

 private:
  // Call this before sink_.error(), so that the bytes given back are not counted in the error and
  // again when reread.
  void restore(std::size_t count) {
    i_ -= count;
    sink_.pending -= count;
  }

  void step(std::uint8_t b) {
    switch (state_) {
      case State::Ascii:
      case State::Roman:
      case State::Katakana:
      case State::LeadByte: return single(b);
      case State::TrailByte: return trail(b);
      case State::EscapeStart: return escape_start(b);
      case State::Escape: return escape_final(b);
    }
  }

  void single(std::uint8_t b) {
    if (b == escape) {
      state_ = State::EscapeStart;
      return;
    }
    // Any byte but an escape, even a wrong one, separates two escape sequences.
    output_flag_ = false;
    if (state_ == State::Ascii && b <= 0x7F && b != 0x0E && b != 0x0F) return sink_.emit(b);
    if (state_ == State::Roman && b <= 0x7F && b != 0x0E && b != 0x0F) {
      if (b == 0x5C) return sink_.emit(0x00A5);
      if (b == 0x7E) return sink_.emit(0x203E);
      return sink_.emit(b);
    }
    // Maps 0x21 to U+FF61 and 0x5F to U+FF9F.
    if (state_ == State::Katakana && b >= 0x21 && b <= 0x5F) return sink_.emit(0xFF61 - 0x21 + b);
    if (state_ == State::LeadByte && b >= 0x21 && b <= 0x7E) {
      lead_ = b;
      state_ = State::TrailByte;
      return;
    }
    sink_.error();
  }

  void trail(std::uint8_t b) {
    if (b == escape) {
      // The lone lead byte is the error; the escape byte starts the next sequence.
      state_ = State::EscapeStart;
      --sink_.pending;
      sink_.error();
      sink_.pending = 1;
      return;
    }
    // Set ahead of both outcomes: a bad trail byte is used up together with its lead, and the next
    // byte starts a new character.
    state_ = State::LeadByte;
    if (b >= 0x21 && b <= 0x7E) {
      // Rows hold 94 cells: 0x30 0x21 gives 15 * 94 + 0 = 1410, which is U+4E9C. The largest
      // pointer is 93 * 94 + 93 = 8835, inside the table.
      const char32_t c = indexes::jis0208[(lead_ - 0x21u) * 94 + b - 0x21u];
      if (c != 0) return sink_.emit(c);
    }
    sink_.error();
  }

  void escape_start(std::uint8_t b) {
    if (b == 0x24 || b == 0x28) {
      lead_ = b;
      state_ = State::Escape;
      return;
    }
    restore(1);
    output_flag_ = false;
    state_ = output_state_;
    sink_.error();
  }

  // The final byte decides. After ESC 0x28 0x41 the last two bytes go back and are read as
  // characters of the set still in force.
  void escape_final(std::uint8_t b) {
    const std::uint8_t l = lead_;
    lead_ = 0;
    std::optional<State> next;
    if (l == 0x28 && b == 0x42) next = State::Ascii;
    if (l == 0x28 && b == 0x4A) next = State::Roman;
    if (l == 0x28 && b == 0x49) next = State::Katakana;
    if (l == 0x24 && (b == 0x40 || b == 0x42)) next = State::LeadByte;
    if (next) {
      state_ = output_state_ = *next;
      const bool previous = output_flag_;
      output_flag_ = true;
      // Two escape sequences in a row with nothing between them are an error.
      if (previous) {
        sink_.error();
      } else {
        // A valid sequence yields neither text nor error, so its bytes leave the count.
        sink_.pending = 0;
      }
      return;
    }
    restore(2);
    output_flag_ = false;
    state_ = output_state_;
    sink_.error();
  }

  void finish() {
    // End of input: a cut-off two-byte character or escape sequence is one error.
    if (state_ == State::TrailByte || state_ == State::EscapeStart || state_ == State::Escape) {
      // The byte after ESC is text again: input ending in ESC 0x24 gives one error and then, in
      // the Ascii state, a dollar sign.
      if (state_ == State::Escape) restore(1);
      state_ = output_state_;
      if (sink_.pending != 0) sink_.error();
      while (i_ < bytes_.size()) {
        const auto b = static_cast<std::uint8_t>(bytes_[i_++]);
        ++sink_.pending;
        step(b);
      }
      // In the LeadByte state the reread byte becomes a lone lead, which needs this second pass.
      finish();
    }
  }

  std::string_view bytes_;
  std::size_t i_ = 0;
  DecodeSink sink_;
  State state_ = State::Ascii;
  State output_state_ = State::Ascii;
  // Holds the first byte of a two-byte character, or the byte after ESC.
  std::uint8_t lead_ = 0;
  bool output_flag_ = false;
};

enum class EncoderState : std::uint8_t { Ascii, Roman, Jis0208 };

}  // namespace

Counted decode_iso_2022_jp(std::string_view bytes) { return Decoder(bytes).run(); }

// An unencodable character writes nothing; the byte offset where it starts in text is appended to
// offsets.
std::string encode_iso_2022_jp(std::string_view text, std::vector<std::size_t>& offsets) {
  std::string out;
  out.reserve(text.size());
  EncoderState state = EncoderState::Ascii;
  auto switch_to = [&](EncoderState next) {
    if (state == next) return;
    state = next;
    out.append(next == EncoderState::Ascii ? "\x1B(B" : next == EncoderState::Roman ? "\x1B(J" : "\x1B$B");
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    char32_t c = next_code_point(text, pos);
    // Shift and escape characters would change what the bytes mean.
    if (c == 0x0E || c == 0x0F || c == 0x1B) {
      offsets.push_back(start);
      continue;
    }
    if (c < 0x80) {
      // Roman differs from ASCII at these two bytes alone, so other characters need no switch.
      if (state == EncoderState::Roman && c != 0x5C && c != 0x7E) {
        out.push_back(static_cast<char>(c));
        continue;
      }
      switch_to(EncoderState::Ascii);
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c == 0x00A5 || c == 0x203E) {
      switch_to(EncoderState::Roman);
      out.push_back(c == 0x00A5 ? 0x5C : 0x7E);
      continue;
    }
    // The table has the full-width hyphen-minus in place of the minus sign.
    if (c == 0x2212) c = 0xFF0D;
    if (c >= 0xFF61 && c <= 0xFF9F) c = katakana[c - 0xFF61];
    const long pointer = jis0208_pointer(c);
    if (pointer < 0) {
      offsets.push_back(start);
      continue;
    }
    switch_to(EncoderState::Jis0208);
    out.push_back(static_cast<char>(pointer / 94 + 0x21));
    out.push_back(static_cast<char>(pointer % 94 + 0x21));
  }
  // The output has to end in ASCII, so that text appended later is not read in another set.
  switch_to(EncoderState::Ascii);
  return out;
}

}  // namespace quorvel::encodings
