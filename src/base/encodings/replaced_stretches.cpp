/*
 * Finds which original bytes lie behind the U+FFFD characters of decoded text, and writes hashes
 * of them into that text or strips them out again. A trace function for the encoding walks the
 * bytes once more and reports each step to a `Tracer`, which moves through the text in parallel
 * and gathers the replaced bytes until a line break closes the stretch. When the encoding has no
 * trace function, or the walk does not match the text, every stretch is keyed by a hash of the
 * whole input instead.
 */
#include "base/encodings/replaced_stretches.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <xxhash.h>

#include "base/encodings/internal/single_byte.hpp"
#include "base/encodings/text_encoding.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::encodings {
namespace {

// Well-formed UTF-8 never contains 0xFF, so this byte alone tells `remove_replaced_keys` where a
// key begins.
constexpr char key_mark = '\xFF';
// The mark, then two 64-bit words at one byte for every four bits: 2 * 16 = 32.
constexpr std::size_t key_length = 1 + 32;

std::array<std::uint64_t, 2> hash_of(std::string_view bytes) {
  const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
  return {h.low64, h.high64};
}

// Collects replacements as a decoder's output is retraced: the text advances character by
// character in step with the bytes.
class Tracer {
 public:
  explicit Tracer(std::string_view text) : text_(text) {}

  // A character the decoder wrote as `length` bytes of text.
  void decoded(std::size_t length) {
    // The second condition keeps a step longer than the rest of the text from reading past its
    // end.
    for (std::size_t i = 0; i < length && at_ + i < text_.size(); ++i) {
      const char c = text_[at_ + i];
      // Other characters leave the stretch open, so one stretch can gather replacements from
      // several places in a line.
      if (c == '\n' || c == '\r') close();
    }
    at_ += length;
  }
  // A U+FFFD the decoder wrote for `original`.
  void replaced(std::string_view original) {
    // A mismatch does not stop the walk; it makes `finish` discard the result.
    if (text_.substr(at_, replacement_character.size()) != replacement_character) lost_ = true;
    if (!open_) {
      open_ = true;
      current_.offset = at_;
      bytes_.clear();
    }
    // The length first, so that runs of different cuts never hash alike.
    const auto length = static_cast<std::uint32_t>(original.size());
    // On a little-endian machine, E2 82 under one replacement adds 02 00 00 00 E2 82, while one
    // replacement for each adds 01 00 00 00 E2 01 00 00 00 82.
    bytes_.append(reinterpret_cast<const char*>(&length), sizeof length);
    bytes_.append(original);
    at_ += replacement_character.size();
  }

  // The stretches, or none when the retrace did not land on the decoder's output.
  std::optional<std::vector<ReplacedStretch>> finish() {
    // The last line may end without a break, so its stretch is still open here.
    close();
    if (lost_ || at_ != text_.size()) return std::nullopt;
    return std::move(stretches_);
  }

 private:
  void close() {
    // Makes a second break, as in "\r\n", or a line without replacements add nothing.
    if (!open_) return;
    current_.key = hash_of(bytes_);
    stretches_.push_back(current_);
    open_ = false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  bool open_ = false;
  bool lost_ = false;
  ReplacedStretch current_;
  std::string bytes_;
  std::vector<ReplacedStretch> stretches_;
};

// Callers pass no surrogates and nothing above U+10FFFF; U+20AC, for example, takes 3.
std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Each invalid step counts as one U+FFFD, so the walk keeps pace only where the decoder cuts
// malformed bytes at the same places.
void trace_utf8(std::string_view bytes, Tracer& tracer) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Step step = utf8_step(bytes, pos);
    if (step.valid) tracer.decoded(step.length);
    else tracer.replaced(bytes.substr(pos, step.length));
    pos += step.length;
  }
}

// Decodes each of the 256 byte values alone to learn its text length and whether it is replaced,
// so the walk itself needs only table lookups.
void trace_single_byte(WhatwgEncoding encoding, std::string_view bytes, Tracer& tracer) {
  std::array<std::uint8_t, 256> length{};
  std::array<bool, 256> unmapped{};
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    const Counted one = decode_single_byte(encoding, std::string_view(&byte, 1));
    length[b] = static_cast<std::uint8_t>(one.text.size());
    unmapped[b] = one.replaced_bytes > 0;
  }
  for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
    const auto b = static_cast<std::uint8_t>(bytes[pos]);
    if (unmapped[b]) tracer.replaced(bytes.substr(pos, 1));
    else tracer.decoded(length[b]);
  }
}

// Reads two bytes, so `pos + 1` must lie inside `bytes`.
char16_t unit_at(std::string_view bytes, std::size_t pos, bool big_endian) {
  const auto a = static_cast<std::uint8_t>(bytes[pos]);
  const auto b = static_cast<std::uint8_t>(bytes[pos + 1]);
  return static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
}

