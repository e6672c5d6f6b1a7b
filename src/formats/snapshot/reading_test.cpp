/*
 * Checks that folder snapshots are written in a fixed compact layout and read back unchanged, and
 * that damaged ones are refused with exact messages. Most tests start from one sample snapshot,
 * serialise it, replace a piece of the text and compare the sentence that the reader returns. The
 * refusals come in stages: a lenient pass settles schema and version, a strict pass holds records
 * to their keys, and validation then checks the values. Validation is also called directly on
 * changed records, which reaches states without going through JSON. The tests that touch the disk
 * work in a scratch folder.
 */
#include "formats/snapshot/reading.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "formats/snapshot/writing.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder::snapshot {
namespace {

// Has the form validation accepts, 64 lower-case hexadecimal digits; the tests below show 64
// upper-case letters and 63 lower-case ones being refused.
constexpr std::string_view DIGEST = "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881";

// Builds a snapshot that passes validation, with a folder, a hashed file, a link and an unhashed
// archive. Tests address these by position, 0 to 3 in that order, and replace exact pieces of
// their text, so reordering the entries or changing a value breaks cases further down.
FolderSnapshotFile made_snapshot() {
  FolderSnapshotFile file;
  file.created_at = "2025-03-01T09:30:00Z";
  file.created_by = "quorvel 1.8.1";
  file.root = "/srv/site";
  file.name = "site";
  file.hash_limit = 5'242'880;
  file.options.ignore_patterns = {".git", ".DS_Store"};
  file.warnings = {"Snapshot: a could not be read"};
  SnapshotEntry folder{"docs", "directory", std::nullopt, "2025-03-01T09:30:05.123456789Z", 0755, {}, {}, {}, {}};
  SnapshotEntry file_entry{"docs/a.txt", "file", 1, "2025-03-01T09:30:05.000000001Z", 0644, {}, std::string(DIGEST), {}, {}};
  SnapshotEntry link{"link", "symlink", std::nullopt, std::nullopt, 0777, "docs/a.txt", {}, {}, {}};
  SnapshotArchive archive{"listed", {{"in/b.txt", "file", 3, std::nullopt, std::string(DIGEST), true}}, 0};
  SnapshotEntry zip{"pkg.zip", "file", 120, std::nullopt, std::nullopt, {}, {}, "overLimit", archive};
  file.entries = {folder, file_entry, link, zip};
  // Has to equal the number of entries, since validation compares the two; tests that add or drop
  // entries set it again.
  file.entry_count = file.entries.size();
  return file;
}

// Dereferences the result without a check, so the records passed in must hold only UTF-8 text; the
// test of a failing write calls compact_json itself.
std::string bytes_of(const FolderSnapshotFile& file) { return *compact_json(file); }

// Returns the message of a refusal, or the word "read" when the bytes are accepted, so an
// unexpected success shows up as a failed comparison and not as access to a missing error. The
// error kind is checked here for all callers.
std::string refusal_of(std::string_view bytes) {
  const auto read = read_bytes(bytes, "before.qvsnapshot");
  if (read) return "read";
  EXPECT_EQ(read.error().kind(), errors::AppError::Kind::NativeTaskFailed);
  return read.error().describe();
}

// Replaces the first occurrence only, so a pattern must be long enough to hit the intended record.
// A pattern that is not found fails the test; otherwise a case could go on with unchanged bytes
// and test nothing.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(SnapshotWriting, WritesTheCompactLayout) {
  const std::string bytes = bytes_of(made_snapshot());
  EXPECT_TRUE(bytes.starts_with(
      R"({"schema":"quorvel/folder-snapshot","version":1,"createdAt":"2025-03-01T09:30:00Z","createdBy":"quorvel 1.8.1",)"
      R"("root":"/srv/site","name":"site","hashAlgorithm":"sha256","hashLimit":5242880,"options":{"recursive":true,)"
      R"("includeHidden":true,"followSymbolicLinks":false,"respectGitignore":false,"caseSensitive":true,)"
      R"("compareArchiveContents":true,"applyPatternsInsideArchives":false,"ignorePatterns":[".git",".DS_Store"],)"
      R"("includePatterns":[]},"entryCount":4,"warnings":["Snapshot: a could not be read"],"entries":[)"))
      << bytes;
  // Modes are octal in the sample and decimal in the file: 0755 is 7*64 + 5*8 + 5 = 493, and 0777
  // is 511. Optional fields without a value, such as this folder's size and target, leave no key
  // behind.
  EXPECT_NE(bytes.find(R"({"path":"docs","type":"directory","modified":"2025-03-01T09:30:05.123456789Z","mode":493})"),
            std::string::npos);
  EXPECT_NE(bytes.find(R"({"path":"link","type":"symlink","mode":511,"target":"docs/a.txt"})"), std::string::npos);
  EXPECT_NE(bytes.find(R"("unhashed":"overLimit","archive":{"state":"listed","entries":[{"path":"in/b.txt",)"
                       R"("type":"file","size":3,"sha256":")"),
            std::string::npos);
  // The closing brackets end, in order, the member, the archive's member list, the archive, its
  // entry, the entry list and the file.
  EXPECT_TRUE(bytes.ends_with(R"(,"encrypted":true}]}}]})"));
}

