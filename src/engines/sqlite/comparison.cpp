/*
 * Compares two open databases and gathers the findings in one Output, shared by all steps, so the
 * order of the steps decides which differences meet the listing limits first. Each table or view
 * gets an entry that holds the ids of its differences, and indexes and triggers are looked up by
 * the lowercased name of their table. Objects whose table is in neither database join the database
 * entry at the front. The cancellable form moves both databases to a worker, compares them there,
 * checks that the files stayed unchanged and releases them before it returns.
 */
#include "engines/sqlite/comparison.hpp"

#include <map>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "base/value/tree_bridge.hpp"
#include "engines/sqlite/objects.hpp"
#include "engines/sqlite/table_comparison.hpp"
#include "base/threads/scoped_thread.hpp"
#include "base/value/group_digits.hpp"

namespace quorvel::comparison::sqlite {

namespace {

constexpr auto WAL_SKIPPED =
    "The {} database has changes in its write-ahead log that are not in the database file yet; they are not compared";
constexpr auto SHOWING = "Showing the first {} of {} database differences";
constexpr auto STOPPED = "The database comparison stopped unexpectedly";
constexpr auto CANCELED = "Comparison canceled";

using Grouping = std::map<std::string, std::vector<std::string>>;

// Object keys grouped by the lowercased name of the table they belong to.
Grouping grouped(const std::map<std::string, SchemaObject>& objects) {
  // SQLite ignores ASCII case in names, so an index recorded for Orders must land under orders.
  // Each list comes out in key order, since the source map is ordered.
  Grouping out;
  for (const auto& [key, object] : objects) out[ascii_lower(object.table)].push_back(key);
  return out;
}

std::vector<std::string> names_under(const Grouping& grouping, const std::string& key) {
  const auto found = grouping.find(key);
  return found != grouping.end() ? found->second : std::vector<std::string>{};
}

DatabaseTable database_entry() {
  DatabaseTable entry;
  entry.kind = DatabaseTable::Kind::Database;
  return entry;
}

// Call this after the entry's last comparison, since it looks only at the findings gathered so
// far.
void settle(DatabaseTable& entry) {
  if (entry.has_findings()) entry.mark_changed();
}

// Null means that this side lacks the key. The pointer leads into the map, so it holds only as
// long as the schema does.
template <typename T>
const T* found_in(const std::map<std::string, T>& map, const std::string& key) {
  const auto found = map.find(key);
  return found != map.end() ? &found->second : nullptr;
}

}  // namespace

std::expected<DatabaseComparisonResult, errors::AppError> compare_open(const OpenDatabase& left,
                                                                       const OpenDatabase& right, Limits limits,
                                                                       const std::atomic<bool>& cancel) {
  Output output(limits);
  std::vector<DatabaseTable> tables;
  DatabaseTable database = database_entry();
  for (const OpenDatabase* side : {&left, &right}) {
    if (!side->wal_changes_skipped) continue;
    database.add(output.warning("$", fmt::format(WAL_SKIPPED, side->side ? "right" : "left")));
  }
  compare_settings(database, output, left.schema, right.schema);
  // Databases alike in this respect get no entry of their own, so the step for orphans at the end
  // has to cope with or without one at the front.
  if (database.status != DatabaseTable::Status::Same) tables.push_back(std::move(database));

  const Grouping left_indexes = grouped(left.schema.indexes);
  const Grouping right_indexes = grouped(right.schema.indexes);
  const Grouping left_triggers = grouped(left.schema.triggers);
  const Grouping right_triggers = grouped(right.schema.triggers);

  const std::vector<std::string> table_keys = union_keys(left.schema.tables, right.schema.tables);
  for (const std::string& key : table_keys) {
    // Tested between tables; within one table compare_table watches the flag itself.
    if (cancel.load()) return std::unexpected(errors::AppError::native(CANCELED));
    // One of the two pointers may be null, but not both, because the key comes from the union of
    // both maps.
    auto entry = compare_table(left, right, found_in(left.schema.tables, key), found_in(right.schema.tables, key),
                               output, cancel);
    if (!entry) return std::unexpected(std::move(entry.error()));
    compare_objects(*entry, output, "index", "Index",
                    union_of(names_under(left_indexes, key), names_under(right_indexes, key)), left.schema.indexes,
                    right.schema.indexes);
    compare_objects(*entry, output, "trigger", "Trigger",
                    union_of(names_under(left_triggers, key), names_under(right_triggers, key)),
                    left.schema.triggers, right.schema.triggers);
    settle(*entry);
    tables.push_back(std::move(*entry));
  }

  const std::vector<std::string> view_keys = union_keys(left.schema.views, right.schema.views);
  for (const std::string& key : view_keys) {
    const SchemaObject* l = found_in(left.schema.views, key);
    const SchemaObject* r = found_in(right.schema.views, key);
    DatabaseTable entry;
    // A view on both sides takes the right side's spelling. When r is null, l is set, since the
    // key came from one of the two maps.
    entry.name = r != nullptr ? r->name : l->name;
    entry.kind = DatabaseTable::Kind::View;
    entry.status = l == nullptr ? DatabaseTable::Status::Added
                   : r == nullptr ? DatabaseTable::Status::Removed
                                  : DatabaseTable::Status::Same;
    compare_objects(entry, output, "view", "View", {key}, left.schema.views, right.schema.views);
    // In SQLite a view can carry INSTEAD OF triggers but no indexes, so only triggers are looked
    // up here.
    compare_objects(entry, output, "trigger", "Trigger",
                    union_of(names_under(left_triggers, key), names_under(right_triggers, key)),
                    left.schema.triggers, right.schema.triggers);
    settle(entry);
    tables.push_back(std::move(entry));
  }

  // The binary search below needs this list in ascending order.
  std::vector<std::string> all_keys = union_of(table_keys, view_keys);
  DatabaseTable orphans = database_entry();
  // Collects from both databases the objects whose table is neither a table nor a view on either
  // side, so a trigger on a table that only one database has is not an orphan.
  const auto orphan_names = [&](const Grouping& a, const Grouping& b) {
    std::vector<std::string> names;
    for (const Grouping* grouping : {&a, &b})
      for (const auto& [table, keys] : *grouping)
        if (!std::binary_search(all_keys.begin(), all_keys.end(), table)) names.insert(names.end(), keys.begin(), keys.end());
    return union_of(std::move(names), {});
  };
  compare_objects(orphans, output, "index", "Index", orphan_names(left_indexes, right_indexes), left.schema.indexes,
                  right.schema.indexes);
  compare_objects(orphans, output, "trigger", "Trigger", orphan_names(left_triggers, right_triggers),
                  left.schema.triggers, right.schema.triggers);
  if (!orphans.difference_ids.empty()) {
    // The settings entry was pushed before any table, so it can only be at the front. Adding the
    // ids to it keeps the result at one database entry.
    if (!tables.empty() && tables.front().kind == DatabaseTable::Kind::Database) {
      auto& ids = tables.front().difference_ids;
      ids.insert(ids.end(), orphans.difference_ids.begin(), orphans.difference_ids.end());
    } else {
      orphans.status = DatabaseTable::Status::Changed;
      tables.insert(tables.begin(), std::move(orphans));
    }
  }

  // Warnings are among output.differences too, so they are taken off the number shown: with 3
  // listed of 6 found the note says "the first 3 of 6".
  if (output.truncated)
    output.notes.push_back(fmt::format(SHOWING, value::group_digits(output.differences.size() - output.summary.warnings),
                                       value::group_digits(output.found)));

  // Moving the lists out has to wait until here, since the note above still reads the size of the
  // differences.
  DatabaseComparisonResult result;
  result.result.left_document = value::from_value(outline(left.schema));
  result.result.right_document = value::from_value(outline(right.schema));
  result.result.differences = std::move(output.differences);
  result.result.warnings = std::move(output.warnings);
  result.result.notes = std::move(output.notes);
  result.result.summary = output.summary;
  result.tables = std::move(tables);
  return result;
}

std::expected<DatabaseComparisonResult, errors::AppError> compare_cancellable(OpenDatabase left, OpenDatabase right,
                                                                            Limits limits) {
  // The worker alone uses the databases; the caller only waits for it to end.
  auto owned_left = std::make_unique<OpenDatabase>(std::move(left));
  auto owned_right = std::make_unique<OpenDatabase>(std::move(right));
  std::atomic<bool> cancel{false};
  // Stays empty until compare_open returns, which tells a body that broke off from one that
  // finished.
  std::optional<std::expected<DatabaseComparisonResult, errors::AppError>> answer;
  // The body uses locals by reference, so join() must come before this function returns.
  auto worker = threads::ScopedThread::start({.name = "sqlite-comparison"}, [&] {
    answer = compare_open(*owned_left, *owned_right, limits, cancel);
    // Read without locks, a file another process writes meanwhile gives torn pages or rows: either
    // answer would be wrong, so a changed file is reported instead.
    for (const OpenDatabase* side : {owned_left.get(), owned_right.get()}) {
      // A changed file outranks whatever compare_open answered, even an error. When both files
      // changed, the left one is reported.
      if (auto changed = side->changed()) {
        answer = std::unexpected(std::move(*changed));
        break;
      }
    }
    // Released on the worker: connections close before their copy folders are removed.
    owned_left.reset();
    owned_right.reset();
  });
  if (!worker) return std::unexpected(std::move(worker.error()));
  auto joined = worker->join();
  // Released here when the body stopped before it released them.
  owned_left.reset();
  owned_right.reset();
  // A failed join and a missing answer both mean that the body ended early, so they share one
  // sentence.
  if (!joined || !answer) return std::unexpected(errors::AppError::native(STOPPED));
  return std::move(*answer);
}

}  // namespace quorvel::comparison::sqlite
