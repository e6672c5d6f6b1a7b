/*
 * Fixes the exact words, codes and details with which errors reach users and callers. Most tests
 * build an error with a factory, then look at it as a CommandError (code, message and optional
 * detail) and as the single line from describe(), which may join message and detail. Later tests
 * cover the functions that add a source or a side to an existing error, and the flags that tell
 * apart errors of one kind. One test needs real files, since the wording there depends on what is
 * on disk.
 */
#include "base/errors/app_error.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace quorvel::errors {
namespace {

using Kind = AppError::Kind;

// Taken from the library rather than written out, so the tests that use it do not depend on how
// the platform words this error.
const std::string enoent_text = IoError::from_errno(ENOENT).text;

// These kinds have a fixed message, and the text given to with_text becomes the detail. The code
// and message must not vary with that text.
TEST(AppErrorMessages, FixedMessagesCodesAndDetails) {
  struct Case {
    Kind kind;
    std::string message;
    std::string code;
  };
  const Case cases[] = {
      {Kind::InvalidJson, "The JSON input is malformed", "invalid_json"},
      {Kind::InvalidYaml, "The YAML input is malformed", "invalid_yaml"},
      {Kind::InvalidToml, "The TOML input is malformed", "invalid_toml"},
      {Kind::InvalidIni, "The INI input is malformed", "invalid_ini"},
      {Kind::InvalidPlist, "The property list is malformed", "invalid_plist"},
      {Kind::InvalidNotebook, "The notebook is malformed", "invalid_notebook"},
      {Kind::InvalidDatabase, "The SQLite database could not be read", "invalid_database"},
      {Kind::InvalidXml, "The XML input is malformed", "invalid_xml"},
      {Kind::InvalidCsv, "The CSV input is malformed", "invalid_csv"},
      {Kind::InvalidHttpResponse, "The HTTP message is malformed", "invalid_http_response"},
      {Kind::InvalidSql, "The SQL schema is malformed", "invalid_sql"},
      {Kind::InvalidGraphql, "The GraphQL schema is malformed", "invalid_graphql"},
  };
  for (const Case& c : cases) {
    AppError e = AppError::with_text(c.kind, "line 3: bad");
    CommandError command = CommandError::from(e);
    EXPECT_EQ(command, (CommandError{c.code, c.message, "line 3: bad"}));
    EXPECT_EQ(e.describe(), c.message + ": line 3: bad");
    // An empty detail is still a detail, but describe leaves it out.
    AppError empty = AppError::with_text(c.kind, "");
    EXPECT_EQ(CommandError::from(empty).detail, std::optional<std::string>(""));
    EXPECT_EQ(empty.describe(), c.message);
  }
}

// Here the detail must be absent, not empty. Some of these kinds have fixed words, while others
// use their text as the message itself, so repeating it as a detail would show it twice.
TEST(AppErrorMessages, KindsWithoutDetail) {
  struct Case {
    AppError error;
    std::string message;
    std::string code;
  };
  const Case cases[] = {
      {AppError::with_text(Kind::UnsupportedEncoding), "The selected file does not contain supported text",
       "unsupported_encoding"},
      {AppError::with_text(Kind::FileChangedOnDisk),
       "The file changed on disk after it was opened. Reopen or compare it again before saving", "file_changed_on_disk"},
      {AppError::with_text(Kind::ReadOnlyFile),
       "The file is read-only. Confirm to save over it anyway, or save the edits elsewhere", "read_only_file"},
      {AppError::native("Comparison canceled"), "Comparison canceled", "native_task_failed"},
      {AppError::with_text(Kind::ComparisonIncomplete, "Too deep"), "Too deep", "comparison_incomplete"},
      {AppError::source_beyond_limits("Nested too deep"), "Nested too deep", "comparison_incomplete"},
      {AppError::with_text(Kind::InvalidIgnoreRule, "Bad rule"), "Bad rule", "invalid_ignore_rule"},
      {AppError::with_text(Kind::InvalidSyncPoint, "Bad point"), "Bad point", "invalid_sync_point"},
      {AppError::with_text(Kind::FolderOperationFailed, "Copy failed"), "Copy failed", "folder_operation_failed"},
      {AppError::with_text(Kind::PatchFailed, "Hunk 2 failed"), "Hunk 2 failed", "patch_failed"},
      {AppError::unknown_encoding("klingon"), "\"klingon\" is not an encoding Quorvel knows", "unknown_encoding"},
      {AppError::file_too_large(std::nullopt, 10 * 1048576, false),
       "The selected file is larger than 10 MB, the most this kind of comparison reads", "file_too_large"},
  };
  for (const Case& c : cases) {
    // The aggregate comparison covers all three fields at once, so a detail that appears by
    // mistake fails here even if the message is right.
    EXPECT_EQ(CommandError::from(c.error), (CommandError{c.code, c.message, std::nullopt})) << c.message;
    EXPECT_EQ(c.error.describe(), c.message);
  }
}

// The name comes from outside and may hold quotes or control characters, so it is escaped to keep
// the message on one line and its quotes balanced. The expected strings are raw literals: the \n
// in the second is a backslash and an n, not a line break.
TEST(AppErrorMessages, UnknownEncodingQuotesTheName) {
  EXPECT_EQ(AppError::unknown_encoding("a\"b\\c").message(), R"("a\"b\\c" is not an encoding Quorvel knows)");
  EXPECT_EQ(AppError::unknown_encoding("x\ny").message(), R"("x\ny" is not an encoding Quorvel knows)");
}

TEST(AppErrorMessages, FileTooLargeWordsTheLimit) {
  EXPECT_EQ(AppError::file_too_large(std::nullopt, 20971520, true).message(),
            "The selected file is larger than the 20 MB limit for loading text automatically. Raise \"Maximum "
            "automatic text size\" in Settings to open it");
  EXPECT_EQ(AppError::file_too_large("\"a.txt\"", 1572864, false).message(),
            "\"a.txt\" is larger than 1.5 MB, the most this kind of comparison reads");
  // 100 MB exactly is the highest setting, so advice to raise it would lead nowhere and the
  // message offers a binary comparison instead.
  EXPECT_EQ(AppError::file_too_large(std::nullopt, 104857600, true).message(),
            "The selected file is larger than the 100 MB limit for loading text automatically, which is the highest "
            "that Settings allows. Compare it as binary to see its bytes");
  // One byte below the highest setting the advice to raise it returns. The size is worded "100.0
  // MB" because it is only rounded to 100, while an exact 100 MB has no decimals.
  EXPECT_EQ(AppError::file_too_large(std::nullopt, 104857599, true).message(),
            "The selected file is larger than the 100.0 MB limit for loading text automatically. Raise \"Maximum "
            "automatic text size\" in Settings to open it");
}

// An Io error names no source yet, so its messages speak of "the selected source".
TEST(AppErrorMessages, IoErrors) {
  AppError denied = AppError::io(IoError::from_errno(EACCES));
  EXPECT_EQ(denied.message(), "The selected source could not be read");
  // When the class already explains the failure, describe() puts the reason in the sentence and
  // leaves the system's text to the detail.
  EXPECT_EQ(denied.describe(), "The selected source could not be read because permission was denied");
  EXPECT_EQ(CommandError::from(denied).code, "permission_denied");
  EXPECT_EQ(CommandError::from(denied).detail, "Permission denied (os error 13)");

  AppError missing = AppError::io(IoError::from_errno(ENOENT));
  EXPECT_EQ(missing.describe(), "The selected source was not found");
  // A missing file has no code of its own. Among these errors only a denied permission has one, so
  // callers that need to know more must look at the class.
  EXPECT_EQ(CommandError::from(missing).code, "unreadable_source");

  AppError other = AppError::io(IoError::from_errno(EIO));
  // EIO belongs to no special class, so the system's text, number included, is the only
  // explanation and must be shown.
  EXPECT_EQ(other.describe(), "The selected source could not be read: Input/output error (os error 5)");
}

// of_class makes an error of a chosen class with a made-up text, so each sentence is tested
// without causing the failure. DiskFull stands for the classes without a sentence of their own
// when reading.
TEST(AppErrorMessages, SourceIoMessagesByClass) {
  struct Case {
    IoClass io_class;
    std::string message;
  };
  const Case cases[] = {
      {IoClass::NotFound, "\"a\" was not found. It may have been moved, renamed, or deleted"},
      {IoClass::PermissionDenied, "\"a\" could not be read because permission was denied"},
      {IoClass::NotADirectory, "\"a\" is a file, not a folder"},
      {IoClass::IsADirectory, "\"a\" is a folder, not a file"},
      {IoClass::DiskFull, "\"a\" could not be read"},
  };
  for (const Case& c : cases) {
    AppError e = AppError::source_io("\"a\"", "/x/a", IoError::of_class(c.io_class, "why"));
    EXPECT_EQ(e.message(), c.message);
    CommandError command = CommandError::from(e);
    // The subject in the message is short, so the detail carries the full path before the system's
    // text: "/x/a" and "why" give "/x/a: why".
    EXPECT_EQ(command.detail, "/x/a: why");
    EXPECT_EQ(command.code, c.io_class == IoClass::PermissionDenied ? "permission_denied" : "unreadable_source");
  }
  // Only the four classes a user can act on stand alone; the rest keep their detail.
  EXPECT_EQ(AppError::source_io("\"a\"", "/x/a", IoError::of_class(IoClass::DiskFull, "why")).describe(),
            "\"a\" could not be read: /x/a: why");
  EXPECT_EQ(AppError::source_io("\"a\"", "/x/a", IoError::of_class(IoClass::IsADirectory, "why")).describe(),
            "\"a\" is a folder, not a file");
}

// The message is fixed for each kind, so the reason must come in with the text. io_reason supplies
// it in plain words: ENOSPC becomes "the disk is full", without the system's wording or number.
TEST(AppErrorMessages, SaveAndExportDetailsAreWrittenInPlainWords) {
  AppError save = AppError::with_text(Kind::SaveFailed, "/tmp/x: " + io_reason(IoError::from_errno(ENOSPC)));
  EXPECT_EQ(CommandError::from(save),
            (CommandError{"save_failed", "The modified source could not be saved", "/tmp/x: the disk is full"}));
  AppError exported = AppError::with_text(Kind::ExportFailed, io_reason(IoError::from_errno(EROFS)));
  EXPECT_EQ(exported.describe(), "The report could not be exported: the disk is read-only");
  // A path that reads like an operating-system error is a path, not an error.
  AppError kept = AppError::with_text(Kind::SaveFailed, "kept in /tmp/Permission denied (os error 13)");
  // The detail is passed on as given. Replacing text that merely looks like a system error would
  // damage the path the user needs to find the kept file.
  EXPECT_EQ(CommandError::from(kept).detail, "kept in /tmp/Permission denied (os error 13)");
}

TEST(AppErrorMessages, StoredDataDetailNamesLineWhenKnown) {
  EXPECT_EQ(CommandError::from(AppError::stored_data_invalid("expected value", 3, 7)).detail,
            "expected value at line 3 column 7");
  EXPECT_EQ(CommandError::from(AppError::stored_data_invalid("missing field", 0, 0)).detail, "missing field");
  EXPECT_EQ(AppError::stored_data_invalid("x", 1, 1).message(), "Stored application data is malformed");
}

// The detail here is data for the caller: the side, if known, tells which archive to ask a
// password for.
TEST(AppErrorMessages, ArchivePasswords) {
  EXPECT_EQ(CommandError::from(AppError::archive_password_required()),
            (CommandError{"archive_password_required", "This archive is password-protected", std::nullopt}));
  EXPECT_EQ(CommandError::from(AppError::archive_password_required("left")).detail, "left");
  // With both present, the side comes first and a line break parts it from the message. Without a
  // side there is no empty first line, so a lone line may be either, depending on the code.
  EXPECT_EQ(CommandError::from(AppError::archive_password_incorrect("Wrong key", "right")).detail, "right\nWrong key");
  EXPECT_EQ(CommandError::from(AppError::archive_password_incorrect("Wrong key")).detail, "Wrong key");
  EXPECT_EQ(AppError::archive_password_incorrect("Wrong key").message(), "The archive password was not accepted");
}

// A CSV or XML source stopped by a safety limit may be well formed, so "is malformed" in front
// would be untrue. describe() then gives the detail alone, as a whole sentence.
TEST(AppErrorMessages, SafetyLimitSentencesStandAlone) {
  for (Kind kind : {Kind::InvalidCsv, Kind::InvalidXml}) {
    AppError e = AppError::with_text(kind, "The left table exceeds the safe limit of 1,000 columns");
    EXPECT_EQ(e.describe(), "The left table exceeds the safe limit of 1,000 columns");
  }
  EXPECT_EQ(AppError::with_text(Kind::InvalidXml, "Entities were not read, for safety").describe(),
            "Entities were not read, for safety");
  // Other readers keep their message in front.
  EXPECT_EQ(AppError::with_text(Kind::InvalidJson, "exceeds the safe depth").describe(),
            "The JSON input is malformed: exceeds the safe depth");
}

// The name is the last part of the path, and a closing slash does not count: "/data/folder/" gives
// "folder". Where the last part would name nothing useful, as in "/", "." or "a/..", the whole
// path is used.
TEST(SourceSubject, NamesTheLastComponentWithTheSide) {
  EXPECT_EQ(source_subject("/data/report.json", "left"), "The left source \"report.json\"");
  EXPECT_EQ(source_subject("/data/report.json", std::nullopt), "\"report.json\"");
  EXPECT_EQ(source_subject("/data/folder/", "right"), "The right source \"folder\"");
  EXPECT_EQ(source_subject("/", std::nullopt), "\"/\"");
  EXPECT_EQ(source_subject("a/..", std::nullopt), "\"a/..\"");
  EXPECT_EQ(source_subject(".", std::nullopt), "\".\"");
  // A path may hold bytes that are not UTF-8, while messages must be UTF-8, so the bad byte is
  // shown as U+FFFD.
  EXPECT_EQ(source_subject(std::string("/d/bad\xff.txt"), std::nullopt), "\"bad\xEF\xBF\xBD.txt\"");
}

// for_source turns an Io error into a SourceIo error, which has room for the subject and the path.
// The code stays the same, and only the words and the detail gain the source.
TEST(ForSource, NamesTheSourceOfIoErrors) {
  AppError e = AppError::for_source(AppError::io(IoError::from_errno(ENOENT)), "/tmp/a.json", "left");
  EXPECT_EQ(e.kind(), Kind::SourceIo);
  EXPECT_EQ(e.message(), "The left source \"a.json\" was not found. It may have been moved, renamed, or deleted");
  EXPECT_EQ(CommandError::from(e).code, "unreadable_source");
  EXPECT_EQ(CommandError::from(e).detail, "/tmp/a.json: " + enoent_text);
}

// A size error keeps its kind and its limit and only gains a subject, which replaces "The selected
// file" in the sentence.
TEST(ForSource, GivesTheSubjectToSizeErrors) {
  AppError e = AppError::for_source(AppError::file_too_large(std::nullopt, 1048576, false), "/x/big.log", "right");
  EXPECT_EQ(e.kind(), Kind::FileTooLarge);
  EXPECT_EQ(e.limit(), 1048576u);
  EXPECT_EQ(e.message(), "The right source \"big.log\" is larger than 1 MB, the most this kind of comparison reads");
}

// Callers may pass whatever error they have through for_source, so a kind that is neither an I/O
// nor a size error must come back equal in kind and data.
TEST(ForSource, LeavesOtherKindsAlone) {
  AppError e = AppError::with_text(Kind::InvalidJson, "bad");
  EXPECT_EQ(AppError::for_source(e, "/x", "left"), e);
}

// The system reports ENOTDIR both when the path itself is a file and when a file stands where a
// parent folder should be. Only in the first case is "is a file, not a folder" true of the named
// source, so the disk is asked which case it is.
TEST(ForSource, NotADirectoryBecomesNotFoundUnlessThePathIsAFile) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char folder_template[] = "/tmp/quorvel-errors-XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  std::filesystem::path folder = folder_template;
  std::filesystem::path file = folder / "file.txt";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // path is looked at.
  std::ofstream(file) << "x";

