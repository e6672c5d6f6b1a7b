/*
 * Checks what each value reader accepts and the full text of its refusals. The tests pin down the
 * rules that are easy to loosen by accident: exact letter case for most words, no trimming, a null
 * mode for "auto", and the split between a bad count and a missing one.
 */
#include "face/cli/arguments/value_readers.hpp"

#include <gtest/gtest.h>

#include "dispatch/registry/modes.hpp"

namespace quorvel::cli::arguments {
namespace {

TEST(LanguageReader, AutoNamesAndExtensions) {
  EXPECT_EQ(parse_language("auto").value(), std::nullopt);
  // Each accepted word must come back unchanged, so "RS" and "Py" guard against storing the
  // lower-case form used for the extension lookup.
  for (const char* accepted : {"plaintext", "text", "python", "objective-c", "rs", "RS", "Py", "C++", "JavaScript"}) {
    const auto language = parse_language(accepted);
    ASSERT_TRUE(language) << accepted;
    EXPECT_EQ(*language, accepted);
  }
  // "Auto" shows that the special word is matched exactly, and "Python " that trailing space is
  // not trimmed away.
  for (const char* refused : {"Auto", "nosuch", "", "Python "}) {
    const auto language = parse_language(refused);
    ASSERT_FALSE(language) << refused;
    EXPECT_EQ(language.error(), "Unknown --language \"" + std::string(refused) +
                                    "\"; use auto, a language such as rust, typescript, python, json, or plaintext, or "
                                    "a file extension such as rs (see docs/language-support.md)");
  }
}

TEST(ChoiceReaders, ExactWords) {
  EXPECT_EQ(parse_color_choice("always"), ColorChoice::Always);
  EXPECT_EQ(failure_of(parse_color_choice("Always")), "--color must be auto, always, or never (received \"Always\")");
  EXPECT_EQ(parse_compare_output_format("merge-patch"), CompareOutputFormat::MergePatch);
  EXPECT_EQ(parse_compare_output_format("json-patch"), CompareOutputFormat::JsonPatch);
  // The shared opening ends just before the quoted word, so each expectation adds only the part
  // that differs.
  const std::string formats = "--format must be summary, terminal, json, json-patch, or merge-patch (received ";
  EXPECT_EQ(failure_of(parse_compare_output_format("sarif")), formats + "\"sarif\"); sarif is a format of --batch");
  EXPECT_EQ(failure_of(parse_compare_output_format("junit")), formats + "\"junit\"); junit is a format of --batch");
  for (const char* report : {"html", "html-table", "markdown", "md", "csv", "patch"}) {
    EXPECT_EQ(failure_of(parse_compare_output_format(report)),
              formats + "\"" + report + "\"); HTML, Markdown, CSV, and patch reports are written with --report FILE");
  }
  // The word is in the table of names yet must be refused, with the general message and no pointer
  // to another option.
  EXPECT_EQ(failure_of(parse_compare_output_format("unified")), formats + "\"unified\")");
  EXPECT_EQ(failure_of(parse_compare_output_format("JSON")), formats + "\"JSON\")");
}

TEST(ModeReader, NamesAndAliasesOfTheTable) {
  // Null inside a successful result is the expected answer, not a failure.
  EXPECT_EQ(parse_compare_mode("auto"), nullptr);
  const std::pair<const char*, const char*> modes[] = {
      {"binary", "binary"}, {"notebook", "notebook"}, {"plainText", "text"},           {"apiSchema", "api"},
      {"httpResponse", "http"}, {"environment", "env"}, {"environmentFile", "env"},
  };
  for (const auto& [written, canonical] : modes) {
    const auto mode = parse_compare_mode(written);
    // Both layers are checked, the result and then the pointer inside it, because the next line
    // dereferences the mode and "auto" would give null.
    ASSERT_TRUE(mode && *mode) << written;
    EXPECT_EQ((*mode)->name, canonical) << written;
  }
  // Compares addresses: the reader must hand out the registry's own entries, not copies.
  for (const auto& mode : comparison::registry::modes()) EXPECT_EQ(parse_compare_mode(mode.name), &mode);
  EXPECT_EQ(failure_of(parse_compare_mode("JSON")),
            "--mode must be auto, text, json, yaml, toml, ini, plist, xml, csv, env, http, api, notebook, sqlite, "
            "folder, archive, document, or binary (received \"JSON\")");
}

TEST(ContextReader, NegativeNumbersReachTheReader) {
  // Index 1 is the place of the value, right after the option.
  const auto context_at = [](const char* value) { return parse_context({"--context", value}, 1); };
  EXPECT_EQ(context_at("0"), 0u);
  EXPECT_EQ(context_at("007"), 7u);
  EXPECT_EQ(context_at("4294967295"), 4'294'967'295u);
  // Too large for 32 bits, so it saturates to the same result as the line above instead of
  // failing.
  EXPECT_EQ(context_at("99999999999999999999999"), 4'294'967'295u);
  // The words with a leading dash are caught by the number check before required_value sees them;
  // "+3", "3.0", " 3" and "" get past it and fail the digits-only test.
  for (const char* refused : {"-3", "-1.5", "-inf", "-NaN", "-.5", "-1e3", "--5", "+3", "3.0", " 3", ""}) {
    EXPECT_EQ(failure_of(context_at(refused)),
              "--context must be a non-negative integer (received \"" + std::string(refused) + "\")")
        << refused;
  }
  // Words that start with a dash but do not read as a number are treated as the next option, so
  // the value counts as missing.
  EXPECT_EQ(failure_of(context_at("-x")), "Missing value after --context");
  EXPECT_EQ(failure_of(context_at("-e5")), "Missing value after --context");
  EXPECT_EQ(failure_of(context_at("-")),
            "--context does not take \"-\": standard input and output are not used; give a file path, or a pipe such "
            "as <(command)");
  // The index equals the size of the list here, which the reader must survive without touching an
  // element.
  EXPECT_EQ(failure_of(parse_context({"--context"}, 1)), "Missing value after --context");
}

}  // namespace
}  // namespace quorvel::cli::arguments
