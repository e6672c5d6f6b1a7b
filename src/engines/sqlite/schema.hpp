#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engines/sqlite/connection.hpp"
#include "base/value/value.hpp"

namespace quorvel::comparison::sqlite {

struct Column {
  std::string name;
  // Empty when the column has none.
  std::string declared_type;
  // As SQLite reports it: a string default keeps its quotes.
  std::optional<std::string> default_value;
  // 0: not in the primary key; else the 1-based position in it.
  std::int64_t primary_key_position = 0;
  bool not_null = false;
};

struct Table {
  std::string name;
  std::string sql;
  std::vector<Column> columns;
  bool without_rowid = false;
  bool is_virtual = false;

  // The primary-key columns in primary-key order; empty without a declared primary key.
  std::vector<std::reference_wrapper<const Column>> primary_key() const;
  std::vector<std::string> primary_key_names() const;
  // The first of "rowid", "_rowid_" and "oid" that no column takes (ASCII case folded).
  std::optional<std::string> rowid_name() const;
};

// An index, view or trigger.
struct SchemaObject {
  std::string name;
  // The table an index or trigger belongs to, as stored.
  std::string table;
  std::string sql;
};

// Maps are keyed by the object's name lowercased in ASCII, so iteration runs in that byte order.
struct Schema {
  std::string encoding = "UTF-8";
  std::int64_t user_version = 0;
  std::int64_t application_id = 0;
  std::map<std::string, Table> tables;
  std::map<std::string, SchemaObject> views;
  std::map<std::string, SchemaObject> indexes;
  std::map<std::string, SchemaObject> triggers;
};

// Only ASCII letters change.
std::string ascii_lower(std::string_view text);
bool equal_ascii_folded(std::string_view a, std::string_view b) noexcept;

// The listed columns of a table of "main" (hidden columns of virtual tables left out).
Sqlite<std::vector<Column>> table_columns(const Connection& connection, const std::string& table);

// Settings, tables with their columns, views, indexes and triggers of "main".
Sqlite<Schema> read_schema(const Connection& connection);

// The schema as a JSON object: settings, tables with their columns, indexes, views, triggers.
value::Value outline(const Schema& schema);
// Every CREATE statement, tables first, then indexes, views and triggers, separated by empty lines.
std::string schema_text(const Schema& schema);

}  // namespace quorvel::comparison::sqlite
