// The colouring walks only as far as, and styles only, what a diff shows; what it shows must be
// byte for byte what the full walk (every line parsed and styled to the end) shows.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "face/cli/terminal/grammar_set.hpp"
#include "face/cli/terminal/highlight.hpp"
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



std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Blocks in blocks, every line inside one coloured as a comment.
constexpr std::string_view block_grammar = R"json({
  "scopeName": "source.blocks",
  "patterns": [{"include": "#block"}],
  "repository": {"block": {"begin": "\\{", "end": "\\}", "name": "comment.block", "patterns": [{"include": "#block"}]}}
})json";

// A piece started from the root closes its blocks down to the root where the true state is still
// a block deeper: from there it no longer stands for the true state, and the next closing brace
// shows it.
TEST(ColourWalk, APieceThatClosesDownToTheRootNoLongerStandsForTheTrueState) {
  textmate::TestGrammars grammars{block_grammar};
  textmate::Program program(grammars, *grammars.find("source.blocks"));
  auto theme = Theme::read(capturing_theme);
  ASSERT_TRUE(theme) << theme.error();
  std::string text = "{\n" + repeated("{\nx\n}\n", 30) + "}\n" + repeated("x\n", 30);
  std::vector<std::string_view> lines = split_lines(text);
  const std::string plain = "\x1b[22;23;24m\x1b[38;2;1;2;3m";
  std::vector<std::size_t> last = {lines.size() - 1};
  for (std::size_t pieces : {1, 2, 3, 4}) {
    HighlightMap map = highlight_lines(lines, &program, *theme, last, Walk::shown, pieces);
    EXPECT_EQ(map.at(lines.size() - 1), plain + "x") << pieces;
  }
}

// The right side, walking over the left's parse of the lines they share, colours each shown
// line as its own parse does, whatever the edits between them do to the rule stack; runs that
// claim lines alike that are not are not believed.
TEST(ColourWalk, ARightSideTakingTheLeftsParseColoursAsItsOwn) {
  std::string block =
      "namespace outer {\n"
      "/* a comment\n"
      "   over lines */\n"
      "int f(int a) {\n"
      "  const char* s = \"text { with } braces\";\n"
      "  return a;\n"
      "}\n"
      "}  // namespace outer\n";
  const std::string left_text = "extern \"C\" {\n" + repeated(block, 40);
  std::vector<std::string_view> left = split_lines(left_text);
  const textmate::Program* program = choose_grammar("a.cpp", "", false).program();
  ASSERT_NE(program, nullptr);
  struct Edit {
    std::size_t at;
    int kind;  // 0 replace, 1 delete, 2 insert before
    std::string_view text;
  };
  const std::vector<std::vector<Edit>> edit_sets = {
      {{20, 0, "int changed = 1;"}, {200, 0, "int changed = 2;"}},
      {{9, 1, ""}, {100, 1, ""}, {250, 1, ""}},     // namespaces and a function body opened or closed
      {{30, 2, "/* opened"}, {150, 2, "*/"}},       // a comment over many shared lines
      {{0, 1, ""}, {60, 2, "}"}, {61, 2, "}"}},      // the outer block gone, more closed
      {{106, 1, ""}, {219, 1, ""}},                 // a comment's opening gone, another's end
  };
  for (std::size_t e = 0; e < edit_sets.size(); ++e) {
    const std::vector<Edit>& edits = edit_sets[e];
    std::vector<std::string_view> right;
    std::vector<SameLines> same;
    std::size_t next_edit = 0;
    for (std::size_t n = 0; n < left.size(); ++n) {
      bool kept = true;
      while (next_edit < edits.size() && edits[next_edit].at == n) {
        const Edit& edit = edits[next_edit++];
        if (edit.kind == 2) right.push_back(edit.text);
        if (edit.kind == 0) right.push_back(edit.text);
        if (edit.kind != 2) kept = false;
      }
      if (!kept) continue;
      if (!same.empty() && same.back().left + same.back().length == n &&
          same.back().right + same.back().length == right.size())
        ++same.back().length;
      else
        same.push_back({n, right.size(), 1});
      right.push_back(left[n]);
    }
    std::vector<SameLines> claimed = same;
    claimed.push_back({0, 0, 0});
    claimed.insert(claimed.begin(), SameLines{5, 7, 3});  // not alike
    std::vector<std::vector<std::size_t>> shown_sets(3);
    for (std::size_t n = 0; n < std::max(left.size(), right.size()); ++n) {
      if (n % 23 == 4) shown_sets[0].push_back(n);
      if (n > 300) shown_sets[1].push_back(n);
    }
    shown_sets[2] = {left.size() - 1};
    for (const auto& shown : shown_sets) {
      HighlightMap left_alone = highlight_lines(left, program, terminal_theme(), shown, Walk::shown, 1);
      HighlightMap right_alone = highlight_lines(right, program, terminal_theme(), shown, Walk::shown, 1);
      for (std::size_t pieces : {1, 2, 3, 7}) {
        for (const auto* runs : {&same, &claimed}) {
          auto [l, r] = highlight_pair(left, right, *runs, *program, terminal_theme(), shown, shown, pieces);
          EXPECT_EQ(l, left_alone) << "edits " << e << ", " << pieces << " pieces";
          EXPECT_EQ(r, right_alone) << "edits " << e << ", " << pieces << " pieces";
        }
      }
    }
    // As in a diff, the right shows the lines it shares with the left's shown ones, which it may
    // paint as the left did.
    std::vector<std::size_t> left_shown;
    std::vector<std::size_t> right_shown;
    for (const SameLines& run : same)
      for (std::size_t k = 0; k < run.length; ++k)
        if ((run.left + k) % 7 < 3) {
          left_shown.push_back(run.left + k);
          right_shown.push_back(run.right + k);
        }
    HighlightMap left_alone = highlight_lines(left, program, terminal_theme(), left_shown, Walk::shown, 1);
    HighlightMap right_alone = highlight_lines(right, program, terminal_theme(), right_shown, Walk::shown, 1);
    for (std::size_t pieces : {1, 2, 3, 7}) {
      auto [l, r] = highlight_pair(left, right, same, *program, terminal_theme(), left_shown, right_shown, pieces);
      EXPECT_EQ(l, left_alone) << "edits " << e << ", " << pieces << " pieces, shown alike";
      EXPECT_EQ(r, right_alone) << "edits " << e << ", " << pieces << " pieces, shown alike";
    }
  }
}

