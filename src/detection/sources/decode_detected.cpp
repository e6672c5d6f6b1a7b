/*
 * Turns bytes of unknown encoding into text by trying the surest evidence first. Recognised
 * Unicode comes first, then bytes that are mostly valid UTF-8, then the caller's fallback, then
 * old Macintosh line ends, and last a statistical guess by a detector. The detector is passed in,
 * so the guessing can be replaced while the order stays the same. Large inputs are guessed from
 * samples, with the whole input examined when the samples disagree or the decoding loses bytes.
 */
#include "detection/sources/decode_detected.hpp"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/encodings/unicode_detection.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::sources {
namespace {

using encodings::Decoded;
using encodings::TextEncoding;
using encodings::WhatwgEncoding;

// Larger inputs are guessed from two samples of about this size.
constexpr std::size_t sample_limit = 1'048'576;

// The letters of KOI8-U that KOI8-R does not have.
constexpr std::string_view ukrainian_bytes = "\xA4\xA6\xA7\xAD\xB4\xB6\xB7\xBD";

errors::AppError unsupported() { return errors::AppError::with_text(errors::AppError::Kind::UnsupportedEncoding); }

bool contains(std::string_view bytes, char c) { return std::memchr(bytes.data(), c, bytes.size()) != nullptr; }

// The two counts are filled only when the bytes are neither fully valid nor merely cut at the end;
// in those cases they stay 0.
struct Utf8Shape {
  bool valid = false;
  bool valid_but_cut_end = false;  // valid up to a character cut off at the very end
  bool high_byte_before_cut = false;
  std::uint64_t non_ascii_characters = 0;  // in the valid runs
  std::uint64_t invalid_stretches = 0;
};

// Counts bytes whose top two bits are set. In valid UTF-8 that is one for each non-ASCII
// character, as continuation bytes start with the bits 10: C3 A9 counts once. The run must be
// valid for the count to mean characters.
std::uint64_t count_lead_bytes(std::string_view run) {
  std::uint64_t count = 0;
  for (char c : run) count += (static_cast<std::uint8_t>(c) & 0xC0) == 0xC0;
  return count;
}

Utf8Shape utf8_shape(std::string_view bytes) {
  Utf8Shape shape;
  std::size_t valid = encodings::valid_utf8_prefix(bytes);
  if (valid == bytes.size()) {
    shape.valid = true;
    return shape;
  }
  const encodings::Utf8Step first = encodings::utf8_step(bytes, valid);
  // The only flaw is a character that the end of the input cuts short, as happens when a file is
  // read up to a limit.
  if (first.truncated && valid + first.length == bytes.size()) {
    shape.valid_but_cut_end = true;
    shape.high_byte_before_cut = count_lead_bytes(bytes.substr(0, valid)) > 0;
    return shape;
  }
  // Each round takes the valid run from pos to valid, then skips the invalid bytes after it as one
  // stretch. For C3 A9 FF C3 A9 the first run ends at 2, the stretch covers index 2, and the
  // second run ends at 5: two characters, one stretch.
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    shape.non_ascii_characters += count_lead_bytes(bytes.substr(pos, valid - pos));
    pos = valid;
    if (pos >= bytes.size()) break;
    ++shape.invalid_stretches;
    while (pos < bytes.size()) {
      const encodings::Utf8Step step = encodings::utf8_step(bytes, pos);
      if (step.valid) break;
      pos += step.length;
    }
    // The prefix length is relative to pos, so pos is added to get an index into the whole input.
    valid = pos + encodings::valid_utf8_prefix(bytes.substr(pos));
  }
  return shape;
}

// The lines (each with its line feed) that hold a byte of 0x80 or more, in order.
std::vector<std::string_view> lines_with_high_bytes(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t feed = bytes.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? bytes.size() : feed + 1;
    const std::string_view line = bytes.substr(start, end - start);
    for (char c : line) {
      if (static_cast<std::uint8_t>(c) >= 0x80) {
        lines.push_back(line);
        break;
      }
    }
    start = end;
  }
  return lines;
}

// Guesses from two samples made of lines with high bytes, since pure ASCII lines tell legacy
// encodings apart poorly. One sample is the leading lines, the other is spread over the input. If
// the two guesses differ, the detector runs on everything.
WhatwgEncoding sampled_guess(std::string_view bytes, const LegacyDetector& detector) {
  const auto lines = lines_with_high_bytes(bytes);
  std::string leading;
  for (std::string_view line : lines) {
    if (leading.size() > sample_limit - 1) break;
    leading.append(line);
  }
  std::size_t kept = 0;
  for (std::string_view line : lines) kept += line.size();
  // Takes every step-th line to come near the limit: with 3,145,728 bytes kept the step is 3. The
  // lower bound of 1 keeps the loop below moving when the lines hold less than the limit.
  const std::size_t step = std::max<std::size_t>(1, kept / sample_limit);
  std::string spread;
  for (std::size_t i = 0; i < lines.size(); i += step) spread.append(lines[i]);
  // The adjustment looks at the whole input, because a byte that decides it may lie outside the
  // sample.
  const WhatwgEncoding first = adjusted_guess(detector(leading), bytes);
  const WhatwgEncoding second = adjusted_guess(detector(spread), bytes);
  if (first == second) return first;
  return adjusted_guess(detector(bytes), bytes);
}

