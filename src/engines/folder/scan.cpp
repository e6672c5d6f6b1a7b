/*
 * Turns one side of a folder comparison into a map of entries by key, together with skipped keys,
 * unreadable folders and a capped list of warnings. scan checks the root, loads the gitignore
 * rules if wanted and lets Walker list folders in parallel, where decision_of settles the fate of
 * each listed entry. The findings are joined in walk order on one thread, then statuses are read
 * and entries built on the pool. entry_decision applies the same decision to a single path outside
 * a walk. Cancellation and the entry limit share one stop flag, so scan has to look at the causes
 * in a fixed order afterwards.
 */
#include "engines/folder/scan.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_for_each.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "formats/gitignore/rules.hpp"
#include "detection/recognition/folder_archive_name.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"
#include "detection/sources/fingerprint.hpp"
#include "detection/sources/folder_listing.hpp"
#include "base/value/group_digits.hpp"

namespace quorvel::comparison::folder {

namespace {

using DeviceInode = std::pair<std::int64_t, std::uint64_t>;

// Changes only A to Z, whatever the locale, and leaves the bytes of other UTF-8 characters alone.
std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// Entries of the root have an empty parent and get no leading slash, so relative paths can be
// appended to the root as they are.
std::string joined(std::string_view parent, std::string_view name) {
  if (parent.empty()) return std::string(name);
  std::string path(parent);
  path += '/';
  path += name;
  return path;
}

// Resolves every link on the way, so it gives nothing for a dangling link or for links that lead
// in a circle.
std::optional<std::string> canonical_text(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

// Expects two canonical paths. The character after the prefix must be a slash, so "/a/bc" is not
// inside "/a/b". The root "/" already ends in that slash and needs its own case.
bool inside(std::string_view path, std::string_view root) {
  if (!path.starts_with(root)) return false;
  return path.size() == root.size() || path[root.size()] == '/' || root == "/";
}

enum class ProblemKind { Loop, TooDeep, Unreadable };
// Only the kind Unreadable comes with an error. `is_folder` makes scan record the path as an
// unreadable folder besides warning about it, except for the kind TooDeep.
struct Problem {
  std::string relative;  // raw bytes, "" for the root
  ProblemKind kind;
  std::optional<errors::IoError> error;
  bool is_folder = false;
};

// The key may be composed and lowercased, so it serves only to match entries. `relative` keeps the
// bytes as listed, which are needed to open the file.
struct Tuple {
  std::string key;
  std::string relative;
};

// What a walk gathers.
struct Walked {
  std::vector<Tuple> tuples;
  std::vector<std::string> skipped;
  std::vector<std::string> warnings;
  std::vector<Problem> problems;
  void append(Walked&& other) {
    auto move_into = [](auto& to, auto& from) {
      to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    };
    move_into(tuples, other.tuples);
    move_into(skipped, other.skipped);
    move_into(warnings, other.warnings);
    move_into(problems, other.problems);
  }
};

using RulesScope = std::shared_ptr<const gitignore::GitignoreRules::Scope>;

// The folder of the entries being read, opened to read them by name; entries in walk or path
// order mostly come a folder at a time, so it is opened again only when the folder changes.
class OpenFolder {
 public:
  OpenFolder() = default;
  // A copy would close the same descriptor a second time.
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder() { close(); }

  // The descriptor of the folder at a relative path, whose full path `full` makes, or -1 when
  // it cannot be opened.
  template <typename Full>
  int at(std::string_view relative, const Full& full) {
    // `opened_` is also set after a failed open, so a folder that cannot be opened is tried once
    // and not again for each of its entries. It also tells the root, whose relative path is empty,
    // from the state before the first call.
    if (!opened_ || relative != relative_) {
      close();
      relative_.assign(relative);
      // O_PATH needs no read permission on the folder itself and is enough for fstatat.
      fd_ = ::open(full(relative).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      opened_ = true;
    }
    return fd_;
  }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    opened_ = false;
  }
  std::string relative_;
  int fd_ = -1;
  bool opened_ = false;
};

// `chain` holds the device and inode of the root and, when links are followed, of each folder on
// the way down to this one, itself included. A folder found in its parent's chain is a loop.
struct PendingFolder {
  std::string relative;
  std::size_t depth = 0;
  std::vector<DeviceInode> chain;
  // The folder rules in force in the folder's parent.
  RulesScope rules;
};

// The state one side's walk shares between its threads.
class Walker {
 public:
  // Root, context and rules are kept by reference or pointer and the label as a view, so they must
  // outlive the walker.
  Walker(const std::filesystem::path& root, std::string_view label, const ScanContext& context,
         const gitignore::GitignoreRules* rules)
      : root_(root), label_(label), context_(context), rules_(rules) {
    // The root has depth 0 and its entries level 1. With a limit of 1 no entry is below the limit,
    // so only the root is listed.
    depth_limit_ = context.options.recursive ? depth_cap : 1;
    if (context.options.follow_symbolic_links) canonical_root_ = canonical_text(root.native());
  }

  // Plain text: the walk builds one path per entry, and a parsed path allocates per component.
  std::string full(std::string_view relative) const {
    // A root such as "/" keeps its single slash, so "etc" becomes "/etc" and not "//etc".
    const std::string& root = root_.native();
    if (relative.empty()) return root;
    std::string path;
    path.reserve(root.size() + 1 + relative.size());
    path += root;
    if (!path.ends_with('/')) path += '/';
    path += relative;
    return path;
  }

  // Lists one folder into `found`, its subfolders into `subfolders`.
  void folder(const PendingFolder& pending, Walked& found, std::vector<PendingFolder>& subfolders) {
    // A failed listing becomes a problem and the walk goes on. For the root the problem has an
    // empty path, which scan later turns into an error for the whole side.
    auto names = context_.lister(full(pending.relative));
    if (!names) {
      found.problems.push_back(Problem{pending.relative, ProblemKind::Unreadable, names.error(), true});
      return;
    }
    // Most names are kept: one list the size of the listing spares growing it name by name.
    found.tuples.reserve(names->size());
    // A folder's own rules join before its entries are decided; only a folder that lists a
    // ".gitignore" is worth an attempt to read one (the root's was read with the rules).
    RulesScope scope = pending.rules;
    if (rules_ != nullptr && !pending.relative.empty() &&
        std::any_of(names->begin(), names->end(), [](const sources::ListedName& n) { return n.name == ".gitignore"; }))
      scope = rules_->folder_scope(scope, root_, pending.relative);
    std::vector<std::string> files;
    for (sources::ListedName& listed : *names) {
      // Leaves a half-listed folder behind, which does no harm because scan discards the findings
      // of a stopped walk.
      if (stopped()) return;
      item(pending, scope, std::move(listed), found, subfolders, context_.files_found ? &files : nullptr);
    }
    // The kept files of a folder are reported in one call, and not at all when the walk stopped on
    // the way.
    if (!files.empty()) context_.files_found(files);
  }

  PendingFolder root_folder() const {
    PendingFolder root;
    // stat follows links, so a root that is itself a link enters the chain as the folder it leads
    // to.
    struct stat status {};
    if (::stat(full("").c_str(), &status) == 0)
      root.chain.emplace_back(static_cast<std::int64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino));
    if (rules_ != nullptr) root.rules = rules_->root_scope();
    return root;
  }

  // Relaxed order is enough: the flag only ends work early, and the findings are read after the
  // arena has finished.
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
  void stop() { stopped_.store(true, std::memory_order_relaxed); }
  // Exactly `limit` entries are allowed; the next one is too many.
  bool over_limit() const { return kept_.load(std::memory_order_relaxed) > context_.limit; }
  const std::optional<std::string>& canonical_root() const { return canonical_root_; }

 private:
  // Settles one listed name in turn: what it is once links are considered, whether it is nested
  // too deep, what decide says about it, and whether it is queued as a subfolder.
  void item(const PendingFolder& parent, const RulesScope& scope, sources::ListedName listed, Walked& found,
            std::vector<PendingFolder>& subfolders, std::vector<std::string>* files) {
    std::string relative = joined(parent.relative, listed.name);
    if (listed.failure) {
      found.problems.push_back(Problem{std::move(relative), ProblemKind::Unreadable, listed.failure, false});
      return;
    }
    bool is_folder = listed.type == sources::ListedName::Type::Folder;
    const bool is_link = listed.type == sources::ListedName::Type::Link;
    std::optional<DeviceInode> pair;
    // Real folders are looked up too when links are followed, because the loop check needs their
    // device and inode.
    if (context_.options.follow_symbolic_links && (is_folder || is_link)) {
      const std::string path = full(relative);
      bool resolved_inside = false;
      // A link to a target inside the root stays an entry of its own and is not entered, since the
      // target has its own path in the same tree.
      if (is_link && canonical_root_) {
        const auto target = canonical_text(path);
        resolved_inside = target && inside(*target, *canonical_root_);
      }
      if (!resolved_inside) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0) {
          is_folder = S_ISDIR(status.st_mode);
          pair = DeviceInode{static_cast<std::int64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
          // Take the root /p/r with a link "up" to /p. The link leads outside the root and is
          // entered, but "up/r" has the device and inode of the root, which is in the chain, so
          // the walk ends there instead of going round.
          if (is_folder && std::find(parent.chain.begin(), parent.chain.end(), *pair) != parent.chain.end()) {
            found.problems.push_back(Problem{std::move(relative), ProblemKind::Loop, std::nullopt, true});
            return;
          }
        } else {
          // The error is saved first, because the calls below overwrite errno.
          const errors::IoError first = errors::IoError::from_errno(errno);
          struct stat own {};
          // Only a link that still exists and still leads nowhere passes as an entry. If the path
          // is gone, is no link, or can be read on the second try, the first error is reported.
          if (::lstat(path.c_str(), &own) != 0 || !S_ISLNK(own.st_mode) || ::stat(path.c_str(), &status) == 0) {
            found.problems.push_back(Problem{std::move(relative), ProblemKind::Unreadable, first, false});
            return;
          }
          is_folder = false;
        }
      } else {
        is_folder = false;
      }
    }
    const std::size_t level = parent.depth + 1;
    // A folder at the cap is not entered, so it is listed here only to learn whether anything is
    // left out. An empty one needs no warning, while one that cannot be listed gets it as well.
    if (is_folder && context_.options.recursive && level == depth_cap) {
      auto inner = context_.lister(full(relative));
      if (!inner || !inner->empty()) found.problems.push_back(Problem{relative, ProblemKind::TooDeep, std::nullopt, true});
    }
    // The decision works on the path below the root, so a followed link is judged by its own name
    // and not by its target's.
    EntryDecision decision = decide(relative, is_folder, scope.get());
    switch (decision.verdict) {
      case EntryDecision::Verdict::Warn: found.warnings.push_back(std::move(decision.warning)); break;
      case EntryDecision::Verdict::Skip: found.skipped.push_back(std::move(decision.key)); break;
      case EntryDecision::Verdict::Drop: break;
      case EntryDecision::Verdict::Keep:
        if (files != nullptr && listed.type == sources::ListedName::Type::File) files->push_back(relative);
        found.tuples.push_back(Tuple{std::move(decision.key), relative});
        if (context_.progress) context_.progress->fetch_add(1, std::memory_order_relaxed);
        // fetch_add gives the count before this entry, hence the 1. With a limit of 100, the entry
        // that makes 101 stops all threads.
        if (kept_.fetch_add(1, std::memory_order_relaxed) + 1 > context_.limit) stop();
        break;
    }
    // `prune` and not the verdict decides whether a folder is entered.
    if (is_folder && !decision.prune && level < depth_limit_) {
      // The chain is copied for each subfolder, so sibling subtrees can be walked at the same time
      // without sharing it.
      PendingFolder sub{std::move(relative), level, parent.chain, scope};
      if (pair) sub.chain.push_back(*pair);
      subfolders.push_back(std::move(sub));
    }
  }

