/*
 * Merges what two folders changed since a common base into a separate output folder, or with
 * dry_run only works out what would be written. The output is checked first, then the three
 * folders are compared, and the entries are checked for special files and clashing names before
 * anything is created. After that a single Merger takes the entries in merge order: each is copied
 * from one side, merged as text, left out as removed, or noted as a conflict. A conflict is
 * recorded in the outcome and the merge goes on, while a returned error ends it.
 */
#include "engines/folder_three_way/merge.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "detection/sources/name_folding.hpp"
#include "engines/data_merge/data_merge.hpp"
#include "engines/folder_three_way/comparison.hpp"
#include "engines/folder_three_way/output_files.hpp"
#include "engines/folder_three_way/pieces.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/file.hpp"
#include "base/file_io/path_components.hpp"

namespace quorvel::comparison::folder_three_way {

namespace {

namespace fs = std::filesystem;

constexpr auto NOT_EMPTY = "The output folder {} is not empty; merge into a new or empty folder, so nothing is written over";
constexpr auto OUTPUT_IS_A_FILE = "{} is a file, not a folder to merge into";
constexpr auto OVERLAPS =
    "The output folder is the {} folder or inside it, or holds it; merge into a folder apart from the three compared";
constexpr auto SPECIAL_FILE = "{} is a named pipe, socket, or device; special files are never copied, so nothing was written";
constexpr auto NAME_CLASH =
    "{} and {} differ only by letter case or Unicode form, which the output folder's disk holds as one name, so nothing "
    "was written";

// For messages and the reported outcome only: bytes that are not valid UTF-8 are lost, so the
// result must not be used to open a file.
std::string shown_path(const fs::path& path) { return encodings::lossy_utf8(path.native()); }

errors::AppError folder_failure(std::string message) {
  return errors::AppError::with_text(errors::AppError::Kind::FolderOperationFailed, std::move(message));
}

// The output must be new or empty, so that nothing in it is written over.
std::optional<errors::AppError> refuse_output(const fs::path& output) {
  // Opening the folder answers two questions at once: whether it is a folder and, through the
  // listing, whether it is empty.
  DIR* listing = ::opendir(output.c_str());
  if (listing == nullptr) {
    const int error = errno;
    struct stat facts {};
    // A link that leads nowhere is no new folder: making one would write through it.
    if (error == ENOENT && ::lstat(output.c_str(), &facts) != 0) return std::nullopt;
    // Also reached by a link that leads nowhere: stat fails on it, but lstat finds the link
    // itself.
    if (::stat(output.c_str(), &facts) == 0 || ::lstat(output.c_str(), &facts) == 0)
      return errors::AppError::native(fmt::format(OUTPUT_IS_A_FILE, shown_path(output)));
    return errors::AppError::io(errors::IoError::from_errno(error));
  }
  bool empty = true;
  // readdir returns null both at the end and on failure, and only errno tells them apart, so it
  // has to be cleared before the loop.
  errno = 0;
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  // A listing that broke off cannot show that the folder is empty, so it counts as not empty and
  // the output is refused.
  if (errno != 0) empty = false;
  ::closedir(listing);
  if (!empty) return errors::AppError::native(fmt::format(NOT_EMPTY, shown_path(output)));
  return std::nullopt;
}

// The output's canonical form, through its nearest existing ancestor when it does not exist yet.
fs::path resolved_output(const fs::path& output) {
  // Names are cut off the end until something exists. For "/tmp/a/b" with only "/tmp" there, "b"
  // and then "a" are dropped, "/tmp" is made canonical, and the names go back on in reverse order,
  // giving "/tmp/a/b" with links in "/tmp" resolved.
  std::string rest = output.native();
  std::vector<std::string> dropped;
  while (true) {
    while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
    struct stat facts {};
    if (!rest.empty() && ::lstat(rest.c_str(), &facts) == 0) break;
    const auto slash = rest.rfind('/');
    const std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
    // Stops at "." and "..", which are not names that could be put back after resolving. An empty
    // name means that nothing is left, as with a relative path whose first part does not exist;
    // the current folder is used then.
    if (name.empty() || name == "." || name == "..") break;
    dropped.push_back(name);
    // Keeps the slash when it is the first character, so "/new" is cut to "/" and not to an empty,
    // relative path.
    rest = slash == std::string::npos ? std::string() : rest.substr(0, slash == 0 ? 1 : slash);
  }
  fs::path resolved = rest.empty() ? fs::path(".") : fs::path(rest);
  std::error_code error;
  if (auto canonical = fs::canonical(resolved, error); !error) {
    resolved = std::move(canonical);
  } else if (auto absolute = fs::absolute(resolved, error); !error) {
    // What does not exist is no link, so its ".." can be taken away by the words alone.
    resolved = absolute.lexically_normal();
  }
  for (auto name = dropped.rbegin(); name != dropped.rend(); ++name) resolved /= *name;
  return resolved;
}

// Falls back to the path as given when it cannot be resolved, so a missing folder is not reported
// here but by the comparison that follows.
fs::path canonical_or_given(const fs::path& path) {
  std::error_code error;
  auto canonical = fs::canonical(path, error);
  return error ? path : canonical;
}

// Carries the state of one merge across its entries. The folders are held by reference and must
// outlive it, and the outcome and the written paths build up, so each merge needs a new one.
struct Merger {
  const fs::path& base;
  const fs::path& left;
  const fs::path& right;
  const fs::path& output;
  bool dry_run;
  ThreeWayMergeOutcome outcome;
  // Paths put in the output as files or links, never as folders; below_written uses them. A dry
  // run fills the set too, so it finds the same conflicts as a real merge.
  std::unordered_set<std::string> written;

