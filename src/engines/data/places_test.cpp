/*
 * Pins how paths resolve against a small document and how positions are numbered across two trees.
 * The first test compares each node found with its expected JSON read into a tree of its own; the
 * second fills one map from two documents.
 */
#include "engines/data/places.hpp"

#include <gtest/gtest.h>

#include "formats/json/document.hpp"

namespace quorvel::comparison::data {
namespace {

// The result is dereferenced without a check, so the texts given here must parse.
value::Document read(std::string_view text) { return *json::read_strict_document(text, 500); }

TEST(ValueAt, FindsByTheStepsObjectPathWrites) {
  const value::Document document = read(R"({"a":[{"b":1},2],"x.y":3,"":{"":4},"q\"":5})");
  struct Case {
    std::string_view path;
    std::optional<std::string_view> found;  // compact JSON of the value found
  };
  // An empty key holds another empty key, so "$." and "$.." both name places. 18446744073709551616
  // is 2^64, one more than a 64-bit index holds, and "$.x.y" looks for y inside x, not for the key
  // "x.y".
  const Case cases[] = {
      {"$", R"({"a":[{"b":1},2],"x.y":3,"":{"":4},"q\"":5})"},
      {"$.a[0]", R"({"b":1})"},
      {"$.a[0].b", "1"},
      {"$.a[+1]", "2"},
      {"$.a[001]", "2"},
      {R"($["x.y"])", "3"},
      {R"($["q\""])", "5"},
      {"$.", R"({"":4})"},
      {"$..", "4"},
      {"$.a[-1]", std::nullopt},
      {"$.a[]", std::nullopt},
      {"$.a[x]", std::nullopt},
      {"$.a[+]", std::nullopt},
      {"$.a[2]", std::nullopt},
      {"$.a[18446744073709551616]", std::nullopt},
      {"$.a[*]", std::nullopt},
      {"$.a[id=1]", std::nullopt},
      {"a", std::nullopt},
      {"", std::nullopt},
      {"$.x.y", std::nullopt},
      {R"($["x.y")", std::nullopt},
  };
  for (const Case& c : cases) {
    const value::Node* found = value_at(document.root(), c.path);
    if (!c.found) {
      EXPECT_EQ(found, nullptr) << c.path;
      continue;
    }
    ASSERT_NE(found, nullptr) << c.path;
    EXPECT_EQ(*found, read(*c.found).root()) << c.path;
  }
}

TEST(DocumentOrder, LeftPlacesFirstThenPlacesOnlyTheRightHas) {
  DocumentOrder order;
  document_order(read(R"({"a":[1,2],"b":{"c":3}})").root(), "$", order);
  // The left root took 0 to 5. Here z comes first and gets 6, the shared places keep their
  // numbers, and a[2] gets 7.
  document_order(read(R"({"z":0,"a":[1,2,3],"b":{"c":3}})").root(), "$", order);
  const std::pair<std::string, std::uint64_t> expected[] = {{"$", 0},      {"$.a", 1},  {"$.a[0]", 2}, {"$.a[1]", 3},
                                                            {"$.b", 4},    {"$.b.c", 5}, {"$.z", 6},    {"$.a[2]", 7}};
  EXPECT_EQ(order.size(), std::size(expected));
  for (const auto& [path, position] : expected) EXPECT_EQ(order.at(path), position) << path;
}

}  // namespace
}  // namespace quorvel::comparison::data
