/*
 * Checks read_manifest from the outside, by the fields of accepted manifests and the exact or
 * leading words of refusals. The refusal helper turns a text that must fail into its message, and
 * the tests compare that with the wording expected. Together they fix the accepted spellings, the
 * order in which problems are reported, the nesting limit and the effect of merge keys. A change
 * to a message or a key table in the reader is therefore likely to need a change here.
 */
#include "dispatch/batch/manifest.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::batch {
namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. An accepted text
// gives an empty string, so error() is not called on a manifest that was read.
std::string refusal(std::string_view text) {
  const auto manifest = read_manifest(text);
  EXPECT_FALSE(manifest) << text;
  return manifest ? std::string() : manifest.error().describe();
}

TEST(BatchManifest, ObjectAndListFormsInYamlAndJson) {
  // The same single case in block YAML, as a JSON list, as a JSON object and as a YAML list with a
  // flow mapping.
  for (const char* text : {"comparisons:\n  - left: a\n    right: b\n", "[{\"left\": \"a\", \"right\": \"b\"}]",
                           "{\"comparisons\": [{\"left\": \"a\", \"right\": \"b\"}]}", "- {left: a, right: b}\n"}) {
    const auto manifest = read_manifest(text);
    ASSERT_TRUE(manifest) << text << manifest.error().describe();
    // The count is asserted, not just expected, because the lines below index the first case.
    ASSERT_EQ(manifest->comparisons.size(), 1u);
    EXPECT_EQ(manifest->comparisons[0].left, "a");
    EXPECT_EQ(manifest->comparisons[0].right, "b");
  }
}

TEST(BatchManifest, CaseValuesAndSpellingsOfTheFailCheck) {
  // Covers two spellings of the fail check, an extension key that must be ignored, and a null mode
  // that must read as absent.
  const auto manifest = read_manifest(
      "warningsAsDifferences: true\nignoreCase: true\ncomparisons:\n"
      "  - {name: one, left: a, right: b, failOn: breaking, context: 7, report: r.md, reportPaths: true, x-note: 5}\n"
      "  - {left: a, right: b, fail-on: any, mode: null}\n");
  ASSERT_TRUE(manifest) << manifest.error().describe();
  EXPECT_EQ(manifest->warnings_as_differences, true);
  EXPECT_TRUE(manifest->options.find("ignoreCase"));
  const BatchManifestItem& first = manifest->comparisons[0];
  EXPECT_EQ(first.name, "one");
  EXPECT_EQ(first.fail_on, domain::FailOn::Breaking);
  EXPECT_EQ(first.context, 7u);
  EXPECT_EQ(first.report, "r.md");
  EXPECT_TRUE(first.report_keys.show_paths);
  EXPECT_EQ(manifest->comparisons[1].fail_on, domain::FailOn::Any);
  EXPECT_FALSE(manifest->comparisons[1].mode);
}

TEST(BatchManifest, ReadingErrorsAreWorded) {
  struct Row {
    const char* text;
    const char* message;
  };
  // Rows are compared as whole messages. The ones with two cases show that numbering starts at 1
  // and that a string name is added in brackets, while the row with the name 7 shows that other
  // names are left out. `yes` arrives as a string, not as a boolean, and is refused.
  for (const Row& row : {
           Row{"", "Invalid batch manifest: EOF while parsing a value"},
           Row{"[]", "The batch manifest does not contain comparisons"},
           Row{"comparisons: []", "The batch manifest does not contain comparisons"},
           Row{"comparisons:", "The batch manifest does not contain comparisons"},
           Row{"{\"comparisons\": null}", "The batch manifest does not contain comparisons"},
           Row{"just text", "Invalid batch manifest: it is not YAML or JSON with a comparisons list, such as comparisons: "
                            "[{left: a.txt, right: b.txt}]"},
           Row{"- plain\n", "Invalid batch manifest: comparison 1 is not a list of settings such as left and right"},
           Row{"- {right: b}\n", "Invalid batch manifest: comparison 1 has no left path"},
           Row{"- {left: a, right: b}\n- {name: b, left: 5, right: c}\n",
               "Invalid batch manifest: left should be text, not integer `5`, in comparison 2 (\"b\")"},
           Row{"- {left: a, right: b, failOn: sometimes}\n",
               "Invalid batch manifest: failOn should be any or breaking, not \"sometimes\", in comparison 1"},
           Row{"- {left: a, right: b, context: -1}\n",
               "Invalid batch manifest: context should be a whole number from 0, not integer `-1`, in comparison 1"},
           Row{"- {left: a, right: b, context: 0.5}\n",
               "Invalid batch manifest: context should be a whole number from 0, not floating point `0.5`, in comparison 1"},
           Row{"- {name: 7, left: a, right: b}\n", "Invalid batch manifest: name should be text, not integer `7`, in comparison 1"},
           Row{"- {left: a, right: b, ignoreText: 5}\n",
               "Invalid batch manifest: ignoreText should be a text or a list of texts, in comparison 1"},
           Row{"- {left: a, right: null}\n", "Invalid batch manifest: right should be text, not unit value, in comparison 1"},
           Row{"warningsAsDifferences: yes\ncomparisons: [{left: a, right: b}]\n",
               "Invalid batch manifest: warningsAsDifferences should be true or false, not string \"yes\""},
           Row{"- {left: a, right: b, failOn: any, fail-on: any}\n", "Invalid batch manifest: duplicate field `failOn`"},
           Row{"- {left: a, right: b}\n---\n- {left: a, right: b}\n",
               "Invalid batch manifest: deserializing from YAML containing more than one document is not supported"},
       }) {
    EXPECT_EQ(refusal(row.text), row.message) << row.text;
  }
}

