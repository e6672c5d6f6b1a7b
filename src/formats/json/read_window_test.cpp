/*
 * Checks that reading through a bounded buffer gives what reading the whole text gives: the same
 * tree, the same notes on duplicates and leniency, and the same error for a text that does not
 * read. The texts go through `syntax::read_document` both ways at several buffer sizes, then
 * through files beside the same bytes in memory, where byte order marks and error descriptions
 * must agree too.
 */
#include "formats/json/read_window.hpp"

#include <gtest/gtest.h>

#include <string>

#include "formats/json/document.hpp"
#include "formats/json/syntax.hpp"
#include "base/file_io/scratch_test_support.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::json {
namespace {

// Windows as small as one byte cut every token somewhere: the reading must not see the cuts.
TEST(ReadWindow, ReadsAsTheWholeTextDoes) {
  const std::string_view texts[] = {
      R"({"id": 12345, "name": "user-1", "tags": ["a", "b"], "ok": true, "no": false, "none": null})",
      "[1.5e3, -0, 123456789012345678901234567890, 0.1000000000000000055511151231257827, 1e-400]",
      "// lead\n[1, /* inside */ 2,]\n",
      R"({"a": 1, "b": {"c": [2, 3]}, "a": {"d": 4}, "b": 5})",
      "{\"\\u00e9t\\u00e9\": \"caf\xC3\xA9 \xF0\x9F\x98\x80\", \"esc\\n\": \"\\ud83d\\ude00\"}",
      "  \"just a string\"  ",
      "truefalse",
      "[1, 2",
      "{\"a\" 1}",
      "[1, tru]",
      "[\"bad \xC3\x28 byte\"]",
      "[\"\\x\"]",
      "[1] /* open comment",
      "[1, 2] 3",
      "[12",
      "nul",
      "",
  };
  for (const std::string_view text : texts) {
    const auto whole = syntax::read_document(text);
    // Small capacities put cuts inside words, escapes, multi-byte characters and comments; 64
    // holds the shorter texts whole, so the uncut case runs as well.
    for (const std::size_t capacity : {1, 2, 3, 7, 64}) {
      // Reading moves the window along its text, so each pass starts with a new one.
      ReadWindow window = ReadWindow::over(text, capacity);
      const auto windowed = syntax::read_document(window);
      ASSERT_EQ(windowed.has_value(), whole.has_value()) << text << " window " << capacity;
      if (!whole) {
        EXPECT_EQ(windowed.error(), whole.error()) << text << " window " << capacity;
        continue;
      }
      EXPECT_EQ(value::to_compact_json(windowed->document.root()), value::to_compact_json(whole->document.root())) << text;
      EXPECT_EQ(windowed->duplicates, whole->duplicates) << text;
      EXPECT_EQ(windowed->lenient, whole->lenient) << text;
    }
  }
}

// The quoted string is 1002 bytes long; doubling from 16, the first size that holds it is 1024,
// after six steps.
TEST(ReadWindow, ATokenLongerThanTheWindowGrowsIt) {
  const std::string text = "[\"" + std::string(1000, 'x') + "\", 1]";
  ReadWindow window = ReadWindow::over(text, 16);
  const auto read = syntax::read_document(window);
  ASSERT_TRUE(read);
  // The first 1003 characters are the bracket and the quoted string; compact form loses only the
  // space after the comma.
  EXPECT_EQ(value::to_compact_json(read->document.root()), text.substr(0, 1003) + ",1]");
}

TEST(ReadWindow, FilesReadAsTheirTexts) {
  const file_io::ScratchFolder folder;
  const struct {
    std::string_view text;
    std::string_view compact;  // empty when the text does not read
  } cases[] = {
      {"\xEF\xBB\xBF{\"a\": [1, 2]}", R"({"a":[1,2]})"},
      {"[1, 2,\n 3 4]", ""},
      {"\xEF\xBB\xBF[\n\"\xC3\x28\"]", ""},
  };
  for (const auto& c : cases) {
    const auto path = folder.write("side.json", c.text);
    const auto from_file = parse_file_noting_leniency(path, "Left");
    const auto from_text = parse_noting_leniency(c.text, "Left");
    ASSERT_EQ(from_file.has_value(), !c.compact.empty()) << c.text;
    ASSERT_EQ(from_text.has_value(), from_file.has_value()) << c.text;
    if (from_file) {
      EXPECT_EQ(value::to_compact_json(from_file->document.root()), c.compact);
    } else {
      // Each failing text has its fault on the second line, so equal descriptions also cover the
      // line count.
      EXPECT_EQ(from_file.error().describe(), from_text.error().describe());
      EXPECT_EQ(from_file.error().kind(), from_text.error().kind());
    }
  }
  const auto missing = parse_file_noting_leniency(folder.path() / "missing.json", "Right");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), errors::AppError::Kind::Io);
}

}  // namespace
}  // namespace quorvel::comparison::json