 public:
  EntryDecision decide(std::string_view relative, bool is_folder, const gitignore::GitignoreRules::Scope* scope) const;

 private:
  const std::filesystem::path& root_;
  std::string_view label_;
  const ScanContext& context_;
  const gitignore::GitignoreRules* rules_;
  std::size_t depth_limit_ = depth_cap;
  std::optional<std::string> canonical_root_;
  // Set both on cancellation and when the limit is passed; `kept_` tells which of them it was.
  std::atomic<bool> stopped_{false};
  std::atomic<std::uint64_t> kept_{0};
};

// `gitignored` answers for the gitignore rules when there are rules.
template <typename Ignored>
EntryDecision decision_of(const std::filesystem::path& root, std::string_view label, const ScanContext& context,
                          std::string_view relative, bool is_folder, bool with_rules, const Ignored& gitignored) {
  EntryDecision decision;
  // Such a path has no key, so only the warning reports it. Paths below would contain the same
  // bytes, hence the pruning.
  if (!encodings::is_valid_utf8(relative)) {
    decision.verdict = EntryDecision::Verdict::Warn;
    decision.warning = fmt::format("{}: skipped a path that cannot be represented safely as Unicode", label);
    decision.prune = true;
    return decision;
  }
  const FolderCompareOptions& options = context.options;
  std::string normalized = composed_path(relative);
  // Once nothing reads the normalized path any more, it becomes the key.
  const auto keyed = [&](EntryDecision::Verdict verdict, bool prune) {
    decision.key = options.case_sensitive ? std::move(normalized) : encodings::unicode_lowercase(normalized);
    decision.verdict = verdict;
    decision.prune = prune;
    // `decision` is captured by reference, so without std::move the return would copy it.
    return std::move(decision);
  };
  // One dot name anywhere in the path is enough: "a/.b/c" counts as hidden.
  const bool hidden = any_component(relative, [](std::string_view c) { return !c.empty() && c.front() == '.'; });
  // Drop leaves no trace, whereas the key of a Skip is gathered in the side's skipped keys. The
  // order of the checks therefore matters: a name dropped here must not reach the rules and
  // patterns below.
  if (any_component(relative, [](std::string_view c) { return sources::is_skipped_name(c); }))
    return keyed(EntryDecision::Verdict::Drop, true);
  // With the rules off, a ".git" folder gets no special treatment here and goes on to the checks
  // for hidden names and patterns.
  if (with_rules) {
    if (any_component(relative, [](std::string_view c) { return c == ".git"; }))
      return keyed(EntryDecision::Verdict::Drop, true);
    if (gitignored(relative, is_folder)) return keyed(EntryDecision::Verdict::Skip, true);
  }
  // Patterns are tried on the whole path and on each component, so one that matches "build" also
  // ignores "a/build/x".
  const bool ignored = !context.ignore.empty() &&
                       (context.ignore.matches(normalized) ||
                        any_component(normalized, [&](std::string_view c) { return context.ignore.matches(c); }));
  const std::size_t slash = normalized.rfind('/');
  const std::string_view name = slash == std::string::npos ? std::string_view(normalized) : std::string_view(normalized).substr(slash + 1);
  // Unlike the ignore patterns, these are tried only on the whole path and the last name. No
  // pattern at all includes everything.
  const bool included = context.include.empty() || context.include.matches(normalized) || context.include.matches(name);
  const bool filtered = ignored || (hidden && !options.include_hidden);
  if (filtered) return keyed(EntryDecision::Verdict::Skip, true);
  // Folders stay whatever the include patterns say, because files that match may lie inside them.
  // An archive stays for the same reason when patterns apply to its contents. That test may read a
  // status from disk, so it comes last.
  const bool kept = included || is_folder ||
                    (options.apply_patterns_inside_archives &&
                     opens_as_archive(root / std::filesystem::path(std::string(relative)), relative,
                                      options.follow_symbolic_links, options.compare_archive_contents));
  // Only non-folders get here, so there is nothing to prune.
  if (!kept) return keyed(EntryDecision::Verdict::Skip, false);
  return keyed(EntryDecision::Verdict::Keep, false);
}

EntryDecision Walker::decide(std::string_view relative, bool is_folder,
                             const gitignore::GitignoreRules::Scope* scope) const {
  // `rules_` may be null: the callback is called only when the argument before it says there are
  // rules.
  return decision_of(root_, label_, context_, relative, is_folder, rules_ != nullptr,
                     [&](std::string_view path, bool folder) { return rules_->is_ignored(scope, path, folder); });
}

std::string label_lower(std::string_view label) { return lower_ascii(label); }

// Problems ordered by their paths, component by component.
bool component_less(std::string_view a, std::string_view b) {
  // Comparing whole strings would put "a-b" before "a/b", as '-' sorts before '/'. By components
  // "a" comes before "a-b", so the contents of a folder stay together.
  for (;;) {
    const std::size_t sa = a.find('/');
    const std::size_t sb = b.find('/');
    const std::string_view ca = a.substr(0, sa);
    const std::string_view cb = b.substr(0, sb);
    if (ca != cb) return ca < cb;
    // The components so far are equal, so the path that ends first goes first. Two equal paths
    // give false, as sorting requires.
    if (sa == std::string_view::npos || sb == std::string_view::npos) return sa == std::string_view::npos && sb != std::string_view::npos;
    a.remove_prefix(sa + 1);
    b.remove_prefix(sb + 1);
  }
}

}  // namespace

