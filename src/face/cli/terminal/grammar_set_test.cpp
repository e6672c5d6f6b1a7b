/*
 * Exercises the process-wide grammar set from lookup through rule compilation to line parsing. The
 * lookup cases compare display names or grammar addresses, and the catalog case holds the known
 * gaps to two exact lists. The last two cases obtain compiled rules through program() and run
 * sample text over them. Compiled rules stay with the shared grammars, so when the tests run in
 * one process a later one may meet a grammar an earlier one already compiled.
 */
#include "face/cli/terminal/grammar_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "face/cli/terminal/internal/textmate.hpp"
#include "formats/language_catalog/catalog.hpp"

namespace quorvel::cli::terminal {
namespace {

TEST(SyntaxSet, EveryGrammarHasANameAndPlainTextIsThere) {
  const SyntaxSet& set = syntax_set();
  ASSERT_GT(set.size(), 200u);
  EXPECT_EQ(set.plain_text().name(), "Plain Text");
  EXPECT_TRUE(set.plain_text().is_plain_text());
  EXPECT_EQ(set.find_by_extension("TXT"), &set.plain_text());
  for (std::size_t i = 0; i < set.size(); ++i) EXPECT_FALSE(set.at(i).name().empty()) << i;
  // Compares addresses, not contents: grammar pointers handed out earlier stay usable only if a
  // second call returns the same set.
  EXPECT_EQ(&syntax_set(), &set);
}

TEST(SyntaxSet, LookupsByExtensionTokenAndScope) {
  const SyntaxSet& set = syntax_set();
  ASSERT_NE(set.find_by_extension("rs"), nullptr);
  EXPECT_EQ(set.find_by_extension("rs")->name(), "Rust");
  EXPECT_EQ(set.find_by_extension("Rs"), set.find_by_extension("rs"));
  EXPECT_EQ(set.find_by_extension(""), nullptr);
  EXPECT_EQ(set.find_by_extension("no-such-extension"), nullptr);
  // Differs from the display name "C++" in case, so the exact-name step misses it and a later step
  // of the lookup has to find it.
  EXPECT_EQ(set.find_by_token("c++")->name(), "C++");
  EXPECT_EQ(set.find_by_token("JavaScript")->name(), "JavaScript");
  EXPECT_EQ(set.find_by_token("javascript")->name(), "JavaScript");
  EXPECT_EQ(set.find_by_token("Batch File")->name(), "Batch File");
  EXPECT_EQ(set.find_by_token(""), nullptr);
  EXPECT_EQ(set.find_by_scope("source.json")->name(), "JSON");
}

// Names of the language catalog that no grammar of the set answers to: no grammar for CUDA is
// published with the set, and the Ada grammar is left out for its copyleft licence.
const std::set<std::string> names_without_grammar = {"CUDA C++", "Ada"};

// Catalog languages that find no grammar at all and are coloured as plain text.
const std::set<std::string> languages_without_grammar = {
    "ada",   "aes",     "azcli",     "cameligo", "csp", "ecl",    "flow9",  "freemarker2", "lexon",
    "m3",    "pascaligo", "pla",     "postiats", "qsharp", "redis", "sb"};

TEST(SyntaxSet, TheCatalogsTerminalNamesFindGrammars) {
  const SyntaxSet& set = syntax_set();
  std::set<std::string> unanswered;
  std::set<std::string> plain;
  // Two separate gaps are gathered: a catalog name that no grammar answers to, and a language that
  // ends as plain text. The first need not cause the second, since choose_grammar() has further
  // names to try.
  for (const std::string& language : language_catalog::catalog().languages) {
    if (auto names = language_catalog::terminal_aliases(language))
      for (const std::string& name : *names)
        if (set.find_by_token(name) == nullptr) unanswered.insert(name);
    // The empty left name offers no extension, so the language alone decides. "plaintext" is
    // exempt because plain text is its right result.
    if (language != "plaintext" && choose_grammar("", language, true).is_plain_text()) plain.insert(language);
  }
  // Equality works both ways: a new gap fails, and so does a listed name that has since gained a
  // grammar, so the lists must change with the set.
  EXPECT_EQ(unanswered, names_without_grammar);
  EXPECT_EQ(plain, languages_without_grammar);
}

TEST(SyntaxSet, CatalogNamesFindTheGrammarTheyMean) {
  const SyntaxSet& set = syntax_set();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"V", "V"},
      {"Verilog", "Verilog"},
      {"Assembly (x86_64)", "Assembly"},
      {"Fortran Modern", "Fortran (Free Form)"},
      {"GDScript (Godot Engine)", "GDScript"},
      {"Protocol Buffer", "Protocol Buffer 3"},
      {"Bash", "Shell"},
      {"Lisp", "Common Lisp"},
      {"LLVM", "LLVM IR"},
      {"HCL", "HashiCorp HCL"},
  };
  for (const auto& [token, grammar] : cases) {
    const Grammar* g = set.find_by_token(token);
    ASSERT_NE(g, nullptr) << token;
    EXPECT_EQ(g->name(), grammar) << token;
  }
}

