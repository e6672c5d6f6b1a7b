/*
 * Checks the shipped catalog and the reader behind it: table sizes, single lookups, rules that
 * hold across tables, one shared instance between threads, and refusal of malformed documents. All
 * tests but the last work on the shipped document or the catalog built from it, so editing that
 * document can mean editing the expectations here. A document that cannot be read gives an empty
 * catalog rather than a crash, and the exact counts make that visible.
 */
#include "formats/language_catalog/catalog.hpp"

#include "formats/language_catalog/internal/catalog_document.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace quorvel::language_catalog {
namespace {

// Only the ASCII letters A to Z count as upper case, so digits, dots and an empty text pass.
bool is_lower(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

TEST(LanguageCatalog, ShipsEveryTableWhole) {
  const Catalog& c = catalog();
  // These counts change with the document: adding one extension means raising 293. The last count
  // is of distinct languages, so it grows only when an entry names a language that no table had
  // before.
  EXPECT_EQ(c.patterns.size(), 4u);
  EXPECT_EQ(c.file_names.size(), 99u);
  EXPECT_EQ(c.extensions.size(), 293u);
  EXPECT_EQ(c.terminal_aliases.size(), 68u);
  EXPECT_EQ(c.languages.size(), 118u);
  // The first and last entry of each table as the document lists them answer as it says, and
  // every language a table names is a known one.
  EXPECT_EQ(c.file_names.at("gradlew.bat"), "bat");
  EXPECT_EQ(c.file_names.at("yarn.lock"), "yaml");
  EXPECT_EQ(language_for_extension("abap"), "abap");
  EXPECT_EQ(language_for_extension("zon"), "zig");
  // An ASSERT, because the next lines dereference both optionals.
  ASSERT_TRUE(terminal_aliases("ada") && terminal_aliases("zig"));
  EXPECT_EQ(terminal_aliases("ada")->front(), "Ada");
  EXPECT_EQ(terminal_aliases("zig")->front(), "Zig");
  // The last pattern carries exact ".env" and prefix ".env.", and it is the prefix that matches
  // here.
  EXPECT_TRUE(c.patterns.back().matches(".env.local"));
  for (const auto& [_, language] : c.file_names) EXPECT_TRUE(is_known_language(language)) << language;
  for (const auto& [_, language] : c.extensions) EXPECT_TRUE(is_known_language(language)) << language;
  for (const auto& [language, _] : c.terminal_aliases) EXPECT_TRUE(is_known_language(language)) << language;
}

// A raw string keeps every line break, so a break after the opening delimiter or an extra one
// before the closing delimiter would become part of the document.
TEST(LanguageCatalog, DocumentIsOneIndentedObjectEndingWithALineFeed) {
  EXPECT_TRUE(catalog_document.starts_with("{\n  \"patterns\": [\n"));
  EXPECT_TRUE(catalog_document.ends_with("}\n"));
  EXPECT_FALSE(catalog_document.ends_with("\n\n"));
}

// Keys must be lower case because the lookups compare bytes: a key with a capital would never be
// found by a lower-case name. The extension table must also name every language used by the other
// tables, so a new language needs an extension entry first.
TEST(LanguageCatalog, KeepsItsInvariants) {
  const Catalog& c = catalog();
  // The views point into the process-wide catalog, which outlives them. Repeats are left in, as
  // the list is only searched.
  std::vector<std::string_view> extension_languages;
  for (const auto& [extension, language] : c.extensions) {
    EXPECT_TRUE(is_lower(extension)) << extension;
    extension_languages.push_back(language);
  }
  const auto is_extension_language = [&](std::string_view language) {
    return std::find(extension_languages.begin(), extension_languages.end(), language) != extension_languages.end();
  };
  for (const auto& [name, language] : c.file_names) {
    EXPECT_TRUE(is_lower(name)) << name;
    EXPECT_TRUE(is_extension_language(language)) << language;
  }
  for (const auto& [language, _] : c.terminal_aliases) EXPECT_TRUE(is_extension_language(language)) << language;
  for (const auto& p : c.patterns) EXPECT_TRUE(is_extension_language(p.language)) << p.language;
}

TEST(LanguageCatalog, PatternsStandInDocumentOrder) {
  const auto& p = catalog().patterns;
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].suffix, ".blade.php");
  EXPECT_EQ(p[0].language, "blade");
  EXPECT_EQ(p[1].prefix, "dockerfile.");
  EXPECT_EQ(p[2].prefix, "containerfile.");
  EXPECT_EQ(p[3].exact, ".env");
  EXPECT_EQ(p[3].prefix, ".env.");
  EXPECT_EQ(p[3].language, "ini");
  // A missing test must stay absent rather than become an empty string, because every name ends
  // with an empty suffix.
  EXPECT_FALSE(p[3].suffix.has_value());
}