// A side parsed in pieces at once, each from the grammar's root and then joined to the state
// the piece before it truly left, colours every shown line as one parse in order does: whatever
// the cuts fall in (nested blocks, a block left open for good, comments, strings, lines that
// check each line, lines that are not text) and whichever lines are shown.
TEST(ColourWalk, PiecesParsedAtOnceColourAsOneParseInOrder) {
  const std::string cpp_block =
      "#include <string>\n"
      "namespace outer {\n"
      "namespace {\n"
      "/* a comment\n"
      "   over lines */\n"
      "int f(int a, std::string b) {\n"
      "  if (a > 1) return 2;  // ends here\n"
      "  const char* s = \"text { with } braces\";\n"
      "  auto r = R\"(raw\n"
      "still raw { )\";\n"
      "  return a;\n"
      "}\n"
      "\xff\xfe not text\n"
      "}  // namespace\n"
      "template <typename T> struct S { T x; };\n"
      "}  // namespace outer\n"
      "\n";
  // A block left open keeps every later line one rule deeper than a fresh start.
  // A block opened far above and closed at last: a piece started from the root knows neither.
  const std::string cpp = "extern \"C\" {\n" + repeated(cpp_block, 8) + "}\n" + repeated(cpp_block, 2) + "namespace late {\n" +
                          repeated(cpp_block, 4);
  const std::string markdown = repeated("# Title\n\n> quoted\n> still quoted\n\ntext `code`\n\n```cpp\nint x;\n```\n- item\n  more\n", 15);
  const std::string python = repeated("def f(x):\n    \"\"\"Doc\n    string.\"\"\"\n    return [x,\n            2]\n\n", 20);
  struct Input {
    std::string_view name;
    const std::string& text;
  };
  for (const Input& input : {Input{"a.cpp", cpp}, Input{"a.md", markdown}, Input{"a.py", python}}) {
    const textmate::Program* program = choose_grammar(input.name, "", false).program();
    ASSERT_NE(program, nullptr) << input.name;
    std::vector<std::string_view> lines = split_lines(input.text);
    std::vector<std::vector<std::size_t>> shown_sets(4);
    for (std::size_t n = 0; n < lines.size(); ++n) {
      shown_sets[0].push_back(n);
      if (n % 7 == 3) shown_sets[1].push_back(n);
      if (n % 50 > 45) shown_sets[2].push_back(n);
    }
    shown_sets[3].push_back(lines.size() - 1);
    for (const std::vector<std::size_t>& shown : shown_sets) {
      for (Walk walk : {Walk::shown, Walk::full}) {
        HighlightMap in_order = highlight_lines(lines, program, terminal_theme(), shown, walk, 1);
        for (std::size_t pieces : {2, 3, 5, 8, 40}) {
          EXPECT_EQ(highlight_lines(lines, program, terminal_theme(), shown, walk, pieces), in_order)
              << input.name << ", " << pieces << " pieces, " << shown.size() << " lines shown";
        }
      }
    }
  }
}

// A side whose first half costs next to nothing: the thread done with it first takes over the
// end of the other's piece, more than once as the lines allow, and the colours stay those of one
// parse in order.
TEST(ColourWalk, APieceTakenOverInPartColoursAsOneParseInOrder) {
  const std::string code =
      "struct Widget final : public Base<int> {\n"
      "  /* a comment */ static constexpr std::array<std::uint32_t, 4> values = {1, 2, 3, 4};\n"
      "  int twice(int x) const { return x + x; }  // twice\n"
      "};\n";
  const std::string text = repeated("\n", 3000) + repeated(code, 750);
  const textmate::Program* program = choose_grammar("a.cpp", "", false).program();
  ASSERT_NE(program, nullptr);
  std::vector<std::string_view> lines = split_lines(text);
  std::vector<std::size_t> shown;
  for (std::size_t n = 0; n < lines.size(); n += 97) shown.push_back(n);
  shown.push_back(lines.size() - 1);
  for (Walk walk : {Walk::shown, Walk::full}) {
    HighlightMap in_order = highlight_lines(lines, program, terminal_theme(), shown, walk, 1);
    for (std::size_t pieces : {2, 3}) {
      EXPECT_EQ(highlight_lines(lines, program, terminal_theme(), shown, walk, pieces), in_order) << pieces << " pieces";
    }
  }
}

}  // namespace
}  // namespace quorvel::cli::terminal
