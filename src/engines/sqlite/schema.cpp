/*
 * Loads the settings, tables, indexes, views and triggers of a connection's "main" database into a
 * Schema, and renders a Schema as a JSON value or as SQL text. Reading starts with the table list,
 * because the later walk over sqlite_master needs it to tell virtual and WITHOUT ROWID tables from
 * ordinary ones; each table met on that walk then gets its columns from a query of its own. A
 * failed step ends the reading with its error, so a caller gets no half-filled Schema. Names are
 * folded in ASCII for map keys and comparisons, while the stored spelling is kept for display.
 */
#include "engines/sqlite/schema.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "base/encodings/ascii.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::sqlite {

namespace {

constexpr std::string_view COLUMNS_QUERY =
    "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?1, 'main') ORDER BY cid";
// sqlite_master gives virtual and WITHOUT ROWID tables the plain type "table", so these two facts
// have to come from here.
constexpr std::string_view TABLE_LIST_QUERY = "SELECT name, type, wr FROM pragma_table_list WHERE schema = 'main'";
// The indexes SQLite makes itself for PRIMARY KEY and UNIQUE constraints have a NULL sql, so the
// filter drops them; their constraint is already part of the table's own statement.
constexpr std::string_view MASTER_QUERY =
    "SELECT type, name, tbl_name, sql FROM main.sqlite_master WHERE sql IS NOT NULL ORDER BY type, name";
// In order of preference: rowid_name() returns the first one that is free.
constexpr std::array<std::string_view, 3> ROWID_NAMES{"rowid", "_rowid_", "oid"};

// Returns a copy, so the text outlives the row it was read from. Bytes that are not valid UTF-8
// are an error rather than being replaced.
Sqlite<std::string> utf8_column(const Statement& statement, int column) {
  const std::string_view text = statement.column_text(column);
  if (!encodings::is_valid_utf8(text)) return std::unexpected(layer_error("a schema text is not valid UTF-8"));
  return std::string(text);
}

// The statement must stand on a row of COLUMNS_QUERY.
Sqlite<Column> column_of(const Statement& row) {
  Column column;
  auto name = utf8_column(row, 0);
  if (!name) return std::unexpected(std::move(name.error()));
  auto type = utf8_column(row, 1);
  if (!type) return std::unexpected(std::move(type.error()));
  column.name = std::move(*name);
  column.declared_type = std::move(*type);
  column.not_null = row.column_int(2) != 0;
  // The type is asked for before the text, since SQLite leaves it undefined once a value has been
  // converted. SQL NULL means the column declares no default and leaves default_value empty; an
  // explicit DEFAULT NULL arrives as the text "NULL", so the two stay distinct.
  const int default_type = row.column_type(3);
  if (default_type == SQLITE_TEXT) {
    auto text = utf8_column(row, 3);
    if (!text) return std::unexpected(std::move(text.error()));
    column.default_value = std::move(*text);
  } else if (default_type != SQLITE_NULL) {
    return std::unexpected(layer_error("a column default is not text"));
  }
  column.primary_key_position = row.column_int(4);
  return column;
}

struct ListedTable {
  std::string type;
  bool without_rowid = false;
};

// Keyed by the folded name, the same key read_schema builds from sqlite_master, so the lookup
// there works whatever the case.
Sqlite<std::map<std::string, ListedTable>> table_list(const Connection& connection) {
  auto statement = Statement::prepare(connection, TABLE_LIST_QUERY);
  if (!statement) return std::unexpected(std::move(statement.error()));
  std::map<std::string, ListedTable> listed;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return listed;
    listed[ascii_lower(statement->column_text(0))] =
        ListedTable{std::string(statement->column_text(1)), statement->column_int(2) != 0};
  }
}

// A second object under the same folded key would replace the first.
void add_object(std::map<std::string, SchemaObject>& objects, std::string key, SchemaObject object) {
  objects.insert_or_assign(std::move(key), std::move(object));
}