TEST(LanguageCatalog, KnowsLanguagesByExactIdentifier) {
  for (std::string_view name : {"python", "markdown", "plaintext", "objective-c", "freemarker2"})
    EXPECT_TRUE(is_known_language(name)) << name;
  // Each name is a near miss: wrong case, an extension instead of its language, nothing at all,
  // and a trailing space.
  for (std::string_view name : {"Python", "md", "", "cpp "}) EXPECT_FALSE(is_known_language(name)) << name;
}

TEST(LanguageCatalog, LooksUpExtensionsExactly) {
  // The whole text is one key, so "html.liquid" is found as it stands and is not cut at its dot.
  // "TSX" and ".tsx" miss because neither case nor a leading dot is adjusted.
  const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> cases = {
      {"tsx", "typescript"}, {"h", "c"},   {"m", "objective-c"}, {"v", "verilog"}, {"pl", "perl"},
      {"html.liquid", "liquid"}, {"adoc", "plaintext"}, {"zon", "zig"},
      {"TSX", std::nullopt}, {".tsx", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [extension, language] : cases) EXPECT_EQ(language_for_extension(extension), language) << extension;
}

TEST(LanguageCatalog, GivesTerminalAliasesInOrder) {
  auto cuda = terminal_aliases("cuda");
  ASSERT_TRUE(cuda.has_value());
  ASSERT_EQ(cuda->size(), 2u);
  EXPECT_EQ((*cuda)[0], "CUDA C++");
  EXPECT_EQ((*cuda)[1], "C++");
  auto assembly = terminal_aliases("assembly");
  ASSERT_TRUE(assembly.has_value());
  EXPECT_EQ(std::vector<std::string>(assembly->begin(), assembly->end()),
            (std::vector<std::string>{"Assembly (x86_64)", "Assembly x86", "Assembly"}));
  ASSERT_TRUE(terminal_aliases("shell").has_value());
  EXPECT_EQ(terminal_aliases("shell")->front(), "Bash");
  // The two misses differ: markdown is a known language without aliases, while "Rust" fails on
  // case alone, since the key is "rust".
  EXPECT_FALSE(terminal_aliases("markdown").has_value());
  EXPECT_FALSE(terminal_aliases("Rust").has_value());
}

TEST(LanguageCatalog, IsBuiltOnceWhenManyThreadsAskFirst) {
  // Each thread writes only its own slot, so the vector needs no lock as long as it is not
  // resized.
  std::vector<const Catalog*> seen(8, nullptr);
  {
    // The inner block matters: the jthreads join when it ends, so all slots are written before the
    // loop below reads them.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &catalog(); });
  }
  for (const Catalog* c : seen) EXPECT_EQ(c, &catalog());
  EXPECT_EQ(catalog().extensions.size(), 293u);
}

TEST(LanguageCatalog, ReaderRefusesIncompleteDocuments) {
  // The extra "comment" member shows that unknown members do not cause a refusal.
  const std::string_view complete =
      R"({"patterns": [{"suffix": ".x", "language": "x"}], "fileNames": {}, "extensions": {"x": "x"},
          "terminalAliases": {"x": ["X"]}, "comment": "ignored"})";
  auto read = read_catalog(complete);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->patterns.size(), 1u);
  EXPECT_TRUE(read->languages.contains(std::string_view("x")));

  // Each document departs from an acceptable one in its own way, such as a missing table, a value
  // of the wrong type or a trailing comma. Duplicates are tried at the top level, inside a pattern
  // and inside a table, because a check of the top level alone would let the nested ones through.
  for (std::string_view refused : {
           R"({"patterns": [], "fileNames": {}, "extensions": {}})",
           R"({"patterns": [{"suffix": ".x"}], "fileNames": {}, "extensions": {}, "terminalAliases": {}})",
           R"({"patterns": [], "fileNames": {"a": 1}, "extensions": {}, "terminalAliases": {}})",
           R"({"patterns": [], "fileNames": {}, "extensions": {}, "terminalAliases": {"x": "X"}})",
           R"([1, 2])",
           R"({"patterns": [], "patterns": [], "fileNames": {}, "extensions": {}, "terminalAliases": {}})",
           R"({"patterns": [{"exact": "a", "exact": "b", "language": "x"}], "fileNames": {}, "extensions": {},
               "terminalAliases": {}})",
           R"({"patterns": [], "fileNames": {}, "extensions": {"x": "x", "x": "y"}, "terminalAliases": {}})",
           R"({"patterns": [], "fileNames": {}, "extensions": {}, "terminalAliases": {},})",
           "not json",
       })
    EXPECT_FALSE(read_catalog(refused).has_value()) << refused;
}

}  // namespace
}  // namespace quorvel::language_catalog
