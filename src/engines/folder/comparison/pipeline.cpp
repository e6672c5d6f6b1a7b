/*
 * Runs a folder comparison from two roots to a list of records with a summary. compared_folders
 * checks the options, scans both sides, joins the entries into pairs by key and compares the pairs
 * on a private pool, the large ones first. The pool's threads share a PairContext, whose first
 * error ends the comparison and which gathers archive listings. Afterwards the records get their
 * shown paths, move marks and keys, and archive members are appended. Keys, entries and records
 * are tied together by position alone, so a step that drops or adds some must keep the others in
 * line.
 */
#include "engines/folder/comparison/pipeline.hpp"
#include "engines/folder/sync_record/sync_record.hpp"

#include "engines/folder/comparison/archive_contents.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <unordered_map>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "engines/folder/comparison/compare_entry.hpp"
#include "engines/folder/comparison/meaning.hpp"
#include "engines/folder/archives.hpp"
#include "engines/folder/comparison/move_annotations.hpp"
#include "engines/folder/comparison/read_ahead.hpp"
#include "engines/folder/globs.hpp"
#include "engines/folder/scan_both.hpp"
#include "engines/folder/snapshot_sides.hpp"
#include "core/text_numbers/tolerance.hpp"
#include "core/text_rules/text_rules.hpp"
#include "detection/recognition/folder_archive_name.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/threads/late_release.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::folder {