// Comparing the returned expected with the records holds only if reading succeeded and each
// compared field matches, so no separate success check is needed.
TEST(SnapshotWriting, ReadsBackAsTheSameRecords) {
  FolderSnapshotFile file = made_snapshot();
  EXPECT_EQ(read_bytes(bytes_of(file), "s.qvsnapshot"), file);
  // Unlike the optional fields of an entry, an absent hash limit keeps its key and is written as
  // null.
  file.hash_limit.reset();
  file.entries.clear();
  // Without this the second reading would be refused, because a count of 4 would no longer match
  // the empty list.
  file.entry_count = 0;
  const std::string empty = bytes_of(file);
  EXPECT_NE(empty.find(R"("hashLimit":null)"), std::string::npos);
  EXPECT_NE(empty.find(R"("entryCount":0,"warnings":["Snapshot: a could not be read"],"entries":[]})"), std::string::npos);
  EXPECT_EQ(read_bytes(empty, "s.qvsnapshot"), file);
}

TEST(SnapshotWriting, RefusesTextThatIsNotUtf8) {
  FolderSnapshotFile file = made_snapshot();
  // The byte 0xFF occurs in no UTF-8 text, so the writer has to fail. Its error kind differs from
  // the one refusals of read bytes carry.
  file.entries[0].path = "bad\xff";
  const auto written = compact_json(file);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), errors::AppError::Kind::StoredDataInvalid);
}

// Until the whole text is well-formed JSON with one matching schema, the answer is this single
// sentence without a position. That covers a byte order mark, text after the object, repeated
// schema or version keys, and a syntax error deep inside the entries, such as the unknown escape
// \q or a missing colon.
TEST(SnapshotReading, RefusesWhatIsNoSnapshot) {
  const std::string valid = bytes_of(made_snapshot());
  // Version 2 with another schema must not be reported as a newer snapshot, so the schema has to
  // be judged before the version.
  const std::string foreign = R"({"schema":"other/thing","version":2})";
  for (const std::string& bytes :
       {std::string(), std::string(" \n\t"), std::string("[]"), "\xEF\xBB\xBF" + valid, valid + "{}", valid + " x", foreign,
        std::string(R"({"version":1})"), std::string(R"({"schema":null,"version":1})"),
        replaced(valid, R"("version":1)", R"("version":1,"schema":"quorvel/folder-snapshot")"),
        replaced(valid, R"("version":1)", R"("version":1,"version":1)"), std::string("{\"schema\":\"quorvel/folder-snapshot\""),
        std::string("not json"), replaced(valid, R"("path":"link")", R"("path":"li\qnk")"),
        replaced(valid, R"("path":"link")", R"("path" "link")")})
    EXPECT_EQ(refusal_of(bytes), "before.qvsnapshot is not a Quorvel folder snapshot") << bytes.substr(0, 80);
}