// Every grammar shipped reads, compiles and parses text without failing, including the
// grammars it includes.
TEST(SyntaxSet, EveryGrammarParsesText) {
  const SyntaxSet& set = syntax_set();
  const std::vector<std::string_view> sample = {
      "#!/bin/sh",
      "/* comment */ int main(void) { return x[1] + \"s\\n\" ; } // end",
      "  - key: 'value'  # note",
      "<a href=\"x\">text</a> {{ y }} ${z} @x $y %z",
      "",
      "\t\"unterminated",
  };
  for (std::size_t i = 0; i < set.size(); ++i) {
    const Grammar& g = set.at(i);
    const textmate::Program* program = g.program();
    ASSERT_NE(program, nullptr) << g.name();
    // One parser takes the whole sample, so rules left open by one line carry into the next and
    // the order of the lines matters.
    textmate::LineParser parser(*program);
    std::vector<textmate::Token> tokens;
    for (std::string_view line : sample) {
      EXPECT_TRUE(parser.parse_line(line, &tokens)) << g.name() << ": " << line;
      // Tokens hold only their end, each starting where the one before stopped, so strictly rising
      // ends from 0 mean none is empty.
      std::uint32_t last = 0;
      for (const textmate::Token& t : tokens) {
        EXPECT_GT(t.end, last) << g.name();
        last = t.end;
      }
      // The last token may end past the text, but not short of it: "#!/bin/sh" needs an end of 9
      // or more, while the empty line passes even without tokens.
      EXPECT_GE(last, line.size()) << g.name() << ": " << line;
    }
  }
}

TEST(SyntaxSet, APreparedGrammarColoursAsItsSearchesAgree) {
  { GrammarPreparation none = prepare_grammar("notes.txt", std::nullopt); }
  { GrammarPreparation given = prepare_grammar("script", "python"); }
  const std::vector<std::string_view> lines{"#define TWICE(x) ((x) * 2)", "int main() {", "  int n = TWICE(3);",
                                            "  return n == 6 ? 0 : 1;", "}"};
  // Coloured while the preparation still runs, as a diff does.
  GrammarPreparation prepared = prepare_grammar("a/src/main.cpp", std::nullopt);
  // The named preparation lives to the end of the test, so its thread may still be at work here; a
  // discarded temporary would have been joined first.
  const textmate::Program* program = syntax_set().find_by_extension("cpp")->program();
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(textmate::compare_searches(*program, lines), "");
  // Makes sure preparation is complete before the second comparison, whereas the first may have
  // run with it only partly done.
  program->prepare();
  EXPECT_EQ(textmate::compare_searches(*program, lines), "");
}

}  // namespace
}  // namespace quorvel::cli::terminal