namespace {

constexpr std::string_view ONE_FOLDER = "Folder roots must be distinct and neither folder may be inside the other";
constexpr std::string_view ONE_OVER_LIMIT =
    "1 changed file is over the content size limit, so the text options were not applied to it";
constexpr auto MANY_OVER_LIMIT =
    "{} changed files are over the content size limit, so the text options were not applied to them";

// Compiles the rules and parses the tolerance only to learn whether they are valid, then drops the
// results. This runs before the scan, so a bad pattern is reported at once and not when the first
// text file is read.
std::expected<void, errors::AppError> check_text_options(const FolderCompareOptions& options) {
  const auto text = text_rules(options);
  if (!text) return {};
  if (auto compiled = comparison::text_rules::TextRules::compile(*text, std::nullopt); !compiled)
    return std::unexpected(std::move(compiled.error()));
  if (text->number_tolerance) {
    if (auto tolerance = text_numbers::parse_tolerance(*text->number_tolerance); !tolerance)
      return std::unexpected(errors::AppError::native(std::move(tolerance.error())));
  }
  return {};
}

// The sorted union of both sides' keys, with each key's entry on either side (none where absent).
struct Pairs {
  // In the two sides' maps, which outlive the pairs.
  std::vector<const std::string*> keys;
  // Runs in step with keys. At least one pointer of each pair is set, since a key comes from one
  // map or the other.
  std::vector<std::pair<const Entry*, const Entry*>> entries;
};

Pairs pairs_of(const EntryMap& left, const EntryMap& right) {
  Pairs pairs;
  pairs.keys.reserve(left.size() + right.size());
  pairs.entries.reserve(left.size() + right.size());
  // Both maps are ordered by bytes: a merge gives the sorted union.
  auto l = left.begin();
  auto r = right.begin();
  while (l != left.end() || r != right.end()) {
    // A side that has run out counts as the larger one, so the rest of the other side follows.
    // Left {a, c} and right {b, c} give a with the left entry only, b with the right only, and c
    // with both; equal keys advance both sides and appear once.
    const int order = l == left.end() ? 1 : r == right.end() ? -1 : l->first.compare(r->first);
    if (order < 0) {
      pairs.keys.push_back(&l->first);
      pairs.entries.emplace_back(&l->second, nullptr);
      ++l;
    } else if (order > 0) {
      pairs.keys.push_back(&r->first);
      pairs.entries.emplace_back(nullptr, &r->second);
      ++r;
    } else {
      pairs.keys.push_back(&l->first);
      pairs.entries.emplace_back(&l->second, &r->second);
      ++l;
      ++r;
    }
  }
  return pairs;
}

const Entry* entry_at(const EntryMap& map, const std::string& key) {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

// What the pairs of one comparison share on the pool.
struct PairContext {
  // The references must outlive the pool, and the maps must not change while it runs, because the
  // pairs point into them.
  const Pairs& pairs;
  const EntryMap& left;
  const EntryMap& right;
  const FolderCompareOptions& options;
  const archives::EntryFilter& filter;
  const CancelCheck& cancelled;
  FolderProgress& progress;
  // Only saves work: pairs that have not started return when they see it. The error itself is
  // guarded by the lock, so relaxed access is enough here.
  std::atomic<bool> stop{false};
  std::mutex error_lock;
  // Read without the lock only after the pool has finished.
  std::optional<errors::AppError> first_error;
  // The member differences of compared archive pairs, by pair index.
  std::mutex listings_lock;
  // Filled in whatever order the pairs finish. compare_into_listable_records later turns the pair
  // indices into record indices, which is what add_member_records expects.
  std::vector<std::pair<std::size_t, ArchiveListing>> listings;

  // The first error wins and later ones are dropped.
  void keep_first_error(errors::AppError error) {
    stop.store(true, std::memory_order_relaxed);
    std::lock_guard lock(error_lock);
    if (!first_error) first_error = std::move(error);
  }
};

// Compares one pair and hands the result to keep, which is not called when the pair fails. Calls
// of keep run at the same time for different indices, so it may write only to what belongs to its
// own index.
template <typename Keep>
void compare_pair(std::size_t index, PairContext& context, Keep& keep) {
  if (context.stop.load(std::memory_order_relaxed)) return;
  if (context.cancelled()) {
    context.keep_first_error(errors::cancelled_error());
    return;
  }
  const std::string& key = *context.pairs.keys[index];
  const auto [left, right] = context.pairs.entries[index];
  const Entry* shown = left != nullptr ? left : right;
  // The left entry gives the spelling when both sides exist, and an unwrapped path is preferred to
  // the relative one.
  const std::string& path = shown == nullptr ? key : shown->unwrapped_path ? *shown->unwrapped_path : shown->relative_path;
  auto difference = compare_entry(path, left, right, context.options, context.cancelled, context.progress.bytes_compared);
  // Archives whose bytes may differ are compared by their members.
  if (difference && left != nullptr && right != nullptr) {
    auto contents = compare_contents(*difference, *left, *right, context.filter, context.cancelled);
    // Three outcomes: an error takes the place of the difference and is handled below like one
    // from compare_entry, a listing is stored for later, and no listing leaves the difference as
    // the pair's whole result.
    if (!contents) {
      difference = std::unexpected(std::move(contents.error()));
    } else if (*contents) {
      std::lock_guard lock(context.listings_lock);
      context.listings.emplace_back(index, std::move(**contents));
    }
  }
  if (difference && context.progress.note_differences &&
      difference->difference_type != FolderDifferenceType::Identical)
    context.progress.note_difference(key, *difference, context.left, context.right);
  // A pair that failed counts as compared too; pairs skipped because of the stop flag do not.
  context.progress.compared.fetch_add(1, std::memory_order_relaxed);
  if (!difference) {
    context.keep_first_error(std::move(difference.error()));
    return;
  }
  keep(index, std::move(*difference));
}

// Compares the pairs in `order` on a private pool, handing each difference to `keep` with its
// pair index.
template <typename Keep>
void compare_pairs(const std::vector<std::size_t>& order, PairContext& context, Keep keep) {
  const auto body = [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      // Caught for each pair, so an exception becomes the first error like any other failure and
      // does not leave the parallel loop.
      try {
        compare_pair(order[i], context, keep);
      } catch (...) {
        context.keep_first_error(threads::stopped_by(std::current_exception()));
      }
    }
  };
  const auto loop = [&] {
    // A grain of 1 with the simple partitioner splits the range down to single pairs. With larger
    // chunks, small pairs would wait behind a large one in the same chunk while other threads ran
    // out of work.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, order.size(), 1), body, tbb::simple_partitioner());
  };
  // With 8 threads in the calling arena the private pool gets 16, so threads that wait for a file
  // leave the processors to others.
  const int threads = 2 * tbb::this_task_arena::max_concurrency();
  try {
    // An arena gets no more workers than the process-wide limit allows, so the limit has to be
    // raised for as long as the pool is in use.
    tbb::global_control allowed(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
    tbb::task_arena pool(threads);
    pool.execute(loop);
  } catch (const std::bad_alloc&) {
    // Running out of memory inside a pair is caught in the body, so what arrives here comes from
    // the pool itself. The loop then runs in the caller's arena.
    loop();
  }
}

// The records of the compared pairs with their keys, in pair-key order.
struct KeptPairs {
  // Record i and key i belong to the same pair. The record's own key stays empty until the move
  // search no longer needs the separate list.
  std::vector<EntryRecord> records;
  std::vector<std::string> keys;
  std::uint64_t identical_files_left_out = 0;
  HeldByFolders held;
};

// Every pair fills its own record in place.
void compare_into_every_record(KeptPairs& kept, Pairs& pairs, const std::vector<std::size_t>& order,
                               PairContext& context) {
  kept.records.reserve(pairs.keys.size());
  // Sized before the pool starts, so each thread writes to its own element without a lock and
  // nothing is reallocated meanwhile.
  kept.records.resize(pairs.keys.size());
  compare_pairs(order, context, [&](std::size_t index, domain::FolderEntryDifference&& difference) {
    kept.records[index].difference = std::move(difference);
  });
  // Copying the keys, one allocation each, is most of the work: the pool shares it.
  kept.keys.resize(pairs.keys.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pairs.keys.size()), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) kept.keys[i] = *pairs.keys[i];
  });
}