TEST(SnapshotReading, SkipsOtherHeaderKeysOfAnyShape) {
  // The strict pass's message about x shows that the lenient pass got through the nested value
  // first. Column 2 is the opening quote of the key, right after the brace.
  const std::string valid = bytes_of(made_snapshot());
  // Keys other than schema and version may repeat and hold anything in the lenient first pass.
  EXPECT_EQ(refusal_of(replaced(valid, R"({"schema")", R"({"x":[[{"y":1}]],"x":null,"schema")")),
            "before.qvsnapshot is not a valid folder snapshot: unknown field `x`, expected one of `schema`, `version`, "
            "`createdAt`, `createdBy`, `root`, `name`, `hashAlgorithm`, `hashLimit`, `options`, `entryCount`, "
            "`warnings`, `entries` at line 1 column 2");
}

// The version is judged between the two passes: a newer file is reported as such even when it
// holds keys the strict pass does not know, like bogus here.
TEST(SnapshotReading, TellsNewerVersionsFromUnreadableOnes) {
  const std::string valid = bytes_of(made_snapshot());
  const auto with_version = [&](std::string_view version) { return replaced(valid, R"("version":1)", version); };
  EXPECT_EQ(refusal_of(with_version(R"("version":2,"bogus":true)")),
            "before.qvsnapshot was saved by a newer version of Quorvel (snapshot version 2); update the app to open it");
  // This is 2^64 - 1, the largest unsigned 64-bit value, and still counts as a newer version. One
  // more, in the list below, no longer fits and is reported as a version that cannot be read.
  EXPECT_EQ(refusal_of(with_version(R"("version":18446744073709551615)")),
            "before.qvsnapshot was saved by a newer version of Quorvel (snapshot version 18446744073709551615); update "
            "the app to open it");
  // Only a plain integer counts: 1.0 and 1e0 equal 1 in value but are refused like text or null.
  // The last case renames the key, so the version is missing altogether.
  for (std::string_view version : {R"("version":0)", R"("version":"1")", R"("version":1.0)", R"("version":null)",
                                   R"("version":-1)", R"("version":true)", R"("version":[1])", R"("version":1e0)",
                                   R"("version":18446744073709551616)", R"("versions":1)"})
    EXPECT_EQ(refusal_of(with_version(version)),
              "before.qvsnapshot is not a valid folder snapshot: its version is not one this app reads")
        << version;
  EXPECT_EQ(refusal_of(R"({"schema":"other","version":2})"), "before.qvsnapshot is not a Quorvel folder snapshot");
}

