/*
 * Checks the SQL comment cleaner, the schema reader, its word and name helpers and the comparison
 * of other statements against literal expectations. The larger groups are lists of input and
 * expected output walked by one loop, so a new rule is pinned by adding a pair. Schemas are
 * compared as compact JSON text, which makes the tree's shape and key spelling part of what is
 * tested.
 */
#include <gtest/gtest.h>

#include "formats/api/sql_cleaning.hpp"
#include "formats/api/sql_schema.hpp"

namespace quorvel::comparison::api {
namespace {

// Success and failure come back as one string, so both kinds fit in the same case list: a tree
// starts with "{", a failure reads "unclosed: " and the table name.
std::string tables_of(std::string_view sql) {
  auto tree = parse_sql_schema(sql);
  return tree ? value::to_compact_json(tree->root()) : "unclosed: " + tree.error();
}

TEST(SqlCleaning, CommentsGoQuotedTextStaysStatementEndsAreMadeExplicit) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"INSERT INTO t VALUES ('a -- b /* c # d ; e');", "INSERT INTO t VALUES ('a -- b /* c # d ; e');"},
      {"SELECT \"a--b\", [x;y] FROM t", "SELECT \"a--b\", [x;y] FROM t"},
      {"CREATE TABLE a (x int)\nCREATE TABLE b (y int)", "CREATE TABLE a (x int)\n;CREATE TABLE b (y int)"},
      {"CREATE TABLE a (x int)\nGO\nCREATE TABLE b (y int)\nGO 5 -- twice\n",
       "CREATE TABLE a (x int)\n;\nCREATE TABLE b (y int)\n;\n"},
      {"GO\nGO\nDROP TABLE a", "GO\n;\nDROP TABLE a"},
      {"CREATE TABLE t (\n  a int,\ncreate int\n)", "CREATE TABLE t (\n  a int,\ncreate int\n)"},
      {"SELECT a#b FROM t", "SELECT a#b FROM t"},
      {"# leading\nSELECT 1", "\nSELECT 1"},
      {"SELECT 1, # after a comma\n2", "SELECT 1, \n2"},
      {"CREATE TABLE t (\n  a int # the key\n)", "CREATE TABLE t (\n  a int \n)"},
      {"SELECT a # note\nFROM `t`", "SELECT a \nFROM `t`"},
      {"SELECT 'it\\'s' FROM `t`", "SELECT 'it''s' FROM `t`"},
      {"SELECT 'a\\b', 'c\\", "SELECT 'a\\b', 'c\\"},
      {"SELECT 'it\\'s'", "SELECT 'it\\'s'"},
      {"SELECT 'don''t'", "SELECT 'don''t'"},
      {"a/*x*/b /* open", "a b  "},
      {"a -- x\nb - c / d", "a \nb - c / d"},
      {"\xEF\xBB\xBFSELECT 1", "SELECT 1"},
      {"ALTER TABLE a ADD b int\n  alter table a add c int", "ALTER TABLE a ADD b int\n;  alter table a add c int"},
  };
  // The input is streamed into the failure message, since the line number is the same for every
  // case; EXPECT rather than ASSERT lets the remaining cases run.
  for (const auto& [text, cleaned] : cases) EXPECT_EQ(without_sql_comments(text), cleaned) << text;
}