// Identical files that no listing will show keep no record: most pairs of a large comparison are
// such files, and their records would be most of its memory. What their folders hold still
// counts them.
void compare_into_listable_records(KeptPairs& kept, Pairs& pairs, const std::vector<std::size_t>& order,
                                   PairContext& context) {
  // One pointer per pair, null where no record is kept.
  std::vector<std::unique_ptr<domain::FolderEntryDifference>> listable(pairs.keys.size());
  compare_pairs(order, context, [&](std::size_t index, domain::FolderEntryDifference&& difference) {
    // An identical archive that was compared by its members keeps its record, because its listing
    // needs one to follow.
    if (difference.difference_type == FolderDifferenceType::Identical && difference.entry_type == EntryKind::File &&
        !difference.archive_path && !difference.archive_contents)
      return;
    listable[index] = std::make_unique<domain::FolderEntryDifference>(std::move(difference));
  });
  // After an error a null may also stand for a pair that was never compared. Counting it below as
  // an identical file would be wrong, and one of its entries may be missing.
  if (context.first_error) return;
  // Maps a pair index to its record index: with pairs 0 and 2 kept out of three, the result is 0,
  // 0, 1 and the count is 2. The value at a dropped pair is never used.
  std::vector<std::size_t> record_of(listable.size(), 0);
  std::size_t count = 0;
  for (std::size_t i = 0; i < listable.size(); ++i)
    if (listable[i]) record_of[i] = count++;
  kept.records.resize(count);
  kept.keys.resize(count);
  // The records move to their places on the pool while this thread counts the files left out
  // into their folders; the two touch different pairs, and the emptied records are freed with
  // the list.
  HeldFiles held;
  using Range = tbb::blocked_range<std::size_t>;
  tbb::parallel_invoke(
      [&] {
        tbb::parallel_for(Range(0, listable.size()), [&](const Range& range) {
          for (std::size_t i = range.begin(); i != range.end(); ++i) {
            if (!listable[i]) continue;
            kept.records[record_of[i]].difference = std::move(*listable[i]);
            kept.keys[record_of[i]] = *pairs.keys[i];
          }
        });
      },
      [&] {
        for (std::size_t i = 0; i < listable.size(); ++i) {
          if (listable[i]) continue;
          const auto [left, right] = pairs.entries[i];
          // Both entries are used without a test, which holds because only pairs judged identical
          // have no record here. An unknown size adds 0.
          held.add(*pairs.keys[i], left->size.value_or(0), right->size.value_or(0));
          ++kept.identical_files_left_out;
        }
      });
  kept.held = std::move(held).finish();
  // Every compared archive keeps its record, so each listing has one to follow.
  for (auto& [index, listing] : context.listings) index = record_of[index];
}

