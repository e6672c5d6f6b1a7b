/*
 * Compares one table between two databases. compare_table handles a table found on one side alone
 * by itself; otherwise SchemaCheck reports the schema differences first, then a row key is chosen
 * and the rows are walked by compare_rows. Differences, warnings and notes go to the shared
 * Output, while the DatabaseTable record collects their ids and says how the rows were matched.
 * Row positions follow one rule throughout: when rows are matched by rowid, position 0 is the
 * rowid and the table's columns start at 1, otherwise they start at 0.
 */
#include "engines/sqlite/table_comparison.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engines/sqlite/objects.hpp"
#include "engines/sqlite/rows.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::sqlite {

namespace {

// Filled with the table, the column and a phrase such as "added" or "is now NOT NULL".
constexpr auto COLUMN_DIFFERENCE = "Table {}: column {} {}";
constexpr auto VIRTUAL_NOTE = "Virtual table {} is compared by its definition, not by its rows";
constexpr auto UNSHARED_NOTE =
    "Table {}: rows are compared by the columns both databases have, so the values of {} are not compared";
constexpr auto NO_PRIMARY_KEY_NOTE =
    "Table {} has no primary key, so its rows are matched by rowid; a row deleted and inserted again, or a VACUUM, "
    "can change it";
constexpr auto OTHER_PRIMARY_KEY_NOTE =
    "Table {}: the primary keys differ, so its rows are matched by rowid; a row deleted and inserted again, or a "
    "VACUUM, can change it";
constexpr auto NOT_COMPARED = "Table {}: its rows are not compared, since the two databases key them differently";
constexpr auto NO_ROWID_NOT_COMPARED =
    "Table {}: its rows are not compared, since it has no primary key and its columns take the names rowid, _rowid_ "
    "and oid";

// No names give an empty string, which some_text turns into an absent value.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// Lets a side without a primary key be reported as having no value instead of an empty one.
std::optional<std::string> some_text(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// The pointer leads into the table's own columns and is valid as long as they are unchanged; null
// when no name matches.
const Column* find_column(const Table& table, std::string_view name) {
  for (const Column& column : table.columns)
    if (equal_ascii_folded(column.name, name)) return &column;
  return nullptr;
}

// The position counts from 0 in the table's column list, without the shift for a leading rowid.
std::optional<std::size_t> column_position(const Table& table, std::string_view name) {
  for (std::size_t i = 0; i < table.columns.size(); ++i)
    if (equal_ascii_folded(table.columns[i].name, name)) return i;
  return std::nullopt;
}

// Order counts: (a, b) and (b, a) are different lists. The sizes are compared first because
// std::equal is given no end for b and would otherwise read past it.
bool same_names(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return equal_ascii_folded(x, y);
         });
}

std::vector<std::string> column_names(const Table& table) {
  std::vector<std::string> names;
  for (const Column& column : table.columns) names.push_back(column.name);
  return names;
}

// The schema differences of a table on both sides, in the order they are checked.
class SchemaCheck {
 public:
  SchemaCheck(const Table& left, const Table& right, Output& output, DatabaseTable& record, std::string path)
      : left_(left), right_(right), output_(output), record_(record), path_(std::move(path)) {}

  // The whole definition is compared last, and just when no earlier check found anything. It
  // catches what those checks do not look at, such as a changed CHECK constraint, without
  // reporting a changed column a second time as a changed definition.
  void run() {
    columns();
    primary_key();
    without_rowid();
    column_order();
    if (handed_ == 0 && normalized_sql(left_.sql) != normalized_sql(right_.sql))
      hand(path_ + ".sql", ChangeKind::Changed, left_.sql, right_.sql, fmt::format("Table {}: definition changed", name()));
  }

 private:
  // The right side's spelling is used wherever the two names differ in case.
  const std::string& name() const { return right_.name; }

  void hand(std::string path, ChangeKind kind, std::optional<std::string> left, std::optional<std::string> right,
            std::string description) {
    // Counted whether or not the output lists the difference, since run() asks if something was
    // found, not if it was shown.
    ++handed_;
    const Listed listed =
        output_.schema(std::move(path), name(), kind, std::move(left), std::move(right), std::move(description));
    if (listed.listed) record_.add(listed.id);
    else record_.mark_changed();
  }

  void hand_column(const std::string& column_path, const std::string& display, std::string field, ChangeKind kind,
                   std::optional<std::string> left, std::optional<std::string> right, const std::string& column,
                   std::string piece) {
    ++handed_;
    // An empty field makes the path point at the column itself, as for a column added or removed;
    // otherwise it points at one fact of it, such as ".type".
    std::string path = field.empty() ? column_path : column_path + "." + field;
    const Listed listed = output_.schema(std::move(path), display, kind, std::move(left), std::move(right),
                                         fmt::format(COLUMN_DIFFERENCE, name(), column, piece));
    if (listed.listed) record_.add(listed.id);
    else record_.mark_changed();
  }

