/*
 * Checks the returned offset for accepted openings and the empty result for near misses such as an
 * underscore or one modifier too many.
 */
#include "formats/api/create_table.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::api {
namespace {

TEST(CreateTableAt, FindsTheEndOfTheStatementsLeadingWords) {
  // Offsets include the white space passed: "create  table" is 6 + 2 + 5 = 13. The byte-order
  // mark's three bytes are not counted, so the last case gives 12 like the first.
  const std::vector<std::pair<std::string_view, std::optional<std::size_t>>> cases = {
      {"CREATE TABLE t (a int)", 12},
      {"create  table t", 13},
      {"CREATE OR REPLACE TEMPORARY TABLE t", 33},
      {"CREATE VIRTUAL TABLE t USING fts5(x)", 20},
      {"create unlogged table t", 21},
      {"CREATE\n\tTABLE t", 13},
      {"CREATE OR REPLACE GLOBAL TEMPORARY TABLE t", std::nullopt},
      {"CREATE_TABLE t", std::nullopt},
      {"CREATE INDEX i ON t", std::nullopt},
      {"  CREATE TABLE t", 14},
      {"SELECT 1", std::nullopt},
      {"CREATE", std::nullopt},
      {"", std::nullopt},
      {"\xEF\xBB\xBF" "CREATE TABLE t", 12},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(create_table_at(text), expected) << text;
}

}  // namespace
}  // namespace quorvel::comparison::api
