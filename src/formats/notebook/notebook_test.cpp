/*
 * Pins how a notebook's JSON becomes comparable text. The first tests pass a text through read,
 * which answers an error or a notebook whose rendering and cell keys are compared with exact
 * strings; two flags decide whether outputs and metadata take part. Smaller helpers that cut long
 * text, decode payloads and split lines are then called directly.
 */
#include "formats/notebook/notebook.hpp"

#include <gtest/gtest.h>

#include <string>

#include "formats/json/document.hpp"

namespace quorvel::comparison::notebook {
namespace {

// A failed read marks the test failed but does not stop it; the caller then compares an empty
// string.
std::string rendered(std::string_view text, bool outputs = true, bool metadata = true) {
  auto notebook = read(text, "Left", outputs, metadata);
  EXPECT_TRUE(notebook.has_value()) << notebook.error().describe();
  return notebook ? notebook->rendering : std::string();
}

TEST(NotebookReading, Refusals) {
  // The format is judged before the cells: the second text has no cells, yet is refused for its
  // format. Cells and columns count from 1.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"nbformat": 3, "cells": []})", "Left notebook: it is in notebook format 3; only format 4 is read"},
      {R"({"nbformat": 3})", "Left notebook: it is in notebook format 3; only format 4 is read"},
      {"[]", "Left notebook: it has no list of cells"},
      {R"({"cells": {}})", "Left notebook: it has no list of cells"},
      {R"({"cells": [{}, 1]})", "Left notebook: cell 2 is not a notebook cell"},
      {"{\"cells\": [}", "Left notebook: it is not JSON (a value should be here at line 1, column 12)"},
      {"{\"cells\": [] // c\n}", "Left notebook: it is not JSON (a comma or } should come here at line 1, column 14)"},
      {std::string(128, '[') + std::string(128, ']'),
       "Left notebook: it is not JSON (arrays and objects are nested more than 127 levels deep at line 1, column 128)"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    const auto notebook = read(text, "Left", true, true);
    ASSERT_FALSE(notebook.has_value());
    EXPECT_EQ(notebook.error().kind(), errors::AppError::Kind::InvalidNotebook);
    EXPECT_EQ(notebook.error().text(), message);
  }
  // The object and its 126 arrays make 127 levels, the deepest nesting accepted.
  const std::string deepest = "{\"cells\": [], \"x\": " + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_TRUE(read(deepest, "Left", true, true).has_value());
}

TEST(NotebookReading, HeaderLines) {
  EXPECT_EQ(rendered(R"({"nbformat": 5, "cells": []})"), "# notebook: nbformat 5\n\n");
  EXPECT_EQ(rendered(R"({"nbformat": "4", "nbformat_minor": 2, "cells": []})"), "# notebook\n\n");
  EXPECT_EQ(rendered(R"({"nbformat": 4, "nbformat_minor": 2, "metadata": {}, "cells": []})"),
            "# notebook: nbformat 4.2\n\n");
  EXPECT_EQ(rendered(R"({"nbformat": 4, "metadata": [], "cells": []})"), "# notebook: nbformat 4\n# metadata: []\n\n");
  // Keys are sorted inside nested objects too, while lists keep their order, so key order alone
  // makes no difference.
  EXPECT_EQ(rendered(R"({"metadata": {"b": {"y": 1, "x": [2, {"d": 0, "c": null}]}, "a": "t"}, "cells": []})"),
            "# notebook\n# metadata: {\"a\":\"t\",\"b\":{\"x\":[2,{\"c\":null,\"d\":0}],\"y\":1}}\n\n");
  EXPECT_EQ(rendered(R"({"nbformat": 4, "cells": []})", false, false), "");
}

TEST(NotebookReading, CellsRenderSourceOutputsAndAttachments) {
  const std::string text = R"({"cells": [
    {"cell_type": "code", "id": "a\nb", "source": ["x = 1\n", "print(x)\r\n"], "execution_count": 3.0,
     "outputs": [{"output_type": "stream", "name": "stdout", "text": "\u001b[31m1\n"},
                 {"output_type": "error", "ename": "E", "evalue": "v", "traceback": ["\u001b[31mred\u001b[0m", 7, "t"]},
                 {"output_type": "display_data", "data": {"text/plain": ["a\n", "b"], "image/png": "aGVs\nbG8="}},
                 {}, 5]},
    {"cell_type": "markdown", "source": "m", "attachments": {"z.png": {"image/png": "!!"}, "a": 1}}]})";
  // The id's line break is escaped to keep it on one line. Colour codes stay in stream text but
  // are taken out of a traceback, whose entry 7 is skipped. Data types come out sorted, and !! is
  // no Base64, so its own 2 characters are measured.
  EXPECT_EQ(rendered(text),
            "# notebook\n\n"
            "# %% [code]\n# id: a\\nb\nx = 1\nprint(x)\n# execution count: none\n"
            "# output 1: stream stdout\n\x1b[31m1\n"
            "# output 2: error E: v\nred\nt\n"
            "# output 3: display_data image/png, 5 bytes, SHA-256 2cf24dba5fb0a30e\n"
            "# output 3: display_data text/plain\na\nb\n"
            "# output 4: output\n# output 5: output\n\n"
            "# %% [markdown]\nm\n"
            "# attachment z.png: image/png, 2 bytes, SHA-256 233d26e97f6469a0\n\n");
  EXPECT_EQ(rendered(text, false, false), "# %% [code]\nx = 1\nprint(x)\n\n# %% [markdown]\nm\n\n");
}