  AppError inner = AppError::for_source(AppError::io(IoError::from_errno(ENOTDIR)), file / "inner", "left");
  EXPECT_EQ(inner.io_error()->io_class, IoClass::NotFound);
  // Only the class changes. The text still reports what the system said, so the detail stays true
  // to the failed call.
  EXPECT_EQ(inner.io_error()->text, IoError::from_errno(ENOTDIR).text);
  EXPECT_EQ(inner.message(), "The left source \"inner\" was not found. It may have been moved, renamed, or deleted");

  AppError itself = AppError::for_source(AppError::io(IoError::from_errno(ENOTDIR)), file, "left");
  EXPECT_EQ(itself.message(), "The left source \"file.txt\" is a file, not a folder");
  std::filesystem::remove_all(folder);
}

TEST(SourceBeyondLimits, IsAnIncompleteComparisonToldApartByItsFlag) {
  EXPECT_TRUE(AppError::source_beyond_limits("x").beyond_limits());
  EXPECT_FALSE(AppError::with_text(Kind::ComparisonIncomplete, "x").beyond_limits());
  EXPECT_FALSE(AppError::native("x").beyond_limits());
  // Kind and text are equal here, so the flag alone must make the two errors differ.
  EXPECT_NE(AppError::source_beyond_limits("x"), AppError::with_text(Kind::ComparisonIncomplete, "x"));
}