// Beyond the cap warnings are only counted, and close turns the count into one last line.
void WarningList::add(std::string warning) {
  if (warnings.size() < warning_cap) {
    warnings.push_back(std::move(warning));
  } else {
    ++over;
  }
}

// Must come after the last add, since it bypasses the cap and later warnings would be missing from
// its count.
void WarningList::close(std::string_view label) {
  if (over == 0) return;
  warnings.push_back(over == 1 ? fmt::format("{}: 1 more entry could not be read or was skipped", label)
                               : fmt::format("{}: {} more entries could not be read or were skipped", label, over));
}

// ASCII text is already in composed form and skips the normalizer. Otherwise an "e" followed by a
// combining acute accent becomes the single character "é", so both spellings give one key.
std::string composed_path(std::string_view path) {
  const bool ascii =
      std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? std::string(path) : encodings::nfc(path);
}

// Must build keys just as decision_of does, composing first and lowercasing after, or the keys of
// unreadable folders would not match those of entries.
std::string entry_key(std::string_view relative_path, bool case_sensitive) {
  std::string normalized = composed_path(relative_path);
  return case_sensitive ? normalized : encodings::unicode_lowercase(std::move(normalized));
}

// The name is tested first, which spares a status read for the other files. Without `follow` a
// link to an archive does not count, because lstat reports the link itself.
bool opens_as_archive(const std::filesystem::path& path, std::string_view relative_path, bool follow,
                      bool compare_archive_contents) {
  if (!compare_archive_contents) return false;
  const std::size_t slash = relative_path.rfind('/');
  if (!detection::is_folder_archive_name(slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1)))
    return false;
  struct stat status {};
  const int read = follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  return read == 0 && S_ISREG(status.st_mode);
}

