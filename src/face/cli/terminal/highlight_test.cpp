/*
 * Checks which grammar is chosen for a file and the exact escape sequences written for its lines.
 * Cases that go through highlight_document use the built-in grammars and the process-wide theme,
 * so the colours they expect change with that theme. Two cases call highlight_lines with a small
 * grammar and theme of their own, where whole lines can be compared byte for byte. Results are
 * read with at(), which throws and so fails the test when a shown line has no entry.
 */
#include "face/cli/terminal/highlight.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "face/cli/terminal/internal/highlight_lines.hpp"
#include "face/cli/terminal/internal/theme.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "face/cli/terminal/textmate_test_support.hpp"

namespace quorvel::cli::terminal {
namespace {

// A whole span prefix: the style reset, then the foreground as decimal RGB, so 101;115;126 is
// #65737e in hex. Tests that look for it with starts_with also pin that no bold, italic or
// underline is expected by the prefix itself.
constexpr std::string_view comment_colour = "\x1b[22;23;24m\x1b[38;2;101;115;126m";
constexpr std::string_view keyword_colour = "\x1b[22;23;24m\x1b[38;2;180;142;173m";
constexpr std::string_view default_colour = "\x1b[22;23;24m\x1b[38;2;192;197;206m";

struct ChoiceCase {
  std::string_view left_name;
  std::string_view language;
  // Decides which of name and language wins when both find a grammar: "main.rs" with "python"
  // gives Rust when false and Python when true.
  bool language_given;
  std::string_view grammar;
};

TEST(ChooseGrammar, FromTheNameTheLanguageAndTheCatalog) {
  // The "dir.d/README" row pins that a dot in a directory name does not count as the start of an
  // extension.
  const std::vector<ChoiceCase> cases = {
      {"README", "", false, "Plain Text"},
      {"README", "markdown", false, "Markdown"},
      {"dir.d/README", "", false, "Plain Text"},
      {"config.yaml", "", false, "YAML"},
      {"CONFIG.YAML", "", false, "YAML"},
      {"notes.txt", "", false, "Plain Text"},
      {"notes.txt", "python", false, "Python"},  // plain text from the extension yields to the language
      {"main.rs", "python", false, "Rust"},
      {"main.rs", "python", true, "Python"},  // an explicit language beats the file name
      {"main.rs", "klingon", true, "Rust"},   // the name still serves when the language finds nothing
      {"x.unknown", "", false, "Plain Text"},
      {"kernel.cu", "cuda", true, "C++"},  // the catalog's first name finds nothing, its second does
      {"shell.v", "vlang", true, "V"},
      {"top.v", "", false, "Verilog"},
      {"script", "shell", false, "Shell"},
      {"Makefile", "makefile", false, "Makefile"},
      {"lib.S", "", false, "Assembly"},
  };
  // EXPECT rather than ASSERT lets one run report every wrong row, and the streamed inputs tell
  // which row it was.
  for (const ChoiceCase& c : cases)
    EXPECT_EQ(choose_grammar(c.left_name, c.language, c.language_given).name(), c.grammar)
        << c.left_name << " / " << c.language << (c.language_given ? " (given)" : "");
}

TEST(HighlightDocument, WithoutColourOnlyShownLinesAreMadeSafe) {
  std::vector<std::string_view> lines = {"int a;", "\x1b[31mred\x07", "b\tc\r", "last"};
  // Out of order, with 2 twice and 99 past the four lines: the duplicate collapses and the index
  // out of range is dropped, leaving two entries.
  std::vector<std::size_t> shown = {2, 1, 2, 99};
  HighlightMap map = highlight_document(lines, choose_grammar("a.c", "", false), false, shown);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(1), sanitize_terminal(lines[1]));
  EXPECT_EQ(map.at(2), sanitize_terminal(lines[2]));
  for (const auto& [_, text] : map) EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(HighlightDocument, ABlockCommentOpenedFarAboveStillColoursTheShownLine) {
  std::vector<std::string> text = {"/* a comment that runs long"};
  for (int i = 0; i < 100; ++i) text.push_back("int x = 1;");
  text.push_back("*/ int y;");
  // The views point into the strings of `text`, which must not grow or change from here on.
  std::vector<std::string_view> lines(text.begin(), text.end());
  const Grammar& c = choose_grammar("a.c", "", false);
  std::vector<std::size_t> shown = {60};
  HighlightMap map = highlight_document(lines, c, true, shown);
  EXPECT_EQ(map.at(60), std::string(comment_colour) + "int x = 1;");
  std::vector<std::size_t> all(lines.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  // Which lines are shown must not affect the colour of any one of them.
  EXPECT_EQ(highlight_document(lines, c, true, all).at(60), map.at(60));
  // Without the opening line the same text is code.
  std::vector<std::string_view> without(lines.begin() + 1, lines.end());
  // Dropping the opener shifts the lines by one, but index 60 is still an "int x = 1;" line, since
  // 100 of them follow each other.
  std::string code = highlight_document(without, c, true, shown).at(60);
  EXPECT_TRUE(code.starts_with(keyword_colour)) << code;
}

// The last two patterns are there to fail: "(" does not compile, and the nested repeat in
// "^(a+)+$" can backtrack exponentially. The good patterns must work beside them.
constexpr std::string_view styled_grammar = R"json({
  "scopeName": "source.h",
  "patterns": [{"match": "B", "name": "all"}, {"match": "U", "name": "bold-underline"},
               {"match": "(", "name": "broken"}, {"match": "^(a+)+$", "name": "runaway"}]
})json";

// The entry without a scope gives the default colour. The font styles are listed in another order
// than they are written out, so the output order cannot come from the theme.
constexpr std::string_view styled_theme = R"json({"name": "t", "settings": [
  {"settings": {"foreground": "#010203"}},
  {"scope": "all", "settings": {"foreground": "#0a0b0c", "fontStyle": "underline italic bold"}},
  {"scope": "bold-underline", "settings": {"foreground": "#0d0e0f", "fontStyle": "underline bold"}}
]})json";

