/*
 * Pins the exact text, JSON and exit statuses of the three-way command. Most tests build a result
 * by hand and pass it straight to comparison_outcome or merge_outcome, so they read no folders;
 * the last one goes through outcome() to see how an engine error comes out. As whole strings are
 * compared, a change of wording, key order or spacing in the output has to be made here too.
 */
#include "face/cli/three_way/front.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::cli::three_way {
namespace {

using comparison::folder_three_way::MergeConflictFile;
using comparison::folder_three_way::ThreeWayFolderEntry;
using comparison::folder_three_way::ThreeWayFolderResult;
using comparison::folder_three_way::ThreeWayMergeOutcome;
using comparison::folder_three_way::ThreeWayStatus;

// Sets only what the text form prints. Sizes, times and the move peer keep their defaults, which
// the JSON test relies on.
ThreeWayFolderEntry front_entry(std::string path, ThreeWayStatus status, std::string description,
                                std::string type = "file") {
  ThreeWayFolderEntry entry;
  entry.relative_path = std::move(path);
  entry.status = status;
  entry.description = std::move(description);
  entry.entry_type = std::move(type);
  return entry;
}

// Builds a result with one conflict, one folder that contains changes, one change on the left and
// one unchanged file. A fresh copy is made on each call, so a test can alter its own.
ThreeWayFolderResult front_result() {
  ThreeWayFolderResult result;
  // The path "d/a" carries a raw escape character, to show how each output form deals with it. The
  // "[" after it is no hex digit, so the escape sequence in the literal ends there.
  result.entries = {front_entry("f.txt", ThreeWayStatus::Conflict, "Changed on both sides, differently"),
                    front_entry("d", ThreeWayStatus::ContainsChanges, "Entries inside changed", "directory"),
                    front_entry("d/a\x1b[31m", ThreeWayStatus::ChangedLeft, "Changed on the left"),
                    front_entry("same", ThreeWayStatus::Unchanged, "Unchanged")};
  // Only the first entry gets sizes and times. The others leave them unset, so the JSON holds both
  // values and nulls.
  result.entries[0].base_size = 3;
  result.entries[0].left_size = 4;
  result.entries[0].right_size = 5;
  result.entries[0].left_modified = "1";
  result.entries[0].right_modified = "2";
  // The summary is filled by hand and must fit the entries, because comparison_outcome prints
  // these numbers and does not count again. The total is 2, the conflict plus the left change; the
  // folder and the unchanged file make up the other 2.
  result.summary.conflicts = 1;
  result.summary.changed_left = 1;
  result.summary.unchanged = 2;
  result.summary.total = 2;
  result.warnings = {"base and left: w"};
  return result;
}

TEST(ThreeWayFront, ComparisonTextListsChangesAndWithAllEverything) {
  ThreeWayOptions options;
  auto shown = comparison_outcome(front_result(), options);
  // "d" and "same" are missing because options.all is off. The escape character comes out as the
  // three bytes of the visible symbol U+241B, and the rest of the sequence stays as plain text.
  EXPECT_EQ(shown.standard_output,
            "three-way folder: 2 entries differ since the base, 1 conflict\n"
            "  1 changed on the left\n"
            "! f.txt  Changed on both sides, differently\n"
            "< d/a\xe2\x90\x9b[31m  Changed on the left\n"
            "warning: base and left: w\n");
  // Two entries differ, yet the status is 0 because exit_code was not asked for.
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_EQ(shown.standard_error, "");
  // Both options change at once but act apart: this one adds the lines for "d" and "same", the
  // next turns the status into 1.
  options.all = true;
  options.exit_code = true;
  shown = comparison_outcome(front_result(), options);
  EXPECT_EQ(shown.standard_output,
            "three-way folder: 2 entries differ since the base, 1 conflict\n"
            "  1 changed on the left\n"
            "! f.txt  Changed on both sides, differently\n"
            "  d/  Entries inside changed\n"
            "< d/a\xe2\x90\x9b[31m  Changed on the left\n"
            "  same  Unchanged\n"
            "warning: base and left: w\n");
  EXPECT_EQ(shown.exit_code, 1);
}

TEST(ThreeWayFront, NothingChangedIsOneLineAndExitsZeroEvenWithExitCode) {
  // The only entry is hidden and all the counts that counts_line reads are zero, so nothing but
  // the headline is left. The plural is used for 0 as well.
  ThreeWayFolderResult result;
  result.entries = {front_entry("same", ThreeWayStatus::Unchanged, "Unchanged")};
  result.summary.unchanged = 1;
  ThreeWayOptions options;
  options.exit_code = true;
  const auto shown = comparison_outcome(result, options);
  EXPECT_EQ(shown.standard_output, "three-way folder: 0 entries differ since the base, 0 conflicts\n");
  EXPECT_EQ(shown.exit_code, 0);
  // Clears the earlier counts before the result is used again, otherwise they would stay in the
  // next summary.
  result.summary = {};
  result.summary.removed_both = 1;
  result.summary.unverified = 2;
  result.summary.added_both = 3;
  result.summary.total = 6;
  result.entries.clear();
  // The counts come in the fixed order of the table in counts_line, not in the order they are set
  // above.
  EXPECT_EQ(comparison_outcome(result, {}).standard_output,
            "three-way folder: 6 entries differ since the base, 0 conflicts\n"
            "  3 added alike on both, 1 removed on both, 2 not compared\n");
  // A total of 1 checks the singular "entry differs", while 0 conflicts keeps its plural in the
  // same line.
  result.summary = {};
  result.summary.total = 1;
  result.summary.changed_right = 1;
  EXPECT_EQ(comparison_outcome(result, {}).standard_output,
            "three-way folder: 1 entry differs since the base, 0 conflicts\n  1 changed on the right\n");
}

TEST(ThreeWayFront, ComparisonJsonHoldsEveryEntryWithNulls) {
  ThreeWayOptions options;
  options.json = true;
  const auto shown = comparison_outcome(front_result(), options);
  EXPECT_EQ(shown.exit_code, 0);
  const std::string& json = shown.standard_output;
  // Checks just the beginning, which fixes the order of the first keys and the indent of two
  // spaces.
  EXPECT_TRUE(json.starts_with("{\n  \"summary\": {\n    \"conflicts\": 1,\n    \"changedLeft\": 1,")) << json;
  // One unbroken run of text, so it fixes the key order within an entry as well as the values. The
  // peer path was never set and has to appear as null, not be left out.
  EXPECT_NE(json.find("\"relativePath\": \"f.txt\",\n      \"entryType\": \"file\",\n      \"status\": \"conflict\",\n"
                      "      \"description\": \"Changed on both sides, differently\",\n      \"baseSize\": 3,\n"
                      "      \"leftSize\": 4,\n      \"rightSize\": 5,\n      \"leftModified\": \"1\",\n"
                      "      \"rightModified\": \"2\",\n      \"movePeerPath\": null\n"),
            std::string::npos)
      << json;
  // The unchanged file is present although options.all is off.
  EXPECT_NE(json.find("\"relativePath\": \"same\""), std::string::npos);
  // JSON keeps the real path: the escape character is written as an escape that a reader can turn
  // back, where the text form puts a symbol in its place.
  EXPECT_NE(json.find("\"relativePath\": \"d/a\\u001b[31m\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"baseSize\": null"), std::string::npos);
  // The closing line break belongs to the output and is added after the JSON text.
  EXPECT_TRUE(json.ends_with("  \"warnings\": [\n    \"base and left: w\"\n  ]\n}\n")) << json;
}

TEST(ThreeWayFront, MergeTextCountsAndExplainsEachConflict) {
  ThreeWayMergeOutcome merged;
  merged.output = "out";
  merged.files_written = 1;
  merged.merged_cleanly = {"c.txt"};
  merged.removed = 2;
  ThreeWayOptions options;
  // One cleanly merged file is no conflict, so this merge ends with 0.
  auto shown = merge_outcome(merged, options);
  EXPECT_EQ(shown.standard_output, "Wrote 1 file into out, 1 merged by lines, 2 left out as removed\n");
  EXPECT_EQ(shown.exit_code, 0);

  merged.dry_run = true;
  merged.files_written = 12;
  // The first seven kinds have a wording of their own in explanation(). The last two,
  // "notCompared" and the unknown "other", both end in its fallback and must read the same.
  const char* kinds[] = {"binary",         "markers",          "notRead",     "insideFile", "kindDiffers",
                         "removedChanged", "notComparedRight", "notCompared", "other"};
  // The kind is put into the path too, so each output line shows which kind it belongs to.
  for (const char* kind : kinds) merged.conflicts.push_back(MergeConflictFile{std::string("p-") + kind, kind});
  merged.warnings = {"left and right: w"};
  // Not what makes the status 1 below: merge_outcome looks only at whether there are conflicts.
  options.exit_code = true;
  shown = merge_outcome(merged, options);
  EXPECT_EQ(shown.standard_output,
            "Would write 12 files into out, 1 merged by lines, 2 left out as removed\n"
            "! p-binary  not text: the left side's version, choose which to keep\n"
            "! p-markers  conflict markers where both sides changed the same lines\n"
            "! p-notRead  could not be read: not written\n"
            "! p-insideFile  in a folder the other side replaced with a file or link, which is written instead: not "
            "written\n"
            "! p-kindDiffers  a file on one side and a folder on the other: the file not written, what the folder holds "
            "merged\n"
            "! p-removedChanged  removed on one side, changed on the other: the changed version kept\n"
            "! p-notComparedRight  not compared: the right side's version\n"
            "! p-notCompared  not compared: the left side's version\n"
            "! p-other  not compared: the left side's version\n"
            "warning: left and right: w\n");
  EXPECT_EQ(shown.exit_code, 1);
}

TEST(ThreeWayFront, MergeJsonKeysInOrder) {
  // Fields not set here show their defaults in the output: dryRun is false, removed is 0, and
  // empty lists are written as [] on one line.
  ThreeWayMergeOutcome merged;
  merged.output = "out";
  merged.files_written = 3;
  merged.conflicts = {{"b.bin", "binary"}};
  ThreeWayOptions options;
  options.json = true;
  const auto shown = merge_outcome(merged, options);
  EXPECT_EQ(shown.standard_output,
            "{\n  \"dryRun\": false,\n  \"output\": \"out\",\n  \"filesWritten\": 3,\n  \"mergedCleanly\": [],\n"
            "  \"conflicts\": [\n    {\n      \"relativePath\": \"b.bin\",\n      \"kind\": \"binary\"\n    }\n  ],\n"
            "  \"removed\": 0,\n  \"warnings\": []\n}\n");
  // The JSON form gives the same status as the text form, so a script can see the conflict without
  // parsing.
  EXPECT_EQ(shown.exit_code, 1);
}

// No output folder is set, so this goes through the comparison branch of outcome(). The error
// message names the base folder, and standard output stays empty so that nothing is taken for a
// result. Status 2 keeps a failure apart from the 1 used for differences and conflicts.
TEST(ThreeWayFront, FailuresGoToStandardErrorWithStatusTwo) {
  ThreeWayOptions options;
  options.base = "/nonexistent-base";
  options.left = "l";
  options.right = "r";
  const auto shown = outcome(options);
  EXPECT_EQ(shown.standard_output, "");
  EXPECT_EQ(shown.standard_error, "Quorvel: The base folder /nonexistent-base is not a folder that can be read\n");
  EXPECT_EQ(shown.exit_code, 2);
}

}  // namespace
}  // namespace quorvel::cli::three_way