// A folder shown under another spelling on the left carries that spelling down to its entries.
void carry_display_paths(const std::vector<std::string>& keys, const folder_moves::DifferenceList& differences) {
  // Maps a key to its shown path. The views point into keys and into the differences, and each
  // path gets its final value before a view of it is stored. Keys must be sorted, so that a folder
  // comes before its entries and has already been corrected itself.
  std::unordered_map<std::string_view, std::string_view> shown;
  for (std::size_t i = 0; i < keys.size() && i < differences.size(); ++i) {
    std::string& path = differences[i].relative_path;
    const std::size_t key_slash = keys[i].rfind('/');
    const std::size_t path_slash = path.rfind('/');
    if (key_slash != std::string::npos && path_slash != std::string::npos) {
      // If the folder with key "docs" is shown as "Docs", the path "docs/a.txt" keeps its part
      // from the last slash on and becomes "Docs/a.txt".
      if (const auto parent = shown.find(std::string_view(keys[i]).substr(0, key_slash)); parent != shown.end())
        path = std::string(parent->second) + path.substr(path_slash);
    }
    shown[keys[i]] = path;
  }
}

// Starts with a semicolon because it is appended to a finished description.
constexpr std::string_view ARCHIVE_IN_ARCHIVE =
    "; an archive inside an archive is compared by its bytes, and the archive comparison opens it";

// "pkg.zip" and "docs/a.txt" give "pkg.zip!/docs/a.txt". Keys and shown paths are joined the same
// way.
std::string inside_archive(std::string_view archive, std::string_view member) {
  std::string path;
  path.reserve(archive.size() + 2 + member.size());
  path += archive;
  path += "!/";
  path += member;
  return path;
}

std::vector<std::string> with_content_size_note(std::vector<std::string> warnings,
                                                const folder_moves::DifferenceList& differences,
                                                const FolderCompareOptions& options) {
  // Without text options there was nothing to withhold from a large file, so no note is due.
  if (!text_rules(options)) return warnings;
  const std::uint64_t over = count_over_content_limit(differences, options);
  if (over == 1) warnings.emplace_back(ONE_OVER_LIMIT);
  if (over > 1) warnings.push_back(fmt::format(MANY_OVER_LIMIT, over));
  return warnings;
}

}  // namespace