std::string scan_problem_message(std::string_view label, const std::filesystem::path& root,
                                 const std::filesystem::path& path, bool is_loop,
                                 const std::optional<errors::IoError>& error) {
  std::string shown;
  const std::string& whole = path.native();
  const std::string& base = root.native();
  // Shows the path below the root where it can: with the root "/data", "/data/a/b" is shown as
  // "a/b". The root itself, a path elsewhere and one that is not valid UTF-8 are shown whole, with
  // unreadable bytes replaced.
  if (whole.size() > base.size() && whole.starts_with(base)) {
    std::string_view relative = std::string_view(whole).substr(base.size());
    while (relative.starts_with('/')) relative.remove_prefix(1);
    if (!relative.empty() && encodings::is_valid_utf8(relative)) shown = std::string(relative);
  }
  if (shown.empty()) shown = encodings::lossy_utf8(whole);
  // A loop is tested first because it comes without an error and would otherwise be reported as
  // unreadable.
  if (is_loop) return fmt::format("{}: {} links to a folder that contains it, so it was not followed", label, shown);
  if (!error) return fmt::format("{}: {} could not be read", label, shown);
  switch (error->io_class) {
    case errors::IoClass::PermissionDenied:
      return fmt::format("{}: {} could not be read because permission was denied", label, shown);
    case errors::IoClass::NotFound:
    case errors::IoClass::NotADirectory:
      return fmt::format("{}: {} could not be read because it was moved or deleted during the comparison", label, shown);
    case errors::IoClass::InvalidName:
      return fmt::format("{}: {} could not be read because its path is longer than the system opens", label, shown);
    default: return fmt::format("{}: {} could not be read ({})", label, shown, error->text);
  }
}