TEST(NotebookReading, KeysIgnoreWhatIsNotRendered) {
  const auto key = [](std::string_view text, bool all) { return read(text, "Left", all, all)->cells.at(0).key; };
  const std::string a = R"({"cells": [{"cell_type": "code", "id": "1", "source": "s", "outputs": [], "execution_count": 1}]})";
  const std::string b = R"({"cells": [{"cell_type": "code", "id": "2", "source": "s", "outputs": [{}], "execution_count": 2}]})";
  EXPECT_EQ(key(a, false), key(b, false));
  EXPECT_NE(key(a, true), key(b, true));
  // The byte 1 parts type from source. The s ends the hex escape because it is no hex digit; a
  // source starting with a to f would be swallowed by it.
  EXPECT_EQ(key(a, false), "code\x01s");
}

TEST(NotebookReading, PushTextCutsLongTexts) {
  std::vector<std::string> lines;
  std::vector<std::string> hashes;
  std::string text;
  // 200 lines are kept and one notice stands for the last, giving 201 entries again; the hash
  // covers the whole text.
  for (int i = 0; i < 201; ++i) text += "l\n";
  push_text(text, lines, hashes);
  ASSERT_EQ(lines.size(), 201u);
  EXPECT_EQ(lines.back(), "# \u2026 1 more lines, compared by their SHA-256");
  EXPECT_EQ(hashes, (std::vector<std::string>{sha256_hex(text)}));
  lines.clear();
  hashes.clear();
  // The first line alone is too long to show, so neither line is kept and both are counted.
  push_text(std::string(20'001, 'x') + "\ny", lines, hashes);
  EXPECT_EQ(lines, (std::vector<std::string>{"# \u2026 2 more lines, compared by their SHA-256"}));
  lines.clear();
  push_text("", lines, hashes);
  EXPECT_TRUE(lines.empty());
}

TEST(NotebookReading, PayloadDigests) {
  const auto payload = [](std::string_view json) {
    auto document = json::read_strict_document(json, 10);
    return binary_size_and_hash(&document->root());
  };
  // List entries are joined and the line break dropped: 8 characters with one pad give 3 + 2 = 5
  // bytes.
  EXPECT_EQ(payload(R"(["aGVs\n", "bG8="])").first, 5u);
  EXPECT_EQ(payload(R"("aGVsbG8")").first, 7u);  // padding is required
  // Text that does not decode is measured as it stands, here 4 characters.
  EXPECT_EQ(payload(R"("a=bc")").first, 4u);
  EXPECT_EQ(payload("3"), (std::pair<std::size_t, std::string>{0, sha256_hex("")}));
  EXPECT_EQ(decode_base64("TWE="), "Ma");
  EXPECT_EQ(decode_base64("TQ=="), "M");
  EXPECT_EQ(decode_base64("TQ=a"), std::nullopt);
}

TEST(NotebookReading, TerminalColoursAndLines) {
  EXPECT_EQ(without_terminal_colours("a\x1b[1;31mb\x1b[0mc"), "abc");
  // An unfinished colour sequence at the end is dropped, but an escape byte without [ after it is
  // kept.
  EXPECT_EQ(without_terminal_colours("a\x1b[12"), "a");
  EXPECT_EQ(without_terminal_colours("a\x1bxb\x1b"), "a\x1bxb\x1b");
  // All three line endings count alike, and one at the very end opens no further line.
  EXPECT_EQ(text_lines("a\r\nb\rc\n"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(text_lines("\n"), (std::vector<std::string>{""}));
  EXPECT_TRUE(text_lines("").empty());
}

}  // namespace
}  // namespace quorvel::comparison::notebook
