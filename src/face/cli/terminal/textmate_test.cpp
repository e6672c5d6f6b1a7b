/*
 * Tests the engine that splits lines into scoped tokens by TextMate grammars. Small grammars
 * written as JSON each exercise one feature: nesting, while rules, captures, back references,
 * includes, anchors, or patterns that would loop or fail. A parser keeps its open rules from one
 * line to the next, so the lines of a case form one document and their order matters. Expected
 * tokens are checked under both search modes. The later tests cover the limits on nesting and
 * matches, and check that a failed line leaves the parser's state untouched.
 */
#include "face/cli/terminal/internal/textmate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "face/cli/terminal/textmate_test_support.hpp"

namespace quorvel::cli::terminal::textmate {
namespace {

// Each line's tokens as "text=scopes" joined by " | ", the root scope left out.
std::vector<std::string> parse_lines(const TestGrammars& grammars, std::string_view root,
                                     const std::vector<std::string>& lines, Search search = Search::filtered) {
  Program program(grammars, *grammars.find(root));
  // One parser serves all the lines, which is what lets a rule opened on one line be closed on a
  // later one.
  LineParser parser(program, search);
  std::vector<std::string> out;
  std::vector<Token> tokens;
  for (const std::string& line : lines) {
    // A failed line still takes its place in the result, so results and input lines keep the same
    // index.
    if (!parser.parse_line(line, &tokens)) {
      out.push_back("<failed>");
      continue;
    }
    std::string rendered;
    std::uint32_t start = 0;
    for (const Token& t : tokens) {
      // A token stores only its end and begins where the one before it ended. The last may reach
      // past the text to cover the line end, so its end is cut to the line's length.
      std::uint32_t end = std::min<std::uint32_t>(t.end, static_cast<std::uint32_t>(line.size()));
      // Drops tokens with no text left after the cut; an empty line therefore renders as an empty
      // string.
      if (end <= start) continue;
      std::string path = parser.scopes().path(t.scope);
      // Cuts the root scope and the space after it: with root "source.t", the path "source.t paren
      // open" becomes "paren open". Text in the root scope alone gets an empty path.
      path = path.size() > root.size() ? path.substr(root.size() + 1) : "";
      if (!rendered.empty()) rendered += " | ";
      rendered += line.substr(start, end - start) + "=" + path;
      start = end;
    }
    out.push_back(rendered);
  }
  return out;
}

// `expected` has one entry for each line, in the form parse_lines returns.
struct EngineCase {
  const char* what;
  std::vector<std::string> lines;
  std::vector<std::string> expected;
};

void run_cases(const TestGrammars& grammars, std::string_view root, const std::vector<EngineCase>& cases) {
  // Both ways of searching give the same tokens.
  for (const EngineCase& c : cases) {
    // Each call starts a parser of its own, so nothing left open by one case or search mode
    // reaches the next.
    EXPECT_EQ(parse_lines(grammars, root, c.lines), c.expected) << c.what;
    EXPECT_EQ(parse_lines(grammars, root, c.lines, Search::reference), c.expected) << c.what << " (by search)";
  }
}

// The "paren" rule includes the whole grammar again through $self, so it can nest to any depth the
// engine allows. In the "string" rule, `name` covers the quotes and what lies between them,
// `contentName` only what lies between.
constexpr std::string_view nesting_grammar = R"json({
  "scopeName": "source.t",
  "patterns": [{"include": "#paren"}, {"include": "#string"}, {"match": "\\d+", "name": "num"}],
  "repository": {
    "paren": {
      "begin": "\\(", "end": "\\)", "name": "paren",
      "beginCaptures": {"0": {"name": "open"}}, "endCaptures": {"0": {"name": "close"}},
      "patterns": [{"include": "$self"}]
    },
    "string": {"begin": "\"", "end": "\"", "name": "str", "contentName": "body",
               "patterns": [{"match": "\\\\.", "name": "escape"}]}
  }
})json";