TEST(SqlReading, TablesColumnsConstraintsAndOptions) {
  // An unnamed constraint is keyed by its whole normalized text, a named one by "CONSTRAINT" and
  // its name. The word key or check is a column when a type follows it (key VARCHAR(10)) and a
  // constraint otherwise (KEY idx_a (a)). Of two tables with the same name the later one wins, so
  // t ends up with column c alone. A parenthesis inside quotes closes nothing, which is why
  // DEFAULT 'x)' leaves s.t unclosed.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"CREATE TABLE IF NOT EXISTS [Sales].Orders ( id INT NOT NULL, note text NULL DEFAULT NULL, PRIMARY KEY (id) ) "
       "ENGINE=InnoDB AUTO_INCREMENT=5;",
       R"~({"tables":{"Sales.orders":{"id":"INT NOT NULL","note":"TEXT","PRIMARY KEY(ID)":"PRIMARY KEY(ID)","(table options)":"ENGINE=INNODB"}}})~"},
      {"create table t (a varchar (20), b VARCHAR(20) default 'Abc')",
       R"~({"tables":{"t":{"a":"VARCHAR(20)","b":"VARCHAR(20) DEFAULT 'Abc'"}}})~"},
      {"CREATE TABLE t (a int, CONSTRAINT fk_account FOREIGN KEY (account_id) REFERENCES accounts(id))",
       R"~({"tables":{"t":{"a":"INT","CONSTRAINT FK_ACCOUNT":"CONSTRAINT FK_ACCOUNT FOREIGN KEY(ACCOUNT_ID) REFERENCES ACCOUNTS(ID)"}}})~"},
      {"CREATE TABLE t (key VARCHAR(10), KEY idx_a (a), check BOOLEAN, CHECK (a > 0), UNIQUE NULLS NOT DISTINCT (a))",
       R"~({"tables":{"t":{"key":"VARCHAR(10)","KEY IDX_A(A)":"KEY IDX_A(A)","check":"BOOLEAN","CHECK(A>0)":"CHECK(A>0)","UNIQUE NULLS NOT DISTINCT(A)":"UNIQUE NULLS NOT DISTINCT(A)"}}})~"},
      {"CREATE VIRTUAL TABLE docs USING fts5(title, body);", R"({"tables":{"fts5":{"title":"","body":""}}})"},
      {"CREATE TABLE \"Mixed\" (\"Id\" int, [Name] text, `Code` int, CONSTRAINT \"pk\" PRIMARY KEY (\"Id\"))",
       R"~({"tables":{"Mixed":{"Id":"INT","Name":"TEXT","Code":"INT","CONSTRAINT \"pk\"":"CONSTRAINT PK PRIMARY KEY(ID)"}}})~"},
      {"CREATE TABLE t (a int);\nCREATE TABLE u (b int);\nCREATE TABLE t (c int)", R"~({"tables":{"t":{"c":"INT"},"u":{"b":"INT"}}})~"},
      {"CREATE TABLE (a int)", R"~({"tables":{"unknown":{"a":"INT"}}})~"},
      {"CREATE INDEX i ON t (a); SELECT 1", R"({"tables":{}})"},
      {"CREATE TABLE t", R"({"tables":{}})"},
      {"CREATE TABLE t (a int;", "unclosed: t"},
      {"CREATE TABLE s.t (a text DEFAULT 'x)'", "unclosed: s.t"},
      {"CREATE TABLE t (", "unclosed: t"},
      {"recreate table t (a int)", R"~({"tables":{}})~"},
  };
  for (const auto& [sql, tree] : cases) EXPECT_EQ(tables_of(sql), tree) << sql;
}

TEST(SqlReading, WordsNamesAndNormalForms) {
  const auto words = sql_words("IF NOT EXISTS [Sales] . Orders \"a b\"");
  // ASSERT ends the test here, because words[3] and words[4] below would be out of range in a
  // shorter result.
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(words[3].text, "[Sales] . Orders");
  // "IF NOT EXISTS " takes 14 bytes, so the joined name starts at offset 14; its text keeps the
  // spaces around the dot, and sql_table_name drops them later.
  EXPECT_EQ(words[3].offset, 14u);
  EXPECT_EQ(words[4].text, "\"a b\"");
  EXPECT_EQ(sql_table_name("[Sales] . Orders"), "Sales.orders");
  EXPECT_EQ(sql_table_name("`My`.\"Db\".T"), "My.Db.t");
  EXPECT_EQ(normalized_column("  varchar ( 255 )  not null "), "VARCHAR(255) NOT NULL");
  EXPECT_EQ(normalized_column("a , b"), "A,B");
  EXPECT_EQ(normalized_column("default 'a  b' \"c  d\""), "DEFAULT 'a  b' \"c  d\"");
  EXPECT_TRUE(is_sql_type("TimestampTZ"));
  EXPECT_FALSE(is_sql_type("key"));
}

TEST(SqlReading, StatementsOtherThanTablesCompareAsSortedSets) {
  EXPECT_TRUE(sql_unparsed_statements_differ("CREATE TABLE t (a int);", "CREATE TABLE t (a int);\nCREATE INDEX i ON t (a);"));
  // The two sides differ in order, letter case, spacing, an empty statement between two semicolons
  // and a trailing comment, none of which counts as a difference.
  EXPECT_FALSE(sql_unparsed_statements_differ("CREATE INDEX i ON t (a);\nCREATE VIEW v AS SELECT 1;",
                                              "create view v as select 1; CREATE INDEX i ON t(a);; -- again\n"));
  EXPECT_EQ(sql_statements("CREATE TABLE t (a int); DROP VIEW v; drop view v"), std::vector<std::string>{"DROP VIEW V"});
}

}  // namespace
}  // namespace quorvel::comparison::api