std::expected<Decoded, errors::AppError> legacy_decoded(std::string_view bytes, const LegacyDetector& detector) {
  const WhatwgEncoding guess =
      bytes.size() <= sample_limit ? adjusted_guess(detector(bytes), bytes) : sampled_guess(bytes, detector);
  Decoded decoded = TextEncoding(guess).decode(bytes);
  // A guess from samples can miss bytes elsewhere, so a lossy result earns one more guess from the
  // whole input. Small inputs were already examined whole and skip this.
  if (decoded.replaced_bytes > 0 && bytes.size() > sample_limit) {
    decoded = TextEncoding(adjusted_guess(detector(bytes), bytes)).decode(bytes);
  }
  // Text with replaced bytes is refused here instead of being returned with silent losses.
  if (decoded.replaced_bytes > 0) return std::unexpected(unsupported());
  return decoded;
}

}  // namespace

// GB18030 extends GBK, so choosing it loses nothing and reads more. KOI8-U is kept only when the
// data holds one of its own letters; otherwise the result is KOI8-R.
WhatwgEncoding adjusted_guess(WhatwgEncoding guess, std::string_view data) {
  if (guess == WhatwgEncoding::Gbk) return WhatwgEncoding::Gb18030;
  if (guess == WhatwgEncoding::Koi8U && data.find_first_of(ukrainian_bytes) == std::string_view::npos) {
    return WhatwgEncoding::Koi8R;
  }
  return guess;
}

WhatwgEncoding detected_encoding(std::string_view sample, std::string_view data) {
  return adjusted_guess(legacy_guess(sample), data);
}

std::expected<Decoded, errors::AppError> decode_detected(std::string_view bytes, std::optional<TextEncoding> fallback) {
  return decode_detected(bytes, fallback, legacy_guess);
}

// True when decoding would hand back the same bytes as UTF-8: no other Unicode form is detected,
// no mark stands at the start and every byte belongs to a valid character.
bool decodes_as_itself(std::string_view bytes) {
  return !encodings::detect_unicode(bytes, true) && !encodings::starts_with_unicode_mark(bytes) &&
         encodings::valid_utf8_prefix(bytes) == bytes.size();
}

std::expected<Decoded, errors::AppError> decode_detected_in_place(std::string&& bytes,
                                                                  std::optional<TextEncoding> fallback) {
  // Moves the buffer into the result and so avoids a copy. On the other path the bytes are only
  // read through a view, and the caller's string stays as it was.
  if (decodes_as_itself(bytes)) return Decoded{std::move(bytes), TextEncoding::utf8(), 0};
  return decode_detected(bytes, fallback);
}

std::expected<Decoded, errors::AppError> decode_detected(std::string_view bytes, std::optional<TextEncoding> fallback,
                                                         const LegacyDetector& detector) {
  if (auto unicode = encodings::detect_unicode(bytes, true)) return unicode->decode(bytes);
  // A Unicode mark rules out a legacy encoding, so when detection gave no decoder the input is
  // refused instead of guessed.
  if (encodings::starts_with_unicode_mark(bytes)) return std::unexpected(unsupported());
  const Utf8Shape shape = utf8_shape(bytes);
  // A cut end counts only if a non-ASCII character came before it, as a single high byte after
  // pure ASCII could be a legacy letter. Damaged text needs at least two non-ASCII characters for
  // each invalid stretch: 4 against 2 passes, 3 against 2 does not.
  const bool utf8 = shape.valid || (shape.valid_but_cut_end && shape.high_byte_before_cut) ||
                    (shape.invalid_stretches > 0 && shape.non_ascii_characters >= 2 * shape.invalid_stretches);
  if (utf8) return TextEncoding::utf8().decode(bytes);
  if (fallback) {
    Decoded decoded = fallback->decode(bytes);
    // The fallback is taken only when it decodes without loss; otherwise the search goes on.
    if (decoded.replaced_bytes == 0) return decoded;
  }
  // Carriage returns without any line feed are the line ends of classic Mac OS, a stronger sign
  // than the detector's guess, so this comes first.
  if (contains(bytes, '\r') && !contains(bytes, '\n')) return TextEncoding(WhatwgEncoding::Macintosh).decode(bytes);
  return legacy_decoded(bytes, detector);
}

}  // namespace quorvel::sources