  void columns() {
    // Left columns come first in their order, then those found on the right alone: left (a, b) and
    // right (B, c) give a, b, c, so each column is checked once.
    std::vector<std::string> keys;
    for (const Column& column : left_.columns) keys.push_back(ascii_lower(column.name));
    for (const Column& column : right_.columns) {
      std::string key = ascii_lower(column.name);
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    }
    for (const std::string& key : keys) {
      const Column* l = find_column(left_, key);
      const Column* r = find_column(right_, key);
      // Each key was taken from one of the two tables, so at least one pointer is set.
      const Column& named = r != nullptr ? *r : *l;
      const std::string path = value::object_path(path_ + ".columns", named.name);
      const std::string display = name() + "." + named.name;
      if (l == nullptr) {
        // A column on one side has nothing to be compared with, so its type stands as the value
        // and the remaining checks are skipped.
        hand_column(path, display, "", ChangeKind::Added, std::nullopt, r->declared_type, named.name, "added");
        continue;
      }
      if (r == nullptr) {
        hand_column(path, display, "", ChangeKind::Removed, l->declared_type, std::nullopt, named.name, "removed");
        continue;
      }
      // Case is folded too, so INT and int count as the same type.
      if (ascii_lower(normalized_sql(l->declared_type)) != ascii_lower(normalized_sql(r->declared_type))) {
        // At most one of the types is empty here, because two empty ones would have compared equal
        // above.
        std::string piece = l->declared_type.empty()   ? fmt::format("now has the type {}; it had none", r->declared_type)
                            : r->declared_type.empty() ? fmt::format("no longer has a type; it had {}", l->declared_type)
                                                       : fmt::format("changed type {} → {}", l->declared_type, r->declared_type);
        hand_column(path, display, "type", ChangeKind::Changed, l->declared_type, r->declared_type, named.name,
                    std::move(piece));
      }
      if (l->not_null != r->not_null) {
        hand_column(path, display, "notNull", ChangeKind::Changed, l->not_null ? "NOT NULL" : "NULL",
                    r->not_null ? "NOT NULL" : "NULL", named.name,
                    r->not_null ? "is now NOT NULL" : "is no longer NOT NULL");
      }
      // A missing default differs from any text, even from "NULL". The values are compared as
      // written, so 1 and 1.0 are a change. Since the two differ, the side that is dereferenced
      // below is always set.
      if (l->default_value != r->default_value) {
        std::string piece = !l->default_value ? fmt::format("now has the default {}", *r->default_value)
                            : !r->default_value
                                ? fmt::format("no longer has a default; it had {}", *l->default_value)
                                : fmt::format("changed its default {} → {}", *l->default_value, *r->default_value);
        hand_column(path, display, "default", ChangeKind::Changed, l->default_value, r->default_value, named.name,
                    std::move(piece));
      }
    }
  }

  // The order within the key matters: (a, b) against (b, a) is a change. Two tables without a key
  // compare equal and leave early, so an empty left list below means the key was added.
  void primary_key() {
    const auto l = left_.primary_key_names();
    const auto r = right_.primary_key_names();
    if (same_names(l, r)) return;
    const std::string left_list = joined(l);
    const std::string right_list = joined(r);
    std::string description =
        l.empty()   ? fmt::format("Table {}: primary key {} added", name(), right_list)
        : r.empty() ? fmt::format("Table {}: primary key {} removed", name(), left_list)
                    : fmt::format("Table {}: primary key changed {} → {}", name(), left_list, right_list);
    const ChangeKind kind = l.empty() ? ChangeKind::Added : r.empty() ? ChangeKind::Removed : ChangeKind::Changed;
    hand(path_ + ".primaryKey", kind, some_text(left_list), some_text(right_list), std::move(description));
  }

  void without_rowid() {
    if (left_.without_rowid == right_.without_rowid) return;
    const auto spelled = [](bool without) { return std::string(without ? "WITHOUT ROWID" : "rowid"); };
    // The sentence is picked at run time, so fmt cannot check it while compiling; both texts must
    // keep exactly one placeholder.
    hand(path_ + ".withoutRowid", ChangeKind::Changed, spelled(left_.without_rowid), spelled(right_.without_rowid),
         fmt::format(fmt::runtime(right_.without_rowid ? "Table {} is now a WITHOUT ROWID table"
                                                       : "Table {} is no longer a WITHOUT ROWID table"),
                     name()));
  }