// Stops at the first character that is not a semicolon, a space included: "t(x);;" becomes "t(x)",
// but "t(x); " comes back unchanged.
std::string without_trailing_semicolons(std::string_view sql) {
  while (!sql.empty() && sql.back() == ';') sql.remove_suffix(1);
  return std::string(sql);
}

// Objects are visited in folded key order but appear under their stored names.
value::Value objects_outline(const std::map<std::string, SchemaObject>& objects) {
  value::Object out;
  for (const auto& [key, object] : objects) out.insert(object.name, value::Value(object.sql));
  return value::Value(std::move(out));
}

}  // namespace

// SQLite too folds just the ASCII letters of names, so "É" and "é" remain two names here as they
// do there.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = encodings::ascii_lower(c);
  return out;
}

bool equal_ascii_folded(std::string_view a, std::string_view b) noexcept {
  return encodings::equal_ignoring_ascii_case(a, b);
}

// The references point into this table's columns, so they are valid as long as the table lives and
// its columns are not changed. For t(a, b, PRIMARY KEY(b, a)) the columns carry positions 2 and 1,
// and the sort turns the declaration order a, b into b, a.
std::vector<std::reference_wrapper<const Column>> Table::primary_key() const {
  std::vector<std::reference_wrapper<const Column>> key;
  for (const Column& column : columns)
    if (column.primary_key_position > 0) key.emplace_back(column);
  std::stable_sort(key.begin(), key.end(), [](const Column& a, const Column& b) {
    return a.primary_key_position < b.primary_key_position;
  });
  return key;
}

std::vector<std::string> Table::primary_key_names() const {
  std::vector<std::string> names;
  for (const Column& column : primary_key()) names.push_back(column.name);
  return names;
}

// A column called "rowid" hides the real rowid under that name, so a query must use a name that is
// still free; with a column "RowId" the result is "_rowid_". The answer says nothing about whether
// the table has a rowid at all, so callers must check without_rowid as well.
std::optional<std::string> Table::rowid_name() const {
  for (const std::string_view name : ROWID_NAMES) {
    const bool taken =
        std::any_of(columns.begin(), columns.end(), [&](const Column& c) { return equal_ascii_folded(c.name, name); });
    if (!taken) return std::string(name);
  }
  return std::nullopt;
}

// The name is bound as a parameter, so it needs no quoting. The value 1 in hidden marks a hidden
// column of a virtual table; generated columns carry 2 or 3 and therefore stay in the list.
Sqlite<std::vector<Column>> table_columns(const Connection& connection, const std::string& table) {
  auto statement = Statement::prepare(connection, COLUMNS_QUERY);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_text(1, table); !bound) return std::unexpected(std::move(bound.error()));
  std::vector<Column> columns;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return columns;
    // Hidden columns of virtual tables are not part of the table as users see it.
    if (statement->column_int(5) == 1) continue;
    auto column = column_of(*statement);
    if (!column) return std::unexpected(std::move(column.error()));
    columns.push_back(std::move(*column));
  }
}