TEST(BatchManifest, SyntaxBreaksNameTheirPlace) {
  // A comma is missing between two members. The text opens like JSON, so the JSON reader explains
  // it, and only the start of the message is compared, which leaves the column open.
  EXPECT_TRUE(refusal("{\"comparisons\": [{\"left\": \"a\" \"right\": \"b\"}]}").starts_with(
      "Invalid batch manifest: its JSON breaks at line 1, column "));
  // The unclosed list starts with a plain word, so the YAML position is reported.
  EXPECT_TRUE(refusal("comparisons: [{left: a, right: b}\n").starts_with("Invalid batch manifest: its YAML breaks at line "));
  // Both sides of the depth limit: 129 brackets are refused for their depth, while 128 fail for
  // another reason, as they are never closed.
  EXPECT_EQ(refusal(std::string(129, '[')), "Invalid batch manifest: recursion limit exceeded: the manifest is nested too deep");
  EXPECT_FALSE(refusal(std::string(128, '[')).contains("nested too deep"));
}

TEST(BatchManifest, KeyCheckComesFirst) {
  // The value of context is wrong as well, yet the unknown key is the one reported, which proves
  // the order of the two checks.
  EXPECT_TRUE(refusal("comparisons: [{left: a, right: b, context: many, Failon: any}]")
                  .starts_with("Unknown key \"Failon\" in comparison 1 of the batch manifest; a comparison has name, left, "));
  EXPECT_TRUE(refusal("colour: red\ncomparisons: [{left: a, right: b}]")
                  .starts_with("Unknown batch manifest key \"colour\"; a manifest has comparisons and, optionally, "
                               "warningsAsDifferences, the text options ignoreWhitespace, "));
  // Extension keys pass in either letter case, at the top and inside a case, with a number, a list
  // or a mapping as value.
  EXPECT_TRUE(read_manifest("X-a: 1\nx-b: [2]\ncomparisons: [{left: a, right: b, x-c: {d: e}}]"));
  const std::string groups = option_groups();
  EXPECT_TRUE(groups.ends_with("and the data rules ignorePaths, unorderedArrays, ignoreCasePaths, arrayKeys")) << groups;
}

TEST(BatchManifest, MergeKeysBringSettingsAndTheCaseWins) {
  // The x- key gives the anchor a home that the key check skips. The case sets language itself, so
  // python must win over the shared rust, while ignoreCase comes in from the merge.
  const auto manifest = read_manifest(
      "x-shared: &shared {ignoreCase: true, language: rust}\n"
      "comparisons:\n  - <<: *shared\n    language: python\n    left: a\n    right: b\n");
  ASSERT_TRUE(manifest) << manifest.error().describe();
  const auto& options = manifest->comparisons[0].options;
  ASSERT_TRUE(options.find("language"));
  EXPECT_EQ(options.find("language")->as_string(), "python");
  ASSERT_TRUE(options.find("ignoreCase"));
  EXPECT_TRUE(options.find("ignoreCase")->as_bool());
}

}  // namespace
}  // namespace quorvel::comparison::batch