  // Leaves out columns that one side lacks, so a column added in the middle is not taken for a
  // reordering. Left (a, b, c) and right (a, x, c, b) become a, b, c and a, c, b, which differ at
  // the second place.
  void column_order() {
    std::vector<std::string> l;
    std::vector<std::string> r;
    for (const Column& column : left_.columns)
      if (find_column(right_, column.name) != nullptr) l.push_back(column.name);
    for (const Column& column : right_.columns)
      if (find_column(left_, column.name) != nullptr) r.push_back(column.name);
    const std::size_t n = std::min(l.size(), r.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (equal_ascii_folded(l[i], r[i])) continue;
      // One difference is enough, since it carries both full lists.
      hand(path_ + ".columnOrder", ChangeKind::Changed, joined(l), joined(r),
           fmt::format("Table {}: column order changed {} → {}", name(), joined(l), joined(r)));
      return;
    }
  }

  const Table& left_;
  const Table& right_;
  Output& output_;
  DatabaseTable& record_;
  std::string path_;
  // The number of differences found so far; zero is what lets run() compare the definitions.
  std::size_t handed_ = 0;
};

// Takes the record by value, completes it and hands it back. The rows are counted rather than
// listed, and the table becomes a single difference that holds its SQL on the side that has it.
std::expected<DatabaseTable, errors::AppError> one_sided(const OpenDatabase& database, const Table& table,
                                                         bool added, Output& output, DatabaseTable record,
                                                         const std::string& path) {
  std::optional<std::uint64_t> rows;
  std::string description;
  const std::string_view word = added ? "added" : "removed";
  if (!table.is_virtual) {
    // A table name cannot be a bound parameter, so it is quoted into the query. Virtual tables are
    // not counted, and their row count stays empty.
    auto count = single_integer(database.connection, fmt::format("SELECT count(*) FROM main.{}", quoted_name(table.name)));
    if (!count) return std::unexpected(database_error(database.side, count.error()));
    // Clamped at zero before the cast, as a negative number would turn into a huge unsigned one.
    rows = static_cast<std::uint64_t>(std::max<std::int64_t>(*count, 0));
    description = fmt::format("Table {} {} with {} {}", table.name, word, *rows, *rows == 1 ? "row" : "rows");
  } else {
    description = fmt::format("Virtual table {} {}", table.name, word);
  }
  const Listed listed =
      output.schema(path, table.name, added ? ChangeKind::Added : ChangeKind::Removed,
                    added ? std::nullopt : std::optional<std::string>(table.sql),
                    added ? std::optional<std::string>(table.sql) : std::nullopt, std::move(description));
  if (listed.listed) record.difference_ids.push_back(listed.id);
  record.columns = column_names(table);
  record.key_columns = table.primary_key_names();
  (added ? record.right_rows : record.left_rows) = rows;
  // Set whether or not the difference was listed, so the record shows what happened to the table
  // in both cases.
  record.status = added ? DatabaseTable::Status::Added : DatabaseTable::Status::Removed;
  return record;
}

// Pairs each column with its position in the rows of both sides, left columns first, then those of
// the right alone. Matched by rowid, left (a, b) and right (b, c) give rowid at 0 and 0, a at 1
// and none, b at 2 and 1, c at none and 2.
std::vector<ShownColumn> shown_columns(const Table& left, const Table& right, bool rowid) {
  std::vector<ShownColumn> shown;
  const std::size_t offset = rowid ? 1 : 0;
  if (rowid) shown.push_back(ShownColumn{0, 0, "rowid"});
  for (std::size_t i = 0; i < left.columns.size(); ++i) {
    std::optional<std::size_t> right_position;
    if (auto found = column_position(right, left.columns[i].name)) right_position = *found + offset;
    shown.push_back(ShownColumn{i + offset, right_position, left.columns[i].name});
  }
  for (std::size_t i = 0; i < right.columns.size(); ++i)
    if (!column_position(left, right.columns[i].name))
      shown.push_back(ShownColumn{std::nullopt, i + offset, right.columns[i].name});
  return shown;
}

// Each name is spelled as on the side that has it, the left side's first.
void note_unshared(const Table& left, const Table& right, Output& output, const std::string& name) {
  std::vector<std::string> unshared;
  for (const Column& column : left.columns)
    if (find_column(right, column.name) == nullptr) unshared.push_back(column.name);
  for (const Column& column : right.columns)
    if (find_column(left, column.name) == nullptr) unshared.push_back(column.name);
  if (!unshared.empty()) output.notes.push_back(fmt::format(UNSHARED_NOTE, name, joined(unshared)));
}