// The two lists are close to is_malformed_source but not the same: an unreadable database is a
// malformed source, yet it is no reading failure, since comparing it as text instead would not
// help.
TEST(ReadingFailure, MalformedSourcesAndSourcesBeyondLimitsOnly) {
  for (Kind kind : {Kind::InvalidJson, Kind::InvalidYaml, Kind::InvalidToml, Kind::InvalidIni, Kind::InvalidPlist,
                    Kind::InvalidNotebook, Kind::InvalidXml, Kind::InvalidCsv, Kind::InvalidHttpResponse}) {
    EXPECT_TRUE(AppError::with_text(kind, "x").is_reading_failure()) << CommandError::from(AppError::with_text(kind)).code;
  }
  EXPECT_TRUE(AppError::source_beyond_limits("x").is_reading_failure());
  for (Kind kind : {Kind::InvalidDatabase, Kind::InvalidSql, Kind::ComparisonIncomplete, Kind::UnsupportedEncoding,
                    Kind::NativeTaskFailed, Kind::ExportFailed}) {
    // with_text never sets the beyond-limits flag, so ComparisonIncomplete built this way must not
    // count, unlike the one from source_beyond_limits above.
    EXPECT_FALSE(AppError::with_text(kind, "x").is_reading_failure()) << CommandError::from(AppError::with_text(kind)).code;
  }
}

