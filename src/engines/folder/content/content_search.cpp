/*
 * Finds which files of a folder comparison hold a given text, reading them piece by piece. The
 * text becomes a literal, case-blind pattern plus a carry length, and both must come from the same
 * text. A searcher takes the chunks in order, turns marked UTF-16 into UTF-8 and keeps the tail of
 * what it has seen, so a match cut by a chunk border is still found. Records are searched in
 * parallel, with one searcher per file.
 */
#include "engines/folder/content/content_search.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <re2/re2.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <mutex>

#include "base/encodings/utf8.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::folder_content {

namespace {

constexpr std::int64_t pattern_memory_limit = 8 << 20;

// Searches a file's bytes as they arrive, keeping only a short window between chunks.
class Searcher {
 public:
  Searcher(const re2::RE2& pattern, std::size_t carry) : pattern_(pattern), carry_(carry) {}

  // Must get the chunks of one input in order, the first with at least two bytes, because the
  // byte-order mark is looked for only there. Without a mark the bytes are matched as they are.
  bool feed(std::string_view bytes) {
    if (first_) {
      first_ = false;
      if (bytes.starts_with("\xFF\xFE")) {
        form_ = Form::Utf16Le;
        bytes.remove_prefix(2);
      } else if (bytes.starts_with("\xFE\xFF")) {
        form_ = Form::Utf16Be;
        bytes.remove_prefix(2);
      }
    }
    if (form_ == Form::Bytes) {
      window_.append(bytes);
    } else {
      decode(bytes);
    }
    if (re2::RE2::PartialMatch(window_, pattern_)) return true;
    if (window_.size() > carry_) {
      // Keeps the last carry_ bytes for the next chunk, then steps back over UTF-8 continuation
      // bytes so that the window does not begin inside a character.
      std::size_t start = window_.size() - carry_;
      while (start > 0 && (static_cast<unsigned char>(window_[start]) & 0xC0) == 0x80) --start;
      window_.erase(0, start);
    }
    return false;
  }

 private:
  enum class Form { Bytes, Utf16Le, Utf16Be };

  // Turns the complete UTF-16 units into UTF-8 at the end of the window; an odd byte or half a
  // surrogate pair waits in held_ for the next chunk.
  void decode(std::string_view bytes) {
    held_.append(bytes);
    std::size_t at = 0;
    auto unit = [&](std::size_t i) {
      const auto a = static_cast<unsigned char>(held_[i]);
      const auto b = static_cast<unsigned char>(held_[i + 1]);
      return static_cast<char32_t>(form_ == Form::Utf16Le ? (a | (b << 8)) : ((a << 8) | b));
    };
    while (at + 2 <= held_.size()) {
      const char32_t first = unit(at);
      if (first >= 0xD800 && first <= 0xDBFF) {
        if (at + 4 > held_.size()) break;
        const char32_t second = unit(at + 2);
        if (second >= 0xDC00 && second <= 0xDFFF) {
          // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
          encodings::append_utf8(window_, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
          at += 4;
        } else {
          // A high surrogate without its partner becomes one replacement character; only its own
          // two bytes are consumed, so the unit after it is decoded in its turn.
          encodings::append_utf8(window_, 0xFFFD);
          at += 2;
        }
      } else {
        encodings::append_utf8(window_, first >= 0xDC00 && first <= 0xDFFF ? 0xFFFD : first);
        at += 2;
      }
    }
    held_.erase(0, at);
  }

  const re2::RE2& pattern_;
  std::size_t carry_;
  bool first_ = true;
  Form form_ = Form::Bytes;
  std::string window_;
  std::string held_;
};

}  // namespace

std::unique_ptr<re2::RE2> content_pattern(std::string_view containing) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(false);
  options.set_max_mem(pattern_memory_limit);
  auto pattern = std::make_unique<re2::RE2>(re2::RE2::QuoteMeta(containing), options);
  if (!pattern->ok()) return nullptr;
  return pattern;
}

// Upper bound for the bytes of a match: ignoring case, a one-byte "k" also matches the three-byte
// Kelvin sign, and no UTF-8 character exceeds four bytes. "Hello" gives 4 * 5 + 16 = 36.
std::size_t carry_length(std::string_view containing) { return 4 * containing.size() + 16; }

bool bytes_contain(std::string_view bytes, const re2::RE2& pattern, std::size_t carry, std::size_t chunk) {
  // A one-byte first piece would split the byte-order mark, and a step of zero would never end the
  // loop.
  chunk = std::max<std::size_t>(chunk, 2);
  Searcher searcher(pattern, carry);
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    if (searcher.feed(bytes.substr(at, chunk))) return true;
  }
  return false;
}

bool file_contains(const std::filesystem::path& path, const re2::RE2& pattern, std::size_t carry, std::size_t chunk) {
  // Without O_NONBLOCK, opening a named pipe that has no writer would block before fstat could
  // rule it out.
  auto file = file_io::File::open(path, O_RDONLY | O_NONBLOCK);
  if (!file) return false;
  struct stat status {};
  if (::fstat(file->fd(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  // A 10-byte file gets an 11-byte buffer instead of the full chunk, which matters when many files
  // are searched at once.
  const std::size_t size = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(status.st_size) + 1, 2, chunk);
  std::string buffer(std::max<std::size_t>(size, 2), '\0');
  Searcher searcher(pattern, carry);
  for (;;) {
    auto read = file->read_up_to(std::span<char>(buffer.data(), buffer.size()));
    if (!read || *read == 0) return false;
    if (searcher.feed(std::string_view(buffer.data(), *read))) return true;
  }
}

std::set<std::size_t> entries_containing(std::span<const EntryRecord> records, const std::filesystem::path& left_root,
                                         const std::filesystem::path& right_root, const re2::RE2& pattern,
                                         std::size_t carry) {
  // One char per record lets the tasks write without a lock; the packed bits of vector<bool> would
  // share bytes between threads.
  std::vector<char> found(records.size(), 0);
  tbb::parallel_for(std::size_t{0}, records.size(), [&](std::size_t i) {
    const EntryRecord& record = records[i];
    const domain::FolderEntryDifference& d = record.difference;
    if (record.archive_key_length || d.archive_path) return;
    auto side_matches = [&](const std::optional<std::string>& relative, const std::optional<domain::EntryKind>& type,
                            const std::filesystem::path& root) {
      // The side's own type wins over the record's common one; with neither set the comparison is
      // unequal and the side is skipped.
      if (!relative || (type ? type : d.entry_type) != domain::EntryKind::File) return false;
      return file_contains(root / std::filesystem::path(*relative), pattern, carry);
    };
    if (side_matches(d.left_relative_path, d.left_entry_type, left_root) ||
        side_matches(d.right_relative_path, d.right_entry_type, right_root))
      found[i] = 1;
  });
  std::set<std::size_t> indices;
  for (std::size_t i = 0; i < found.size(); ++i)
    if (found[i] != 0) indices.insert(i);
  return indices;
}

}  // namespace quorvel::comparison::folder_content