// The key rows are matched by, or none when the two sides key them differently.
std::optional<RowKey> row_key(const Table& left, const Table& right, Output& output, const std::string& name) {
  // A shared primary key is preferred and works even if one side is a WITHOUT ROWID table. Falling
  // back to the rowid needs, on both sides, a rowid and a free name to select it by, and it leaves
  // a note because rowids are a weaker match.
  const auto left_key = left.primary_key_names();
  const auto right_key = right.primary_key_names();
  const bool agree = !left_key.empty() && same_names(left_key, right_key);
  if (agree) {
    RowKey key;
    // Both lists are filled in key order, so entries at the same index name the same column even
    // if the tables order their columns differently. With key (b, a), a left table (a, b) gives 1,
    // 0 and a right table (b, a) gives 0, 1.
    for (const std::string& column : left_key)
      if (auto position = column_position(left, column)) key.left.push_back(*position);
    for (const std::string& column : right_key)
      if (auto position = column_position(right, column)) key.right.push_back(*position);
    return key;
  }
  const bool no_keys = left_key.empty() && right_key.empty();
  if (!left.without_rowid && left.rowid_name() && !right.without_rowid && right.rowid_name()) {
    output.notes.push_back(fmt::format(fmt::runtime(no_keys ? NO_PRIMARY_KEY_NOTE : OTHER_PRIMARY_KEY_NOTE), name));
    // The zeros are the place of the rowid in the selected row, not the table's first column.
    return RowKey{true, {0}, {0}};
  }
  return std::nullopt;
}

// Why rows that have no key to match them by are not compared.
std::string not_compared(const Table& left, const Table& right, const std::string& name) {
  // A WITHOUT ROWID table must have a primary key, so two tables without one both have a rowid.
  // What ruled out matching by it can then only be that the columns of at least one table take all
  // three names.
  if (left.primary_key_names().empty() && right.primary_key_names().empty())
    return fmt::format(NO_ROWID_NOT_COMPARED, name);
  return fmt::format(NOT_COMPARED, name);
}

}  // namespace

// At least one of the two tables must be given; a null pointer means that side lacks the table.
std::expected<DatabaseTable, errors::AppError> compare_table(const OpenDatabase& left, const OpenDatabase& right,
                                                             const Table* left_table, const Table* right_table,
                                                             Output& output, const std::atomic<bool>& cancel) {
  const Table& named = right_table != nullptr ? *right_table : *left_table;
  const std::string path = value::object_path("$.tables", named.name);
  DatabaseTable record;
  record.name = named.name;
  record.kind = named.is_virtual ? DatabaseTable::Kind::VirtualTable : DatabaseTable::Kind::Table;
  if (left_table == nullptr) return one_sided(right, *right_table, true, output, std::move(record), path);
  if (right_table == nullptr) return one_sided(left, *left_table, false, output, std::move(record), path);

  // Runs before the check for virtual tables, so these still have their columns and definition
  // compared.
  SchemaCheck(*left_table, *right_table, output, record, path).run();
  if (left_table->is_virtual || right_table->is_virtual) {
    output.notes.push_back(fmt::format(VIRTUAL_NOTE, named.name));
    return record;
  }
  note_unshared(*left_table, *right_table, output, named.name);
  const auto key = row_key(*left_table, *right_table, output, named.name);
  if (!key) {
    // The schema differences found so far stay in the record, and the warning's id joins them.
    record.add(output.warning(path, not_compared(*left_table, *right_table, named.name)));
    return record;
  }
  RowContext context;
  context.table = named.name;
  context.path = path;
  // Needs the chosen key, because the rowid takes the first position and moves the columns by one.
  context.shown = shown_columns(*left_table, *right_table, key->rowid);
  for (const ShownColumn& column : context.shown) record.columns.push_back(column.name);
  if (key->rowid) {
    context.key_names = {"rowid"};
    context.left_key = {0};
    context.right_key = {0};
  } else {
    // The names come from the left table, while each side keeps its own positions.
    for (const std::size_t position : key->left) context.key_names.push_back(left_table->columns[position].name);
    context.left_key = key->left;
    context.right_key = key->right;
  }
  record.key_columns = context.key_names;
  record.matched_by_rowid = key->rowid;
  // Keeps references to the key and the tables, so it must not outlive this call.
  const RowWalk walk{left, right, *left_table, *right_table, *key, cancel};
  auto done = compare_rows(walk, context, record, output);
  // The record is dropped on failure or error, but differences already handed to the output are
  // not taken back here.
  if (!done) return std::unexpected(std::move(done.error()));
  return record;
}

}  // namespace quorvel::comparison::sqlite