// The listing statement stays open while table_columns runs a second one on the same connection,
// which SQLite allows.
Sqlite<Schema> read_schema(const Connection& connection) {
  Schema schema;
  auto encoding = single_text(connection, "PRAGMA encoding");
  if (!encoding) return std::unexpected(std::move(encoding.error()));
  schema.encoding = std::move(*encoding);
  auto user_version = single_integer(connection, "PRAGMA user_version");
  if (!user_version) return std::unexpected(std::move(user_version.error()));
  schema.user_version = *user_version;
  auto application_id = single_integer(connection, "PRAGMA application_id");
  if (!application_id) return std::unexpected(std::move(application_id.error()));
  schema.application_id = *application_id;
  auto listed = table_list(connection);
  if (!listed) return std::unexpected(std::move(listed.error()));

  auto statement = Statement::prepare(connection, MASTER_QUERY);
  if (!statement) return std::unexpected(std::move(statement.error()));
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    std::array<std::string, 4> texts;
    for (int i = 0; i < 4; ++i) {
      auto text = utf8_column(*statement, i);
      if (!text) return std::unexpected(std::move(text.error()));
      texts[static_cast<std::size_t>(i)] = std::move(*text);
    }
    auto& [type, name, table_name, sql] = texts;
    std::string key = ascii_lower(name);
    if (type == "index") {
      add_object(schema.indexes, std::move(key), SchemaObject{name, table_name, sql});
    } else if (type == "view") {
      add_object(schema.views, std::move(key), SchemaObject{name, table_name, sql});
    } else if (type == "trigger") {
      add_object(schema.triggers, std::move(key), SchemaObject{name, table_name, sql});
    } else if (type == "table") {
      // A table that the list does not name is taken for an ordinary rowid table.
      const auto found = listed->find(key);
      const bool is_virtual = found != listed->end() && found->second.type == "virtual";
      const bool without_rowid = found != listed->end() && found->second.without_rowid;
      auto columns = table_columns(connection, name);
      // A virtual table whose module this SQLite lacks cannot list its columns; it is still compared
      // by its definition.
      if (!columns && !is_virtual) return std::unexpected(std::move(columns.error()));
      // When a virtual table's columns cannot be read, the list is left empty and the table still
      // enters the schema.
      Table table{name, sql, columns ? std::move(*columns) : std::vector<Column>{}, without_rowid, is_virtual};
      schema.tables.insert_or_assign(std::move(key), std::move(table));
    }
  }
  return schema;
}

// Members come out in the order they are inserted, so moving an insert changes the rendered JSON.
// A table's own SQL is not included, so details such as a CHECK constraint show up in schema_text
// but not here.
value::Value outline(const Schema& schema) {
  value::Object settings;
  settings.insert("encoding", value::Value(schema.encoding));
  settings.insert("user_version", value::Value(schema.user_version));
  settings.insert("application_id", value::Value(schema.application_id));
  value::Object tables;
  for (const auto& [key, table] : schema.tables) {
    value::Object columns;
    for (const Column& column : table.columns) {
      value::Object facts;
      facts.insert("type", value::Value(column.declared_type));
      facts.insert("notNull", value::Value(column.not_null));
      // JSON null stands for no default, while a declared DEFAULT NULL gives the string "NULL".
      facts.insert("default", column.default_value ? value::Value(*column.default_value) : value::Value());
      facts.insert("primaryKey", value::Value(column.primary_key_position));
      columns.insert(column.name, value::Value(std::move(facts)));
    }
    value::Object facts;
    facts.insert("columns", value::Value(std::move(columns)));
    facts.insert("withoutRowid", value::Value(table.without_rowid));
    facts.insert("virtual", value::Value(table.is_virtual));
    tables.insert(table.name, value::Value(std::move(facts)));
  }
  value::Object out;
  out.insert("settings", value::Value(std::move(settings)));
  out.insert("tables", value::Value(std::move(tables)));
  out.insert("indexes", objects_outline(schema.indexes));
  out.insert("views", objects_outline(schema.views));
  out.insert("triggers", objects_outline(schema.triggers));
  return value::Value(std::move(out));
}

std::string schema_text(const Schema& schema) {
  // The views borrow from the schema, which outlives them.
  std::vector<std::string_view> texts;
  for (const auto& [key, table] : schema.tables) texts.push_back(table.sql);
  for (const auto* objects : {&schema.indexes, &schema.views, &schema.triggers})
    for (const auto& [key, object] : *objects) texts.push_back(object.sql);
  std::string out;
  for (const std::string_view sql : texts) {
    // The previous statement already ended its line, so this extra newline makes the empty line
    // between two statements; the first statement gets none.
    if (!out.empty()) out += '\n';
    out += without_trailing_semicolons(sql);
    out += ";\n";
  }
  return out;
}

}  // namespace quorvel::comparison::sqlite