errors::AppError too_many_entries(std::string_view label, std::uint64_t limit) {
  return errors::AppError::native(fmt::format(
      "The {} folder has more than {} entries, more than can be compared at once. Choose a smaller folder, or add "
      "ignore patterns for folders you do not need to compare",
      lower_ascii(label), value::group_digits(limit)));
}

// Accepts a full path or one already relative to the root. The rules are changed on the way: a
// kept folder adds its own, so a folder must be decided before the entries inside it.
// `relative_path` is filled in only for kept entries.
EntryDecision entry_decision(const std::filesystem::path& root, std::string_view label, const ScanContext& context,
                             const std::filesystem::path& path, bool is_folder, gitignore::GitignoreRules* rules) {
  std::string_view relative = path.native();
  if (relative.starts_with(root.native())) {
    relative.remove_prefix(root.native().size());
    while (relative.starts_with('/')) relative.remove_prefix(1);
  }
  EntryDecision decision =
      decision_of(root, label, context, relative, is_folder, rules != nullptr,
                  [&](std::string_view inner, bool folder) { return rules->is_ignored(inner, folder); });
  if (decision.verdict == EntryDecision::Verdict::Keep) {
    decision.relative_path = std::string(relative);
    if (is_folder && rules != nullptr) rules->add_folder(root, relative);
  }
  return decision;
}

