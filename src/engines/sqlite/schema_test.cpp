/*
 * Exercises reading a schema from in-memory databases built with SQL, and rendering it as text and
 * JSON. Cases that need exact fields, such as taken rowid names or odd statement endings, build
 * the Table or Schema by hand.
 */
#include "engines/sqlite/schema.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "base/value/json_writer.hpp"

namespace quorvel::comparison::sqlite {
namespace {

// Uses EXPECT because the fatal ASSERT macros work only in functions that return void.
Connection memory(const char* sql) {
  auto connection = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(connection);
  EXPECT_TRUE(connection->exec(sql));
  return std::move(*connection);
}

TEST(SqliteSchema, ColumnsAndPrimaryKey) {
  const Connection db = memory("CREATE TABLE t(a INTEGER, b TEXT NOT NULL DEFAULT 'x', c, PRIMARY KEY(b, a));");
  auto schema = read_schema(db);
  ASSERT_TRUE(schema);
  const Table& t = schema->tables.at("t");
  ASSERT_EQ(t.columns.size(), 3u);
  EXPECT_EQ(t.columns[1].default_value, "'x'");
  EXPECT_TRUE(t.columns[1].not_null);
  // Key positions follow PRIMARY KEY(b, a), not the declaration, so the first column a is second
  // in the key.
  EXPECT_EQ(t.columns[0].primary_key_position, 2);
  EXPECT_EQ(t.columns[2].declared_type, "");
  EXPECT_EQ(t.primary_key_names(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(t.rowid_name(), "rowid");
}

TEST(SqliteSchema, RowidNames) {
  Table table;
  table.columns = {{"RowId", "", {}, 0, false}};
  EXPECT_EQ(table.rowid_name(), "_rowid_");
  // With all three names taken in mixed case, no name is left for the rowid.
  table.columns.push_back({"_ROWID_", "", {}, 0, false});
  table.columns.push_back({"Oid", "", {}, 0, false});
  EXPECT_EQ(table.rowid_name(), std::nullopt);
}

TEST(SqliteSchema, HiddenColumnsAreLeftOutGeneratedOnesListed) {
  const Connection db = memory(
      "CREATE VIRTUAL TABLE f USING fts5(body); CREATE TABLE g(a INT, b INT GENERATED ALWAYS AS (a*2));");
  auto schema = read_schema(db);
  ASSERT_TRUE(schema);
  EXPECT_TRUE(schema->tables.at("f").is_virtual);
  // FTS5 adds hidden columns to the table next to body, and those must not be counted.
  ASSERT_EQ(schema->tables.at("f").columns.size(), 1u);
  EXPECT_EQ(schema->tables.at("g").columns.size(), 2u);
  // The shadow tables FTS5 creates for its storage are listed as tables of their own.
  EXPECT_EQ(schema->tables.count("f_data"), 1u);
}

TEST(SqliteSchema, RenderingsInKeyOrder) {
  // Table b is created before A, yet A must come first, since the keys are "a" and "b".
  const Connection db = memory("PRAGMA user_version=-3; CREATE TABLE b(x);; CREATE TABLE A(y); CREATE INDEX i ON b(x);");
  auto schema = read_schema(db);
  ASSERT_TRUE(schema);
  EXPECT_EQ(schema_text(*schema), "CREATE TABLE A(y);\n\nCREATE TABLE b(x);\n\nCREATE INDEX i ON b(x);\n");
  EXPECT_EQ(value::to_compact_json(outline(*schema)),
            "{\"settings\":{\"encoding\":\"UTF-8\",\"user_version\":-3,\"application_id\":0},\"tables\":{\"A\":{"
            "\"columns\":{\"y\":{\"type\":\"\",\"notNull\":false,\"default\":null,\"primaryKey\":0}},"
            "\"withoutRowid\":false,\"virtual\":false},\"b\":{\"columns\":{\"x\":{\"type\":\"\",\"notNull\":false,"
            "\"default\":null,\"primaryKey\":0}},\"withoutRowid\":false,\"virtual\":false}},\"indexes\":{\"i\":"
            "\"CREATE INDEX i ON b(x)\"},\"views\":{},\"triggers\":{}}");
  EXPECT_EQ(schema_text(Schema{}), "");
}

TEST(SqliteSchema, TrailingSemicolonsAreCutOnce) {
  Schema schema;
  schema.tables["t"] = Table{"t", "CREATE TABLE t(x);;", {}, false, false};
  schema.indexes["i"] = SchemaObject{"i", "t", "CREATE INDEX i ON t(x); "};
  // The space after the index's semicolon stops the cut, so its own semicolon stays and another is
  // added.
  EXPECT_EQ(schema_text(schema), "CREATE TABLE t(x);\n\nCREATE INDEX i ON t(x); ;\n");
}

}  // namespace
}  // namespace quorvel::comparison::sqlite
