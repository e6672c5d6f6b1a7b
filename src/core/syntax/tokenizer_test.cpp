/*
 * Checks the tokenizer from three sides: the texts it cuts, the places it gives them and the ids
 * given to repeated texts. The texts are covered by a table of cases run through token_texts,
 * which looks up the language's profile, so these cases depend on the profile tables as well as on
 * the tokenizer. Places are checked apart, with only line and column numbers compared where the
 * texts do not matter.
 */
#include "core/syntax/tokenizer.hpp"

#include <gtest/gtest.h>

#include "core/syntax/syntax_test_support.hpp"

namespace quorvel::comparison::syntax {
namespace {

using Texts = std::vector<std::string>;

// One row of the table: the profile to use, the input and the complete list of expected token
// texts, in order.
struct TokenCase {
  std::string_view language;
  std::string text;
  Texts tokens;
};

class Tokenizing : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokenizing, CutsTheTextIntoTokens) {
  const TokenCase& c = GetParam();
  // The language and input are added to the failure message, because the generated test names
  // carry only an index.
  EXPECT_EQ(token_texts(c.language, c.text), c.tokens) << c.language << ": " << c.text;
}

// In Python, line ends and indentation between brackets give no tokens, but both return after the
// closing bracket, where the depth is 0 again; a lone ")" leaves the depth at 0 too. "1e-5"
// becomes three tokens because the minus sign is no number character. "r#x" lacks the quote of a
// raw string and falls apart into "r", "#" and "x". The Haskell comment ends at the first "-}",
// since the tokenizer does not count nesting. An unclosed quote around a here-document marker
// leaves two "<" tokens and a string.
INSTANTIATE_TEST_SUITE_P(
    Languages, Tokenizing,
    ::testing::Values(
        TokenCase{"c", "int a = 1; // hi\nx", {"int", "a", "=", "1", ";", "// hi", "x"}},
        TokenCase{"c", "a->b <<= c === d", {"a", "-", ">", "b", "<", "<", "=", "c", "=", "=", "=", "d"}},
        TokenCase{"c", "1.5e10 0x1F 1_000 3..4 1e-5", {"1.5e10", "0x1F", "1_000", "3..4", "1e", "-", "5"}},
        TokenCase{"c", "/* a */ b /* open", {"/* a */", "b", "/* open"}},
        TokenCase{"c", "\"unterminated\nx", {"\"unterminated", "x"}},
        TokenCase{"c", "'a\\'b' `x", {"'a\\'b'", "`x"}},
        TokenCase{"go", "`a\nb` c", {"`a\nb`", "c"}},
        TokenCase{"python", "def f(x):\n    return x  # c",
                  {"def", "f", "(", "x", ")", ":", "\n", "    ", "return", "x", "# c"}},
        TokenCase{"python", "(a\n  b\n)\n  c", {"(", "a", "b", ")", "\n", "  ", "c"}},
        TokenCase{"python", ")\n  c", {")", "\n", "  ", "c"}},
        TokenCase{"python", "\"\"\"a\\\"\"\" x", {"\"\"\"a\\\"\"\"", "x"}},
        TokenCase{"python", "\"\" x", {"\"\"", "x"}},
        TokenCase{"python", "'''a\n# not", {"'''a\n# not"}},
        TokenCase{"shell", "a  b", {"a", " ", "b"}},
        TokenCase{"shell", "  a  ", {"a"}},
        TokenCase{"shell", "cat <<EOF\na\nEOF", {"cat", " ", "<<EOF", "\n", "a\nEOF"}},
        TokenCase{"shell", "cat <<EOF\na\nb", {"cat", " ", "<<EOF", "\n", "a\nb"}},
        TokenCase{"shell", "cat <<-EOF\na\n\tEOF\nb", {"cat", " ", "<<-EOF", "\n", "a\n\tEOF", "\n", "b"}},
        TokenCase{"shell", "cat <<EOF\n", {"cat", " ", "<<EOF", "\n"}},
        TokenCase{"shell", "cat << 'E'x", {"cat", " ", "<< 'E'", "x"}},
        TokenCase{"shell", "cat <<'EOF", {"cat", " ", "<", "<", "'EOF"}},
        TokenCase{"shell", "cat <<<x", {"cat", " ", "<", "<", "<", "x"}},
        TokenCase{"shell", "echo $# a # c", {"echo", " ", "$", "# a # c"}},
        TokenCase{"yaml", "x: [1,  2]  # c", {"x", ":", " ", "[", "1", ",", " ", "2", "]", " ", "# c"}},
        TokenCase{"yaml", "a  b", {"a", "  ", "b"}},
        TokenCase{"html", "<p> a </p>  \n", {"<", "p", ">", " ", "a", " ", "<", "/", "p", ">", "  ", "\n"}},
        TokenCase{"rust", "r#\"b\"# br##\"c\"## b\"d\" r#x",
                  {"r#\"b\"#", "br##\"c\"##", "b", "\"d\"", "r", "#", "x"}},
        TokenCase{"haskell", "{- a {- b -} -}", {"{- a {- b -}", "-", "}"}},
        TokenCase{"sql", "select 'it''s' -- c", {"select", "'it'", "'s'", "-- c"}},
        TokenCase{"c", "", {}},
        TokenCase{"c", " \n\t ", {}},
        TokenCase{"zzz", "x // y", {"x", "// y"}}));

// A token without its text, so that expectations can list bare positions; the end is exclusive.
struct Place {
  std::size_t start_line, start_column, end_line, end_column;
  friend bool operator==(const Place&, const Place&) = default;
};

std::vector<Place> places(std::string_view language, std::string_view text) {
  std::vector<Place> out;
  // Tokens own their texts, so the temporary profile may be gone by the time the loop body runs.
  for (const Token& t : tokenize(text, profile_for(language)))
    out.push_back({t.start_line, t.start_column, t.end_line, t.end_column});
  return out;
}

TEST(Tokenizer, PlacesTokensByLineAndUtf16Column) {
  // x follows the line break at column 1 of line 2.
  EXPECT_EQ(places("c", "int a; // hi\nx").back(), (Place{2, 1, 2, 2}));
  // An emoji takes two columns.
  EXPECT_EQ(places("c", "\xF0\x9F\x98\x80x"), (std::vector<Place>{{1, 1, 1, 3}, {1, 3, 1, 4}}));
  // A CR LF and a lone CR are each one line-end token whose text is LF.
  const std::vector<Token> tokens = tokenize("a\r\nb\rc", profile_for("shell"));
  // Stops the test on a wrong count, as the checks below index into the vector.
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[1], (Token{"\n", 1, 2, 2, 1}));
  EXPECT_EQ(tokens[3], (Token{"\n", 2, 2, 3, 1}));
  EXPECT_EQ(tokens[4], (Token{"c", 3, 1, 3, 2}));
  // The single space between two shell words covers both spaces; é counts one column.
  EXPECT_EQ(places("shell", "\xC3\xA9  b"), (std::vector<Place>{{1, 1, 1, 2}, {1, 2, 1, 4}, {1, 4, 1, 5}}));
  // An unclosed string ends before the line end; the last token ends at the end of the text.
  EXPECT_EQ(places("c", "\"ab\ncd"), (std::vector<Place>{{1, 1, 1, 4}, {2, 1, 2, 3}}));
}

// Both calls share one table, as two sides of a comparison would: "b" keeps id 1 in the second
// call and "c" gets 2, the table's size at that moment. Equal ids therefore mean equal texts
// across both lists.
TEST(Tokenizer, InternsTextsInOrderOfFirstAppearance) {
  TokenTable table;
  const std::vector<std::string_view> left{"a", "b", "a"};
  const std::vector<std::string_view> right{"b", "c"};
  EXPECT_EQ(interned(left, table), (std::vector<std::uint32_t>{0, 1, 0}));
  EXPECT_EQ(interned(right, table), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(table.size(), 3u);
}

}  // namespace
}  // namespace quorvel::comparison::syntax
