/*
 * Checks the JSON writer by comparing whole output strings, so a change in spacing, comments,
 * commas or number spelling fails as surely as a wrong value. Values are given as JSON text,
 * parsed into trees and written into a target, with or without a source. Further tests cover item
 * pairing and hashing directly, then the serialize functions that carry line endings and byte
 * order marks, and sources shared between writes.
 */
#include "engines/structured_write/json_write_back.hpp"

#include <gtest/gtest.h>

#include "engines/structured_write/serialize.hpp"
#include "formats/json/syntax.hpp"

namespace quorvel::comparison::structured_write {
namespace {

value::Document jw_tree(std::string_view json) {
  auto read = json::syntax::read_document(json);
  EXPECT_TRUE(read) << json;
  return std::move(read->document);
}

// Leaving out the source means new members can take their style from the target alone. The parsed
// document stays in a local so that its tree outlives the write.
std::string jw_written(std::string_view value, std::optional<std::string_view> target,
                       std::optional<std::string_view> source = std::nullopt) {
  const auto doc = jw_tree(value);
  return write_json(doc.root(), target, source);
}

TEST(JsonWriteBack, KeepsWhatDidNotChange) {
  struct Case {
    const char* value;
    const char* target;
    const char* written;
  };
  // Removing "b" also takes the comment line above it and the one after it, while the comment on
  // "c" stays. With "a" twice in the target, the last one is rewritten: {"a":1,"a":1} becomes
  // {"a":1,"a":2}. A member added after a trailing comma gets one too.
  const Case cases[] = {
      {R"({"a":1,"b":[1,2]})", "// head\n{\n  \"a\": 1, // one\n  \"b\": [1, 2,],\n}\n",
       "// head\n{\n  \"a\": 1, // one\n  \"b\": [1, 2,],\n}\n"},
      {R"({"b":1,"a":3})", "{ \"b\": 1, \"a\": 2 }", "{ \"b\": 1, \"a\": 3 }"},
      {R"({"a":1,"b":[1,2]})", R"({"a":1})", R"({"a":1,"b":[1,2]})"},
      {R"({"x":{"m":1}})", "{\n  \"x\": {}\n}\n", "{\n  \"x\": {\n    \"m\": 1\n  }\n}\n"},
      {R"({"a":1,"c":3})", "{\n  \"a\": 1,\n  // about b\n  \"b\": 2, // b\n  \"c\": 3 // c\n}\n",
       "{\n  \"a\": 1,\n  \"c\": 3 // c\n}\n"},
      {"[1,3]", "[1, 2, 3]", "[1, 3]"},
      {"[1,4,3]", "[1, 2, 3]", "[1, 4, 3]"},
      {R"({"a":1.5,"b":2})", "{\"a\": 1.50, \"b\": 1}", "{\"a\": 1.50, \"b\": 2}"},
      {R"({"a":{"k":1}})", "{\"a\": { \"k\": 0 }}", "{\"a\": { \"k\": 1 }}"},
      {R"({"a":1})", "not json", "{\n  \"a\": 1\n}\n"},
      {R"({})", "{ \"a\": 1 }", "{}"},
      {R"({"a":2})", R"({"a":1,"a":1})", R"({"a":1,"a":2})"},
      {"[0,6]", "[1e999999999, 6]", "[0, 6]"},
      {R"({"a":2,"c":3})", "{ \"a\": 1, // one\n}", "{ \"a\": 2, // one\n  \"c\": 3,\n}"},
  };
  for (const Case& c : cases) EXPECT_EQ(jw_written(c.value, c.target), c.written) << c.target;
}

TEST(JsonWriteBack, NewMembersFollowTheSource) {
  // "b" lands between "a" and "c" because the source has it there, yet takes the line layout of
  // the target.
  EXPECT_EQ(jw_written(R"({"a":1,"b":2,"c":3})", "{\n  \"a\": 1,\n  \"c\": 3\n}\n", "{\"a\": 1, \"b\": 2, \"c\": 3}"),
            "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3\n}\n");
  // With no source, the new item copies the inner spacing of the item already in the array.
  EXPECT_EQ(jw_written(R"({"a":1,"n":[{"k":1},{"k":2}]})", "{\"a\": 1, \"n\": [ { \"k\": 1 } ]}"),
            "{\"a\": 1, \"n\": [ { \"k\": 1 }, { \"k\": 2 } ]}");
}

TEST(JsonWriteBack, PairingItems) {
  const std::uint64_t a = 1, b = 2, c = 3, d = 4;
  EXPECT_EQ(pair_items(std::vector<std::uint64_t>{a, b, c}, std::vector<std::uint64_t>{a, c}),
            (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {2, 1}}));
  // No fingerprint matches, but the lengths are equal, so the items still pair by position.
  EXPECT_EQ(pair_items(std::vector<std::uint64_t>{a, b, c}, std::vector<std::uint64_t>{d, d, d}),
            (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {1, 1}, {2, 2}}));
  // Old items 0 and 1 match new items 1 and 3; "d" and "c" have no old item left to rewrite and
  // stay out of the result.
  EXPECT_EQ(pair_items(std::vector<std::uint64_t>{a, b}, std::vector<std::uint64_t>{d, a, c, b}),
            (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {1, 3}}));
  const auto one = jw_tree(R"({"a":1,"b":[1.0]})"), other = jw_tree(R"({"b":[1],"a":1})");
  EXPECT_EQ(fingerprint_value(one.root()), fingerprint_value(other.root()));
  EXPECT_EQ(siphash13(""), 0xd1fba762150c532cULL);
  // Across a whole block and into a partial one.
  EXPECT_EQ(siphash13("a"), 0x407448d2b89b1813ULL);
  // Eight bytes fill one SipHash block exactly; fifteen fill one and leave seven for the last.
  EXPECT_EQ(siphash13("abcdefgh"), 0x3f7b849c0b8e35eaULL);
  EXPECT_EQ(siphash13("abcdefghijklmno"), 0x1fd27a29b0e9dc7aULL);
}

