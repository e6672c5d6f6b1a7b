/*
 * Checks which comments are reported for short texts in many languages, and where long brackets
 * end. Every table row goes through one parameterized test, which compares the comment texts
 * found, in order, with the expected ones, so a missing comment, an extra one or a wrong boundary
 * fails it. The tables group rows by related quoting and comment rules; the separate tests after
 * them cover length limits, skip ranges and very long lines. No state passes from one row to the
 * next.
 */
#include "core/syntax/comment_scanner.hpp"

#include <gtest/gtest.h>

#include "core/syntax/syntax_test_support.hpp"

namespace quorvel::comparison::syntax {
namespace {

using Texts = std::vector<std::string>;

// An expected comment includes its markers but not the line end after it. An empty list means that
// the text must yield no comment at all.
struct ScanCase {
  std::string_view language;
  std::string text;
  Texts comments;
};

class CommentScanning : public ::testing::TestWithParam<ScanCase> {};

TEST_P(CommentScanning, FindsTheCommentsOutsideStrings) {
  const ScanCase& c = GetParam();
  EXPECT_EQ(comment_texts(c.language, c.text), c.comments) << c.language << ": " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    C, CommentScanning,
    ::testing::Values(ScanCase{"c", "int a; // note\nint b; /* block */ int c;", {"// note", "/* block */"}},
                      ScanCase{"c", "a /* unterminated\nmore\nlines", {"/* unterminated\nmore\nlines"}},
                      ScanCase{"c", "/* a /* b */ c */", {"/* a /* b */"}},
                      ScanCase{"rust", "/* a /* b */ c */ d", {"/* a /* b */ c */"}},
                      ScanCase{"c", "x = \"str // x\ny", {"// x"}},
                      ScanCase{"c", "x = 'it\\'s // in' // c", {"// c"}},
                      ScanCase{"c", "s = \"a /* b */ c\"; // d", {"// d"}},
                      ScanCase{"c", "x = `a // b\nc` // d", {"// b", "// d"}},
                      ScanCase{"go", "x = `a // b\nc` // d", {"// d"}},
                      ScanCase{"javascript", "x = `a // b\nc` // d", {"// d"}},
                      ScanCase{"c", "a // x\r\nb", {"// x"}},
                      ScanCase{"c", "\"\\\"\\\"\\\"\\\" // c", {"// c"}}));

// A # counts only after a space, so $# and a#b hold no comment. A here-document's body starts on
// the next line, which is why # after is still found behind <<'EOF'. Under <<~ the indented EOF
// does not close the body, so the rest of the text yields nothing, and <<< opens no body.
INSTANTIATE_TEST_SUITE_P(
    Shell, CommentScanning,
    ::testing::Values(ScanCase{"shell", "echo $# a # c", {"# c"}},
                      ScanCase{"shell", "echo a#b #c", {"#c"}},
                      ScanCase{"shell", "echo \"# no\" '# no' # yes", {"# yes"}},
                      ScanCase{"shell", "cat <<EOF\n# not\nEOF\n# yes", {"# yes"}},
                      ScanCase{"shell", "cat <<-EOF\n# not\n\t\tEOF\n# yes", {"# yes"}},
                      ScanCase{"shell", "cat <<~EOF\n# a\n  EOF\n# b", {}},
                      ScanCase{"shell", "cat <<'EOF' # after\n# not\nEOF\n# yes", {"# after", "# yes"}},
                      ScanCase{"shell", "cat <<A <<B\n# x\nA\n# y\nB\n# z", {"# z"}},
                      ScanCase{"shell", "cat <<EOF\n# a\n# b", {}},
                      ScanCase{"shell", "cat <<<EOF\n# c", {"# c"}}));

// A backslash is an ordinary character in these SQL strings: 'a\' is complete, which makes -- b' a
// comment, last apostrophe included.
INSTANTIATE_TEST_SUITE_P(
    Sql, CommentScanning,
    ::testing::Values(ScanCase{"sql", "select 'it''s -- no' -- yes", {"-- yes"}},
                      ScanCase{"sql", "select 'a\\' -- b'", {"-- b'"}},
                      ScanCase{"sql", "select 1 /* a */ -- b", {"/* a */", "-- b"}},
                      ScanCase{"pgsql", "select \"col -- name\" -- c", {"-- c"}}));

// Two quotes in a row are an empty string unless a third follows. An unclosed one-line string must
// not hide the comment on the next line.
INSTANTIATE_TEST_SUITE_P(
    Python, CommentScanning,
    ::testing::Values(ScanCase{"python", "x = \"\"\"a\n# no\n\"\"\" # yes", {"# yes"}},
                      ScanCase{"python", "x = \"\" # c", {"# c"}},
                      ScanCase{"python", "x = '# no' # yes", {"# yes"}},
                      ScanCase{"python", "x = '''a\n# no''' # yes\n# more", {"# yes", "# more"}},
                      ScanCase{"python", "x = \"open\n# yes", {"# yes"}}));

// Several rows sit on the edge of a rule. The C++ raw string delimiter may have 16 characters;
// with 17, or with a space in it, the text is read as a plain string that ends at the inner quote,
// and the // after it becomes a comment. In JavaScript, the slash after return opens a regular
// expression, but the one after a name divides, so a /x//y/ has a comment from its second slash
// on.
INSTANTIATE_TEST_SUITE_P(
    Others, CommentScanning,
    ::testing::Values(ScanCase{"ini", "a = b # not\n  # yes\n; also", {"# yes", "; also"}},
                      ScanCase{"redis", "SET a b # not\n# yes", {"# yes"}},
                      ScanCase{"dockerfile", "RUN echo # not\n  # yes", {"# yes"}},
                      ScanCase{"tcl", "set a 1 # not\n# yes", {"# yes"}},
                      ScanCase{"yaml", "a: it's # c", {"# c"}},
                      ScanCase{"yaml", "a: b'c # d'", {"# d'"}},
                      ScanCase{"yaml", "a: 'x # no' # yes", {"# yes"}},
                      ScanCase{"latex", "50\\% done % real", {"% real"}},
                      ScanCase{"makefile", "a = \\# not # yes", {"# yes"}},
                      ScanCase{"php", "#[Attr]\n# c // d", {"# c // d"}},
                      ScanCase{"lua", "--[==[ a\n]] b ]==] x", {"--[==[ a\n]] b ]==]"}},
                      ScanCase{"lua", "s = [[ -- not ]] -- yes", {"-- yes"}},
                      ScanCase{"lua", "--[ x", {"--[ x"}},
                      ScanCase{"cpp", "R\"x(a \" // b)x\" // c", {"// c"}},
                      ScanCase{"cpp", "R\"abcdefghijklmnop(a \" // b)abcdefghijklmnop\" // c", {"// c"}},
                      ScanCase{"cpp", "R\"abcdefghijklmnopq(a \" // b)abcdefghijklmnopq\" // c",
                               {"// b)abcdefghijklmnopq\" // c"}},
                      ScanCase{"cpp", "R\"a b(a \" // b)a b\" // c", {"// b)a b\" // c"}},
                      ScanCase{"javascript", "x = /a\\/\\/b/g; // c", {"// c"}},
                      ScanCase{"javascript", "y = a / b // d", {"// d"}},
                      ScanCase{"javascript", "return /x//y/ // c", {"// c"}},
                      ScanCase{"javascript", "a /x//y/ // c", {"//y/ // c"}},
                      ScanCase{"javascript", "return /a\n// c", {"// c"}},
                      ScanCase{"javascript", "x = [/[/]/, 1] // c", {"// c"}},
                      ScanCase{"csharp", "s = @\"a\\\" // b\"; // c", {"// b\"; // c"}},
                      ScanCase{"csharp", "s = @\"a\n// no\" // c", {"// c"}},
                      ScanCase{"haskell", "{- a {- b -} c -} d -- e", {"{- a {- b -} c -}", "-- e"}},
                      ScanCase{"css", "a { color: red; } // not /* yes */", {"/* yes */"}},
                      ScanCase{"html", "<p>a</p><!-- c\n d -->", {"<!-- c\n d -->"}},
                      ScanCase{"rust", "let s = r#\"a \" // b\"#; // c", {"// c"}},
                      ScanCase{"pascal", "a := 1; { c } (* d *) // e", {"{ c }", "(* d *)", "// e"}}));

// With 4095 letters the closing slash is the 4096th byte after the opening one and the literal is
// accepted. One letter more puts it out of reach, so the opening slash counts as a division and
// the comment starts at the // behind the letters.
TEST(CommentScanner, RegularExpressionLiteralsReachAtMost4096Bytes) {
  const std::string within = "return /" + std::string(4095, 'a') + "//x/ // c";
  const std::string beyond = "return /" + std::string(4096, 'a') + "//x/ // c";
  EXPECT_EQ(comment_texts("javascript", within), Texts{"// c"});
  EXPECT_EQ(comment_texts("javascript", beyond), Texts{"//x/ // c"});
}

TEST(CommentScanner, JumpsOverSkipRanges) {
  // The second range starts inside the first; it is still jumped, from where the first ended.
  const std::string text = "# a\n# b\n# c\n";
  // Jumping to 2 and then to 6 lands on the letter b, past its # at offset 4. If the overlapping
  // range were dropped, reading would go on from 2 and report # b.
  EXPECT_EQ(comment_texts("yaml", text, {{0, 2}, {1, 6}}), Texts{"# c"});
  // The range covers the whole second line with its LF, so reading resumes at the start of the
  // third.
  EXPECT_EQ(comment_texts("yaml", text, {{4, 8}}), (Texts{"# a", "# c"}));
}

TEST(CommentScanner, LongBracketEnd) {
  EXPECT_EQ(long_bracket_end("[[a]]b", 0), 5u);
  // The ]] at offset 5 lacks the two equals signs; the matching closer starts at 7 and is four
  // bytes long.
  EXPECT_EQ(long_bracket_end("[==[a]]]==]", 0), 11u);
  EXPECT_EQ(long_bracket_end("[=[ open", 0), 8u);
  EXPECT_EQ(long_bracket_end("[==", 0), std::nullopt);
  EXPECT_EQ(long_bracket_end("[ x", 0), std::nullopt);
  EXPECT_EQ(long_bracket_end("x[[", 0), std::nullopt);
}

TEST(CommentScanner, TakesLinearTimeOnEscapedQuotes) {
  // Each quote here opens a string that never closes on its line; they are read once together.
  std::string line;
  // Every backslash escapes the quote of the next pair, so no string can close. Reading the rest
  // of the 400,000-byte line anew for each of the 200,000 quotes would cost about 40 billion byte
  // reads.
  for (int i = 0; i < 200000; ++i) line += "\"\\";
  EXPECT_EQ(comment_texts("c", line + " // c"), Texts{"// c"});
}

}  // namespace
}  // namespace quorvel::comparison::syntax
