// Line signatures of similar-file detection against a plain reference: UTF-16 marks, odd last
// bytes, unpaired surrogates, the NUL test and trimming; and the bounded count of common lines
// against counting every line.

#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engines/folder/moves/line_signature.hpp"
#include "engines/folder/moves/similar_files.hpp"
#include "driver/fuzz_check.hpp"

namespace {

// Writes one to four bytes: the lead byte holds the top bits, each later byte six more. U+20AC
// becomes E2 82 AC. Surrogates are not checked here; reference_utf16 replaces unpaired ones before
// calling.
void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string reference_utf16(std::string_view bytes, bool big) {
  std::vector<char32_t> units;
  // Reads whole pairs only, so an odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(big ? (a << 8 | b) : (b << 8 | a));
  }
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    // A high unit joins only with a low unit right after it: D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600. The extra step then skips the low unit. Otherwise just the one unit
    // is replaced, and the next is judged on its own.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      put_utf8(out, 0xFFFD);
    } else {
      put_utf8(out, u);
    }
  }
  return out;
}

// Gives the sorted hashes of the trimmed, non-blank lines, repeated lines included, or nothing
// when a NUL stands in the first 8192 bytes of the text.
std::optional<std::vector<std::uint64_t>> reference_hashes(std::string_view bytes) {
  std::string text(bytes);
  // Both marks are looked for in the raw bytes, so decoding under one cannot trigger the other.
  // Decoding precedes the NUL test because UTF-16 stores plain ASCII with zero bytes.
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") text = reference_utf16(bytes.substr(2), true);
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") text = reference_utf16(bytes.substr(2), false);
  for (std::size_t i = 0; i < text.size() && i < 8192; ++i) {
    if (text[i] == '\0') return std::nullopt;
  }
  std::vector<std::uint64_t> hashes;
  std::string line;
  auto finish = [&] {
    const auto blank = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
    while (!line.empty() && blank(line.back())) line.pop_back();
    std::size_t start = 0;
    while (start < line.size() && blank(line[start])) ++start;
    // A line of blanks alone leaves start at its end and adds no hash. A carriage return before
    // the line feed is trimmed, so both line endings hash alike.
    if (start < line.size()) hashes.push_back(XXH3_64bits(line.data() + start, line.size() - start));
    line.clear();
  };
  for (const char c : text) {
    if (c == '\n') {
      finish();
    } else {
      line += c;
    }
  }
  // Takes in a last line without a line feed; after a final line feed the line is empty and adds
  // nothing.
  finish();
  std::ranges::sort(hashes);
  return hashes;
}

// Unrolls the runs into one hash per line: (5, 2) and (9, 1) give 5, 5, 9. Strictly rising hashes
// make the result sorted, so it can be compared directly with reference_hashes.
std::vector<std::uint64_t> expanded(const quorvel::comparison::folder_moves::LineSignature& signature) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < signature.runs.size(); ++i) {
    const auto [hash, count] = signature.runs[i];
    FUZZ_CHECK(count >= 1);
    FUZZ_CHECK(i == 0 || signature.runs[i - 1].first < hash);
    out.insert(out.end(), count, hash);
  }
  FUZZ_CHECK(out.size() == signature.lines);
  return out;
}

// Each line of a can be matched once, so a repeated line counts as often as it occurs in both: 5,
// 5, 9 against 5, 7, 9, 9 gives 2.
std::uint64_t counted_common(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  std::map<std::uint64_t, std::uint64_t> left;
  for (const auto h : a) ++left[h];
  std::uint64_t common = 0;
  for (const auto h : b) {
    if (left[h] > 0) {
      --left[h];
      ++common;
    }
  }
  return common;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::comparison::folder_moves;
  std::string_view input = quorvel::fuzz::as_text(data, size);
  const auto whole = line_signature_of(input);
  const auto reference = reference_hashes(input);
  FUZZ_CHECK(whole.has_value() == reference.has_value());
  if (whole) FUZZ_CHECK(expanded(*whole) == *reference);

  // Two texts cut where the first byte says: the bounded merge agrees with counting.
  if (input.empty()) return 0;
  const std::size_t cut = quorvel::fuzz::take_byte(input) * input.size() / 256;
  const auto a = line_signature_of(input.substr(0, cut));
  const auto b = line_signature_of(input.substr(cut));
  // Each part is judged anew and may be refused for a NUL; a second part cut out of UTF-16 text
  // has usually lost its mark.
  if (!a || !b) return 0;
  const std::uint64_t common = counted_common(expanded(*a), expanded(*b));
  FUZZ_CHECK(common_lines(*a, *b, 0) == common);
  // Tries the bound at, just above and below the true count: with 6 common lines, 6 and 3 must
  // give 6, and 7 must give no count.
  for (const std::uint64_t needed : {common, common + 1, common / 2}) {
    const auto bounded = common_lines(*a, *b, needed);
    FUZZ_CHECK(bounded ? *bounded == common && common >= needed : common < needed);
  }
  const std::uint64_t m = a->lines;
  const std::uint64_t n = b->lines;
  const auto score = similarity(*a, *b);
  // The score is twice the common lines as a percentage of all lines, rounded down, kept from 50
  // up: 3 and 4 lines with 2 common give 400 / 7 = 57. The tests for zero come first and guard the
  // division.
  const bool kept = m > 0 && n > 0 && 200 * std::min(m, n) >= 50 * (m + n) && 200 * common / (m + n) >= 50;
  FUZZ_CHECK(score.has_value() == kept);
  if (score) FUZZ_CHECK(*score == 200 * common / (m + n));
  return 0;
}
