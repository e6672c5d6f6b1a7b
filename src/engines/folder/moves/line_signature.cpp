/*
 * Reduces a text file to a signature, the sorted hashes of its non-blank trimmed lines with a
 * count for each, and counts how many lines two signatures share. Reading a file checks and bounds
 * it first, then hands the bytes to line_signature_of. Line order and indentation do not affect
 * the result, while repeated lines count as often as both sides have them.
 */
#include "engines/folder/moves/line_signature.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <xxhash.h>

#include <algorithm>

#include "base/encodings/text_encoding.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::folder_moves {

namespace {

bool is_trimmed(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::string_view trimmed(std::string_view line) {
  std::size_t begin = 0;
  std::size_t end = line.size();
  while (begin < end && is_trimmed(line[begin])) ++begin;
  while (end > begin && is_trimmed(line[end - 1])) --end;
  return line.substr(begin, end - begin);
}

// The UTF-8 text of a file marked as UTF-16, or none for any other file.
std::optional<std::string> decoded_utf16(std::string_view bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const bool big = bytes[0] == '\xFE' && bytes[1] == '\xFF';
  const bool little = bytes[0] == '\xFF' && bytes[1] == '\xFE';
  if (!big && !little) return std::nullopt;
  std::string_view body = bytes.substr(2);
  // Drops an odd last byte, half of a UTF-16 unit: 7 bytes become 6.
  body = body.substr(0, body.size() & ~std::size_t{1});
  // With the mark already taken off, a second mark is text: the decoder keeps it as U+FEFF.
  const encodings::TextEncoding utf16(encodings::TextEncoding::Utf16{big, false});
  return utf16.decode(body).text;
}

}  // namespace

std::optional<LineSignature> line_signature_of(std::string_view bytes) {
  const auto decoded = decoded_utf16(bytes);
  const std::string_view text = decoded ? std::string_view(*decoded) : bytes;
  // Tested after decoding, because plain letters in UTF-16 contain zero bytes and would make such
  // text look binary.
  if (text.substr(0, text_test_bytes).find('\0') != std::string_view::npos) return std::nullopt;

  std::vector<std::uint64_t> hashes;
  for (std::size_t start = 0; start < text.size();) {
    const auto newline = text.find('\n', start);
    const auto end = newline == std::string_view::npos ? text.size() : newline;
    const std::string_view line = trimmed(text.substr(start, end - start));
    if (!line.empty()) hashes.push_back(XXH3_64bits(line.data(), line.size()));
    // After a last line without a newline this passes the end of the text, which ends the loop.
    start = end + 1;
  }
  // Sorting puts equal hashes side by side for the counting below, and common_lines relies on
  // ascending runs.
  std::ranges::sort(hashes);

  LineSignature signature;
  signature.lines = hashes.size();
  for (const std::uint64_t hash : hashes) {
    if (!signature.runs.empty() && signature.runs.back().first == hash) {
      ++signature.runs.back().second;
    } else {
      signature.runs.emplace_back(hash, 1);
    }
  }
  return signature;
}

std::optional<LineSignature> read_line_signature(const std::string& path, std::uint64_t limit,
                                                 const std::function<bool()>& cancelled) {
  if (cancelled && cancelled()) return std::nullopt;
  // Not blocking on a file that turned into a FIFO since it was scanned.
  auto file = file_io::File::open(path, O_RDONLY | O_NONBLOCK);
  if (!file) return std::nullopt;
  struct stat status {};
  // Checks the opened descriptor, not the path, so the answer holds for the very file that is
  // read.
  if (::fstat(file->fd(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // One byte beyond the limit tells a file that is too long from one of exactly the limit.
  auto bytes = file->read_rest(limit + 1);
  if (!bytes || bytes->size() > limit) return std::nullopt;
  return line_signature_of(*bytes);
}

// Walks both sorted run lists in step, always advancing past the smaller hash.
std::optional<std::uint64_t> common_lines(const LineSignature& a, const LineSignature& b, std::uint64_t needed) {
  std::uint64_t common = 0;
  std::uint64_t left_a = a.lines;
  std::uint64_t left_b = b.lines;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.runs.size() && j < b.runs.size()) {
    // Gives up once even a full match of the remaining lines falls short: with none common so far,
    // 9 and 6 lines left and 7 needed, the result is none.
    if (common + std::min(left_a, left_b) < needed) return std::nullopt;
    const auto [hash_a, count_a] = a.runs[i];
    const auto [hash_b, count_b] = b.runs[j];
    if (hash_a == hash_b) {
      // A line found 3 times in one and 2 times in the other adds 2.
      common += std::min(count_a, count_b);
      left_a -= count_a;
      left_b -= count_b;
      ++i;
      ++j;
    } else if (hash_a < hash_b) {
      left_a -= count_a;
      ++i;
    } else {
      left_b -= count_b;
      ++j;
    }
  }
  if (common < needed) return std::nullopt;
  return common;
}

}  // namespace quorvel::comparison::folder_moves