// Appends the members behind all existing records, so the indices in the listings stay valid
// throughout. Sorting by index spends the budget in record order; otherwise the archives cut short
// would depend on which pair the pool finished first.
void add_member_records(ComparedFolders& compared, std::vector<std::pair<std::size_t, ArchiveListing>> listings,
                        bool listable_only, std::uint64_t budget) {
  std::sort(listings.begin(), listings.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t members = 0;
  for (const auto& [index, listing] : listings) members += listing.listed_entries.size();
  compared.records.reserve(compared.records.size() + std::min<std::size_t>(members, budget));
  std::uint64_t made = 0;
  for (auto& [index, listing] : listings) {
    // The inner minimum keeps the unsigned subtraction from wrapping. With a budget of 10 and 7
    // members made the room is 3, so a listing of 5 loses its last two and the next archive gets
    // room 0.
    const std::uint64_t room = budget - std::min(made, budget);
    if (listing.listed_entries.size() > room) {
      listing.listed_entries.resize(room);
      domain::FolderEntryDifference& archive = compared.records[index].difference;
      if (archive.archive_contents) {
        archive.archive_contents->listed = room;
        // An archive whose contents are the same has no count of differences to reword; only its
        // number of listed members changes.
        if (!archive.archive_contents->same_contents)
          archive.description = differing_description(archive.archive_contents->differences,
                                                      archive.archive_contents->entries, room, listing.left_out_count);
      }
    }
    // The key and the paths are copied, not referred to, because the loop below appends to the
    // vector that holds them.
    const std::string key = compared.records[index].key;
    const domain::FolderEntryDifference& archive = compared.records[index].difference;
    compared.archive_times[key] = {archive.left_modified, archive.right_modified};
    const std::string archive_path = archive.relative_path;
    const std::string left_archive = archive.left_relative_path.value_or(archive_path);
    const std::string right_archive = archive.right_relative_path.value_or(archive_path);
    for (domain::FolderEntryDifference& member : listing.listed_entries) {
      // Counted before the test below, so an identical member that gets no record still uses up
      // budget. Which members fit is thus the same with and without listable_only.
      ++made;
      if (listable_only && member.difference_type == FolderDifferenceType::Identical &&
          member.entry_type == EntryKind::File) {
        ++compared.identical_files_left_out;
        continue;
      }
      // Only the last name is tested. Without a slash rfind gives npos, and adding 1 wraps to 0,
      // which takes the whole path.
      if (member.difference_type != FolderDifferenceType::Identical && member.entry_type == EntryKind::File &&
          detection::is_folder_archive_name(member.relative_path.substr(member.relative_path.rfind('/') + 1)))
        member.description += ARCHIVE_IN_ARCHIVE;
      if (member.left_relative_path) member.left_relative_path = inside_archive(left_archive, *member.left_relative_path);
      if (member.right_relative_path) member.right_relative_path = inside_archive(right_archive, *member.right_relative_path);
      // Must come before the next line, which replaces the member's path inside the archive with
      // the joined one.
      std::string member_key = inside_archive(key, member.relative_path);
      member.relative_path = inside_archive(archive_path, member.relative_path);
      member.archive_path = archive_path;
      compared.records.push_back(EntryRecord{std::move(member), std::move(member_key), key.size()});
    }
  }
}

// Reports the differences that metadata alone can show, before the pairs' contents are compared. A
// pair whose verdict may still depend on its contents is passed over, and compare_pair reports it
// later.
void note_differences_settled_by_metadata(const std::vector<const std::string*>& keys, const EntryMap& left,
                                          const EntryMap& right,
                                          const std::vector<std::string>& warnings,
                                          const std::vector<std::string>& left_out_sample, std::uint64_t left_out_count,
                                          const FolderCompareOptions& options, const CancelCheck& cancelled,
                                          FolderProgress& progress) {
  {
    std::lock_guard lock(progress.mutex);
    progress.state.warnings = warnings;
    progress.state.left_out_sample = left_out_sample;
    progress.state.left_out_count = left_out_count;
  }
  FolderCompareOptions metadata_only = options;
  // Works on a copy, so the comparison itself keeps its content checks.
  metadata_only.compare_hash = metadata_only.compare_text_content = metadata_only.semantic_comparison = false;
  for (const std::string* listed : keys) {
    const std::string& key = *listed;
    const Entry* l = entry_at(left, key);
    const Entry* r = entry_at(right, key);
    if (l != nullptr && r != nullptr) {
      // True when metadata can decide the pair: kind or size differs, or times or permissions
      // count. It does not yet say that the pair differs; compare_entry finds that out below.
      const bool settled = l->kind != r->kind || l->size != r->size ||
                           !options.ignore_timestamps || options.compare_permissions;
      // A different size or time proves nothing for these files. Two JSON files with different
      // spacing, for example, may still be equal by meaning, and reporting them now would be too
      // early.
      if (settled && l->kind == EntryKind::File &&
          (opened_by_contents(*l, *r, options.compare_archive_contents) ||
           (options.semantic_comparison && compared_by_meaning(l->relative_path))))
        continue;
      // Same kind, same size, and neither times nor permissions to compare: for anything but a
      // symbolic link only the contents could still show a difference.
      if (!settled && l->kind != EntryKind::Symlink) continue;
    }
    const Entry* shown = l != nullptr ? l : r;
    // Bytes counted here are thrown away, so the progress of the real comparison does not include
    // them.
    ByteCount discarded{0};
    auto difference = compare_entry(shown->unwrapped_path.value_or(shown->relative_path), l, r, metadata_only, cancelled,
                                    discarded);
    if (difference && difference->difference_type != FolderDifferenceType::Identical)
      progress.note_difference(key, std::move(*difference), left, right);
  }
}

// The bytes a pair is expected to read, which serve both the progress total and the order of work.
// Pairs with a missing side, off the disk, of other kinds or of unequal sizes count as 0.
std::uint64_t work_estimate(const Entry* left, const Entry* right, const FolderCompareOptions& options) {
  if (left == nullptr || right == nullptr || left->off_disk() || right->off_disk()) return 0;
  // Once the left size is known and equals the right one, the right size is known as well.
  if (left->kind != EntryKind::File || right->kind != EntryKind::File || !left->size || left->size != right->size) return 0;
  const bool read = options.compare_hash ||
                    (options.compare_text_content && (*left->size <= options.maximum_content_size ||
                                                      opened_by_contents(*left, *right, options.compare_archive_contents)));
  // Both sides are read: two files of 5,000 bytes give 10,000.
  return read ? 2 * *left->size : 0;
}

std::vector<std::size_t> work_order(const std::vector<std::uint64_t>& estimates) {
  // The large pairs first, the largest leading, then all others in their own order: only the
  // few large ones need sorting.
  std::vector<std::size_t> order;
  // A large pair started last would keep one thread busy after the others had finished. With L for
  // large_pair_estimate, estimates of 0, L, 0 and 2L give the order 3, 1, 0, 2. The two loops test
  // opposite conditions, so each index appears exactly once.
  order.reserve(estimates.size());
  for (std::size_t i = 0; i < estimates.size(); ++i)
    if (estimates[i] >= large_pair_estimate) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return estimates[a] > estimates[b]; });
  for (std::size_t i = 0; i < estimates.size(); ++i)
    if (estimates[i] < large_pair_estimate) order.push_back(i);
  return order;
}