// The mode is put into the message as given, without quotes, and there is no detail for describe()
// to add.
TEST(UnsupportedMode, NamesTheMode) {
  const AppError e = AppError::unsupported_mode("binary");
  EXPECT_EQ(e.kind(), Kind::NativeTaskFailed);
  EXPECT_EQ(e.describe(), "Unsupported comparison mode binary");
}

TEST(OnSide, RecordsTheSideAndKeepsTheWords) {
  const AppError json = AppError::on_side(AppError::with_text(Kind::InvalidJson, "Left JSON: bad"), "left");
  EXPECT_EQ(json.side(), "left");
  // The same error without on_side gives the expected words, so recording a side must leave no
  // trace in the sentence.
  EXPECT_EQ(json.describe(), AppError::with_text(Kind::InvalidJson, "Left JSON: bad").describe());
}

// Only a prefix with its space counts, and only for the kinds from InvalidJson to
// InvalidHttpResponse in the order of the enumerators. InvalidDatabase lies within that range and
// InvalidSql lies after it, so of two similar details only the first gets a side.
TEST(WithText, MalformedSourcesRecordTheSideTheirDetailBeginsWith) {
  struct Case {
    Kind kind;
    const char* detail;
    std::optional<std::string> side;
  };
  const Case cases[] = {
      {Kind::InvalidJson, "Left JSON: bad", "left"},
      {Kind::InvalidToml, "Right TOML: bad", "right"},
      {Kind::InvalidDatabase, "Left file is not a database", "left"},
      {Kind::InvalidHttpResponse, "Right HTTP message: bad", "right"},
      {Kind::InvalidCsv, "Both CSV files exceed the limit", std::nullopt},
      {Kind::InvalidIni, "Leftover", std::nullopt},
      // Not a malformed source: the words are only words.
      {Kind::InvalidSql, "Left schema: bad", std::nullopt},
      {Kind::NativeTaskFailed, "Left archive", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(AppError::with_text(c.kind, c.detail).side(), c.side) << c.detail;
}

TEST(WithArchiveSide, NamesTheSideOfArchiveErrors) {
  EXPECT_EQ(AppError::archive_unsafe("too many members").message(), "Archive could not be read safely: too many members");
  // The side goes into the sentence as well as into the field: "Archive could" becomes "The right
  // archive could".
  AppError unsafe = AppError::with_archive_side(AppError::archive_unsafe("too many members"), "right");
  EXPECT_EQ(unsafe.message(), "The right archive could not be read safely: too many members");
  EXPECT_EQ(unsafe.side(), "right");
  EXPECT_TRUE(unsafe.unsafe_archive());
  // An unsafe archive that already has a side keeps it. Otherwise a second call, further up, would
  // overwrite the side given where the failure was known best.
  EXPECT_EQ(AppError::with_archive_side(unsafe, "left"), unsafe);
  // Only the flag makes an archive unsafe, never the words.
  AppError worded = AppError::native("Archive could not be read safely: too many members");
  EXPECT_EQ(AppError::with_archive_side(worded, "right"), worded);
  AppError other = AppError::native("Comparison canceled");
  EXPECT_EQ(AppError::with_archive_side(other, "left"), other);
  // Password errors behave differently: the side given last wins, so "left" becomes "right".
  EXPECT_EQ(AppError::with_archive_side(AppError::archive_password_required("left"), "right").side(), "right");
  AppError incorrect = AppError::with_archive_side(AppError::archive_password_incorrect("Wrong key"), "left");
  EXPECT_EQ(incorrect.side(), "left");
  // For a wrong password the side is only recorded; the message it came with stays as it was.
  EXPECT_EQ(incorrect.text(), "Wrong key");
  AppError json = AppError::with_text(Kind::InvalidJson, "x");
  EXPECT_EQ(AppError::with_archive_side(json, "left"), json);
}

}  // namespace
}  // namespace quorvel::errors