TEST(TextMateEngine, NestedBeginEndRulesCarryOverLines) {
  TestGrammars grammars{nesting_grammar};
  // In the string case the escape pattern takes the backslash and the quote together, so that
  // quote does not end the string. The empty line yields no text, yet the parenthesis must still
  // be open after it for the closing one to match.
  run_cases(grammars, "source.t",
            {
                {"nested on one line",
                 {"1(2(3))4"},
                 {"1=num | (=paren open | 2=paren num | (=paren paren open | 3=paren paren num | "
                  ")=paren paren close | )=paren close | 4=num"}},
                {"open on one line, closed on the next",
                 {"(1", "2)", "3"},
                 {"(=paren open | 1=paren num", "2=paren num | )=paren close", "3=num"}},
                {"name and content name",
                 {R"(x"a\"b"y)"},
                 {R"(x= | "=str | a=str body | \"=str body escape | b=str body | "=str | y=)"}},
                {"an empty line inside a rule", {"(", "", ")"}, {"(=paren open", "", ")=paren close"}},
            });
}

// Here `while` stands where other rules have `end`: the rule stays open as long as each new line
// matches it at its start, and the matched mark gets a scope through whileCaptures.
constexpr std::string_view while_grammar = R"json({
  "scopeName": "source.w",
  "patterns": [{"include": "#quote"}],
  "repository": {
    "quote": {
      "begin": "^(>) ", "while": "^(>) ", "name": "quote",
      "beginCaptures": {"1": {"name": "mark"}}, "whileCaptures": {"1": {"name": "mark"}},
      "patterns": [{"match": "x", "name": "ex"}, {"include": "#quote"}]
    }
  }
})json";

TEST(TextMateEngine, WhileRulesHoldWhileEachLineContinuesThem) {
  TestGrammars grammars{while_grammar};
  // The third line lacks the mark, so the rule is closed before the line is read. Its "x" then
  // gets no scope, because the pattern for it exists only inside the quote.
  run_cases(grammars, "source.w",
            {
                {"a quote ends at the first line without the mark",
                 {"> ax", "> x", "plain x"},
                 {">=quote mark |  =quote | a=quote | x=quote ex", ">=quote mark |  =quote | x=quote ex", "plain x="}},
            });
}

// Order matters here: "ab" falls to the second pattern only because the first needs an equals
// sign. The list rule runs patterns of its own over the text of group 1, and the last two build
// their scope names from what group 1 matched.
constexpr std::string_view capture_grammar = R"json({
  "scopeName": "source.c",
  "patterns": [
    {"match": "(\\w+)\\s*(=)\\s*(\\w+)", "captures": {"1": {"name": "key"}, "2": {"name": "op"}, "3": {"name": "value"}}},
    {"match": "((a)b)", "name": "pair", "captures": {"1": {"name": "outer"}, "2": {"name": "inner"}}},
    {"match": "\\[([^\\]]*)\\]", "name": "list",
     "captures": {"1": {"patterns": [{"match": "\\d", "name": "digit"}]}}},
    {"match": "#(\\w+)", "name": "tag.$1"},
    {"match": "@(\\w+)", "name": "at.${1:/downcase}"}
  ]
})json";

TEST(TextMateEngine, CapturesNestAndCanBeParsedAgain) {
  TestGrammars grammars{capture_grammar};
  // In "ab" the inner group lies within the outer one, so "a" carries both scopes and "b" just the
  // outer. In "k = v" the match has no name, which leaves the spaces between the groups in the
  // root scope. "#Big" keeps its capital while "@Big" is lowered by the downcase form.
  run_cases(grammars, "source.c",
            {
                {"groups", {"k = v"}, {"k=key |  = | ==op |  = | v=value"}},
                {"a group inside a group", {"ab"}, {"a=pair outer inner | b=pair outer"}},
                {"a group parsed with patterns of its own", {"[1x2]"}, {"[=list | 1=list digit | x=list | 2=list digit | ]=list"}},
                {"names quoting groups", {"#Big @Big"}, {"#Big=tag.Big |  = | @Big=at.big"}},
            });
}

// The \\1 in an end pattern means group 1 of the begin match, so the pattern is complete only once
// the rule has been entered.
constexpr std::string_view back_reference_grammar = R"json({
  "scopeName": "source.b",
  "patterns": [
    {"begin": "<<(\\w+)", "end": "^\\1$", "name": "heredoc"},
    {"begin": "q(.)", "end": "\\1", "name": "quoted"}
  ]
})json";

TEST(TextMateEngine, EndPatternsReferToTheBeginMatch) {
  TestGrammars grammars{back_reference_grammar};
  // "EOFX" does not end the heredoc because the end pattern is anchored at both sides. In "q.ab.c"
  // the captured text is a dot: read as a pattern it would match "a" at once, taken literally it
  // waits for the next dot.
  run_cases(grammars, "source.b",
            {
                {"the end repeats the begin's word",
                 {"<<EOF", "text", "EOFX", "EOF", "after"},
                 {"<<EOF=heredoc", "text=heredoc", "EOFX=heredoc", "EOF=heredoc", "after="}},
                {"the captured text is matched literally", {"q.ab.c"}, {"q.=quoted | ab=quoted | .=quoted | c="}},
            });
}

