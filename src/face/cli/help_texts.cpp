/*
 * Holds the command line's help and integration texts as constants and derives the shorter forms
 * from them. The stored help carries the marks {counted} and {reported}, which help_text resolves
 * on a fresh copy. usage_paragraph then cuts the usage lines out of that resolved text through
 * usage_block, so the synopsis is written only once. The two constants are handed out as views,
 * while the derived texts are built anew on each call and owned by the caller; nothing here keeps
 * state between calls.
 */
#include "face/cli/help_texts.hpp"

#include <fmt/format.h>

namespace quorvel::cli {
namespace {

// Every option the comparison grammar accepts is described here: the text is the
// command line's contract, so it is kept whole and byte for byte.
constexpr std::string_view STORED_HELP_TEXT = R"TEXT(Quorvel — private, local-first comparison

Usage:
  quorvel --cli [OPTIONS] LEFT RIGHT
  quorvel --cli -u LEFT RIGHT > changes.patch
  quorvel --cli --batch MANIFEST [--format summary|json|junit|sarif]
  quorvel --cli --merge BASE OURS THEIRS --output MERGED [--name NAME]
  quorvel --cli -m [-E] [-L MINE -L OLDER -L YOURS] MINE OLDER YOURS
  quorvel --cli --conflicts FILE [--format summary|json]
  quorvel --cli --apply-patch PATCH [--strip N] [--dry-run] [--reject] TARGET
  quorvel --cli --save-snapshot FOLDER --output FILE [--format summary|json]
  quorvel --cli --sync LEFT RIGHT --to right|left|both [--mirror] [--dry-run]
  quorvel --cli --three-way BASE LEFT RIGHT [--output DIR [--dry-run]]
  quorvel --merge-tool BASE LOCAL REMOTE MERGED

Options:
  --mode MODE          auto, text, json, yaml, toml, ini, plist, xml, csv, env,
                       http, api, notebook, sqlite, folder, archive, document,
                       or binary [default: auto]
  --format FORMAT      summary, terminal, or json [default: terminal on a TTY,
                       else summary];
                       json-patch or merge-patch for a JSON, YAML, TOML, INI, or
                       property list comparison
  --color WHEN         auto, always, or never [default: auto]; a set NO_COLOR
                       turns auto off
  --language LANGUAGE  Override syntax detection [default: auto]
  --context LINES      Unchanged lines around terminal diff hunks and the changes
                       of an HTML report [default: 3]
  --encoding NAME      Read both files' text in an encoding, such as Shift_JIS,
                       windows-1252, UTF-16LE, or IBM037 [default: detected]
  --left-encoding NAME, --right-encoding NAME
                       Read one file's text in an encoding
  --list-encodings     List the encodings and the names they are given by
  --exit-code          Return 1 when differences are found
  --fail-on WHEN       any: return 1 on any difference, like --exit-code
                       breaking: with --mode api, return 1 only on breaking or
                       unclassified API schema changes
  --warnings-as-differences
                       Count warnings, such as YAML anchors resolved, as
                       differences, so they alone change the verdict and --exit-code{counted}
  --no-warnings-as-differences
                       Report warnings without counting them as differences{reported};
                       a value set aside, such as a repeated key's earlier value,
                       counts either way
  --ignore-whitespace  Ignore changes in the amount of whitespace, such as one
                       space against two; a b and ab still differ
  --ignore-all-whitespace
                       Leave whitespace out altogether, so a b and ab match, as
                       diff -w does
  --trim-whitespace    Ignore whitespace at the start and end of lines
  --ignore-typography  Count curly and straight quotes, dashes and hyphens, an
                       ellipsis and three full stops, as the same
  --ignore-punctuation Leave punctuation out, such as full stops, commas, quotation
                       marks, and brackets; symbols such as $ and + still count,
                       and numbers keep their sign and decimal point
  --ignore-blank-lines Leave blank lines out of the comparison
  --ignore-case        Ignore differences in letter case
  --compare-line-endings
                       Report lines whose CRLF, CR, or LF endings differ
  --ignore-text REGEX  Do not compare the parts of lines that REGEX matches, such
                       as timestamps (repeatable)
  --ignore-lines REGEX Leave lines that REGEX matches out of the comparison
                       (repeatable)
  --ignore-preset NAME Ignore a built-in pattern (repeatable): iso-timestamp,
                       log-timestamp, uuid, hex-address, long-number, or duration
  --ignore-columns COLUMNS
                       Do not compare these character columns of each line, such
                       as 1-6, 73- (to the end of the line), or 1-6,73-80
                       (repeatable)
  --ignore-comments    Leave comments out, in languages whose comment syntax is
                       known
  --ignore-line-order  Match lines wherever they are, so only lines one file lacks
                       differ, as two sorted lists would
  --number-tolerance N Count numbers that differ by no more than N, such as 0.01,
                       as the same, in text compared by lines and in data
  --ignore-path PATH   Leave PATH out of a JSON, YAML, TOML, INI, or property list
                       comparison, such as $.updatedAt, $.items[*].updatedAt, or
                       $.meta.* (repeatable)
  --unordered-array PATH
                       Compare the array at PATH regardless of its order
                       (repeatable)
  --array-key PATH=KEY Match the objects of the array at PATH by their KEY member,
                       such as $.users=id (repeatable)
  --ignore-case-path PATH
                       Compare the text at PATH regardless of letter case
                       (repeatable)
  --align LEFT:RIGHT   Align a left line with a right line, numbered from 1, so
                       the lines before and after them are compared separately
                       (repeatable)
  --sheet-key SHEET=COLUMNS
                       Match the rows of workbook sheet SHEET by key columns,
                       header names in its first row or column letters separated
                       by commas, such as Data=id or Data=A,C (repeatable); a
                       CSV file is one sheet, so any SHEET names it
  --document-changes CHANGES
                       text, formatting, or all: which changes of two Word or
                       OpenDocument text documents to list and count
                       [default: all]
  --respect-gitignore  Leave out of a folder comparison what Git ignores on each
                       side: .gitignore files, .git/info/exclude, and in a work
                       tree the global excludes file
  --compare-permissions
                       Count files whose permissions differ, such as a script
                       that lost its executable bit, as changed
  --compare-owners     Count entries whose owner or group differs as changed
  --compare-extended-attributes
                       Count entries whose extended attributes differ, such as
                       a quarantine flag, as changed
  --no-compare-archive-contents
                       Compare an archive both folders hold by its bytes, not by
                       its entries
  --compare-archive-contents
                       Compare it by its entries, as without either option
  --apply-patterns-inside-archives
                       Let ignore and include patterns choose archive entries;
                       folder mode uses no patterns, so it changes nothing here
  --min-size SIZE      List and count only files of at least SIZE bytes in a
                       folder comparison; K, M, and G mean KiB, MiB, and GiB
  --max-size SIZE      List and count only files of at most SIZE bytes
  --modified-after DATE
                       List and count only entries modified on or after DATE,
                       a local YYYY-MM-DD date or an RFC 3339 time
  --modified-before DATE
                       List and count only entries modified before DATE
  --containing TEXT    List and count only files whose content holds TEXT on
                       either side, regardless of case
  --ignore-region X,Y,WIDTH,HEIGHT
                       Leave a rectangle, in the left image's pixels as compared
                       (scaled down, for a large one), out of an image
                       comparison (repeatable)
  --image-offset DX,DY Shift the right image DX pixels right and DY down before
                       comparing; negative values shift it left and up
  --frame N            Compare frame N, numbered from 1, of animated images, the
                       same frame on both sides [default: 1]
  --threshold N        Count a pixel as changed only when a color channel changes
                       by more than N, from 0 to 255 [default: 16]
  --count-metadata     Count image metadata that differs, such as the camera or
                       color profile, as differences
  -L, --label NAME     Name the left, then the right, source in the output, as
                       Subversion's diff-cmd passes them
  -u, -U LINES         Print a unified diff, as diff -u does, which patch reads,
                       unless --format says otherwise; -U sets its context lines.
                       Of two folders, a patch of every file that differs, with
                       .git folders left out. git apply applies all of it;
                       patch -p1 skips binary files and permission changes
  -w                   Ignore all whitespace, as diff -w does: a b and ab match
  -b                   Ignore changes in the amount of whitespace, as diff -b
                       does; a b and ab differ (both for Subversion's diff -x)
  -m                   Merge MINE OLDER YOURS like diff3 -m, writing the result to
                       standard output, as Subversion's diff3-cmd expects
  -E                   With -m, leave the older file's lines (|||||||) out of
                       conflicts, as diff3 -E does; Subversion passes it
  --name NAME          With --merge, the merged file's name, such as Git's %P,
                       which decides whether it is merged by its data
  --line-merge         With --merge or -m, merge a JSON, YAML, TOML, or INI file
                       by lines instead of by its data
  --conflicts FILE     List the merge conflicts that conflict markers in FILE
                       record; exits 1 while any remain
  --report FILE        Also write a report of the comparison to FILE
  --report-format FORMAT
                       html, html-table, markdown, json, csv, patch,
                       json-patch, merge-patch, or docx (a Word document
                       with each change tracked)
                       [default: from FILE's extension, else html]
  --report-layout LAYOUT
                       side-by-side or unified [default: side-by-side]
  --report-theme THEME light or dark [default: light]
  --report-colors COLORS
                       red-green or blue-yellow [default: red-green]
  --report-paths       Show the sources' full paths in the report
  --apply-patch PATCH  Apply a unified diff to TARGET; exits 1 when hunks fail
  --strip N, -pN       Remove N leading path components from the patch's paths
                       [default: detected]
  --dry-run            Report what the patch would do without writing anything
  --reject             Apply the hunks that apply and write the others to .rej
                       files; without it, nothing is written unless all apply
  --output FILE        With --batch, write the report to FILE as UTF-8; with
                       --merge (required), write the merged result to FILE
  --integration-help   Print Git and other version control configuration
  -h, --help           Print help
  -V, --version        Print version
  --                   Treat all remaining arguments as paths

The whitespace, case, line, pattern, and comment options apply to text and document
comparisons. Patterns are regular expressions matched against each line; an invalid
one is an error. The archive, .gitignore, permissions, size, and date options apply
to folder comparisons, and a size or date matches when either side's does. The region,
offset, frame, threshold, and metadata options apply to image comparisons. --sheet-key
applies to workbooks, and to a CSV or TSV file compared with one.

--sync updates a folder from the other, as the app does: --to right or left gives it
what it lacks and the other's version of what differs, --mirror also deletes what
only it has, and --to both gives each what only the other has and the newer of what
differs, or after an earlier --to both, what each side deleted or edited since.
--dry-run lists what would change, --verify reads every copy back to check it,
--format json lists it for a script, the folder options choose what is compared,
and the app can undo a sync.

--save-snapshot records FOLDER's entries, sizes, times, permissions, and SHA-256
hashes, never their content, in a folder snapshot saved as FILE, whose name must
end in .qvsnapshot; the .gitignore and archive options choose what it records.
A snapshot is compared wherever a folder is: as LEFT or RIGHT of a folder
comparison, and in batch manifests.

Folder comparisons read every file of one size on both sides up to its first
difference. --read-whole-files reads changed files to their ends for their hashes,
--read-up-to SIZE reads only files up to SIZE and marks larger ones as not compared,
--size-and-date-only reads nothing, and --read-when-size-or-date-differ reads only
files whose size or date differ, taking the rest as the same. --compare-dates also
counts modification dates, within --date-tolerance SECONDS and, with
--ignore-whole-hours, apart by whole hours as daylight saving leaves them.
--newer-on left|right lists what is newer there, --changed-by
moved|permissions|content what differs that way.
--exclude and --include take a glob pattern and repeat; --ignore-name-case,
--skip-hidden, --keep-links, and --no-moves change how entries are matched.
Every entry counts, .git and .DS_Store too, unless --exclude leaves it out. Links out
of a folder are followed, links within it are compared as links.
--by-meaning calls structured files of one meaning identical, whatever their bytes.
--ignore-whitespace, --trim-whitespace, --ignore-blank-lines, --ignore-case, and
--ignore-comments let text files that differ only so match.

Any path may be a pipe, such as <(command); it is read once, up to 256 MB. Standard
input (-) is not read.

Warnings that mean content was not compared, such as a file that could not be read,
always count as differences. With --batch, the warning options apply to comparisons
whose manifest does not set warningsAsDifferences.

Exit status:
  0  Success: no differences that --exit-code or --fail-on counts (without either,
     a comparison returns 0 whatever it finds)
  1  Counted differences found, a batch case failed its failOn check (any or
     breaking, per case) or could not be compared, a merge left conflicts,
     --conflicts found conflicts, or a patch's hunks failed
  2  Invalid arguments or unreadable input)TEXT";

// Snippets for several tools in their own syntaxes, so the text is not one file to paste whole.
// Users copy these lines into their configuration, so renaming an option used here breaks setups
// that exist already. The order of arguments matters: Git's %O %A %B fill BASE OURS THEIRS, and
// --output names %A because Git takes the driver's result from that file. --name %P gives the real
// file name, which decides whether the file is merged by its data. For TFVC the numbers run %3 %2
// %1 %4 to put the base first.
constexpr std::string_view INTEGRATION_HELP = R"TEXT([diff "quorvel"]
  command = quorvel --cli --format terminal --color auto

git config --global diff.tool quorvel
git config --global difftool.quorvel.cmd 'quorvel --cli --format terminal --color auto "$LOCAL" "$REMOTE"'

# .gitattributes: the files git diff shows with the diff driver, for example
*.json diff=quorvel
*.yaml diff=quorvel
# git log -p and git show use the driver only with --ext-diff, and git difftool
# shows these files with it instead of the difftool

# Merging
[merge "quorvel"]
  driver = quorvel --cli --merge %O %A %B --output %A --name %P
# .gitattributes: the files Git merges with the merge driver, for example; JSON,
# YAML, TOML, and INI files are merged by their data, other files by lines
*.json diff=quorvel merge=quorvel
*.yaml diff=quorvel merge=quorvel
*.toml merge=quorvel
# git mergetool opens the merge in the app and waits; Save & Close exits 0, Cancel 1
git config --global merge.tool quorvel
git config --global mergetool.quorvel.cmd 'quorvel --merge-tool "$BASE" "$LOCAL" "$REMOTE" "$MERGED"'
git config --global mergetool.quorvel.trustExitCode true

# Subversion: ~/.subversion/config, [helpers]
diff-cmd = quorvel
diff3-cmd = quorvel
merge-tool-cmd = quorvel

# Mercurial: ~/.hgrc
[extdiff]
cmd.quorvel = quorvel
opts.quorvel = --cli --format terminal --color auto -L $plabel1 -L $clabel $parent1 $child
[merge-tools]
quorvel.executable = quorvel
quorvel.args = --merge-tool $base $local $other $output --base-label $labelbase --local-label $labellocal --remote-label $labelother
quorvel.premerge = keep
quorvel.gui = True
[ui]
merge = quorvel

# Perforce
P4DIFF="quorvel --cli --format terminal"
P4MERGE="quorvel --merge-tool --merge-order base,theirs,yours,merged"

# TFVC: Visual Studio, Options > Source Control > Configure User Tools
# Compare: quorvel, arguments --compare-paths %1 %2
# Merge: quorvel, arguments --merge-tool %3 %2 %1 %4 --base-label %8 --local-label %7 --remote-label %6 --merged-label %9)TEXT";

// The line break is part of the match, so only a heading that ends its line is found, and cutting
// after it leaves a view that starts with the first usage line.
constexpr std::string_view USAGE_HEADING = "Usage:\n";
// Two line breaks in a row: the end of the last usage line and the empty line after it. A blank
// line placed between the usage lines of the stored help would therefore cut the usage block
// short.
constexpr std::string_view BLANK_LINE = "\n\n";

// Replaces in place and from left to right. The search string must not be empty, because an empty
// string is found at every position and the loop would not end. Neither view may point into the
// text itself, since its characters move while the loop runs.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that contains the search string
  // is not replaced again: with a to aa, "ba" becomes "baa", the next search starts at 3 and the
  // loop ends. With an empty replacement it goes on at the same position, which now holds what
  // followed the match, so two marks side by side are both removed. A match that only forms across
  // the join is left: taking ab out of "aabb" gives "ab".
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// Gives the text with its marks still in it, so what a user is to read comes from help_text
// instead. The view points to a constant and stays valid for the whole run. The text is a raw
// string: each line break and space in the source is output, a backslash would appear as itself,
// and the last line has no line break after it.
std::string_view stored_help_text() noexcept { return STORED_HELP_TEXT; }

// Works on a copy, so the constant keeps its marks for the next call. The marks are filled by
// plain replacement and not by fmt, which would read their braces as named arguments.
std::string help_text() {
  std::string text(STORED_HELP_TEXT);
  // The entry of --warnings-as-differences ends up with no mark, and the text around the
  // placeholder closes up.
  replace_all(text, COUNTED_PLACEHOLDER, "");
  // The mark lands in the entry of --no-warnings-as-differences, directly before a semicolon, so
  // it has to read well in the middle of a sentence and lengthens that line of the help. This pass
  // runs second, so the text it inserts is not searched for the other placeholder.
  replace_all(text, REPORTED_PLACEHOLDER, REPORTED_MARK);
  return text;
}

// Returned just as it is stored, without a pass for placeholders, so text in braces added to it
// would be shown as written. Like the stored help, it does not end with a line break.
std::string_view integration_help() noexcept { return INTEGRATION_HELP; }

// Returns the lines under the first usage heading, without the heading and without the line break
// that ends the last of them. For "App\n\nUsage:\n  a\n  b\n\nOptions:" the heading is found at 5,
// 5 + 7 = 12 characters are dropped, the blank line is then found at 7, and the result is "  a\n
// b". The result is a view into the argument, so the text passed in must outlive it.
std::string_view usage_block(std::string_view help) noexcept {
  // A text without the heading is not an error: nothing is dropped, and the result is whatever
  // stands before its first blank line.
  if (const auto heading = help.find(USAGE_HEADING); heading != std::string_view::npos) {
    // The cut has to come before the search for the blank line. The stored help has a blank line
    // right after its title, and a search from the start would stop there and return the title
    // alone.
    help.remove_prefix(heading + USAGE_HEADING.size());
  }
  // Without a blank line find gives npos, and substr then takes everything up to the end; an empty
  // text gives an empty view. Starting at 0 is valid for every length, so substr does not throw
  // and noexcept holds.
  return help.substr(0, help.find(BLANK_LINE));
}

// Joins the usage lines and the hint at the full help, with one blank line between them. It adds
// no line break at the end, so the paragraph ends just as HELP_HINT does.
std::string usage_paragraph() {
  // Kept in a named variable because usage_block returns a view into it; a view taken from a
  // temporary string would dangle once that statement ended.
  const std::string help = help_text();
  // The heading is written out again because usage_block leaves it off, so a change to
  // USAGE_HEADING has to be made here too. The usage lines go in as an argument and not as part of
  // the format string, so braces in them would be printed as they are. The format call copies the
  // characters into the result before help goes out of scope.
  return fmt::format("Usage:\n{}\n\n{}", usage_block(help), HELP_HINT);
}

}  // namespace quorvel::cli
