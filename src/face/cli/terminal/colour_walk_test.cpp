// The colouring walks only as far as, and styles only, what a diff shows; what it shows must be
// byte for byte what the full walk (every line parsed and styled to the end) shows.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "face/cli/terminal/internal/diff_colouring.hpp"
#include "face/cli/terminal/internal/highlight_lines.hpp"
#include "face/cli/terminal/internal/textmate.hpp"
#include "face/cli/terminal/internal/theme.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "face/cli/terminal/textmate_test_support.hpp"

namespace quorvel::cli::terminal {
namespace {

constexpr std::string_view comment_span = "\x1b[22;23;24m\x1b[38;2;101;115;126m";
constexpr std::string_view keyword_span = "\x1b[22;23;24m\x1b[38;2;180;142;173m";
constexpr std::string_view string_span = "\x1b[22;23;24m\x1b[38;2;163;190;140m";

std::string repeated(std::string_view line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

struct WalkCase {
  const char* what;
  std::string_view left_name;
  std::string left;
  std::string right;
  std::uint32_t context;
  // Something the coloured diff must hold, to show the case colours what it means to.
  std::string holds;
};

TEST(ColourWalk, DiffsShowWhatTheFullWalkShows) {
  const std::string body = repeated("int x = 1;\n", 100);
  const std::string nested = "int deep = " + std::string(300, '(') + "1;\n";
  const std::vector<WalkCase> cases = {
      {"a block comment opened 100 lines above the hunk", "a.c", "/* opened\n" + body + "*/\nint y;\n",
       "/* opened\n" + repeated("int x = 1;\n", 99) + "int x = 2;\n*/\nint y;\n", 1,
       std::string(comment_span) + "int x = 2;"},
      {"a string spanning lines", "a.py", "s = \"\"\"\n" + repeated("text\n", 20) + "\"\"\"\nx = 1\n",
       "s = \"\"\"\n" + repeated("text\n", 10) + "word\n" + repeated("text\n", 9) + "\"\"\"\nx = 1\n", 0,
       std::string(string_span) + "word"},
      {"the last line shown, without a line ending", "a.c", body + "int z = 1;", body + "int z = 2;", 2,
       "No newline at end of file"},
      {"the first line shown", "a.c", "int a = 1;\n" + body, "int a = 2;\n" + body, 3,
       std::string(keyword_span) + "int"},
      {"lines only added: no hunk line of the left side is changed", "a.c", body,
       body.substr(0, 50 * 11) + "/* new\n" + "comment */\n" + body.substr(50 * 11), 2,
       std::string(comment_span) + "comment"},
      {"every line removed: the right side shows nothing", "a.c", "/* a */\nint a;\n", "", 3, "int"},
      {"every line added: the left side shows nothing", "a.c", "", "/* a */\nint a;\n", 3, "int"},
      {"a line past the nesting budget is plain, the lines after keep their colours", "a.c",
       "int a;\n" + nested + "int b = 1;\n", "int a;\n" + nested + "int b = 2;\n", 3, nested.substr(0, 40)},
      {"hunks far apart, each side parsed to its own last shown line", "a.cpp",
       "/*\n" + body + "*/\n" + body + "// end\n", "/*\n" + body + "*/\n" + body.substr(11) + "// end!\n", 1,
       "end!"},
  };
  for (const WalkCase& c : cases) {
    TerminalDiffOptions options;
    options.left_name = std::string(c.left_name);
    options.right_name = "b";
    options.context = c.context;
    options.colour = true;
    const std::string shown = render_terminal_diff(c.left, c.right, options, Walk::shown);
    EXPECT_EQ(shown, render_terminal_diff(c.left, c.right, options, Walk::full)) << c.what;
    EXPECT_EQ(shown, render_terminal_diff(c.left, c.right, options)) << c.what;
    EXPECT_NE(shown.find(c.holds), std::string::npos) << c.what << "\n" << shown;
  }
}

// Nine captures of the rest of the line, each parsed again character by character: a long line
// spends the whole budget inside captures.
constexpr std::string_view capturing_grammar = R"json({
  "scopeName": "source.cap",
  "patterns": [
    {"begin": "/\\*", "end": "\\*/", "name": "comment"},
    {"match": "x(?=(.*))(?=(.*))(?=(.*))(?=(.*))(?=(.*))(?=(.*))(?=(.*))(?=(.*))(?=(.*))",
     "captures": {"1": {"patterns": [{"match": "."}]}, "2": {"patterns": [{"match": "."}]},
                  "3": {"patterns": [{"match": "."}]}, "4": {"patterns": [{"match": "."}]},
                  "5": {"patterns": [{"match": "."}]}, "6": {"patterns": [{"match": "."}]},
                  "7": {"patterns": [{"match": "."}]}, "8": {"patterns": [{"match": "."}]},
                  "9": {"patterns": [{"match": "."}]}}}
  ]
})json";

constexpr std::string_view capturing_theme = R"json({"name": "t", "settings": [
  {"settings": {"foreground": "#010203"}},
  {"scope": "comment", "settings": {"foreground": "#0a0b0c"}}
]})json";

TEST(ColourWalk, AHiddenLineThatSpendsItsBudgetInCapturesFailsAsWhenShown) {
  textmate::TestGrammars grammars{capturing_grammar};
  textmate::Program program(grammars, *grammars.find("source.cap"));
  auto theme = Theme::read(capturing_theme);
  ASSERT_TRUE(theme) << theme.error();
  // Only its captures take the long line past its budget; unparsed, it opens no comment.
  const std::string spending = "x" + std::string(8'000, 'y') + " /*";
  const std::string short_one = "x" + std::string(10, 'y') + " /*";
  const std::string plain = "\x1b[22;23;24m\x1b[38;2;1;2;3m";
  const std::string comment = "\x1b[22;23;24m\x1b[38;2;10;11;12m";
  struct Case {
    std::string opening;
    std::string expected;
  };
  for (const Case& c : {Case{spending, plain + "after"}, Case{short_one, comment + "after"}}) {
    std::vector<std::string_view> lines = {"before", c.opening, "after"};
    for (const std::vector<std::size_t>& shown : {std::vector<std::size_t>{2}, std::vector<std::size_t>{0, 1, 2}}) {
      HighlightMap walked = highlight_lines(lines, &program, *theme, shown, Walk::shown);
      EXPECT_EQ(walked, highlight_lines(lines, &program, *theme, shown, Walk::full)) << c.opening.size();
      EXPECT_EQ(walked.at(2), c.expected) << c.opening.size();
    }
  }
  std::vector<std::string_view> lines = {spending};
  std::vector<std::size_t> first = {0};
  EXPECT_EQ(highlight_lines(lines, &program, *theme, first).at(0), sanitize_terminal(spending));
}

}  // namespace
}  // namespace quorvel::cli::terminal
