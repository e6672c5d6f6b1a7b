/*
 * Fixes the exact text and JSON printed for an outcome, down to spaces and line breaks, and the
 * rewording of the app's advice. Outcomes are filled in by hand, so no folders or plans are
 * involved. One crowded outcome goes through both printers, which shows where they differ: the
 * text replaces control characters with visible symbols, the JSON escapes them.
 */
#include "face/cli/sync/outcome.hpp"

#include <gtest/gtest.h>

namespace quorvel::cli::sync {
namespace {

TEST(SyncOutcomeText, ClosingLines) {
  struct Case {
    const char* name;
    Outcome outcome;
    std::string text;
  };
  const Operation one{"update", "right", "notes/a.txt"};
  // Sets only the fields that the closing line depends on; the lists stay empty.
  const auto made = [](bool dry_run, std::vector<Operation> operations, std::uint64_t changed, bool verified) {
    Outcome outcome;
    outcome.dry_run = dry_run;
    outcome.operations = std::move(operations);
    outcome.changed_entries = changed;
    outcome.verified = verified;
    return outcome;
  };
  // A run with no operations reads the same with and without dry_run. In the "verified" case one
  // operation goes with 2 changed entries, which shows that the closing line does not count
  // operations.
  const std::vector<Case> cases = {
      {"nothing", Outcome{}, "Nothing to do\n"},
      {"nothing in a dry run", made(true, {}, 0, false), "Nothing to do\n"},
      {"one planned", made(true, {one}, 0, false),
       "update notes/a.txt on the right\nWould make 1 change; nothing was changed\n"},
      {"three planned", made(true, {one, one, one}, 0, false),
       "update notes/a.txt on the right\nupdate notes/a.txt on the right\nupdate notes/a.txt on the right\n"
       "Would make 3 changes; nothing was changed\n"},
      {"one changed", made(false, {one}, 1, false),
       "update notes/a.txt on the right\nSynchronized 1 entry; the app's undo history can undo this\n"},
      {"verified", made(false, {one}, 2, true),
       "update notes/a.txt on the right\nSynchronized 2 entries, each copy read back and found the same as its "
       "original; the app's undo history can undo this\n"},
      {"none changed", made(false, {one}, 0, false),
       "update notes/a.txt on the right\nSynchronized 0 entries; the app's undo history can undo this\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(summary(c.outcome), c.text) << c.name;
}

TEST(SyncOutcomeText, ListsInOrderAndSafeForTheTerminal) {
  Outcome outcome;
  outcome.dry_run = true;
  // The path holds an escape character and a line feed, which printed raw could color the terminal
  // or fake an extra line.
  outcome.operations = {{"create", "left", "a\x1b[31m\nb"}};
  outcome.undecided = {"u"};
  outcome.changed_on_both_sides = {"c"};
  outcome.clashes = {"k"};
  outcome.moved = {"m"};
  outcome.not_compared = {"n"};
  outcome.warnings = {"w\x07"};
  // The escape character, line feed and bell come out as symbols. The literal is split before "b
  // on the left" because b is a hex digit and would otherwise be read as part of the escape before
  // it.
  EXPECT_EQ(summary(outcome),
            "create a\xe2\x90\x9b[31m\xe2\x86\xb5" "b on the left\n"
            "left as it is, as it changed on both sides since the last update both ways: c\n"
            "left as it is, as the dates do not tell which is newer: u\n"
            "left as it is, as it was moved or renamed; a sync in one direction moves it: m\n"
            "left as it is, as each side has another kind of entry by this name, such as a file and a folder: k\n"
            "left as it is, as its content could not be compared: n\n"
            "not compared: w\xe2\x90\x87\n"
            "Would make 1 change; nothing was changed\n");
  // The same path keeps its control characters here, written as JSON escapes, so a program reading
  // it gets the real name back.
  EXPECT_EQ(outcome_json(outcome),
            "{\n  \"dryRun\": true,\n  \"verified\": false,\n  \"operations\": [\n    {\n      \"action\": \"create\",\n"
            "      \"side\": \"left\",\n      \"path\": \"a\\u001b[31m\\nb\"\n    }\n  ],\n  \"undecided\": [\n    \"u\"\n  ],\n"
            "  \"changedOnBothSides\": [\n    \"c\"\n  ],\n  \"clashes\": [\n    \"k\"\n  ],\n  \"moved\": [\n    \"m\"\n  ],\n"
            "  \"notCompared\": [\n    \"n\"\n  ],\n  \"warnings\": [\n    \"w\\u0007\"\n  ],\n  \"changedEntries\": 0,\n"
            "  \"operationIds\": []\n}");
}

TEST(SyncOutcomeText, EmptyJsonKeepsTheAlwaysWrittenLists) {
  // changedOnBothSides, notCompared and warnings are absent when empty, while the other lists
  // still appear.
  EXPECT_EQ(outcome_json(Outcome{}),
            "{\n  \"dryRun\": false,\n  \"verified\": false,\n  \"operations\": [],\n  \"undecided\": [],\n  \"clashes\": [],\n"
            "  \"moved\": [],\n  \"changedEntries\": 0,\n  \"operationIds\": []\n}");
}

TEST(SyncOutcomeText, CommandLineWords) {
  // Spelled out again instead of shared with the code, so a change to the wording there fails this
  // test.
  const std::string app = "select both entries and choose Mirror destination, or turn off Case-sensitive paths in Folder options";
  EXPECT_EQ(command_line_words("x; " + app, false), "x; --mirror replaces it");
  // Two occurrences make sure that the replacement does not stop after the first.
  EXPECT_EQ(command_line_words(app + " / " + app, true),
            "an update one way with --mirror replaces it / an update one way with --mirror replaces it");
  EXPECT_EQ(command_line_words("unrelated", true), "unrelated");
}

}  // namespace
}  // namespace quorvel::cli::sync