TEST(HighlightDocument, SpansCarryColourThenBoldItalicUnderline) {
  textmate::TestGrammars grammars{styled_grammar};
  textmate::Program program(grammars, *grammars.find("source.h"));
  auto theme = Theme::read(styled_theme);
  ASSERT_TRUE(theme) << theme.error();
  std::vector<std::string_view> lines = {"aBc", "U", "", std::string_view("\x1b[0m\x01", 5)};
  std::vector<std::size_t> shown = {0, 1, 2, 3};
  HighlightMap map = highlight_lines(lines, &program, *theme, shown);
  const std::string plain = "\x1b[22;23;24m\x1b[38;2;1;2;3m";
  // Each span starts with its own style reset, which is what stops the bold, italic and underline
  // of "B" from running on into "c".
  EXPECT_EQ(map.at(0), plain + "a" + "\x1b[22;23;24m\x1b[38;2;10;11;12m\x1b[1m\x1b[3m\x1b[4mB" + plain + "c");
  EXPECT_EQ(map.at(1), "\x1b[22;23;24m\x1b[38;2;13;14;15m\x1b[1m\x1b[4mU");
  // An empty line still gets an entry, but no escape sequences, as it has no span to colour.
  EXPECT_EQ(map.at(2), "");
  EXPECT_EQ(map.at(3), plain + sanitize_terminal(lines[3]));
}