// Covers the strict pass, where keys must be known, present if required and unrepeated, and values
// must have the right type. Objects nested in the file follow the same rules, each message listing
// the keys of its own record.
TEST(SnapshotReading, HoldsEveryRecordToItsKeys) {
  const std::string valid = bytes_of(made_snapshot());
  // The description is a prefix that stops before the column number, which depends on the length
  // of the sample text.
  struct Case {
    std::string bytes;
    std::string description;
  };
  // Each change leaves the text well-formed enough for the lenient pass, or the general refusal
  // would come first. Where null takes the place of a list or an object, the old value moves to a
  // spare key such as x or o; the null stands earlier, so it is the problem reported. The
  // archive's list is picked out by its first path beginning with "in", as the outer list begins
  // with "docs".
  const Case cases[] = {
      {replaced(valid, R"("name":"site",)", ""), "missing field `name` at line 1 column "},
      {replaced(valid, R"("name":"site")", R"("name":"site","name":"x")"), "duplicate field `name` at line 1 column "},
      {replaced(valid, R"("recursive":true)", R"("recursive":true,"deep":1)"),
       "unknown field `deep`, expected one of `recursive`, `includeHidden`, `followSymbolicLinks`, `respectGitignore`, "
       "`caseSensitive`, `compareArchiveContents`, `applyPatternsInsideArchives`, `ignorePatterns`, `includePatterns` at "
       "line 1 column "},
      {replaced(valid, R"("type":"symlink")", R"("type":"symlink","owner":"me")"),
       "unknown field `owner`, expected one of `path`, `type`, `size`, `modified`, `mode`, `target`, `sha256`, "
       "`unhashed`, `archive` at line 1 column "},
      {replaced(valid, R"("state":"listed")", R"("state":"listed","state":"listed")"), "duplicate field `state` at line 1 column "},
      {replaced(valid, R"("encrypted":true)", R"("encrypted":null)"), "invalid type: null, expected a boolean at line 1 column "},
      {replaced(valid, R"("entries":[{"path":"in)", R"("entries":null,"x":[{"path":"in)"),
       "invalid type: null, expected a sequence at line 1 column "},
      {replaced(valid, R"("options":{)", R"("options":null,"o":{)"), "invalid type: null, expected struct SnapshotOptions at line 1 column "},
      {replaced(valid, R"("entryCount":4)", R"("entryCount":-4)"), "invalid value: integer `-4`, expected u64 at line 1 column "},
      {replaced(valid, R"("entryCount":4)", R"("entryCount":4.0)"), "invalid type: floating point `4.0`, expected u64 at line 1 column "},
      {replaced(valid, R"("root":"/srv/site")", R"("root":7)"), "invalid type: integer `7`, expected a string at line 1 column "},
      {replaced(valid, R"("warnings":[)", R"("warnings":[false,)"), "invalid type: boolean `false`, expected a string at line 1 column "},
      {replaced(valid, R"("size":1,)", R"("size":"1",)"), "invalid type: string \"1\", expected u64 at line 1 column "},
      {replaced(valid, R"("entries":[{)", R"("entries":[[],{)"), "invalid type: sequence, expected struct SnapshotEntry at line 1 column "},
      {replaced(valid, R"("path":"link")", "\"path\":\"li\xffnk\""), "invalid unicode code point at line 1 column "},
  };
  for (const Case& c : cases) {
    const std::string message = refusal_of(c.bytes);
    // Compares the start only, so the column that ends the message is left open.
    EXPECT_TRUE(message.starts_with("before.qvsnapshot is not a valid folder snapshot: " + c.description)) << message;
  }
  // Nulls where absence is allowed read as absence.
  FolderSnapshotFile expected = made_snapshot();
  expected.entries[2].mode.reset();
  expected.hash_limit.reset();
  // The link never had a size, so the added null size changes nothing, while its mode and the hash
  // limit become absent.
  const auto read = read_bytes(
      replaced(replaced(valid, R"("mode":511)", R"("mode":null,"size":null)"), R"("hashLimit":5242880)", R"("hashLimit":null)"),
      "s.qvsnapshot");
  ASSERT_TRUE(read) << read.error().describe();
  EXPECT_EQ(*read, expected);
}

TEST(SnapshotReading, GivesTheLineAndColumnOfTheFirstProblem) {
  const std::string valid = bytes_of(made_snapshot());
  std::string spread = replaced(valid, R"("createdBy")", "\n  \"createdBy\"");
  spread = replaced(spread, R"("root":"/srv/site")", "\n  \"root\": 12");
  EXPECT_EQ(refusal_of(spread),
            "before.qvsnapshot is not a valid folder snapshot: invalid type: integer `12`, expected a string at line 3 "
            "column 11");
}

// Calls validation directly, which allows states such as uncounted entries to be set by hand. Most
// cases break one rule; one breaks two to fix which is reported first.
TEST(SnapshotReading, ValidatesInTheGivenOrder) {
  const FolderSnapshotFile base = made_snapshot();
  struct Case {
    std::function<void(FolderSnapshotFile&)> change;
    std::string message;
  };
  // Wraps a change to one entry as a change to the whole file. The inner lambda copies the index
  // and the change, since it runs after this call has returned.
  const auto entry = [](std::size_t i, auto change) { return [=](FolderSnapshotFile& f) { change(f.entries[i]); }; };
  const Case cases[] = {
      {[](FolderSnapshotFile& f) { f.hash_algorithm = "md5"; }, "the hash algorithm \"md5\" is not sha256"},
      {[](FolderSnapshotFile& f) {
         // Both the time and the algorithm are wrong, and the message must be about the algorithm,
         // so that check comes first.
         f.created_at = "yesterday";
         f.hash_algorithm = "md5";
       },
       "the hash algorithm \"md5\" is not sha256"},
      {[](FolderSnapshotFile& f) { f.created_at = "2025-03-01"; }, "createdAt is not an RFC 3339 time"},
      {[](FolderSnapshotFile& f) {
         // Two of the four entries are dropped while the count says 3, so the message shows both
         // numbers, 3 and 2.
         f.entry_count = 3;
         f.entries.pop_back();
         f.entries.pop_back();
       },
       "entryCount is 3, but it lists 2 entries"},
      {[](FolderSnapshotFile& f) {
         // Together with the 4 entries kept this gives 1,000,001, the same as the count set next.
         // The two therefore agree, and only the limit is broken.
         f.entries_not_kept = 999'997;
         f.entry_count = 1'000'001;
       },
       "it lists more than the 1,000,000 entries a snapshot may hold"},
      {entry(1, [](SnapshotEntry& e) { e.path = "docs"; }), "the entry path \"docs\" is listed twice"},
      {entry(1, [](SnapshotEntry& e) { e.type = "fifo"; }), "the entry \"docs/a.txt\" has the unknown type \"fifo\""},
      {entry(1, [](SnapshotEntry& e) { e.sha256 = std::string(64, 'A'); }), "the entry \"docs/a.txt\" has a malformed SHA-256 hash"},
      {entry(1, [](SnapshotEntry& e) { e.sha256 = std::string(63, 'a'); }), "the entry \"docs/a.txt\" has a malformed SHA-256 hash"},
      {entry(1, [](SnapshotEntry& e) { e.modified = "1969-12-31T23:59:59Z"; }),
       "the entry \"docs/a.txt\" has a malformed modification time"},
      {entry(1, [](SnapshotEntry& e) { e.modified = "2262-04-11T23:47:16.854775808Z"; }),
       "the entry \"docs/a.txt\" has a malformed modification time"},
      {entry(1, [](SnapshotEntry& e) { e.mode = 4096; }), "the entry \"docs/a.txt\" has malformed permissions"},
      {entry(1, [](SnapshotEntry& e) { e.unhashed = "unreadable"; }),
       "the entry \"docs/a.txt\" says both that and why its hash was not recorded"},
      {entry(3, [](SnapshotEntry& e) { e.unhashed = "tooBig"; }), "the entry \"pkg.zip\" says both that and why its hash was not recorded"},
      {entry(2, [](SnapshotEntry& e) { e.sha256 = std::string(DIGEST); }), "the entry \"link\" is not a file, so it has no content hash"},
      {entry(0, [](SnapshotEntry& e) { e.archive = SnapshotArchive{"listed", {}, 0}; }),
       "the entry \"docs\" is not a file, so it has no content hash"},
      {entry(3, [](SnapshotEntry& e) { e.archive->state = "tooLarge"; }), "the archive \"pkg.zip\" has the unknown state \"tooLarge\""},
      {entry(3, [](SnapshotEntry& e) { e.archive = SnapshotArchive{"broken", {}, 0}; }),
       "the archive \"pkg.zip\" has the unknown state \"broken\""},
      {entry(3, [](SnapshotEntry& e) { e.archive->entries.push_back(e.archive->entries[0]); }),
       "the archive \"pkg.zip\" records the unsafe or repeated member path \"in/b.txt\""},
      {entry(3, [](SnapshotEntry& e) { e.archive->entries[0].path = "../b.txt"; }),
       "the archive \"pkg.zip\" records the unsafe or repeated member path \"../b.txt\""},
      {entry(3, [](SnapshotEntry& e) { e.archive->entries[0].type = "block"; }),
       "the archive \"pkg.zip\" records the member \"in/b.txt\" with an unknown type or a malformed hash"},
      {entry(3, [](SnapshotEntry& e) { e.archive->entries[0].sha256 = "00"; }),
       "the archive \"pkg.zip\" records the member \"in/b.txt\" with an unknown type or a malformed hash"},
      {entry(2, [](SnapshotEntry& e) { e.path = "ends in a line break\n/"; }),
       "the entry path \"ends in a line break\\n/\" is not a relative path inside the folder"},
  };
  // Starts each case from a fresh copy, so changes do not add up.
  for (const Case& c : cases) {
    FolderSnapshotFile file = base;
    c.change(file);
    EXPECT_EQ(validate(file), c.message);
  }
  EXPECT_EQ(validate(base), std::nullopt);
  // A folder that says why it has no hash passes; so do the states that list nothing.
  FolderSnapshotFile file = base;
  file.entries[0].unhashed = "unreadable";
  for (const char* state : {"tooLarge", "unreadable", "tooManyEntries", "passwordRequired"}) {
    // These states pass only with an empty member list; a case above sets tooLarge while the
    // sample's member stays listed, and that is refused as an unknown state.
    file.entries[3].archive = SnapshotArchive{state, {}, 0};
    EXPECT_EQ(validate(file), std::nullopt) << state;
  }
}

TEST(SnapshotReading, CountsArchiveMembersAgainstBothLimits) {
  FolderSnapshotFile file = made_snapshot();
  SnapshotArchive& archive = *file.entries[3].archive;
  archive.entries.clear();
  // Members get distinct names because a repeated path is refused with another message. This fills
  // the archive to exactly the limit, which passes; the next one added does not.
  for (std::uint64_t i = 0; i < ARCHIVE_MEMBER_LIMIT; ++i)
    archive.entries.push_back(SnapshotArchiveEntry{"m" + std::to_string(i), "file", 1, {}, {}, false});
  EXPECT_EQ(validate(file), std::nullopt);
  archive.entries.push_back(SnapshotArchiveEntry{"one-more", "file", 1, {}, {}, false});
  EXPECT_EQ(validate(file), "the archive \"pkg.zip\" records more members than a snapshot may hold");
  // What the reader counted without keeping counts as well.
  archive.entries.pop_back();
  // Kept and uncounted members are summed: the full list plus 1 is again one over the limit.
  archive.entries_not_kept = 1;
  EXPECT_EQ(validate(file), "the archive \"pkg.zip\" records more members than a snapshot may hold");
  archive.entries_not_kept = 0;

  // Ten full archives fit the snapshot-wide allowance; an eleventh does not.
  FolderSnapshotFile many = made_snapshot();
  many.entries.clear();
  // The archives hold no member records, only the number left out, so the total grows without
  // building them. Names run from a0.zip to a10.zip, which makes a10.zip the eleventh and the one
  // named in the refusal.
  for (int i = 0; i < 11; ++i)
    many.entries.push_back(SnapshotEntry{"a" + std::to_string(i) + ".zip", "file", 1, {}, {}, {}, {}, {},
                                         SnapshotArchive{"listed", {}, ARCHIVE_MEMBER_LIMIT}});
  many.entry_count = 11;
  EXPECT_EQ(validate(many), "the archive \"a10.zip\" records more members than a snapshot may hold");
  many.entries.pop_back();
  // Follows the removal of the last entry, or the mismatch in the entry count would be reported
  // instead.
  many.entry_count = 10;
  EXPECT_EQ(validate(many), std::nullopt);
}

TEST(SnapshotReading, KeepsNoMoreMembersThanItCanRefuse) {
  FolderSnapshotFile file = made_snapshot();
  SnapshotArchive& archive = *file.entries[3].archive;
  archive.entries.clear();
  // The loop includes the limit itself and so makes one member too many. After a trip through the
  // bytes the archive must still be refused, whether the reader keeps that last member or only
  // counts it.
  for (std::uint64_t i = 0; i <= ARCHIVE_MEMBER_LIMIT; ++i)
    archive.entries.push_back(SnapshotArchiveEntry{"m" + std::to_string(i), "file", {}, {}, {}, false});
  EXPECT_EQ(refusal_of(bytes_of(file)),
            "before.qvsnapshot is not a valid folder snapshot: the archive \"pkg.zip\" records more members than a "
            "snapshot may hold");
}

TEST(SnapshotReading, SafeRelativePaths) {
  // Names that merely contain dots, such as "..b" and "...", are ordinary components; only exactly
  // "." and ".." are refused.
  for (std::string_view path : std::initializer_list<std::string_view>{"a", "a/b", "a\\b", "a b/c.d", ".hidden", "a/..b", "...", std::string_view("é/ü")})
    EXPECT_TRUE(safe_relative_path(path)) << path;
  const std::string longest(4'096, 'a');
  EXPECT_TRUE(safe_relative_path(longest));
  EXPECT_FALSE(safe_relative_path(longest + "a"));
  std::string deep = "a";
  // Starts from one component and adds 255, which makes the 256 allowed; one more is refused
  // although the path is far below the length limit.
  for (int i = 1; i < 256; ++i) deep += "/a";
  EXPECT_TRUE(safe_relative_path(deep));
  EXPECT_FALSE(safe_relative_path(deep + "/a"));
  // The views holding a NUL are given their length, because a view built from a plain literal
  // would end at the NUL and test a different path.
  for (std::string_view path : std::initializer_list<std::string_view>{"", "/", "\\", std::string_view("\0", 1), "a//b", "/a", "a/", "a\\", "./a", "a/../b",
                                "a/.", "..", ".", "C:x", "c:", std::string_view("a\0b", 3), "\\a"})
    EXPECT_FALSE(safe_relative_path(path)) << path;
}

// The offset is applied before the range check: 01:00:00.000000001 at +01:00 is one nanosecond
// after the epoch and gives "1". The upper end is 2^63 - 1 nanoseconds, the largest signed 64-bit
// value, and a nanosecond beyond either end gives none.
TEST(SnapshotReading, EntryTimes) {
  struct Case {
    std::string_view text;
    std::optional<std::string> nanoseconds;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", "0"},
      {"1970-01-01T01:00:00.000000001+01:00", "1"},
      {"2025-03-01T09:30:05.123456789Z", "1740821405123456789"},
      {"2262-04-11T23:47:16.854775807Z", "9223372036854775807"},
      {"2262-04-11T23:47:16.854775808Z", std::nullopt},
      {"1969-12-31T23:59:59Z", std::nullopt},
      {"1969-12-31T23:59:59.999999999Z", std::nullopt},
      {"2025-03-01", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(entry_time(c.text), c.nanoseconds) << c.text;
}

TEST(SnapshotReading, SummarisesWithoutEntries) {
  FolderSnapshotFile file = made_snapshot();
  // Makes two hashed entries with docs/a.txt. The member inside pkg.zip has a hash too but is not
  // counted, as only the outer entries are.
  file.entries[2].sha256 = std::string(DIGEST);  // counted whatever the type
  const domain::FolderSnapshotSummary summary = summary_of(file);
  EXPECT_EQ(summary, (domain::FolderSnapshotSummary{"site", "/srv/site", "2025-03-01T09:30:00Z", 4, 2, 5'242'880, 1}));
}

TEST(SnapshotReading, ChecksTheSizeBeforeReading) {
  const file_io::ScratchFolder scratch;
  const auto path = scratch / "big.qvsnapshot";
  // Zeros the file system need not hold: exactly the limit passes the size step and is read (and
  // is no snapshot); one byte more is refused before a byte is read.
  const auto sized = [&](std::uint64_t size) {
    // Truncating on opening makes each call start from an empty file, which ftruncate then extends
    // with zeros to the wanted size.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    const auto read_sized = read(path);
    EXPECT_FALSE(read_sized);
    return read_sized ? std::string() : read_sized.error().describe();
  };
  EXPECT_EQ(sized(FILE_SIZE_LIMIT), "big.qvsnapshot is not a Quorvel folder snapshot");
  EXPECT_EQ(sized(FILE_SIZE_LIMIT + 1), "big.qvsnapshot is larger than 256 MB, more than a folder snapshot can be");
  // Whitespace after the object up to the limit reads.
  std::string padded = bytes_of(made_snapshot());
  // Pads the sample to 1,048,576 bytes with spaces; unlike the "{}" or "x" refused earlier,
  // whitespace may follow the object.
  padded.resize(1 << 20, ' ');
  EXPECT_TRUE(read_bytes(padded, "s.qvsnapshot"));
}

// A missing file and a folder in place of a file both fail as I/O errors, a kind apart from the
// refusals of content, which lets a caller tell when it has to name the file itself.
TEST(SnapshotReading, LeavesNamingTheFileToCallersOfIoErrors) {
  const file_io::ScratchFolder scratch;
  const auto read_missing = read(scratch / "gone.qvsnapshot");
  ASSERT_FALSE(read_missing);
  EXPECT_EQ(read_missing.error().kind(), errors::AppError::Kind::Io);
  const auto read_folder = read(scratch.path());
  ASSERT_FALSE(read_folder);
  EXPECT_EQ(read_folder.error().kind(), errors::AppError::Kind::Io);
}

TEST(SnapshotReading, HandsTheSummarysReadingToTheNextRead) {
  const file_io::ScratchFolder scratch;
  FolderSnapshotFile file = made_snapshot();
  const auto path = scratch.write("s.qvsnapshot", bytes_of(file));
  const auto summary = read_summary(path);
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, summary_of(file));
  // Takes the reading the summary left behind, so the test asks for another summary before the
  // next step.
  EXPECT_EQ(read(path), file);
  // A file rewritten since is read again; so is one whose kept reading was taken.
  ASSERT_TRUE(read_summary(path));
  // The file now differs from the reading kept by the summary just before, so handing that one out
  // would show the old name and fail the comparison.
  file.name = "other";
  scratch.write("s.qvsnapshot", bytes_of(file));
  EXPECT_EQ(read(path), file);
  EXPECT_EQ(read(path), file);
  // A refusal keeps nothing and is the same from both.
  const auto damaged = scratch.write("d.qvsnapshot", "[]");
  ASSERT_FALSE(read_summary(damaged));
  EXPECT_EQ(read_summary(damaged).error(), read(damaged).error());
}

// A byte that is not UTF-8 becomes U+FFFD, whose encoding is EF BF BD. The root has no last
// component and ".." is no plain name, so both are shown as the whole path.
TEST(SnapshotReading, DisplayNames) {
  EXPECT_EQ(display_name("/Volumes/backup/before.qvsnapshot"), "before.qvsnapshot");
  EXPECT_EQ(display_name("dir/bad\xff.qvsnapshot"), "bad\xEF\xBF\xBD.qvsnapshot");
  EXPECT_EQ(display_name("/"), "/");
  EXPECT_EQ(display_name(".."), "..");
}

}  // namespace
}  // namespace quorvel::comparison::folder::snapshot
