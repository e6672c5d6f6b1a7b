#include "face/cli/terminal/internal/pattern_filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "face/cli/terminal/grammar_set.hpp"
#include "face/cli/terminal/internal/textmate.hpp"
#include "face/cli/terminal/textmate_test_support.hpp"

namespace quorvel::cli::terminal::textmate {
namespace {

// A grammar whose patterns are these, in order, each a rule of its own.
std::string grammar_of_patterns(const std::vector<std::string_view>& patterns) {
  std::string out = R"({"scopeName": "source.filtered", "patterns": [)";
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (i > 0) out += ", ";
    out += R"({"name": "p)" + std::to_string(i) + R"(", "match": ")";
    for (char c : patterns[i]) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    out += "\"}";
  }
  return out + "]}";
}

// Wherever a pattern matches, its filter lets the match start there: the engine's fast search
// finds the same tokens as every pattern's own search, pattern by pattern and all together.
TEST(PatternFilter, AdmitsEveryPlaceAPatternMatches) {
  const std::vector<std::string_view> patterns = {
      "\\bif\\b", "(?<!\\w)this(?!\\w)", "(?<![\\w$])x\\d*", "\\s*+(?<!\\w)(?:int|long|[A-Z_a-z]\\w*_t)(?!\\w)",
      "(\\()(\\*)\\s+{0,1}(\\w*)(\\))", "\\w+(?=[,;\\[])", "(?<=[])])?(\\[)(?!])", "[]x]+", "^\\s*#\\s*(if|else)",
      "\\b", "(?:\\b|\\s)+x", "(?i)SELECT\\b", "a?b?c?", "(?:ab|cd)(?:ef|gh)ij", "\\$\\{[^}]*\\}",
      "\"(?:[^\"\\\\]|\\\\.)*\"", "(?<=\\.)\\w+", "(?!class)\\b\\w+(?=\\()", "x{0}y", "[^\\w\\s]+", "\\G\\d+",
      "(a)\\1", "\\d+(?:\\.\\d+)?(?=\\b)", "é+", "(?=.)", "$", "\\n?$", "(?:(?<=\\W)|(?=\\W)|^)\\w",
      "(?<!\\\\)(?:(?=\\n)|(?<=(?:^|[^\\\\])\\n)(?=$))", "\\Z", "\\z", "(?=\\n)", "(?=a|b?)c?", "(?:$|x)",
      "(?=x)y?", "a*$", "(?=\\w*$)", "\\n?\\Z", "^$", "(?:\\b$)+", "(?=(?=x|$))",
      // What follows a name: calls, declarations, look-aheads in and out of groups.
      "\\w+\\s*\\(", "\\w+(?=\\s*[({])", "(?=\\w+\\s+\\w+\\s*\\()\\w+", "(\\w+)(?:\\s*<[^>]*>)?\\s*(\\()",
      "(?:(?=\\()|\\w)+;", "(?=\\()?\\w+", "(?:(?=;)|x)y?", "\\w*(?=\\s*$)", "(?=\\w*\\.)\\w+", "((?=\\[))\\w*",
      "(?i)ss\\(", "(?i:STRASSE)\\b", "\\w+(?=é)", "é\\w*\\(", "\\w+(?=\\()(?=\\w*;)", "(?>\\w+)\\s*=",
      "\\w++\\s*+(?!\\()\\W", "(x)\\1\\(", "a\\Kb\\(", "\\w+\\s*(?:\\n|$)"};
  const std::vector<std::string_view> texts = {
      "if (x) else if;", "xif if_ this.this athis this", "a$x x1 _x2 yx3", "  int size_t long word_t longer ",
      "void (*fp)(int); ( * f )", "a, b; c[d]", "f(x)[0] ]x] [] [[a]]", "#if", "  # else", "x#if", "SELECT a, select b",
      "abcdefghij cdghij", "${a} $b \"q\\\"uoted\"", "x.y.z a.b", "f(g) class(h)", "123 12.5 3.", "éé xé", "",
      "int f (x); g<int>(y) h;\tk{1}", "a.b(c) [d] e;", "STRASSE straße ss(x) ß(y)", "xé é(z) éa(", "xx(x) ab("};
  std::vector<std::string> each;
  for (std::string_view pattern : patterns) each.push_back(grammar_of_patterns({pattern}));
  each.push_back(grammar_of_patterns(patterns));
  for (const std::string& document : each) {
    TestGrammars grammars{document};
    const RawGrammar* root = grammars.find("source.filtered");
    ASSERT_NE(root, nullptr) << document;
    Program program(grammars, *root);
    EXPECT_EQ(compare_searches(program, texts), "") << document;
  }
}