TEST(JsonWriteBack, TheDispatcherKeepsEndingsAndMark) {
  const auto value = jw_tree(R"({"a":2})");
  EXPECT_EQ(*serialize_document(data::DataFormat::Json, value.root(), "{\r\n  \"a\": 1\r\n}\r\n", std::nullopt),
            "{\r\n  \"a\": 2\r\n}\r\n");
  // Endings are kept line by line: the middle line feed stays bare between two CRLF lines.
  EXPECT_EQ(*serialize_document(data::DataFormat::Json, value.root(), "{\r\n  \"a\": 1\n}\r\n", std::nullopt),
            "{\r\n  \"a\": 2\n}\r\n");
  // Lone carriage returns are left as the writer keeps them.
  EXPECT_EQ(*serialize_document(data::DataFormat::Json, value.root(), "{\r  \"a\": 1\r}\r", std::nullopt), "{\r  \"a\": 2\r}\r");
  EXPECT_EQ(*serialize_document(data::DataFormat::Json, value.root(), "\xEF\xBB\xBF{\"a\": 1}", std::nullopt),
            "\xEF\xBB\xBF{\"a\": 2}");
  // The mark survives even when the text after it is not JSON and the value is written fresh.
  EXPECT_EQ(*serialize_document(data::DataFormat::Json, value.root(), "\xEF\xBB\xBFnot json", std::nullopt),
            "\xEF\xBB\xBF{\n  \"a\": 2\n}\n");
  EXPECT_EQ(*serialize_document(data::DataFormat::Yaml, value.root(), "a: 1\r\n", std::nullopt), "a: 2\r\n");
  EXPECT_FALSE(serialize_document(data::DataFormat::Plist, value.root(), "a: 1\n", std::nullopt));
  const auto threaded = serialize_with_sources(data::DataFormat::Json, value.root(), "{\"a\": 1}", std::nullopt);
  ASSERT_TRUE(threaded);
  EXPECT_EQ(*threaded, "{\"a\": 2}");
}

TEST(JsonWriteBack, SharedSourcesWriteAsEachCallWould) {
  const char* target = "{\n  \"a\": 1.50, // kept\n  \"list\": [1, 2, 3],\n  \"big\": 12345678901234567890123\n}\n";
  const char* source = "{\"a\": 1.5, \"n\": 2.50, \"list\": [1, 3], \"big\": 1}";
  const JsonSources sources(target, source);
  const PreparedSources prepared(data::DataFormat::Json, target, source);
  // The first value matches the target, the second changes, adds and removes parts, and the third
  // has an array at its root where the target has an object.
  for (const char* value : {R"({"a":1.5,"list":[1,2,3],"big":12345678901234567890123})",
                            R"({"a":2,"n":2.5,"list":[1,3],"big":12345678901234567890123})", R"([1,{"x":null}])"}) {
    const auto doc = jw_tree(value);
    const std::string alone = write_json(doc.root(), target, source);
    EXPECT_EQ(write_json(doc.root(), sources), alone) << value;
    // The repeat shows that a write leaves the shared sources as they were.
    EXPECT_EQ(write_json(doc.root(), sources), alone) << value;
    EXPECT_EQ(*serialize_with_sources(prepared, doc.root()), alone) << value;
  }
  // "a" keeps the target's 1.50 over the source's 1.5, while the new "n" takes the source's 2.50.
  EXPECT_EQ(jw_written(R"({"a":1.5,"n":2.5})", target, source),
            "{\n  \"a\": 1.50, // kept\n  \"n\": 2.50\n}\n");
}

TEST(JsonWriteBack, LongArraysAndOneLineTexts) {
  // Items found by position in a long array, in a text on one line.
  std::string target = "[";
  std::string value = "[";
  for (int i = 0; i < 100; ++i) {
    target += (i ? ",[" : "[") + std::to_string(i) + ".50]";
    // Item 3 is left out, giving 99 items against 100, so pairing cannot go by equal length. The
    // .5 spelling differs from the target's .50, which reveals any item written anew instead of
    // kept.
    if (i != 3) value += std::string(value.size() > 1 ? "," : "") + "[" + std::to_string(i) + ".5]";
  }
  target += "]";
  value += "]";
  const std::string written = jw_written(value, target);
  // The opening bracket and four items of seven characters, commas included, make 29.
  EXPECT_EQ(written.substr(0, 29), "[[0.50],[1.50],[2.50],[4.50],");
  EXPECT_EQ(written.find('\n'), std::string::npos);
  EXPECT_EQ(jw_tree(written).root(), jw_tree(value).root());
  std::string replaced = target;
  replaced.replace(replaced.find("[3.50]"), 6, "[99]");
  // Both lists now have 100 items; only the fourth differs, and the others must keep their .50
  // spelling.
  EXPECT_EQ(jw_written(replaced, target), replaced);
}

}  // namespace
}  // namespace quorvel::comparison::structured_write