bool is_lead(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_trail(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void trace_utf16(std::string_view bytes, bool big_endian, Tracer& tracer) {
  // Rounds down to an even count: of 5 bytes, 4 form units and the fifth is handled after the
  // loop.
  const std::size_t whole = bytes.size() & ~std::size_t{1};
  std::size_t pos = 0;
  while (pos < whole) {
    const char16_t unit = unit_at(bytes, pos, big_endian);
    // A valid pair is stepped over in one go, so a trail met here has no lead before it.
    if (is_trail(unit)) {
      tracer.replaced(bytes.substr(pos, 2));
      pos += 2;
    } else if (!is_lead(unit)) {
      tracer.decoded(utf8_length(unit));
      pos += 2;
    } else if (pos + 2 >= whole) {
      // A lead cut off by the end takes any odd byte after it into its one replacement.
      tracer.replaced(bytes.substr(pos));
      return;
    } else if (is_trail(unit_at(bytes, pos + 2, big_endian))) {
      tracer.decoded(4);
      pos += 4;
    } else {
      // Only the lead is replaced. The unit after it is read again on its own, so D800 0041 gives
      // U+FFFD and then "A".
      tracer.replaced(bytes.substr(pos, 2));
      pos += 2;
    }
  }
  // A cut-off lead returns from the loop, so its odd byte is not counted twice.
  if (whole < bytes.size()) tracer.replaced(bytes.substr(whole));
}

void trace_utf32(std::string_view bytes, bool big_endian, Tracer& tracer) {
  const std::size_t whole = bytes.size() & ~std::size_t{3};
  for (std::size_t pos = 0; pos < whole; pos += 4) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data() + pos);
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit
    // a signed int.
    const char32_t c = big_endian ? (char32_t(b[0]) << 24 | char32_t(b[1]) << 16 | char32_t(b[2]) << 8 | b[3])
                                  : (char32_t(b[3]) << 24 | char32_t(b[2]) << 16 | char32_t(b[1]) << 8 | b[0]);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) tracer.replaced(bytes.substr(pos, 4));
    else tracer.decoded(utf8_length(c));
  }
  // One to three leftover bytes share a single replacement.
  if (whole < bytes.size()) tracer.replaced(bytes.substr(whole));
}

// Whether the form could be retraced; the tracer then holds the answer.
bool traced(const TextEncoding& encoding, std::string_view bytes, Tracer& tracer) {
  const TextEncoding::Form& form = encoding.form();
  if (const auto* u = std::get_if<TextEncoding::Utf16>(&form)) {
    // The decoder writes a mark it met as a UTF-8 mark.
    if (bytes.starts_with(u->big_endian ? std::string_view("\xFE\xFF", 2) : std::string_view("\xFF\xFE", 2))) {
      tracer.decoded(utf8_byte_order_mark.size());
      bytes.remove_prefix(2);
    }
    trace_utf16(bytes, u->big_endian, tracer);
    return true;
  }
  if (const auto* u = std::get_if<TextEncoding::Utf32>(&form)) {
    // A leading mark needs no case of its own in this walk: U+FEFF counts as an ordinary
    // three-byte character.
    trace_utf32(bytes, u->big_endian, tracer);
    return true;
  }
  const auto* w = std::get_if<TextEncoding::Whatwg>(&form);
  if (!w) return false;
  if (w->encoding == WhatwgEncoding::Utf8) {
    trace_utf8(bytes, tracer);
    return true;
  }
  // Refuses before the tracer has been told anything, which sends the caller to the whole-input
  // keys.
  if (!is_single_byte(w->encoding)) return false;
  trace_single_byte(w->encoding, bytes, tracer);
  return true;
}

// Every stretch between line breaks that holds U+FFFD, each keyed by all the bytes.
std::vector<ReplacedStretch> whole_input_stretches(std::string_view bytes, std::string_view text) {
  const std::array<std::uint64_t, 2> key = hash_of(bytes);
  std::vector<ReplacedStretch> out;
  std::size_t from = 0;
  while ((from = text.find(replacement_character, from)) != std::string_view::npos) {
    out.push_back({from, key});
    // Jumps to the line's end, so further U+FFFD in the same line add no second stretch.
    from = text.find_first_of("\r\n", from);
    if (from == std::string_view::npos) break;
  }
  return out;
}

}  // namespace

void append_replaced_key(std::string& out, const ReplacedStretch& stretch) {
  out += key_mark;
  for (std::uint64_t word : stretch.key) {
    // Highest four bits first, each as a byte from 0x80 to 0x8F: 0xA becomes 0x8A. No key byte
    // after the mark can therefore be another mark or a line break.
    for (int shift = 60; shift >= 0; shift -= 4) out += static_cast<char>(0x80 | ((word >> shift) & 0xF));
  }
}

std::string with_replaced_keys(std::string_view text, std::span<const ReplacedStretch> stretches) {
  std::string out;
  out.reserve(text.size() + stretches.size() * key_length);
  std::size_t copied = 0;
  for (const ReplacedStretch& stretch : stretches) {
    // Offsets refer to the text without keys. A stretch at offset 4 puts its key after byte 7,
    // past the three bytes of U+FFFD.
    const std::size_t after = std::min(text.size(), stretch.offset + replacement_character.size());
    // Stretches must come in text order; one that lies before what is already copied gets no key.
    if (after < copied) continue;
    out.append(text.substr(copied, after - copied));
    append_replaced_key(out, stretch);
    copied = after;
  }
  out.append(text.substr(copied));
  return out;
}

// Compacts in place: `kept` never overtakes `i`, so no byte is overwritten before it is read.
void remove_replaced_keys(std::string& text) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == key_mark) {
      i += key_length;
      continue;
    }
    text[kept++] = text[i++];
  }
  text.resize(kept);
}

std::vector<ReplacedStretch> replaced_stretches(const TextEncoding& encoding, std::string_view bytes,
                                                std::string_view text) {
  if (text.find(replacement_character) == std::string_view::npos) return {};
  Tracer tracer(text);
  if (traced(encoding, bytes, tracer)) {
    // An empty list is still an answer here: it means that each U+FFFD was in the bytes already.
    // Only a failed retrace falls through.
    if (auto stretches = tracer.finish()) return std::move(*stretches);
  }
  return whole_input_stretches(bytes, text);
}

}  // namespace quorvel::encodings