// What the filter learns: the places it passes over are what makes colouring fast.
TEST(PatternFilter, LearnsWhereMatchesCannotStart) {
  PatternFilter keyword = pattern_filter("\\bif\\b");
  EXPECT_TRUE(keyword.first_bytes.test('i'));
  EXPECT_FALSE(keyword.first_bytes_after_word.test('i'));

  PatternFilter not_after_word = pattern_filter("\\s*+(?<![\\w$])(?:int|long)");
  EXPECT_TRUE(not_after_word.first_bytes_after_word.test(' '));
  EXPECT_FALSE(not_after_word.first_bytes_after_word.test('i'));
  EXPECT_TRUE(not_after_word.first_bytes.test('i'));

  EXPECT_EQ(pattern_filter("(\\()(\\*)\\s*(\\w*)").required, std::vector<std::string>{"(*"});
  EXPECT_EQ(pattern_filter("\\w+(?=[,;])").required, (std::vector<std::string>{",", ";"}));
  EXPECT_TRUE(pattern_filter("^\\s*#").line_start);

  // An empty match is tried only before the bytes that can follow it.
  PatternFilter line_end = pattern_filter("(?<!\\\\)(?:(?=\\n)|(?<=(?:^|[^\\\\])\\n)(?=$))");
  EXPECT_TRUE(line_end.empty);
  EXPECT_TRUE(line_end.empty_before.test('\n'));
  EXPECT_EQ(line_end.empty_before.count(), 1u);
  EXPECT_EQ(pattern_filter("\\z").empty_before.count(), 0u);
  PatternFilter optional_end = pattern_filter("x?$");
  EXPECT_TRUE(optional_end.first_bytes.test('x'));
  EXPECT_EQ(optional_end.empty_before.count(), 1u);
  EXPECT_TRUE(pattern_filter("(?:$)?").empty_before.all());
  EXPECT_TRUE(pattern_filter("(?=a|b?)").empty_before.all());
  PatternFilter ahead = pattern_filter("(?=a|b)");
  EXPECT_TRUE(ahead.empty_before.test('a'));
  EXPECT_TRUE(ahead.empty_before.test('b'));
  EXPECT_EQ(ahead.empty_before.count(), 2u);

  // A closing bracket first in a class is a member, not the end of the class.
  PatternFilter bracket = pattern_filter("[]x]+");
  EXPECT_FALSE(bracket.empty);
  EXPECT_TRUE(bracket.first_bytes.test(']'));
  EXPECT_FALSE(bracket.first_bytes.test('a'));

  // A match that cannot be names and blanks alone tells what comes first after them, read on
  // into its look-aheads.
  PatternFilter call = pattern_filter("\\w+\\s*(?=\\()");
  EXPECT_FALSE(call.plain);
  EXPECT_TRUE(call.after_plain.test('('));
  EXPECT_FALSE(call.after_plain.test(';'));
  EXPECT_FALSE(call.after_plain.test(' '));
  PatternFilter declaration = pattern_filter("(?=\\w+\\s+\\w+\\s*[({])\\w+(?:<[^>]*>)?");
  EXPECT_FALSE(declaration.plain);
  EXPECT_TRUE(declaration.after_plain.test('{'));
  EXPECT_FALSE(declaration.after_plain.test('<'));
  EXPECT_FALSE(declaration.after_plain.test(')'));
  for (std::string_view pattern : {"\\w+", "\\w+(?=\\s*\\w)", "(?=\\()?\\w+", "(?i)ss\\(", "(a)\\1", "x(?!\\()"})
    EXPECT_TRUE(pattern_filter(pattern).plain) << pattern;

  // What the reading cannot follow allows everything.
  PatternFilter lost = pattern_filter("(?x) a b");
  EXPECT_TRUE(lost.empty);
  EXPECT_TRUE(lost.first_bytes_after_word.all());
  EXPECT_TRUE(lost.plain);
}

// Every pattern of the tree, under the members that hold patterns.
void collect_patterns(const value::Value& node, std::vector<std::string>& out) {
  if (const auto* object = node.if_object()) {
    for (const auto& [key, child] : *object) {
      const std::string* text = child.if_string();
      if (text != nullptr && (key == "match" || key == "begin" || key == "end" || key == "while"))
        out.push_back(*text);
      else
        collect_patterns(child, out);
    }
  } else if (const auto* array = node.if_array()) {
    for (const value::Value& child : *array) collect_patterns(child, out);
  }
}

// The part read when a pattern set is built is the whole reading without the required texts,
// on patterns of every kind the built-in grammars hold.
TEST(PatternFilter, StartsAloneAreThoseOfTheWholeReading) {
  std::vector<std::string> patterns = {"\\bif\\b", "(?i)SELECT\\b", "(?=x)y?", "[]x]+", "(?x) a b", "(a)\\1"};
  for (std::string_view language : {"C++", "Python", "JSON", "Markdown"}) {
    const Grammar* grammar = syntax_set().find_by_token(language);
    ASSERT_NE(grammar, nullptr) << language;
    ASSERT_NE(grammar->raw(), nullptr) << language;
    collect_patterns(grammar->raw()->tree, patterns);
  }
  ASSERT_GT(patterns.size(), 1000u);
  for (const std::string& pattern : patterns) {
    PatternFilter whole = pattern_filter(pattern);
    PatternFilter starts = pattern_filter(pattern, FilterPart::starts);
    EXPECT_TRUE(starts.required.empty()) << pattern;
    EXPECT_EQ(starts.first_bytes, whole.first_bytes) << pattern;
    EXPECT_EQ(starts.empty, whole.empty) << pattern;
    EXPECT_EQ(starts.empty_before, whole.empty_before) << pattern;
    EXPECT_EQ(starts.line_start, whole.line_start) << pattern;
    EXPECT_EQ(starts.first_bytes_after_word, whole.first_bytes_after_word) << pattern;
    EXPECT_EQ(starts.plain, whole.plain) << pattern;
    EXPECT_EQ(starts.after_plain, whole.after_plain) << pattern;
  }
}

}  // namespace
}  // namespace quorvel::cli::terminal::textmate