// Takes in the guest in two ways: as a whole inside angle brackets, and by a single repository
// entry at the top level.
constexpr std::string_view host_grammar = R"json({
  "scopeName": "source.host",
  "patterns": [
    {"begin": "<", "end": ">", "name": "embed", "patterns": [{"include": "source.guest"}]},
    {"match": "!", "name": "bang"},
    {"include": "source.guest#word"}
  ]
})json";

// "source.missing" is in none of the test's grammars, so these cases also show that an include
// that leads nowhere does not disturb the other patterns.
constexpr std::string_view guest_grammar = R"json({
  "scopeName": "source.guest",
  "patterns": [
    {"match": "\\d", "name": "digit"},
    {"begin": "\\{", "end": "\\}", "name": "block", "patterns": [{"include": "$base"}]},
    {"include": "#word"},
    {"include": "source.missing"}
  ],
  "repository": {"word": {"match": "[a-z]+", "name": "word"}}
})json";

TEST(TextMateEngine, IncludesReachOtherGrammarsAndTheBase) {
  TestGrammars grammars{host_grammar, guest_grammar};
  // Inside the braces $base leads back to the host, although the rule stands in the guest. So "!"
  // is a bang there, while "2" gets no digit scope, as the host has no such pattern at that level.
  run_cases(grammars, "source.host",
            {
                {"$base is the grammar the document started with",
                 {"ab<1{!2}>!"},
                 {"ab=word | <=embed | 1=embed digit | {=embed block | !=embed block bang | "
                  "2=embed block | }=embed block | >=embed | !=bang"}},
            });
  // With the guest as root, $base is the guest itself and the outcome turns round: "2" is a digit
  // and "!" has no scope of its own.
  run_cases(grammars, "source.guest",
            {
                {"the guest as the document's grammar", {"{!2}"}, {"{=block | !=block | 2=block digit | }=block"}},
            });
}

// The last two rules are a pair. Both have an end and an inner pattern that can match at the same
// place, and only the first of them sets applyEndPatternLast.
constexpr std::string_view anchor_grammar = R"json({
  "scopeName": "source.a",
  "patterns": [
    {"match": "\\A#!.*", "name": "shebang"},
    {"begin": "@", "end": "$", "name": "rule",
     "patterns": [{"match": "\\G\\w+", "name": "first"}, {"match": "\\w+", "name": "other"}]},
    {"begin": "<", "end": ">", "name": "last", "applyEndPatternLast": 1, "patterns": [{"match": ">>", "name": "shift"}]},
    {"begin": "\\[", "end": "\\]", "name": "first-end", "patterns": [{"match": "\\]\\]", "name": "double"}]}
  ]
})json";

TEST(TextMateEngine, AnchorsAndEndPriority) {
  TestGrammars grammars{anchor_grammar};
  // "cd" is not "first" because \\G holds only where the begin match ended, just before "ab". With
  // the end tried last, ">>" is taken whole and the rule goes on to the next ">". With the end
  // tried first, one "]" closes the rule and the other falls outside it.
  run_cases(grammars, "source.a",
            {
                {"\\A matches on the first line only", {"#!x", "#!y"}, {"#!x=shebang", "#!y="}},
                {"\\G matches where the begin ended",
                 {"@ab cd"},
                 {"@=rule | ab=rule first |  =rule | cd=rule other"}},
                {"an end tried last loses to a pattern at the same place", {"<a>>b>"}, {"<=last | a=last | >>=last shift | b=last | >=last"}},
                {"an end tried first wins", {"[a]]b"}, {"[=first-end | a=first-end | ]=first-end | ]b="}},
            });
}

// Each pattern is a hazard of its own: one does not compile, one rule begins and ends without
// consuming anything, one match is empty, and (a+)+ followed by $ backtracks at length when the
// line does not end after the last "a".
constexpr std::string_view odd_grammar = R"json({
  "scopeName": "source.o",
  "patterns": [
    {"match": "(", "name": "invalid-pattern"},
    {"begin": "(?=x)", "end": "(?=x)", "name": "stuck"},
    {"match": "(?=y)", "name": "empty"},
    {"begin": "\\(", "end": "\\)", "name": "paren", "patterns": [{"include": "$self"}]},
    {"match": "^(a+)+$", "name": "runaway"},
    {"match": "z", "name": "zed"}
  ]
})json";