TEST(HighlightDocument, LinesTheHighlighterCannotParseArePlainAndTheRestKeepColour) {
  textmate::TestGrammars grammars{styled_grammar};
  textmate::Program program(grammars, *grammars.find("source.h"));
  auto theme = Theme::read(styled_theme);
  ASSERT_TRUE(theme) << theme.error();
  // The "!" keeps the runaway pattern from matching, while 40 letters can be split among its
  // nested repeats in 2^39 ways, so a plain backtracking search has to be cut short.
  std::string runaway = std::string(40, 'a') + "!";
  // The bytes 0xff 0xfe are not valid UTF-8. The "B" on that line must stay uncoloured, and the
  // last line shows that neither failure carries over.
  std::vector<std::string_view> lines = {"B", runaway, "\xff\xfe B", "B"};
  std::vector<std::size_t> shown = {0, 1, 2, 3};
  HighlightMap map = highlight_lines(lines, &program, *theme, shown);
  const std::string styled = "\x1b[22;23;24m\x1b[38;2;10;11;12m\x1b[1m\x1b[3m\x1b[4mB";
  EXPECT_EQ(map.at(0), styled);
  EXPECT_EQ(map.at(1), runaway);
  EXPECT_EQ(map.at(2), sanitize_terminal(lines[2]));
  EXPECT_EQ(map.at(3), styled);
}

TEST(HighlightDocument, ControlCharactersInSourceTextNeverReachTheTerminalRaw) {
  std::string line = "int a = 1; /* \x1b[31m \x01 */ char* s = \"\x1b]0;title\x07\";";
  std::vector<std::string_view> lines = {line};
  std::vector<std::size_t> shown = {0};
  std::string coloured = highlight_document(lines, choose_grammar("a.c", "", false), true, shown).at(0);
  // This would also strip the source's own "\x1b[31m" if it came through raw, and the comparison
  // with the sanitized line would then fail.
  std::string stripped = std::regex_replace(coloured, std::regex("\x1b\\[[0-9;]*m"), "");
  EXPECT_EQ(stripped, sanitize_terminal(line));
  EXPECT_NE(coloured.find("\u241b[31m"), std::string::npos);
}

TEST(HighlightDocument, ALineCommentEndsWithItsLine) {
  // The grammars are written for lines that end in a line feed; the text shown never has one.
  std::vector<std::string_view> lines = {"int a; // note", "int b;"};
  std::vector<std::size_t> shown = {0, 1};
  HighlightMap map = highlight_document(lines, choose_grammar("a.cpp", "", false), true, shown);
  // Fails if a line feed added for parsing leaks into the shown text.
  EXPECT_TRUE(map.at(0).ends_with("// note")) << map.at(0);
  EXPECT_TRUE(map.at(1).starts_with(keyword_colour)) << map.at(1);
}

TEST(HighlightDocument, PlainTextIsOneSpanInTheDefaultColour) {
  std::vector<std::string_view> lines = {"just words", ""};
  std::vector<std::size_t> shown = {0, 1};
  HighlightMap map = highlight_document(lines, syntax_set().plain_text(), true, shown);
  EXPECT_EQ(map.at(0), std::string(default_colour) + "just words");
  EXPECT_EQ(map.at(1), "");
}

TEST(HighlightDocument, TakesLinesThatCarryTheirText) {
  // The `text` member selects the template overload; `offset` is there to show that other members
  // are ignored.
  struct Line {
    std::string_view text;
    std::size_t offset;
  };
  std::vector<Line> lines = {{"// note", 0}};
  std::vector<std::size_t> shown = {0};
  HighlightMap map = highlight_document(lines, choose_grammar("a.c", "", false), true, shown);
  EXPECT_TRUE(map.at(0).starts_with(comment_colour)) << map.at(0);
}

TEST(HighlightDocument, ThreadsShareTheGrammarOnFirstUse) {
  std::vector<std::string_view> lines = {"fn main() {", "    let x = \"s\"; // c", "}"};
  std::vector<std::size_t> shown = {0, 1, 2};
  // No other test here colours Rust text, so the two threads below can be the first to parse with
  // this grammar.
  const Grammar& rust = choose_grammar("main.rs", "", false);
  HighlightMap first;
  HighlightMap second;
  {
    // Each thread writes a map of its own, and the jthreads join at the closing brace, before the
    // maps are compared.
    std::jthread a([&] { first = highlight_document(lines, rust, true, shown); });
    std::jthread b([&] { second = highlight_document(lines, rust, true, shown); });
  }
  EXPECT_EQ(first, second);
  EXPECT_NE(first.at(1).find(comment_colour), std::string::npos);
}

}  // namespace
}  // namespace quorvel::cli::terminal
