#include "comparison/json/document.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "file_io/scratch_test_support.hpp"
#include "value/tree.hpp"

namespace quorvel::comparison::json {
namespace {

// What reading a file gives, set beside what reading its text gives.
std::string outcome(const std::expected<syntax::DocumentRead, errors::AppError>& read) {
  if (!read) return "error: " + read.error().text();
  std::string out = value::to_compact_json(read->document.root());
  for (const auto& duplicate : read->duplicates) out += "\n" + duplicate.path + " replaced " + duplicate.replaced;
  if (read->lenient) out += "\nlenient";
  return out;
}

void expect_file_reads_as_text(const std::string& text) {
  const file_io::ScratchFolder folder;
  const auto path = folder.write("side.json", text);
  EXPECT_EQ(outcome(read_file_noting_leniency(path, "Right")), outcome(parse_noting_leniency(text, "Right")))
      << text.substr(0, 80);
}

// Items enough that the reading passes more than a megabyte before it ends.
std::string many_items() {
  std::string text;
  for (int i = 0; i < 20'000; ++i) text += R"({"id":)" + std::to_string(i) + R"(,"tags":["a","b\n"],"n":0.1000000000000000000001},)";
  return text;
}

TEST(JsonFileReading, ReadsAsTheText) {
  const std::initializer_list<std::string> texts{
      "{\"a\":[1,true,null,\"x\"]}", "\xEF\xBB\xBF[1]", "[1,2,] // c", R"({"a":1,"a":2})", "",
      "\xEF\xBB\xBF{\"a\" 1}", "[1,\n NaN]", "[\"\xFF\"]", std::string(600, '[')};
  for (const std::string& text : texts) expect_file_reads_as_text(text);
}

TEST(JsonFileReading, LargeFilesKeepNamesAndDescribeFailuresAsTheirText) {
  const std::string items = many_items();
  // Duplicates whose paths name members that opened long before them, the text before those
  // given back meanwhile.
  expect_file_reads_as_text(R"({"before":[)" + items + R"(0],"outer":{"list":[)" + items + R"(0],"b":{"c":1,"c":2}}})");
  expect_file_reads_as_text("[" + items + R"({"name \"q\"":{"list":[)" + items + R"(1],"y":1,"y":2}}])");
  // A failure far into the text: its line, column and word come from the whole text.
  expect_file_reads_as_text("// c\n[\n" + items + "\n Infinity]");
}

TEST(JsonFileReading, MissingFileIsAnInputError) {
  const file_io::ScratchFolder folder;
  const auto read = read_file_noting_leniency(folder / "absent.json", "Left");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().io_error().has_value());
}

}  // namespace
}  // namespace quorvel::comparison::json
