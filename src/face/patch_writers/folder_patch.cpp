/*
 * Turns the differences between two folders into a patch in Git's format with a readable header in
 * front. folder_patch_of compares the folders, keeps the file and link entries that may be
 * patched, sorts them and has their sections built in parallel batches; for each entry, read_side
 * loads the sides and file_section formats them. Finished sections are appended to the body in
 * sorted order, and the header is made last because it holds the counts. text and write_to then
 * put the header before the body.
 */
#include "face/patch_writers/folder_patch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/encodings/ascii.hpp"
#include "base/encodings/utf8.hpp"
#include "base/threads/scoped_thread.hpp"
#include "detection/sources/fingerprint.hpp"
#include "detection/sources/read_source.hpp"
#include "engines/folder/comparison/entry_points.hpp"
#include "engines/folder/listing.hpp"
#include "face/patch_writers/unified_hunks.hpp"
#include "face/patch_writers/text_patch.hpp"
#include "formats/patch/binary/literal.hpp"

namespace quorvel::patch::generate {

namespace {

using errors::AppError;

constexpr std::string_view link_mode = "120000";
constexpr std::string_view executable_mode = "100755";
constexpr std::string_view plain_mode = "100644";
constexpr std::string_view absent_blob = "0000000000000000000000000000000000000000";
constexpr std::size_t binary_probe_bytes = 8'000;
constexpr std::size_t hunk_context = 3;
constexpr std::size_t first_link_buffer = 256;
constexpr auto not_a_folder = "A patch is made from two folders, and {} is not a folder";
constexpr auto header_start = "Quorvel patch: {} \u2194 {}\n{} {} changed";
constexpr std::string_view reviewed_only = ", only those marked reviewed";
constexpr auto left_out_clause = "; {} larger than 16 MiB {} left out, to be copied: {}";
constexpr std::string_view apply_hint = ". Apply it to the left folder with `git apply` or `patch -p1`.\n\n";
constexpr auto apply_hint_binary =
    ". Apply it to the left folder with `git apply`, or with `patch -p1`, which leaves out the {} binary {}.\n\n";
constexpr std::array<std::string_view, 2> never_patched = {".git", ".quorvel-backups"};

std::string_view files_word(std::size_t count) { return count == 1 ? "file" : "files"; }

// "--- " and "+++ " labels: /dev/null for an absent side; a TAB ends a name with a space, so
// that readers that stop at the first space take the whole name.
std::string side_label(bool present, std::string_view quoted) {
  if (!present) return "/dev/null";
  std::string label(quoted);
  if (label.find(' ') != std::string::npos) label += '\t';
  return label;
}

// A NUL among the first 8,000 bytes is enough to call the content binary; otherwise all of it must
// be valid UTF-8. A NUL further on does not count, since it is valid UTF-8 itself.
bool looks_binary(std::string_view bytes) {
  if (std::memchr(bytes.data(), '\0', std::min(bytes.size(), binary_probe_bytes)) != nullptr) return true;
  return !encodings::is_valid_utf8(bytes);
}

// Whether a relative path lies in a version-control or backup folder, named in any case.
bool never_patched_path(std::string_view path) {
  while (true) {
    // Whole components are compared and both kinds of slash split them, so a/.GIT/b matches while
    // a/.gitignore does not.
    const std::size_t end = path.find_first_of("/\\");
    const std::string_view component = path.substr(0, end);
    for (std::string_view name : never_patched)
      if (encodings::equal_ignoring_ascii_case(component, name)) return true;
    if (end == std::string_view::npos) return false;
    path.remove_prefix(end + 1);
  }
}

// A reviewed folder selects what lies under it: for a/b/c the set is searched for a/b/c, then a,
// then a/b. Prefixes are cut before the slash, so the set must have been through
// without_trailing_slashes or a folder stored as a/ would not match.
bool selected_by_review(std::string_view path, const std::set<std::string>& reviewed) {
  if (reviewed.contains(std::string(path))) return true;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
    if (reviewed.contains(std::string(path.substr(0, slash)))) return true;
  return false;
}

std::set<std::string> without_trailing_slashes(const std::set<std::string>& paths) {
  std::set<std::string> out;
  for (std::string path : paths) {
    while (path.ends_with('/')) path.pop_back();
    out.insert(std::move(path));
  }
  return out;
}

bool is_file_or_link(const std::optional<domain::EntryKind>& kind) {
  return kind == domain::EntryKind::File || kind == domain::EntryKind::Symlink;
}

std::expected<std::string, AppError> link_target(const std::filesystem::path& path) {
  std::string buffer(first_link_buffer, '\0');
  while (true) {
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return std::unexpected(AppError::io(errors::IoError::from_errno(errno)));
    // readlink adds no terminator and does not report a cut, so a result that fills the buffer may
    // be incomplete. Only a strictly shorter one is accepted; otherwise the buffer grows from 256
    // to 512, 1024 and so on.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Clears the size, date, search, status and offset settings, which could otherwise keep differing
// entries out of the patch, and compares permissions because a change of mode is patched too.
// Ignore patterns, hidden files and link handling stay as the caller set them.
comparison::folder::FolderCompareOptions patch_options(comparison::folder::FolderCompareOptions options) {
  options.compare_permissions = true;
  options.compare_hash = true;
  options.semantic_comparison = false;
  options.show_identical = false;
  options.compare_archive_contents = false;
  options.min_size.reset();
  options.max_size.reset();
  options.modified_after.reset();
  options.modified_before.reset();
  options.modified_within_days.reset();
  options.search.clear();
  options.status_filters.clear();
  options.offset = 0;
  return options;
}

// entry points into the comparison result, which must outlive the pair and stay unchanged. A path
// is empty when that side has no file or link to patch.
struct Pair {
  const domain::FolderEntryDifference* entry = nullptr;
  std::optional<std::filesystem::path> left;
  std::optional<std::filesystem::path> right;
};

// The end of the batch that starts at `first`: enough sections to keep the pool busy, but not so
// many bytes read at once (large files, never read, count nothing), as a binary section is about
// 1.25 times both its sides.
std::size_t batch_end(const std::vector<Pair>& pairs, std::size_t first) {
  constexpr std::size_t most_sections = 512;
  constexpr std::uint64_t most_bytes = std::uint64_t{8} << 20;
  // An unknown size counts as nothing as well.
  const auto counted = [](const std::optional<std::uint64_t>& size) {
    return size && *size <= largest_patched_file ? *size : 0;
  };
  std::uint64_t bytes = 0;
  std::size_t end = first;
  // The total is tested before a pair is added, so a batch holds at least one pair and its last
  // may take the sum past 8 MiB: after 7 MiB, a pair of 10 MiB still joins.
  while (end < pairs.size() && end - first < most_sections && (end == first || bytes < most_bytes)) {
    bytes += counted(pairs[end].entry->left_size) + counted(pairs[end].entry->right_size);
    ++end;
  }
  return end;
}

// A side without a path stays empty, which file_section shows as a new or deleted file. The left
// side is read first, so its error is the one reported when both would fail.
std::expected<Section, AppError> section_of(const Pair& pair) {
  std::optional<Side> left;
  std::optional<Side> right;
  if (pair.left) {
    auto read = read_side(*pair.left, "left");
    if (!read) return std::unexpected(std::move(read.error()));
    left = std::move(*read);
  }
  if (pair.right) {
    auto read = read_side(*pair.right, "right");
    if (!read) return std::unexpected(std::move(read.error()));
    right = std::move(*read);
  }
  return file_section(pair.entry->relative_path, left, right);
}

}  // namespace

// The first pass only decides whether quoting is needed, so plain names come back unchanged; the
// second writes the escapes. Control bytes without a short form become three octal digits, so 0x01
// gives \001, and a C1 control is escaped as its two UTF-8 bytes, so C2 85 gives \302\205. Other
// non-ASCII text stays readable.
std::string quoted_name(std::string_view name) {
  const auto needs_escape = [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == 0x7F; };
  bool quote = false;
  for (std::size_t i = 0; i < name.size() && !quote; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    quote = needs_escape(c) || (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                                static_cast<unsigned char>(name[i + 1]) <= 0x9F);
  }
  if (!quote) return std::string(name);
  std::string out = "\"";
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // Each continue goes on to the next byte of the for loop, past the general handling below.
    switch (c) {
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    const bool c1_control = c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(name[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F) {
      fmt::format_to(std::back_inserter(out), "\\{:03o}", c);
    } else if (c1_control) {
      fmt::format_to(std::back_inserter(out), "\\{:03o}\\{:03o}", c, static_cast<unsigned char>(name[i + 1]));
      // The second byte has just been written; without this step the loop would add it again
      // unescaped.
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::expected<Side, AppError> read_side(const std::filesystem::path& path, std::string_view side_name) {
  const auto failed = [&](AppError error) { return std::unexpected(AppError::for_source(std::move(error), path.native(), side_name)); };
  struct stat status {};
  // lstat describes a link itself and not what it points to, so a link is patched as a short text
  // holding its target.
  if (::lstat(path.c_str(), &status) != 0) return failed(AppError::io(errors::IoError::from_errno(errno)));
  Side side;
  if (S_ISLNK(status.st_mode)) {
    auto target = link_target(path);
    if (!target) return failed(std::move(target.error()));
    side.text = encodings::lossy_utf8(*target);
    side.contents = *side.text;
    side.mode = link_mode;
    return side;
  }
  // One execute bit, whether for owner, group or others, is enough for 100755; the remaining
  // permission bits are not recorded. 0654 gives 100755 and 0640 gives 100644.
  side.mode = (status.st_mode & 0111) != 0 ? executable_mode : plain_mode;
  if (static_cast<std::uint64_t>(status.st_size) > largest_patched_file) {
    auto digest = sources::fingerprint(path);
    if (!digest) return failed(std::move(digest.error()));
    side.large = true;
    // The digest takes the place of the bytes, so file_section can still compare two large files
    // although there is nothing to write out.
    side.contents = std::move(*digest);
    return side;
  }
  auto bytes = sources::read_bytes(path);
  if (!bytes) return failed(std::move(bytes.error()));
  side.contents = std::move(*bytes);
  // Leaving text empty is what makes file_section write a binary section.
  if (!looks_binary(side.contents)) side.text = side.contents;
  return side;
}

Section file_section(std::string_view relative_path, const std::optional<Side>& left, const std::optional<Side>& right) {
  Section section;
  if (!left && !right) return section;
  const std::string old_name = quoted_name(fmt::format("a/{}", relative_path));
  const std::string new_name = quoted_name(fmt::format("b/{}", relative_path));
  std::string& out = section.text;
  fmt::format_to(std::back_inserter(out), "diff --git {} {}\n", old_name, new_name);
  if (!left) {
    fmt::format_to(std::back_inserter(out), "new file mode {}\n", right->mode);
  } else if (!right) {
    fmt::format_to(std::back_inserter(out), "deleted file mode {}\n", left->mode);
  } else {
    // Returns a fresh section because the "diff --git" line is already in this one. When only the
    // modes differ, the mode lines are the whole section.
    if (left->contents == right->contents && left->mode == right->mode) return Section{};
    if (left->mode != right->mode) fmt::format_to(std::back_inserter(out), "old mode {}\nnew mode {}\n", left->mode, right->mode);
    if (left->contents == right->contents) return section;
  }
  // Comes after the equality checks, so a large file whose mode alone changed still gets its mode
  // lines. The text begun above is dropped, and the flag makes folder_patch_of name the file in
  // the header.
  if ((left && left->large) || (right && right->large)) return Section{{}, false, true};
  const bool binary = (left && !left->text) || (right && !right->text);
  if (binary) {
    const std::string old_id = left ? binary::blob_id(left->contents) : std::string(absent_blob);
    const std::string new_id = right ? binary::blob_id(right->contents) : std::string(absent_blob);
    fmt::format_to(std::back_inserter(out), "index {}..{}", old_id, new_id);
    // The mode is given here only when both sides share it; in the other cases the mode lines
    // above already carry it.
    if (left && right && left->mode == right->mode) fmt::format_to(std::back_inserter(out), " {}", left->mode);
    out += "\nGIT binary patch\n";
    // The new contents come first and the old second, as Git expects, so the patch can also be
    // applied in reverse. An absent side is written as empty contents.
    out += binary::literal(right ? std::string_view(right->contents) : std::string_view());
    out += binary::literal(left ? std::string_view(left->contents) : std::string_view());
    section.binary = true;
    return section;
  }
  const std::string hunks = unified_hunks(left ? std::string_view(*left->text) : std::string_view(),
                                          right ? std::string_view(*right->text) : std::string_view(), hunk_context);
  // An added empty file has no hunks, so its section ends after the "new file mode" line.
  if (!hunks.empty()) {
    fmt::format_to(std::back_inserter(out), "--- {}\n+++ {}\n", side_label(left.has_value(), old_name),
                   side_label(right.has_value(), new_name));
    out += hunks;
  }
  return section;
}

std::expected<FolderPatch, AppError> folder_patch_of(const std::filesystem::path& left, std::string_view left_label,
                                                     const std::filesystem::path& right, std::string_view right_label,
                                                     const comparison::folder::FolderCompareOptions& options,
                                                     const std::optional<std::set<std::string>>& reviewed,
                                                     std::size_t body_in_memory) {
  for (const auto* side : {&left, &right}) {
    std::error_code error;
    // With the error_code overload a path that cannot be examined counts as not a folder, and
    // nothing is thrown.
    if (!std::filesystem::is_directory(*side, error))
      return std::unexpected(
          AppError::with_text(AppError::Kind::ExportFailed, fmt::format(not_a_folder, encodings::lossy_utf8(side->native()))));
  }
  auto compared = comparison::folder::compare_complete(left, right, patch_options(options));
  if (!compared) return std::unexpected(std::move(compared.error()));

  const std::optional<std::set<std::string>> review =
      reviewed ? std::optional(without_trailing_slashes(*reviewed)) : std::nullopt;
  std::vector<Pair> pairs;
  for (const auto& entry : compared->differences) {
    if (entry.archive_path || never_patched_path(entry.relative_path)) continue;
    if (review && !selected_by_review(entry.relative_path, *review)) continue;
    Pair pair{&entry, std::nullopt, std::nullopt};
    if (entry.left_relative_path && is_file_or_link(entry.left_entry_type)) pair.left = left / *entry.left_relative_path;
    if (entry.right_relative_path && is_file_or_link(entry.right_entry_type))
      pair.right = right / *entry.right_relative_path;
    // An entry that is a folder on both sides is dropped. Where a file stands against a folder,
    // only the file's side is set, so it is patched as a new or deleted file.
    if (pair.left || pair.right) pairs.push_back(std::move(pair));
  }
  // The sort is stable, so entries that rank as equal keep the comparison's order.
  std::ranges::stable_sort(pairs, [](const Pair& a, const Pair& b) {
    return comparison::folder::natural_path_order(a.entry->relative_path, b.entry->relative_path) < 0;
  });

  // Sections are made side by side a batch at a time and kept in patch order; the first failure in
  // that order wins.
  std::size_t written = 0;
  std::size_t binaries = 0;
  std::vector<std::string> left_out;
  FolderPatch patch{std::string(), file_io::SpillBuffer(body_in_memory)};
  std::vector<std::optional<std::expected<Section, AppError>>> sections;
  for (std::size_t first = 0; first < pairs.size();) {
    const std::size_t end = batch_end(pairs, first);
    // There is a slot for each pair of the batch, and each task writes only to its own, so the
    // slots need no lock. The vector must not change size while tasks run.
    sections.assign(end - first, std::nullopt);
    std::mutex thrown_mutex;
    std::optional<AppError> thrown;
    try {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(first, end, 1), [&](const auto& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          // Caught inside the loop body so that one exception does not cancel the remaining work;
          // the first one caught is kept under the lock.
          try {
            sections[i - first] = section_of(pairs[i]);
          } catch (...) {
            std::lock_guard lock(thrown_mutex);
            if (!thrown) thrown = threads::stopped_by(std::current_exception());
          }
        }
      });
    } catch (...) {
      return std::unexpected(threads::stopped_by(std::current_exception()));
    }
    // Must be tested before the slots are read, since a pair whose work threw has left its slot
    // empty.
    if (thrown) return std::unexpected(std::move(*thrown));
    for (std::size_t i = first; i < end; ++i) {
      auto& made = *sections[i - first];
      if (!made) return std::unexpected(std::move(made.error()));
      Section& section = *made;
      // A left-out file has no text, so it is named here and then skipped without being counted as
      // written.
      if (section.left_out) left_out.push_back(quoted_name(pairs[i].entry->relative_path));
      if (section.text.empty()) continue;
      ++written;
      if (section.binary) ++binaries;
      if (auto appended = patch.body.append(section.text); !appended)
        return std::unexpected(AppError::io(std::move(appended.error())));
      // Swapping with a temporary frees the text at once, so the batch's memory shrinks while its
      // sections are appended.
      std::string().swap(section.text);
    }
    first = end;
  }

  std::string& header = patch.header;
  // Counts only sections that were written. Three sections and one large file give "3 files
  // changed", followed by "1 file larger than 16 MiB is left out".
  header = fmt::format(header_start, header_label(left_label), header_label(right_label), written, files_word(written));
  if (review) header += reviewed_only;
  if (!left_out.empty()) {
    const std::string count = fmt::format("{} {}", left_out.size(), files_word(left_out.size()));
    fmt::format_to(std::back_inserter(header), left_out_clause, count, left_out.size() == 1 ? "is" : "are",
                   fmt::join(left_out, ", "));
  }
  if (binaries == 0) header += apply_hint;
  else fmt::format_to(std::back_inserter(header), apply_hint_binary, binaries, files_word(binaries));
  return patch;
}

// Holds the body twice for a moment, as read back and as joined to the header; write_to does
// without the joined copy.
std::expected<std::string, AppError> FolderPatch::text() const {
  auto body_text = body.read_all();
  if (!body_text) return std::unexpected(AppError::io(std::move(body_text.error())));
  std::string out;
  out.reserve(header.size() + body_text->size());
  out += header;
  out += *body_text;
  return out;
}

std::expected<void, errors::IoError> FolderPatch::write_to(int fd) const {
  // A failed header write returns before the body is begun.
  if (auto written = file_io::write_all_to(fd, header); !written) return written;
  return body.write_to(fd);
}

std::expected<FolderPatch, AppError> command_line_folder_patch(const std::filesystem::path& left,
                                                               std::string_view left_label,
                                                               const std::filesystem::path& right,
                                                               std::string_view right_label, bool respect_gitignore) {
  comparison::folder::FolderCompareOptions options;
  options.include_hidden = true;
  options.follow_symbolic_links = true;
  options.ignore_patterns.clear();
  options.respect_gitignore = respect_gitignore;
  // Without a review set no entry is dropped for being unreviewed; an empty set would instead
  // select nothing.
  return folder_patch_of(left, left_label, right, right_label, options, std::nullopt);
}

}  // namespace quorvel::patch::generate