std::expected<void, errors::AppError> validate_not_one_folder(const std::filesystem::path& left,
                                                              const std::filesystem::path& right) {
  auto roots = canonical_roots(left, right);
  if (!roots) return std::unexpected(std::move(roots.error()));
  const auto refuse = [] {
    return std::unexpected(errors::AppError::with_text(errors::AppError::Kind::FolderOperationFailed, std::string(ONE_FOLDER)));
  };
  // Equal canonical paths settle it without another system call. Device and inode then catch one
  // folder reached by two different paths; if either stat fails, that second test is passed over.
  if (roots->first == roots->second) return refuse();
  struct stat a{};
  struct stat b{};
  if (::stat(roots->first.c_str(), &a) == 0 && ::stat(roots->second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino)
    return refuse();
  return {};
}

void free_detached(std::shared_ptr<void> value) noexcept { threads::release_elsewhere(std::move(value)); }

std::expected<std::shared_ptr<ComparedFolders>, errors::AppError> compared_folders(
    const std::filesystem::path& left, const std::filesystem::path& right, const FolderCompareOptions& requested,
    const CancelCheck& cancelled, FolderProgress& progress, KeptRecords records) {
  if (auto checked = check_text_options(requested); !checked) return std::unexpected(std::move(checked.error()));
  auto snapshots = snapshot::read_sides(left, right);
  if (!snapshots) return std::unexpected(std::move(snapshots.error()));
  const bool archive_root = archives::is_archive_root(left) || archives::is_archive_root(right);
  const bool snapshot_side = snapshots->any();
  // A snapshot side runs the comparison under the options it recorded as well.
  std::optional<FolderCompareOptions> merged;
  if (snapshot_side) {
    auto recorded = snapshot::merge_recorded_options(requested, *snapshots);
    if (!recorded) return std::unexpected(std::move(recorded.error()));
    merged = std::move(*recorded);
  }
  // Refers to merged when a snapshot is involved, so merged has to live to the end of the
  // function. The steps below use these options and no longer the requested ones.
  const FolderCompareOptions& options = merged ? *merged : requested;
  if (!snapshot_side && !archive_root)
    if (auto distinct = validate_not_one_folder(left, right); !distinct) return std::unexpected(std::move(distinct.error()));
  const bool insensitive = !options.case_sensitive;
  auto ignore = build_globs(options.ignore_patterns, insensitive);
  if (!ignore) return std::unexpected(std::move(ignore.error()));
  auto include = build_globs(options.include_patterns, insensitive);
  if (!include) return std::unexpected(std::move(include.error()));
  // Pairs of files are read while the sides are still scanned, until the comparison starts.
  std::optional<ReadAhead> ahead;
  if (!snapshot_side && !archive_root && ReadAhead::helps(options)) ahead.emplace(left.native(), right.native(), options, cancelled);
  // Uses ahead without a test, so it is handed to the scan only when ahead exists.
  const auto found = [&](std::span<const std::string> files) { ahead->found(files); };
  auto sides = scan_both(left, right, options, *ignore, *include, cancelled, progress.scanned, *snapshots,
                         ahead ? std::function<void(std::span<const std::string>)>(found) : nullptr);
  if (!sides) return std::unexpected(std::move(sides.error()));
  // Has to happen before the pairs are made, because they point into these maps and an entry
  // removed later would leave a dangling pointer.
  if (snapshots->left) snapshot::leave_out_own_file(right, left, sides->right_entries, options.case_sensitive);
  if (snapshots->right) snapshot::leave_out_own_file(left, right, sides->left_entries, options.case_sensitive);
  // The entries hold what they need of the snapshots, whose records may be large.
  if (snapshots->left) free_elsewhere(std::move(snapshots->left));
  if (snapshots->right) free_elsewhere(std::move(snapshots->right));

  // From here until the pool is done neither map may change.
  Pairs pairs = pairs_of(sides->left_entries, sides->right_entries);
  progress.to_compare.store(pairs.keys.size());
  if (progress.note_differences)
    note_differences_settled_by_metadata(pairs.keys, sides->left_entries, sides->right_entries, sides->warnings,
                                         sides->left_out_sample, sides->left_out_count, options, cancelled, progress);
  std::vector<std::uint64_t> estimates(pairs.keys.size());
  std::uint64_t total_estimate = 0;
  for (std::size_t i = 0; i < pairs.keys.size(); ++i) {
    estimates[i] = work_estimate(pairs.entries[i].first, pairs.entries[i].second, options);
    total_estimate += estimates[i];
  }
  progress.bytes_to_read.store(total_estimate);
  // The early reading ends before the pool starts to read the same files.
  if (ahead) ahead->finish();
  // Any failure ends the whole comparison.
  auto result = std::make_shared<ComparedFolders>();
  const archives::EntryFilter filter{options, *ignore, *include};
  PairContext context{pairs, sides->left_entries, sides->right_entries, options, filter, cancelled, progress, {}, {}, {}, {}, {}};
  KeptPairs kept;
  // Dropping records is allowed only if the caller asked for listable ones and the options do not
  // list identical entries.
  const bool every_pair_kept = records == KeptRecords::every_pair || lists_identical(options);
  if (!every_pair_kept) {
    compare_into_listable_records(kept, pairs, work_order(estimates), context);
  } else {
    compare_into_every_record(kept, pairs, work_order(estimates), context);
  }
  // Checked before anything reads the records, since a comparison that stopped early leaves some
  // of them empty.
  if (context.first_error) return std::unexpected(std::move(*context.first_error));
  result->records = std::move(kept.records);
  result->identical_files_left_out = kept.identical_files_left_out;
  const std::vector<std::string>& keys = kept.keys;

  // Reaches into the records in place, so paths and marks set through it land in the result. Its
  // last use comes before add_member_records appends to the same vector.
  const folder_moves::DifferenceList differences(result->records, &EntryRecord::difference);
  carry_display_paths(keys, differences);
  if (options.detect_moves) {
    auto annotated = annotate_moves_and_similarity(differences, keys, sides->left_entries, sides->right_entries, cancelled);
    if (!annotated) return std::unexpected(std::move(annotated.error()));
  }
  // The pointers in pairs lead into these maps and must not be followed any more. The keys needed
  // below are copies.
  free_elsewhere(std::move(sides->left_entries));
  free_elsewhere(std::move(sides->right_entries));

  // Taken before the members are appended, so the summary counts the pairs and not what is inside
  // the archives.
  count_entries(result->summary, differences);
  // Has to be noted now, because the warnings are moved away a few lines below.
  const bool scan_complete = sides->warnings.empty();
  result->summary.warnings += sides->warnings.size();
  result->summary.unverified_warnings += sides->warnings.size();
  result->warnings = with_content_size_note(std::move(sides->warnings), differences, options);
  // The key list is given up only now, after the display paths and the move search have used it,
  // and before the member keys are built from the records' keys.
  for (std::size_t i = 0; i < keys.size(); ++i) result->records[i].key = std::move(kept.keys[i]);
  add_member_records(*result, std::move(context.listings), records == KeptRecords::listable && !lists_identical(options));
  mark_folders_with_changes(result->records);
  add_what_folders_hold(result->records, std::move(kept.held));
  // A comparison that left identical files out cannot tell which files are alike now.
  // SEAM, the snapshot reader: snapshot sides skip the record too once it lands.
  if (!archive_root && every_pair_kept)
    sync_record::apply(left, right, result->records, scan_complete, !options.respect_gitignore);
  result->left_out_sample = std::move(sides->left_out_sample);
  result->left_out_count = sides->left_out_count;
  return result;
}

}  // namespace quorvel::comparison::folder