namespace {

// One listed folder's findings, and its subfolders' in listing order.
struct WalkedFolder {
  Walked found;
  std::vector<WalkedFolder> subfolders;
};

// Joins the folders' findings as a walk of one folder at a time would find them: each folder's
// entries before its subfolders', the subfolders in listing order.
void join_in_walk_order(WalkedFolder& top, Walked& walked) {
  // The first pass only counts, so that the joined list is allocated once.
  std::size_t tuples = 0;
  std::vector<const WalkedFolder*> counting{&top};
  while (!counting.empty()) {
    const WalkedFolder* folder = counting.back();
    counting.pop_back();
    tuples += folder->found.tuples.size();
    for (const WalkedFolder& sub : folder->subfolders) counting.push_back(&sub);
  }
  walked.tuples.reserve(walked.tuples.size() + tuples);
  // Subfolders are pushed in reverse because the stack gives back the last one first: of a and b,
  // a is popped first and everything below a comes before b.
  std::vector<WalkedFolder*> stack{&top};
  while (!stack.empty()) {
    WalkedFolder* folder = stack.back();
    stack.pop_back();
    walked.append(std::exchange(folder->found, {}));
    for (auto sub = folder->subfolders.rbegin(); sub != folder->subfolders.rend(); ++sub) stack.push_back(&*sub);
  }
}

// Walks the folders on the side's threads. A folder's rules, when any, are its own scope, made
// before its entries are decided and handed down to its subfolders, so subtrees need nothing
// from each other.
void parallel_walk(Walker& walker, const ScanContext& context, Walked& walked) {
  // `into` is the task's own place in the tree of findings. No two tasks share one, so they write
  // without locks.
  struct Task {
    PendingFolder folder;
    WalkedFolder* into;
  };
  WalkedFolder top;
  const std::vector<Task> start{Task{walker.root_folder(), &top}};
  auto body = [&] {
    tbb::parallel_for_each(start.begin(), start.end(), [&](const Task& task, tbb::feeder<Task>& feeder) {
      // After a stop the queued tasks still run but return here, which empties the queue quickly.
      if (walker.stopped()) return;
      if (context.cancelled()) {
        walker.stop();
        return;
      }
      std::vector<PendingFolder> subfolders;
      walker.folder(task.folder, task.into->found, subfolders);
      // Sized once, before any subfolder is fed, so each task's slot stays where it is.
      task.into->subfolders.resize(subfolders.size());
      for (std::size_t i = 0; i < subfolders.size(); ++i)
        feeder.add(Task{std::move(subfolders[i]), &task.into->subfolders[i]});
    });
  };
  // The arena limits the threads of the walk, and execute returns only when the last folder is
  // done, so the locals that the body refers to stay alive.
  tbb::task_arena arena(walk_threads);
  arena.execute(body);
  join_in_walk_order(top, walked);
}

}  // namespace

