/*
 * Checks the command grammars from argument list to result. In each test command_of names the
 * command type expected and hands it back for its fields to be compared, and expect_refusals pairs
 * argument lists with the full message each must produce. Since messages are compared as whole
 * strings, rewording one in a grammar means changing it here too. Many refusal cases hold more
 * than one problem or a misleading argument, and so pin down the order of the checks as well.
 */
#include <gtest/gtest.h>

#include "face/cli/arguments/parse_test_support.hpp"

namespace quorvel::cli::arguments {
namespace {

using testing::command_of;
using testing::expect_refusals;

// The manifest is given twice, and the second, b.yaml, is the one kept.
TEST(BatchGrammar, Options) {
  const auto batch = command_of<Batch>({"--batch", "a.yaml", "--output", "r.xml", "--format", "junit",
                                        "--warnings-as-differences", "--batch", "b.yaml"});
  // The values follow the member order of BatchOptions: manifest, report, format, warnings.
  // Reordering those members can change what this line compares.
  EXPECT_EQ(batch.options, (BatchOptions{"b.yaml", "r.xml", BatchFormat::Junit, true}));
  EXPECT_EQ(command_of<Batch>({"--batch", "m.yaml"}).options, (BatchOptions{"m.yaml", std::nullopt, BatchFormat::Summary, false}));
  // "--" has no special meaning in this grammar and is refused like any unknown word. In "--output
  // --format json" the next option is not taken as the path, so the value counts as missing.
  expect_refusals({
      {{"--batch", "a.yaml", "out.xml"}, "Unknown batch option out.xml"},
      {{"--batch", "a.yaml", "--"}, "Unknown batch option --"},
      {{"--batch", "a.yaml", "--format", "xml"}, "batch --format must be summary, json, junit, or sarif (received \"xml\")"},
      {{"--batch"}, "Missing value after --batch"},
      {{"--batch", "m.yaml", "--output", "-"},
       "--output does not take \"-\": standard input and output are not used; give a file path, or a pipe such as "
       "<(command)"},
      {{"--batch", "m.yaml", "--output", "--format", "json"}, "Missing value after --output"},
      {{"--batch", " "}, "The batch manifest path is empty; pass a file"},
      {{"--batch", "m", "--output", ""}, "The --output path is empty; pass a file"},
  });
}

TEST(MergeGrammar, Options) {
  // A single dash does not end the sides, so "-o" becomes OURS, and --name takes "-n" as it
  // stands. The options come before and after --merge to show that order is free.
  const auto merge = command_of<Merge>({"--line-merge", "--merge", "b", "-o", "c", "--name", "-n", "--output", "m"});
  EXPECT_EQ(merge.options, (MergeOptions{"b", "-o", "c", "m", "-n", true}));
  // In the first case the sides stop at --output with two taken, and the later "c" does not
  // complete them. In "--name --merge" the name swallows the command word, so no sides are found.
  // The repeated --name is reported although --output is missing too, because repeats are caught
  // while reading. The blank side passes merge_sides, which looks for "-" and the count alone, so
  // that case covers more than the merge grammar.
  expect_refusals({
      {{"--merge", "a", "b", "--output", "m", "c"}, "--merge requires BASE OURS THEIRS"},
      {{"--merge", "a", "-", "c", "--output", "m"},
       "Standard input is not read; save it to a file and pass that file's path"},
      {{"--merge", "a", "b", "c", "--output", "m", "--output", "n"}, "--output may be given only once"},
      {{"--merge", "a", "b", "c", "--merge", "d", "e", "f"}, "--merge may be given only once"},
      {{"--name", "x", "--name", "y", "--merge", "a", "b", "c"}, "--name may be given only once"},
      {{"--name", "--merge"}, "--merge requires BASE OURS THEIRS"},
      {{"--merge", "a", "b", "c", "--output", "m", "extra"},
       "Unexpected merge argument \"extra\"; a merge takes only --merge BASE OURS THEIRS --output MERGED, --name NAME, "
       "and --line-merge"},
      {{"--merge", "a", "b", "c"}, "--merge requires --output MERGED"},
      {{"--merge", "a", "b", "c", "--output"}, "--output requires a path"},
      {{"--merge", "a", "b", "c", "--output", "-"},
       "--output - would write a file named \"-\"; the merge is written to a file, so give its path (./- for a file "
       "of that name)"},
      {{"--merge", "a", "b", "c", "--name"}, "--name requires a file name"},
      {{"--merge", "a", " ", "c", "--output", "m"}, "The ours path is empty; pass a file"},
  });
}

TEST(Diff3Grammar, Options) {
  // -E, -A, -E checks that the last one wins, leaving show_older false. "--" turns "-c" into the
  // third file, and -m, -a and --text leave no trace in the result.
  const auto diff3 = command_of<Diff3>({"-m", "-a", "--text", "-E", "-A", "-E", "--line-merge", "-L", "x", "--label",
                                        "y", "a", "b", "--", "-c"});
  // Two labels were given, so they go to mine and older, and the label of yours stays empty.
  EXPECT_EQ(diff3.options, (Diff3Options{"a", "b", "-c", "x", "y", std::nullopt, false, true}));
  EXPECT_TRUE(command_of<Diff3>({"-m", "-E", "-A", "a", "b", "c"}).options.show_older);
  // In "-L a b c" the label takes "a", which leaves two files and not three. The fourth -L is
  // refused on sight, before the files after it are counted.
  expect_refusals({
      {{"-m", "a", "b", "c", "d"}, "diff3 -m requires MINE OLDER YOURS, three files; 4 were given"},
      {{"-m", "-L", "x", "-L", "y", "-L", "z", "-L", "w", "a", "b", "c"}, "diff3 takes at most three -L labels"},
      {{"-m", "-L", "a", "b", "c"}, "diff3 -m requires MINE OLDER YOURS"},
      {{"-m", "a", "b", "c", "-L"}, "Missing value after -L"},
      {{"-m", "--label", "x\ny", "a", "b", "c"}, "A -L label is written on one line, so it cannot hold a line break"},
      {{"-m", "a", "-", "c"}, "Standard input is not read; save it to a file and pass that file's path"},
      {{"-m", "-x", "a", "b", "c"},
       "Unknown diff3 option -x; a diff3 merge takes -m, -E, -A, -a, --line-merge, and up to three -L labels"},
      {{"-m", "a", "b", ""}, "The yours path is empty; pass a file"},
  });
}

TEST(ConflictsGrammar, Options) {
  // "terminal" is accepted and means the same as "summary", so the JSON flag stays false.
  EXPECT_EQ(command_of<Conflicts>({"--conflicts", "f", "--format", "terminal"}), (Conflicts{"f", false}));
  // The format may come first, and a file name may begin with a dash.
  EXPECT_EQ(command_of<Conflicts>({"--format", "json", "--conflicts", "-f"}), (Conflicts{"-f", true}));
  // The second --conflicts is reported as an unexpected argument since a file is already set.
  // Format words are matched by exact case, so "JSON" is refused.
  expect_refusals({
      {{"--conflicts", "f", "g"}, "Unexpected argument \"g\"; --conflicts takes one FILE and optionally --format"},
      {{"--conflicts", "f", "--conflicts", "g"},
       "Unexpected argument \"--conflicts\"; --conflicts takes one FILE and optionally --format"},
      {{"--conflicts"}, "Missing file after --conflicts"},
      {{"--conflicts", "-"}, "Standard input is not read; save it to a file and pass that file's path"},
      {{"--conflicts", "f", "--format", "JSON"}, "--conflicts --format must be summary or json (received \"JSON\")"},
      {{"--conflicts", " "}, "The --conflicts path is empty; pass a file"},
  });
}

TEST(ApplyPatchGrammar, Options) {
  // Three spellings of one strip count: joined to -p, apart from it, and after --strip with a plus
  // sign.
  for (const Arguments& arguments : {Arguments{"--apply-patch", "p", "-p1", "t"}, Arguments{"--apply-patch", "p", "-p", "1", "t"},
                                     Arguments{"--apply-patch", "p", "--strip", "+1", "t"}}) {
    EXPECT_EQ(command_of<ApplyPatch>(arguments).options.strip, 1u);
  }
  const auto patch = command_of<ApplyPatch>({"--dry-run", "--reject", "--format", "json", "--apply-patch", "p", "--", "-t"});
  // No count was given, so strip must be empty and not 0. The target "-t" is accepted because it
  // follows "--".
  EXPECT_EQ(patch.options, (ApplyPatchOptions{std::nullopt, "p", "-t", true, true, true}));
  // The count of twenty nines is above the largest 64-bit number, 18446744073709551615. A negative
  // count given as its own argument has a separate message that names the option as typed, "-p" or
  // "--strip". The case "t -- u" shows that the separator does not allow a second target.
  expect_refusals({
      {{"--apply-patch", "p", "-px", "t"}, "--strip must be a non-negative number of path components (received \"x\")"},
      {{"--apply-patch", "p", "--strip", "+", "t"},
       "--strip must be a non-negative number of path components (received \"+\")"},
      {{"--apply-patch", "p", "-p99999999999999999999", "t"},
       "--strip must be a non-negative number of path components (received \"99999999999999999999\")"},
      {{"--apply-patch", "p.diff", "--strip", "-3", "t"}, "--strip cannot be negative (received \"-3\")"},
      {{"--apply-patch", "p", "-p", "-3", "t"}, "-p cannot be negative (received \"-3\")"},
      {{"--apply-patch", "p", "t", "u"}, "--apply-patch takes one TARGET file or folder"},
      {{"--apply-patch", "p", "t", "--", "u"}, "--apply-patch takes one TARGET file or folder"},
      {{"--apply-patch", "p", "-", "t"},
       "Standard input is not read; save the patch or the target to a file and pass that file's path"},
      {{"--apply-patch", "p", "--apply-patch", "q", "t"},
       "Unknown option --apply-patch; --apply-patch takes --strip, --dry-run, --reject, and --format"},
      {{"--apply-patch", "p", "--format", "xml", "t"}, "--apply-patch --format must be summary or json (received \"xml\")"},
      {{"--apply-patch", "p"}, "--apply-patch needs the TARGET file or folder to apply it to"},
      {{"--apply-patch"}, "Missing value after --apply-patch"},
      {{"--apply-patch", "p", ""}, "The target path is empty; pass the file or folder to patch"},
  });
}

TEST(SnapshotGrammar, Options) {
  // --respect-gitignore and --exclude stand among the snapshot's own options, so this also checks
  // that the loop carries on correctly after a folder option with a value and one without.
  const auto snapshot = command_of<SaveSnapshot>({"--save-snapshot", "d", "--respect-gitignore", "--output",
                                                  "s.qvsnapshot", "--format", "json", "--exclude", "*.o"});
  EXPECT_EQ(snapshot.folder, "d");
  EXPECT_EQ(snapshot.output, "s.qvsnapshot");
  EXPECT_TRUE(snapshot.json);
  EXPECT_TRUE(snapshot.folder_settings.respect_gitignore);
  EXPECT_EQ(snapshot.folder_settings.excludes, (std::vector<std::string>{"*.o"}));
  // Only the comparison request checks combinations of folder options.
  EXPECT_TRUE(command_of<SaveSnapshot>({"--save-snapshot", "d", "--output", "s", "--changed-by", "moved", "--no-moves"})
                  .folder_settings.no_moves);
  // --min-size 1K is a valid folder option and is refused after the loop, while a second --output
  // and a lone "-" are refused during it as unknown. "terminal", which --conflicts accepts, is not
  // a format here. The --newer-on case shows that an error from a folder option reaches the user
  // unchanged.
  expect_refusals({
      {{"--save-snapshot", "d", "--output", "s.qvsnapshot", "--min-size", "1K"},
       "The size and date options choose what a comparison lists; a snapshot records every entry, and comparing it "
       "can use them"},
      {{"--save-snapshot", "d", "--output", "s", "--output", "t"},
       "Unknown option --output; --save-snapshot takes --output, --format, --respect-gitignore, and the archive "
       "options"},
      {{"--save-snapshot", "d", "-", "--output", "s"},
       "Unknown option -; --save-snapshot takes --output, --format, --respect-gitignore, and the archive options"},
      {{"--save-snapshot", "d", "extra", "--output", "s"},
       "--save-snapshot records one FOLDER, named after it; \"extra\" is one too many"},
      {{"--save-snapshot", "d", "--output", "s", "--format", "terminal"},
       "--save-snapshot --format must be summary or json (received \"terminal\")"},
      {{"--output", "s", "--save-snapshot"}, "Missing value after --save-snapshot"},
      {{"--save-snapshot", "d"}, "--save-snapshot needs --output FILE.qvsnapshot to save it to"},
      {{"--save-snapshot", "d", "--output", "s", "--newer-on", "up"}, "--newer-on takes left or right, not up"},
      {{"--save-snapshot", "", "--output", "s"}, "The folder path is empty; pass a folder"},
  });
}

TEST(SyncGrammar, Options) {
  // The folders stand on both sides of --to, and --sync appears twice; neither disturbs the
  // result, and "a" is still left and "b" right.
  const auto sync = command_of<Sync>({"--sync", "a", "--to", "left", "b", "--mirror", "--dry-run", "--verify",
                                      "--format", "json", "--keep-links", "--sync"});
  EXPECT_EQ(sync.options.left, "a");
  EXPECT_EQ(sync.options.right, "b");
  EXPECT_EQ(sync.options.direction, SyncDirection::Left);
  EXPECT_TRUE(sync.options.mirror && sync.options.dry_run && sync.options.verify && sync.options.json);
  EXPECT_TRUE(sync.options.folder.keep_links);
  // The three-folder case has a direction and the two-folder case has none, so each meets its own
  // check. --to both is fine until --mirror joins it, since a mirror needs one destination to
  // delete from.
  expect_refusals({
      {{"--sync", "a", "b", "c", "--to", "right"}, "--sync takes two folders, LEFT and RIGHT"},
      {{"--sync", "a", "b"}, "--sync needs --to right, left or both, to say which folder changes"},
      {{"--sync", "a", "b", "--to", "both", "--mirror"},
       "--mirror deletes what only the destination has, and --to both has no one destination"},
      {{"--sync", "a", "b", "--to", "up"}, "--to takes right, left or both, not \"up\""},
      {{"--sync", "a", "b", "--to", "right", "--format", "xml"},
       "--sync --format must be summary or json (received \"xml\")"},
      {{"--sync", "a", "b", "--to", "right", "-"},
       "Unknown option -; --sync takes --to, --mirror, --dry-run, --verify, --format, and the folder options"},
      {{"--sync", " ", "b", "--to", "right"}, "The left path is empty; pass a folder"},
  });
}

// Folders are collected wherever they stand: "base" comes before --three-way, "left" right after
// it, and the empty string near the end is the third. --cli is accepted and is not taken for a
// folder.
TEST(ThreeWayGrammar, Options) {
  const auto three_way = command_of<ThreeWay>({"--cli", "base", "--three-way", "left", "--dry-run", "--output", "out",
                                               "--all", "--exit-code", "--format", "json", "", "--skip-hidden"});
  EXPECT_EQ(three_way.options.base, "base");
  EXPECT_EQ(three_way.options.left, "left");
  // An empty argument still fills the third place, so the command is complete with an empty right.
  EXPECT_EQ(three_way.options.right, "");
  EXPECT_EQ(three_way.options.output, "out");
  EXPECT_TRUE(three_way.options.json && three_way.options.all && three_way.options.exit_code && three_way.options.dry_run);
  EXPECT_TRUE(three_way.options.folder.skip_hidden);
  // With two folders and --dry-run, the folder count is reported and not the missing --output, so
  // the count is checked first. Once three folders are there, the same --dry-run without --output
  // gets its own message.
  expect_refusals({
      {{"--three-way", "a", "b"}, "--three-way takes three folders: BASE LEFT RIGHT"},
      {{"--three-way", "a", "b", "c", "d"}, "--three-way takes three folders: BASE LEFT RIGHT"},
      {{"--three-way", "a", "b", "--dry-run"}, "--three-way takes three folders: BASE LEFT RIGHT"},
      {{"--three-way", "a", "b", "c", "--dry-run"},
       "--dry-run with --three-way lists what --output DIR would merge; give --output"},
      {{"--three-way", "a", "b", "c", "--format", "JSON"},
       "--three-way --format must be summary or json (received \"JSON\")"},
      {{"--three-way", "a", "b", "c", "--output"}, "Missing value after --output"},
      {{"--three-way", "a", "b", "c", "-x"},
       "Unknown option -x; --three-way takes --format, --all, --exit-code, --output, --dry-run, and the folder "
       "options"},
      {{"--three-way", "a", "b", "c", "-"},
       "Unknown option -; --three-way takes --format, --all, --exit-code, --output, --dry-run, and the folder "
       "options"},
      {{"--three-way", "a", "b", "c", "--min-size", "1X"},
       "--min-size must be a whole number of bytes, optionally followed by K, M, or G (received \"1X\")"},
  });
}

}  // namespace
}  // namespace quorvel::cli::arguments
