/*
 * Checks how single cells and whole rows are put into words, JSON and display cells, mostly at the
 * edges where the form changes: the length limits, the plain and scientific bounds of reals,
 * invalid bytes and infinities. Cells are built directly through their factory functions, so no
 * database is opened. The last test runs one column layout through the key text, the row path, the
 * row object and the shown cells.
 */
#include "engines/sqlite/cells.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/value/json_writer.hpp"

namespace quorvel::comparison::sqlite {
namespace {

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(SqliteCells, ShortenedCountsCharactersNotBytes) {
  EXPECT_EQ(shortened(repeat("a", 60), 60), std::make_pair(repeat("a", 60), false));
  EXPECT_EQ(shortened(repeat("a", 61), 60), std::make_pair(repeat("a", 60) + "…", true));
  // Each é takes two bytes, so a limit counted in bytes would cut after 30 of them.
  EXPECT_EQ(shortened(repeat("é", 61), 60), std::make_pair(repeat("é", 60) + "…", true));
}

TEST(SqliteCells, RealTextIsShortestPlainOrScientific) {
  const std::pair<double, std::string_view> cases[] = {
      {1.0, "1.0"},         {0.1, "0.1"},
      {1e16, "1e16"},       {1e15, "1000000000000000.0"},
      {0.00001, "1e-5"},    {0.0001, "0.0001"},
      {-0.0, "-0.0"},       {0.0, "0.0"},
      {-2.25, "-2.25"},     {1.5e-7, "1.5e-7"},
      {-2.5e20, "-2.5e20"}, {std::numeric_limits<double>::infinity(), "Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"}, {std::nan(""), "NaN"},
  };
  // Comparing texts lets the odd rows be checked at all: by value a NaN equals nothing, and -0.0
  // equals 0.0.
  for (const auto& [x, text] : cases) EXPECT_EQ(real_text(x), text) << x;
}

TEST(SqliteCells, DescribesEachStorageClass) {
  EXPECT_EQ(Cell::null().described(), "NULL");
  EXPECT_EQ(Cell::of_integer(-42).described(), "-42");
  EXPECT_EQ(Cell::of_real(2.0).described(), "2.0");
  EXPECT_EQ(Cell::of_text("a\nb\"\x01").described(), "\"a\\nb\\\"\\u0001\"");
  // A lone 0xFF is not valid UTF-8 and reads as U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(Cell::of_text("\xff").described(), "\"\xEF\xBF\xBD\"");
  EXPECT_EQ(Cell::of_blob("abc").described(), "BLOB 3 B, SHA-256 ba7816bf");
}

TEST(SqliteCells, JsonValues) {
  EXPECT_EQ(value::to_compact_json(Cell::of_blob("abc").json()),
            "{\"blob\":{\"bytes\":3,\"sha256\":"
            "\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"}}");
  EXPECT_EQ(value::to_compact_json(Cell::of_real(std::numeric_limits<double>::infinity()).json()), "\"Inf\"");
  EXPECT_EQ(value::to_compact_json(Cell::of_integer(-7).json()), "-7");
  EXPECT_EQ(Cell::of_text(repeat("x", 501)).json().as_string(), repeat("x", 500) + "…");
}

TEST(SqliteCells, PairsThatReadAlikeAreShownAroundTheirDifference) {
  const std::string base = repeat("0123456789", 10);
  std::string other = base;
  // Index 80 lies beyond the 60-character cut, so both texts read alike at first. Of the 80 common
  // characters 60 are skipped, and the 40 left fit without a second cut.
  other[80] = 'X';
  const auto [left, right] = described_pair(Cell::of_text(base), Cell::of_text(other));
  EXPECT_EQ(left, "\"…" + base.substr(60) + "\"");
  EXPECT_EQ(right, "\"…" + other.substr(60) + "\"");
  std::string early = base;
  // Index 5 shows within the first 60 characters, so the plain descriptions already differ and are
  // returned as they are.
  early[5] = 'X';
  const auto plain = described_pair(Cell::of_text(base), Cell::of_text(early));
  EXPECT_EQ(plain.first, "\"" + base.substr(0, 60) + "…\"");
  EXPECT_EQ(plain.second, "\"" + early.substr(0, 60) + "…\"");
}

TEST(SqliteCells, IdenticalNeedsTheSameStorageClassAndBits) {
  EXPECT_TRUE(Cell::of_real(0.5).identical(Cell::of_real(0.5)));
  // The two zeros are equal under == but differ in their sign bit.
  EXPECT_FALSE(Cell::of_real(0.0).identical(Cell::of_real(-0.0)));
  EXPECT_FALSE(Cell::of_integer(1).identical(Cell::of_real(1.0)));
  EXPECT_FALSE(Cell::of_text("a").identical(Cell::of_blob("a")));
  EXPECT_TRUE(Cell::null().identical(Cell::null()));
}

TEST(SqliteCells, KeyTextRowPathAndRowObject) {
  RowContext context;
  context.table = "orders";
  context.path = "$.tables.orders";
  // Positions differ by side: region is cell 0 on the left and cell 1 on the right. The note
  // exists only on the left and the second code column only on the right.
  context.shown = {{0, 1, "region"}, {1, 0, "code"}, {2, std::nullopt, "note"}, {std::nullopt, 2, "code"}};
  const std::vector<Cell> left{Cell::of_text("E\"U"), Cell::of_real(std::numeric_limits<double>::infinity()),
                               Cell::null()};
  const std::vector<std::size_t> key{0, 1};
  const std::vector<std::string> names{"region", "code"};
  EXPECT_EQ(RowContext::key_text(names, left, key), "region = \"E\\\"U\", code = Inf");
  // The infinity is a quoted string here because the path uses JSON values, while the key text
  // above shows it bare.
  EXPECT_EQ(context.row_path(left, key), "$.tables.orders.rows[\"E\\\"U\",\"Inf\"]");
  EXPECT_EQ(value::to_compact_json(RowContext::row_object(context.shown, left, false)),
            "{\"region\":\"E\\\"U\",\"code\":\"Inf\",\"note\":null}");
  // A later column of the same name replaces the earlier value in its place.
  const std::vector<Cell> right{Cell::of_integer(7), Cell::of_text("EU"), Cell::of_integer(8)};
  EXPECT_EQ(value::to_compact_json(RowContext::row_object(context.shown, right, true)),
            "{\"region\":\"EU\",\"code\":8}");
  // Index 1 is the first code column, so its 7 appears once the later column of that name is left
  // out.
  const std::vector<std::size_t> keep{1};
  EXPECT_EQ(value::to_compact_json(RowContext::row_object(context.shown, right, true, &keep)), "{\"code\":7}");
  const auto cells = RowContext::shown_cells(context.shown, right, true);
  // Shown cells keep both code columns and an empty place for the note, hence four entries where
  // the row object has two.
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0]->text, "EU");
  EXPECT_EQ(cells[1]->kind, DatabaseCell::Kind::Integer);
  EXPECT_FALSE(cells[2].has_value());
}

}  // namespace
}  // namespace quorvel::comparison::sqlite