  void mark_written(const std::string& path) {
    ++outcome.files_written;
    written.insert(path);
  }

  // Keeps one conflict per entry: when the caller has just noted this path, say as
  // "removedChanged", and the copy then cannot read it, that last note becomes "notRead" instead
  // of a second one being added. This works only because callers note the conflict before they
  // copy.
  void note_not_read(const std::string& path) {
    if (!outcome.conflicts.empty() && outcome.conflicts.back().relative_path == path)
      outcome.conflicts.back().kind = "notRead";
    else
      note_conflict(outcome, path, "notRead");
  }

  std::optional<errors::AppError> create_folder(const std::string& path) {
    if (dry_run) return std::nullopt;
    return make_folders(output / path);
  }

  // One entry copied from a side.
  std::optional<errors::AppError> copy_from(const fs::path& side, const std::string& path) {
    const fs::path source = side / path;
    const fs::path target = output / path;
    struct stat facts {};
    // A source that cannot be looked at or opened becomes a noted conflict, not an error, so one
    // unreadable file does not end the merge.
    if (::lstat(source.c_str(), &facts) != 0) {
      note_not_read(path);
      return std::nullopt;
    }
    if (S_ISREG(facts.st_mode)) {
      // Opened only to learn whether it can be read, so that a dry run reports unreadable files as
      // well. O_NONBLOCK keeps the open from hanging if a named pipe has taken the file's place,
      // and O_NOFOLLOW makes it fail on a link.
      const file_io::File probe(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
      if (!probe) {
        note_not_read(path);
        return std::nullopt;
      }
    }
    if (S_ISDIR(facts.st_mode)) return create_folder(path);
    if (dry_run) {
      mark_written(path);
      return std::nullopt;
    }
    if (::lstat(source.c_str(), &facts) != 0)
      return errors::AppError::for_source(errors::AppError::io(errors::IoError::from_errno(errno)), source.native(),
                                          std::nullopt);
    // A link is copied as a link with the same target text and is not followed; a relative target
    // is not adjusted to the new place.
    if (S_ISLNK(facts.st_mode)) {
      if (auto failure = make_folders(target.parent_path())) return failure;
      // One byte more than the reported length, since readlink gives no sign of cutting the text
      // short. A target of 10 bytes gets room for 11, and a result of 10 shows that it fitted; a
      // full buffer may be incomplete, so it is doubled and read again. A reported size of 0
      // starts from 256.
      std::string link(static_cast<std::size_t>(facts.st_size > 0 ? facts.st_size : 256) + 1, '\0');
      while (true) {
        const ssize_t length = ::readlink(source.c_str(), link.data(), link.size());
        if (length < 0) return errors::AppError::io(errors::IoError::from_errno(errno));
        if (static_cast<std::size_t>(length) < link.size()) {
          link.resize(static_cast<std::size_t>(length));
          break;
        }
        link.resize(link.size() * 2);
      }
      // symlink fails when the name is already there, so nothing is replaced.
      if (::symlink(link.c_str(), target.c_str()) != 0) return not_written(target, errors::IoError::from_errno(errno));
      mark_written(path);
      return std::nullopt;
    }
    auto from = file_io::File::open(source, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!from) return errors::AppError::for_source(errors::AppError::io(from.error()), source.native(), std::nullopt);
    struct stat opened {};
    // Asks the open file and not the path, so the type, permissions and time used below belong to
    // the very file whose contents are copied.
    if (::fstat(from->fd(), &opened) != 0)
      return errors::AppError::for_source(errors::AppError::io(errors::IoError::from_errno(errno)), source.native(),
                                          std::nullopt);
    if (!S_ISREG(opened.st_mode)) return folder_failure(fmt::format(SPECIAL_FILE, path));
    if (auto failure = make_folders(target.parent_path())) return failure;
    NewFile to;
    // Starts with access for the owner only; the source's permissions are put on after the
    // contents have been copied.
    if (auto failure = to.open(target, 0600)) return failure;
    if (auto failure = to.copy_from(from->fd())) {
      // Only a plain input/output error is given the source's path here; other kinds are passed on
      // as they are.
      if (failure->kind() == errors::AppError::Kind::Io)
        return errors::AppError::for_source(std::move(*failure), source.native(), std::nullopt);
      return failure;
    }
    if (auto failure = to.copy_permissions(opened)) return failure;
    if (auto failure = to.finish(opened.st_mtim)) return failure;
    mark_written(path);
    return std::nullopt;
  }

  // The conflict steps of one entry.
  std::optional<errors::AppError> resolve_conflict(const ThreeWayFolderEntry& entry) {
    const std::string& path = entry.relative_path;
    struct stat facts {};
    // Uses stat, so a link that leads to a folder counts as a folder too.
    const auto folder_at = [&](const fs::path& side) {
      return ::stat((side / path).c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
    };
    // A folder on either side cannot be merged as text, so the path is noted and nothing is
    // written for it.
    if (folder_at(left) || folder_at(right)) {
      note_conflict(outcome, path, "kindDiffers");
      return std::nullopt;
    }
    // A missing size means that the side does not have the path. The side that still has it is
    // copied, so a change is kept over a removal.
    if (!entry.left_size || !entry.right_size) {
      note_conflict(outcome, path, "removedChanged");
      return copy_from(entry.left_size ? left : right, path);
    }
    // A file added on both sides has no base, and an empty text stands in for it. That is not the
    // same as a base that exists but gives no text, which is treated as binary below.
    std::optional<std::string> base_text = entry.base_size ? utf8_text(base / path) : std::optional<std::string>("");
    std::optional<std::string> left_text = utf8_text(left / path);
    std::optional<std::string> right_text = utf8_text(right / path);
    // Without three texts no merge is possible, so the left version is written and the conflict
    // noted.
    if (!base_text || !left_text || !right_text) {
      note_conflict(outcome, path, "binary");
      return copy_from(left, path);
    }
    const auto format = data_merge::merge_format(path, *left_text);
    const domain::ThreeWayMergeResult merged = data_merge::merge_file(
        *base_text, *left_text, *right_text, format, false, merge::ConflictLabels{"left", "right", "base"});
    if (merged.clean)
      outcome.merged_cleanly.push_back(path);
    else
      note_conflict(outcome, path, "markers");
    if (!dry_run) {
      const fs::path target = output / path;
      if (auto failure = make_folders(target.parent_path())) return failure;
      NewFile file;
      // A merged text comes from more than one file, so it takes over neither permissions nor a
      // modification time: it is created with the usual 0666 and finished without a time.
      if (auto failure = file.open(target, 0666)) return failure;
      if (auto failure = file.write(merged.merged)) return failure;
      if (auto failure = file.finish(std::nullopt)) return failure;
    }
    mark_written(path);
    return std::nullopt;
  }

  // Tells whether a parent of the path was written as a file or link. For "a/b/c" it looks up "a"
  // and "a/b", but not the path itself. It knows only entries merged before this one, so it
  // depends on the order they come in.
  bool below_written(std::string_view path) const {
    if (written.empty()) return false;
    for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
      if (written.contains(std::string(path.substr(0, slash)))) return true;
    return false;
  }

  std::optional<errors::AppError> merge(const ThreeWayFolderEntry& entry) {
    using enum ThreeWayStatus;
    const std::string& path = entry.relative_path;
    const bool removed = entry.status == RemovedLeft || entry.status == RemovedRight || entry.status == RemovedBoth;
    // Below a file there is no place to write, and below a link the write would land wherever the
    // link leads. A removed entry writes nothing, so it needs no check.
    if (!removed && below_written(path)) {
      note_conflict(outcome, path, "insideFile");
      return std::nullopt;
    }
    // Stays null for removed, conflicting and unverified entries, which are handled further down.
    // Where both sides are alike, the left one is taken.
    const fs::path* side = nullptr;
    switch (entry.status) {
      case ChangedLeft:
      case ChangedBoth:
      case AddedLeft:
      case AddedBoth:
      case ContainsChanges:
      case Unchanged: side = &left; break;
      case ChangedRight:
      case AddedRight: side = &right; break;
      default: break;
    }
    if (entry.entry_type == "directory") {
      if (entry.status == Conflict) return resolve_conflict(entry);
      if (side != nullptr) {
        // An entry listed as a directory need not be a real folder on the chosen side; if it is
        // not, copy_from looks at what is there and copies that.
        if (is_real_folder(*side / path)) return create_folder(path);
        return copy_from(*side, path);
      }
      // Removed folders are left out without being counted, so outcome.removed covers only other
      // entries. A folder that is left over here was not compared and is still created.
      if (removed) return std::nullopt;
      return create_folder(path);
    }
    if (side != nullptr) return copy_from(*side, path);
    if (removed) {
      ++outcome.removed;
      return std::nullopt;
    }
    if (entry.status == Unverified) {
      // Noted before the copy, so that note_not_read can replace the kind if the file turns out to
      // be unreadable. The left version is preferred, and the right one is used when the left has
      // no size.
      note_conflict(outcome, path, entry.left_size ? "notCompared" : "notComparedRight");
      return copy_from(entry.left_size ? left : right, path);
    }
    return resolve_conflict(entry);
  }
};

}  // namespace

std::expected<ThreeWayMergeOutcome, errors::AppError> merge_into(const fs::path& base, const fs::path& left,
                                                                 const fs::path& right, const fs::path& output,
                                                                 const folder::FolderCompareOptions& options,
                                                                 bool dry_run) {
  // Comes before the comparison, which can take long, so an unusable output is refused at once.
  if (auto refusal = refuse_output(output)) return std::unexpected(std::move(*refusal));
  const fs::path resolved = resolved_output(output);
  for (const auto& [folder, name] : {std::pair{&base, "base"}, {&left, "left"}, {&right, "right"}}) {
    const fs::path compared = canonical_or_given(*folder);
    // Checked both ways, because the output may lie inside a compared folder or hold one. Both
    // paths are resolved first, so a link cannot hide the overlap.
    if (file_io::starts_with_components(resolved, compared) || file_io::starts_with_components(compared, resolved))
      return std::unexpected(errors::AppError::native(fmt::format(OVERLAPS, name)));
  }
  auto compared = compare(base, left, right, options, [] { return false; });
  if (!compared) return std::unexpected(std::move(compared.error()));

  // Maps each name in the form the disk would hold it to the first entry that has it. The pointers
  // lead into compared->entries, which must not change while the map is in use.
  std::unordered_map<std::string, const std::string*> disk_names;
  for (const ThreeWayFolderEntry& entry : compared->entries) {
    using enum ThreeWayStatus;
    // Nothing is written for a removed path, so neither its kind nor its name can get in the way.
    if (entry.status == RemovedLeft || entry.status == RemovedRight || entry.status == RemovedBoth) continue;
    for (const fs::path* folder : {&base, &left, &right}) {
      struct stat facts {};
      // A path need not be in all three folders; where it is absent there is nothing to check.
      if (::lstat((*folder / entry.relative_path).c_str(), &facts) != 0) continue;
      if (!S_ISDIR(facts.st_mode) && !S_ISREG(facts.st_mode) && !S_ISLNK(facts.st_mode))
        return std::unexpected(folder_failure(fmt::format(SPECIAL_FILE, entry.relative_path)));
    }
    const auto [known, added] = disk_names.try_emplace(sources::name_as_disk_holds_it(entry.relative_path),
                                                       &entry.relative_path);
    // Two entries whose names differ only by case, such as "Readme" and "README", would end up as
    // one file, so the whole merge is refused and both names are reported.
    if (!added) return std::unexpected(folder_failure(fmt::format(NAME_CLASH, *known->second, entry.relative_path)));
  }

  Merger merger{base, left, right, output, dry_run, {}, {}};
  merger.outcome.dry_run = dry_run;
  merger.outcome.output = shown_path(output);
  merger.outcome.warnings = compared->warnings;
  // Creates the output even when no entry is going to be written into it.
  if (!dry_run)
    if (auto failure = make_folders(output)) return std::unexpected(std::move(*failure));
  for (const ThreeWayFolderEntry* entry : merge_order(compared->entries)) {
    // Members of an archive are no files of their own on disk; the archive has its own entry and
    // is copied as a whole.
    if (entry->in_archive) continue;
    if (auto failure = merger.merge(*entry)) return std::unexpected(std::move(*failure));
  }
  return std::move(merger.outcome);
}

}  // namespace quorvel::comparison::folder_three_way