TEST(TextMateEngine, GrammarsThatWouldLoopOrFailAreContained) {
  TestGrammars grammars{odd_grammar};
  // The pattern that does not compile must not spoil its neighbours: "z" and the escaped
  // parenthesis still match. In the other two cases the engine would stand still at "x" or "y", so
  // the rest of the line becomes one token and its "z" is never matched as "zed".
  run_cases(grammars, "source.o",
            {
                {"a pattern that does not compile never matches", {"z("}, {"z=zed | (=paren"}},
                {"an empty begin and end at one place stop the line", {"ax z"}, {"a= | x z=stuck"}},
                {"an empty match stops the line", {"by z"}, {"b= | y z="}},
            });
}

TEST(TextMateEngine, ALineTheEngineGivesUpOnLeavesTheStateAsItWas) {
  TestGrammars grammars{odd_grammar};
  Program program(grammars, *grammars.find("source.o"));
  LineParser parser(program);
  std::vector<Token> tokens;
  ASSERT_TRUE(parser.parse_line("(", &tokens));
  // Forty letters can be divided among the nested repeats in a vast number of ways, and the "!"
  // makes every one of them fail, so the search is abandoned and the line reported as failed.
  EXPECT_FALSE(parser.parse_line(std::string(40, 'a') + "!", &tokens));
  ASSERT_TRUE(parser.parse_line(")z", &tokens));
  // Checked with an assertion that stops the test, because the next lines index the first two
  // tokens.
  ASSERT_GE(tokens.size(), 2u);  // and one for the line end
  // The closing parenthesis lies in "paren", so the rule opened before the failed line was still
  // open after it.
  EXPECT_EQ(parser.scopes().path(tokens[0].scope), "source.o paren");
  EXPECT_EQ(parser.scopes().path(tokens[1].scope), "source.o zed");
}

// Each line's outcome: "failed", or how many scopes below the root its last byte has.
std::vector<std::string> depths(const TestGrammars& grammars, std::string_view root,
                                const std::vector<std::string>& lines, Search search) {
  Program program(grammars, *grammars.find(root));
  LineParser parser(program, search);
  std::vector<std::string> out;
  std::vector<Token> tokens;
  for (const std::string& line : lines) {
    if (!parser.parse_line(line, &tokens)) {
      out.push_back("failed");
      continue;
    }
    // Tokens are ordered by their end, so the first one that reaches the line's length covers its
    // last byte.
    auto last = std::find_if(tokens.begin(), tokens.end(), [&](const Token& t) { return t.end >= line.size(); });
    std::string path = last == tokens.end() ? "" : parser.scopes().path(last->scope);
    // A path separates its scopes by spaces, so the spaces count the scopes below the root:
    // "source.t paren open" gives 2.
    out.push_back(std::to_string(std::count(path.begin(), path.end(), ' ')));
  }
  return out;
}

// Ten rules, each entered without moving before the next "a" and left before the "b" after it:
// twenty-one matches for every "ab".
std::string stacking_grammar() {
  // Each of the rules r0 to r8 holds just an include of the next, and r9 holds the pattern that
  // finally consumes the "a". One "ab" thus costs ten begins, one match and ten ends.
  std::string repository;
  for (int i = 0; i < 10; ++i) {
    std::string inner = i == 9 ? R"({"match": "a"})" : R"({"include": "#r)" + std::to_string(i + 1) + "\"}";
    if (i > 0) repository += ", ";
    repository += "\"r" + std::to_string(i) + R"j(": {"begin": "(?=a)", "end": "(?=b)", "patterns": [)j" + inner + "]}";
  }
  return R"({"scopeName": "source.z", "patterns": [{"include": "#r0"}], "repository": {)" + repository + "}}";
}