std::expected<ScannedSide, errors::AppError> scan(const std::filesystem::path& root, const ScanContext& context,
                                                  std::string_view label) {
  const std::string lower = label_lower(label);
  struct stat root_status {};
  if (::stat(root.c_str(), &root_status) != 0 || !S_ISDIR(root_status.st_mode)) {
    errors::IoClass kind = errors::IoClass::NotADirectory;
    struct stat status {};
    // Asks again to learn the reason. If the path can be read, it exists but is no folder, and the
    // class set above stands.
    if (::stat(root.c_str(), &status) != 0) kind = errors::io_class_of_errno(errno);
    return std::unexpected(errors::AppError::for_source(
        errors::AppError::io(errors::IoError::of_class(kind, fmt::format("{} source is not a folder", label))),
        root.native(), lower));
  }
  const FolderCompareOptions& options = context.options;
  std::optional<gitignore::GitignoreRules> rules;
  // Rules match without regard to case when the comparison itself ignores case.
  if (options.respect_gitignore) rules = gitignore::GitignoreRules::for_folder(root, !options.case_sensitive);
  Walker walker(root, label, context, rules ? &*rules : nullptr);
  Walked walked;
  parallel_walk(walker, context, walked);
  // The order matters. Cancellation comes first; then the count tells whether the limit stopped
  // the walk; a stop left over after both can only come from a cancellation that a thread saw.
  if (context.cancelled()) return std::unexpected(errors::cancelled_error());
  if (walker.over_limit()) return std::unexpected(too_many_entries(label, context.limit));
  if (walker.stopped()) return std::unexpected(errors::cancelled_error());

  ScannedSide side;
  WarningList warnings{side.warnings};
  for (std::string& key : walked.skipped) side.skipped_keys.insert(std::move(key));
  // Without rules the result is ordered by path, whatever order the lister gives. With rules the
  // walk order stays, here and for the warnings below.
  if (!rules) {
    tbb::parallel_sort(walked.tuples.begin(), walked.tuples.end(),
                       [](const Tuple& a, const Tuple& b) { return a.relative < b.relative; });
    std::sort(walked.problems.begin(), walked.problems.end(),
              [](const Problem& a, const Problem& b) { return component_less(a.relative, b.relative); });
  }
  std::vector<std::string> problem_warnings;
  for (const Problem& problem : walked.problems) {
    const std::string path = walker.full(problem.relative);
    // A root that cannot be listed leaves nothing to compare, so it fails the scan instead of
    // adding a warning.
    if (problem.relative.empty()) {
      if (problem.kind != ProblemKind::Unreadable) continue;
      errors::IoError error = problem.error ? *problem.error
                                            : errors::IoError::of_class(errors::IoClass::Other, "the folder could not be read");
      return std::unexpected(errors::AppError::for_source(errors::AppError::io(std::move(error)), root.native(), lower));
    }
    std::string message;
    if (problem.kind == ProblemKind::TooDeep) {
      // A name that is not valid UTF-8 is left empty, to keep the message valid text.
      message = fmt::format("{}: the contents of {} were not compared, because it is nested deeper than {} folders", label,
                            encodings::is_valid_utf8(problem.relative) ? problem.relative : std::string(), depth_cap);
    } else {
      message = scan_problem_message(label, root, path, problem.kind == ProblemKind::Loop, problem.error);
      // The key made here must be valid Unicode, so a folder with another name gets only the
      // warning.
      if (problem.is_folder && encodings::is_valid_utf8(problem.relative)) {
        const bool denied = problem.kind == ProblemKind::Unreadable && problem.error &&
                            problem.error->io_class == errors::IoClass::PermissionDenied;
        side.unreadable_folders.push_back(
            UnreadableFolder{entry_key(problem.relative, options.case_sensitive), problem.relative, message, denied});
      }
    }
    problem_warnings.push_back(std::move(message));
  }
  std::vector<std::string> all_warnings = std::move(walked.warnings);
  all_warnings.insert(all_warnings.end(), std::make_move_iterator(problem_warnings.begin()),
                      std::make_move_iterator(problem_warnings.end()));
  // Sorting comes before the cap is applied, so which warnings survive it does not depend on the
  // listing order.
  if (!rules) std::sort(all_warnings.begin(), all_warnings.end());
  for (std::string& warning : all_warnings) warnings.add(std::move(warning));

  // An empty element means that the status could not be read. Each index is written by one task
  // only, so the vectors need no lock.
  std::vector<std::optional<EntryFacts>> facts(walked.tuples.size());
  // The errno of each failed status read; the error itself is made only for those.
  std::vector<int> failures(walked.tuples.size(), 0);
  // Each entry's full path, made on the pool with its status. The status is read by name in
  // the entry's open folder, which spares a walk of the whole path for each entry; from the path
  // when links are followed (it may resolve otherwise than the folder did), when the path is too
  // long to be opened (the name alone would be read), and when the name cannot be read.
  std::vector<std::string> paths(walked.tuples.size());
  const bool by_name = !options.follow_symbolic_links;
  using Range = tbb::blocked_range<std::size_t>;
  const auto read_statuses = [&] {
    tbb::parallel_for(Range(0, walked.tuples.size()), [&](const Range& range) {
      // One per range, so no descriptor is shared between threads.
      OpenFolder folder;
      for (std::size_t i = range.begin(); i != range.end(); ++i) {
        const std::string& relative = walked.tuples[i].relative;
        paths[i] = walker.full(relative);
        struct stat status {};
        bool read = false;
        if (by_name && paths[i].size() < PATH_MAX) {
          const std::size_t slash = relative.rfind('/');
          const std::string_view parent =
              slash == std::string::npos ? std::string_view() : std::string_view(relative).substr(0, slash);
          const int fd = folder.at(parent, [&](std::string_view inner) { return walker.full(inner); });
          // The name is the tail of `relative`, so it ends with the same terminating zero and
          // needs no copy.
          const char* name = relative.c_str() + (slash == std::string::npos ? 0 : slash + 1);
          // Reports a link itself and not its target, the same as the lstat it stands in for.
          read = fd >= 0 && ::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
        }
        if (read || ::lstat(paths[i].c_str(), &status) == 0) {
          facts[i] = EntryFacts::of(status);
        } else {
          // Must be read straight after the failed lstat, before another call changes errno.
          failures[i] = errno;
        }
      }
    });
  };
  // Must run on one thread, as it adds to shared lists, and before entry_of has moved this entry's
  // path away.
  const auto warn_unreadable = [&](std::size_t i) {
    const Tuple& tuple = walked.tuples[i];
    const errors::IoError failure = errors::IoError::from_errno(failures[i]);
    std::string message = scan_problem_message(label, root, paths[i], false, failure);
    const std::size_t slash = tuple.relative.rfind('/');
    const auto io_class = failure.io_class;
    // An entry that has vanished says nothing about its folder. With another error, such as a
    // denied permission, the parent is recorded as unreadable, once per folder and with the first
    // message. Entries of the root have no parent to record.
    if (slash != std::string::npos && io_class != errors::IoClass::NotFound && io_class != errors::IoClass::NotADirectory) {
      const std::string parent = tuple.relative.substr(0, slash);
      const std::string key = entry_key(parent, options.case_sensitive);
      const bool known = std::any_of(side.unreadable_folders.begin(), side.unreadable_folders.end(),
                                     [&](const UnreadableFolder& folder) { return folder.key == key; });
      if (!known)
        side.unreadable_folders.push_back(
            UnreadableFolder{key, parent, message, io_class == errors::IoClass::PermissionDenied});
    }
    warnings.add(std::move(message));
  };
  // Call it once per index and only where facts exist, because it moves both paths out of their
  // vectors.
  const auto entry_of = [&](std::size_t i) {
    bool follow = false;
    // A link is followed only if its target lies outside the root or cannot be placed. One that
    // leads inside stays a link, as it did in the walk.
    if (options.follow_symbolic_links && facts[i]->kind == EntryKind::Symlink) {
      follow = true;
      if (walker.canonical_root()) {
        const auto target = canonical_text(paths[i]);
        if (target && inside(*target, *walker.canonical_root())) follow = false;
      }
    }
    return scanned_entry(std::move(walked.tuples[i].relative), std::move(paths[i]), *facts[i], follow);
  };
  // Places an empty entry under the key, which it takes only when no entry holds it yet. Keys
  // mostly arrive in order: then the entry goes at the end without a search.
  const auto place = [&](std::string& key) {
    // The comparison is strict, so an equal key takes the search and finds the entry already
    // there. try_emplace then leaves the key unmoved, and the refill below relies on that.
    const bool in_order = side.entries.empty() || side.entries.rbegin()->first < key;
    return in_order ? std::pair{side.entries.emplace_hint(side.entries.end(), std::move(key), Entry{}), true}
                    : side.entries.try_emplace(std::move(key));
  };
  // The map is laid out with empty entries on one thread while the statuses are read on the
  // others, and the entries are then made on the pool. Two paths of one key (they differ only in
  // letter case or composition) are rare: then the whole side is filled one entry at a time,
  // which warns and keeps the later path.
  std::vector<EntryMap::iterator> slots(walked.tuples.size(), side.entries.end());
  bool distinct = true;
  const auto lay_out = [&] {
    for (std::size_t i = 0; i < walked.tuples.size() && distinct; ++i) {
      auto [slot, inserted] = place(walked.tuples[i].key);
      if (inserted) slots[i] = slot;
      distinct = inserted;
    }
  };
  // Both sides work on the same tuples at once, but one reads only `relative` and the other moves
  // only `key`. The map is touched by the layout alone.
  tbb::parallel_invoke(read_statuses, lay_out);
  if (distinct) {
    // Erasing changes the map's structure, so it is done on this thread before the pool starts to
    // fill the entries.
    for (std::size_t i = 0; i < walked.tuples.size(); ++i) {
      if (facts[i]) continue;
      side.entries.erase(slots[i]);
      warn_unreadable(i);
    }
    // From here on the structure of the map is fixed, and each thread writes only into the entries
    // of its own indices.
    tbb::parallel_for(Range(0, walked.tuples.size()), [&](const Range& range) {
      for (std::size_t i = range.begin(); i != range.end(); ++i)
        if (facts[i]) slots[i]->second = entry_of(i);
    });
  } else {
    // Takes the keys back out of the map, which leaves it empty for the refill. Where the slot is
    // the end iterator, the tuple still holds its key.
    for (std::size_t i = 0; i < walked.tuples.size(); ++i)
      if (slots[i] != side.entries.end()) walked.tuples[i].key = std::move(side.entries.extract(slots[i]).key());
    // With case ignored and paths sorted, "A" comes before "a" and both have the key "a". The
    // second is not inserted, the warning names "A", and the entry becomes that of "a".
    for (std::size_t i = 0; i < walked.tuples.size(); ++i) {
      if (!facts[i]) {
        warn_unreadable(i);
        continue;
      }
      Entry entry = entry_of(i);
      auto [slot, inserted] = place(walked.tuples[i].key);
      if (!inserted)
        warnings.add(fmt::format("{} contains paths that differ only by letter case or Unicode form; the comparison is "
                                 "ambiguous near {}",
                                 label, slot->second.relative_path));
      slot->second = std::move(entry);
    }
  }
  // Every warning has been added by now, so the count of those over the cap is final.
  warnings.close(label);
  return side;
}

}  // namespace quorvel::comparison::folder
