/*
 * Checks the rewriting of word lists in regular expressions into nested groups that share common
 * beginnings. The first two tests compare the rewritten text itself and the patterns that must
 * yield no rewrite. The other two run patterns through compare_factored, where an empty string
 * means that no difference was found, first on small patterns chosen for backtracking and then on
 * the patterns of whole grammars from syntax_set().
 */
#include "face/cli/terminal/internal/word_alternations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "face/cli/terminal/grammar_set.hpp"
#include "face/cli/terminal/internal/textmate.hpp"
#include "face/cli/terminal/textmate_test_support.hpp"

namespace quorvel::cli::terminal::textmate {
namespace {

TEST(WordAlternations, WordsBecomeATreeOfTheirBeginnings) {
  // "do" and "double" share "do", which leaves an empty rest and "uble". The empty rest stays
  // first because alternatives are tried in order, and "do" was written before "double".
  EXPECT_EQ(factor_word_alternations("(?:do|double|if)"), "(?:do(?:|uble)|if)");
  EXPECT_EQ(factor_word_alternations("\\b(?!(?:const|constexpr|co_await|case)\\b)"),
            "\\b(?!(?:c(?:o(?:nst(?:|expr)|_await)|ase))\\b)");
  // Captures keep their number; look-behinds and repeated words are read too.
  EXPECT_EQ(factor_word_alternations("(int|long|int)(?<!(?:\\W|^)(?:for|if))"), "(int|long)(?<!(?:\\W|^)(?:for|if))");
  // The shared beginning is taken out inside a look-behind as well: "unsigned" and "union" become
  // "un" with "signed" or "ion".
  EXPECT_EQ(factor_word_alternations("(?<=unsigned|union)x"), "(?<=un(?:signed|ion))x");
}

TEST(WordAlternations, LeavesWhatItDoesNotFollow) {
  EXPECT_FALSE(factor_word_alternations("(?:a|b)c"));  // nothing shared
  // Two groups side by side are not one list of words, and neither group has an alternative of its
  // own.
  EXPECT_FALSE(factor_word_alternations("(?:ab)|(?:cd)"));
  EXPECT_FALSE(factor_word_alternations("(?i)(?:for|foreach)"));
  EXPECT_FALSE(factor_word_alternations("(?i:for|foreach)"));
  EXPECT_FALSE(factor_word_alternations("(?#a|b)(?:for|foreach)"));
  // A "]" directly after the opening "[" is a member of the class and does not close it.
  EXPECT_FALSE(factor_word_alternations("[]x](?:for|foreach)"));
  EXPECT_FALSE(factor_word_alternations("(?<name>for|foreach)"));
  // The escaped parenthesis is a literal character and opens no group.
  EXPECT_FALSE(factor_word_alternations("\\(for|foreach)"));
  // The dot makes "fo." more than a plain word, so the list is left alone. The next line has the
  // same kind of class before plain words, and there the signs inside the brackets do not hinder
  // the rewrite.
  EXPECT_FALSE(factor_word_alternations("[(](?:for|fo.)"));
  EXPECT_EQ(factor_word_alternations("[(|)](?:for|foreach)"), "[(|)](?:for(?:|each))");
}

// Matches (with every capture) are those of the pattern as written, also where a later part
// fails on the first word's match and backtracking tries the next.
TEST(WordAlternations, MatchesAsThePatternDoes) {
  // On "abcc" the fourth pattern tries "ab", then "c", and fails at "$"; "a" fails on the
  // following "b"; only "abc" followed by "c" matches. A rewrite that changed the order or lost an
  // alternative could show here.
  const std::vector<std::string_view> patterns = {
      "(?:do|double|if)\\b", "(do|double)(u)?", "\\b(?:in|int|i|inline)(\\w*)", "(?:ab|a|abc)c$",
      "(?<!(?:\\W|^)(?:for|if|float|while))\\(", "(?=(?:new|delete|default)\\b)\\w+", "x(?:|y|yz)z", "(?<=unsigned|union)x"};
  const std::vector<std::string_view> texts = {"double", "do if", "inline int i", "abcc", "abc", "while(x",
                                               "f(", "float(", "new delete default", "xyzz", "xz",   "xyz", "unionx unsignedx"};
  for (std::string_view pattern : patterns) {
    // Without a rewrite the comparison below would prove nothing about factoring, so each pattern
    // must have one.
    ASSERT_TRUE(factor_word_alternations(pattern)) << pattern;
    EXPECT_EQ(compare_factored(pattern, texts), "") << pattern;
  }
}

// Every pattern of the grammars whose keyword lists are the longest, on lines of their languages.
TEST(WordAlternations, TheLargeGrammarsMatchAsWritten) {
  const std::vector<std::string_view> lines = {
      "  static constexpr std::array<std::uint32_t, 4> values = {1, 2, 3, 4};  // four",
      "template <typename T> auto twice(const T& x) -> decltype(x + x) { return x + x; }",
      "#include <vector>", "    if (!std::all_of(a.begin(), a.end(), [](int v) { return v > 0; })) return;",
      "class Reader final : public Base<int> {", "  unsigned long long n = 0x1F'FFull; /* a comment */",
      "def read(path: str, *, limit: int = 10) -> list[str]:", "    return [x async for x in f if not x]",
      "SELECT name FROM users WHERE id IN (1, 2) ORDER BY name;", "  <div class=\"a\">x</div>"};
  std::size_t checked = 0;
  for (std::string_view scope : {"source.cpp", "source.c", "source.python", "source.js", "text.html.basic"}) {
    const Grammar* grammar = syntax_set().find_by_scope(scope);
    ASSERT_NE(grammar, nullptr) << scope;
    const RawGrammar* raw = grammar->raw();
    // The tree is read through this pointer next, so a missing raw grammar has to end the test
    // here.
    ASSERT_NE(raw, nullptr) << scope;
    for_each_pattern_text(raw->tree, [&](const std::string& text) {
      // Only rewritten patterns are counted, though the comparison runs for the others too.
      if (factor_word_alternations(text)) ++checked;
      EXPECT_EQ(compare_factored(text, lines), "") << scope << ": " << text;
    });
  }
  // Keeps the test from passing emptily, for instance when the walk finds no patterns or the
  // rewrite stops applying to them.
  EXPECT_GT(checked, 100u);
}

}  // namespace
}  // namespace quorvel::cli::terminal::textmate