TEST(TextMateEngine, ALinePastTheNestingOrMatchBudgetFailsAndLeavesTheStateAsItWas) {
  TestGrammars nesting{nesting_grammar};
  // The root rule takes one place on the stack, so one parenthesis fewer than the limit fills it.
  const std::size_t deepest = rule_stack_limit - 1;  // parentheses open below the root rule
  const std::string at_limit(deepest, '(');
  // The same number serves for three kinds of last byte. Below the root there are limit - 1
  // "paren" scopes plus one more: "open" for a parenthesis just opened, "num" for a digit, "close"
  // for one just closed.
  const std::string limit_depth = std::to_string(rule_stack_limit);
  std::string stacking = stacking_grammar();
  TestGrammars stacked{stacking};
  auto repeat = [](std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
  };
  // n pairs take 21n + 1 matches of a budget of base + 16n: 819 fit, 820 do not.
  static_assert(line_step_base / (21 - 2 * line_steps_per_byte) == 819);
  // Each pair adds 21 matches but only 16 to the budget, a net 5, and the assertion above ties the
  // 819 to the engine's constants. If they change, the build stops here and the repeat counts in
  // the cases must follow.
  struct BudgetCase {
    const char* what;
    const TestGrammars& grammars;
    std::string_view root;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
  };
  // The line after a failed one shows the state that was kept: "1" when nothing had been opened,
  // the full depth when the stack was already at its limit. The stacking rules have no names, so
  // "0" there means just that the line was parsed.
  const std::vector<BudgetCase> cases = {
      {"nesting at the limit on one line", nesting, "source.t", {at_limit + "1"}, {limit_depth}},
      {"one past it on one line", nesting, "source.t", {at_limit + "(1", "1"}, {"failed", "1"}},
      {"at the limit over lines, then one more", nesting, "source.t", {at_limit, "(1", "1", ")"},
       {limit_depth, "failed", limit_depth, limit_depth}},
      {"a long line of ten-deep stacking within its matches", stacked, "source.z", {repeat("ab", 819)}, {"0"}},
      {"past its matches", stacked, "source.z", {repeat("ab", 820), "ab"}, {"failed", "0"}},
  };
  for (const BudgetCase& c : cases) {
    EXPECT_EQ(depths(c.grammars, c.root, c.lines, Search::filtered), c.expected) << c.what;
    EXPECT_EQ(depths(c.grammars, c.root, c.lines, Search::reference), c.expected) << c.what << " (by search)";
  }
}

// A parser that parses lines for their state alone takes again what a line met before from the
// same state led to: it goes through the states of a parser that tokenizes every line, a line the
// engine gives up on included, and the same lines from other states are parsed for themselves.
TEST(TextMateEngine, LinesMetAgainFromTheSameStateLeadWhereTheyLedBefore) {
  TestGrammars grammars{nesting_grammar, odd_grammar};
  const std::string runaway = std::string(40, 'a') + "!";
  struct StateCase {
    const char* what;
    std::string_view root;
    std::vector<std::string> lines;
  };
  // The same text must recur from different states, or a result remembered by text alone would
  // pass. "(1" opens a parenthesis at several depths but is plain text inside a string, and the
  // runaway line is met both inside a parenthesis and at the root.
  const std::vector<StateCase> cases = {
      {"opening and closing lines repeated at several depths", "source.t",
       {"(1", "(1", ")", "(1", ")", ")", "(1", ")", ")", "(1 \"a", "(1", "b\" )", "(1", ")", ")"}},
      {"a string left open, and the same lines inside it", "source.t", {"\"a", "(1", "\"", "(1", "\"a", "(1", "\""}},
      {"a line given up on, again at the same depth and at another", "source.o",
       {"(", runaway, runaway, ")z", runaway, "(", runaway, "z", ")z", "(", runaway}},
  };
  for (const StateCase& c : cases) {
    Program program(grammars, *grammars.find(c.root));
    // The two parsers share the program but not their state, and move through the lines in step.
    LineParser tokenized(program);
    LineParser by_state(program);
    StateLog log;
    std::vector<Token> tokens;
    for (std::size_t n = 0; n < c.lines.size(); ++n) {
      bool parsed = tokenized.parse_line(c.lines[n], &tokens);
      // Without a token vector the parser follows the state alone; it must still report a failed
      // line as the tokenizing parser does.
      EXPECT_EQ(by_state.parse_line(c.lines[n], nullptr), parsed) << c.what << ", line " << n + 1;
      // The state is recorded after each line, a failed one included, and the other parser is
      // compared with the entry just added. A wrong shortcut is thus caught at the line where it
      // happens.
      tokenized.record_state(log);
      EXPECT_TRUE(by_state.in_state(log, log.size() - 1)) << c.what << ", after line " << n + 1;
    }
  }
}

// In turn: no JSON at all, an array instead of an object, an object without a scope name, and a
// scope name that is not a string.
TEST(TextMateEngine, RefusesDocumentsThatAreNotGrammars) {
  for (std::string_view bad : {"", "[]", "{\"patterns\": []}", "{\"scopeName\": 3}"}) {
    auto g = read_grammar(bad);
    // Stops the test if the text was accepted, since the error may be read only when there is no
    // grammar in the result.
    ASSERT_FALSE(g) << bad;
    EXPECT_FALSE(g.error().empty());
  }
}

}  // namespace
}  // namespace quorvel::cli::terminal::textmate
