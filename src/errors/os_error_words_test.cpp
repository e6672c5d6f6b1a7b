/*
 * Checks the wording that turns operating system errors into short plain phrases. One group of
 * tests gives os_error_words a number and a text, one gives plain_os_errors whole messages with
 * "(os error N)" inside, and the last gives io_reason complete IoError values. The expected
 * strings are exact, so a changed word, capital or space fails a test.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "errors/app_error.hpp"

namespace quorvel::errors {
namespace {

TEST(OsErrorWords, ClassesHaveFixedWords) {
  struct Case {
    int number;
    std::string words;
  };
  const Case cases[] = {
      {ENOENT, "it was not found"},
      {EPERM, "permission was denied"},
      {EACCES, "permission was denied"},
      {ENOTDIR, "a folder in its path is a file"},
      {EISDIR, "it is a folder"},
      {EROFS, "the disk is read-only"},
      {ENOSPC, "the disk is full"},
      {ENAMETOOLONG, "the name is too long or not allowed"},
  };
  // The text from from_errno is passed along, but for these numbers the number alone picks the
  // phrase; EPERM and EACCES share one.
  for (const Case& c : cases) EXPECT_EQ(os_error_words(c.number, IoError::from_errno(c.number).text), c.words);
}

TEST(OsErrorWords, OtherNumbersLowerTheFirstLetterOfTheText) {
  EXPECT_EQ(os_error_words(EIO, IoError::from_errno(EIO).text), "input/output error");
  EXPECT_EQ(os_error_words(EIO, "  Input/output error  "), "input/output error");
  EXPECT_EQ(os_error_words(EIO, "\u3000Input/output error\u00a0\n"), "input/output error");
  // Lowering works on a whole UTF-8 letter, not on one byte: É becomes é, and the "(os error
  // 9999)" suffix is dropped.
  EXPECT_EQ(os_error_words(9999, "\xC3\x89tat inconnu (os error 9999)"), "\xC3\xA9tat inconnu");
  EXPECT_EQ(os_error_words(9999, " (os error 9999)"), "");
}

TEST(PlainOsErrors, ReplacesEveryPhraseAndKeepsTheRest) {
  EXPECT_EQ(plain_os_errors("/tmp/x: No such file or directory (os error 2)"), "/tmp/x: it was not found");
  EXPECT_EQ(plain_os_errors("Permission denied (os error 13); then Disk quota exceeded (os error 122)"),
            "permission was denied; then Disk quota exceeded");
  // The words run from the first letter after the separator, so "then" joins the second phrase.
  EXPECT_EQ(plain_os_errors("nothing to see here"), "nothing to see here");
  EXPECT_EQ(plain_os_errors(""), "");
  // A number too large for 32 bits counts as 0, so the words themselves are kept.
  EXPECT_EQ(plain_os_errors("Strange Thing (os error 99999999999)"), "strange Thing");
  // The phrase starts at the first letter after a character the pattern does not allow.
  EXPECT_EQ(plain_os_errors("copy #1 failed: 3 Broken pipe (os error 32)"), "copy #1 failed: 3 broken pipe");
}

TEST(IoReason, WordsEachKindOfIoError) {
  EXPECT_EQ(io_reason(IoError::from_errno(ENOSPC)), "the disk is full");
  // The class decides here, not the text: the 20 in the message does not change the NotFound
  // wording.
  EXPECT_EQ(io_reason(IoError::of_class(IoClass::NotFound, "No such file or directory (os error 20)")), "it was not found");
  EXPECT_EQ(io_reason(IoError::of_class(IoClass::PermissionDenied, "whatever")), "permission was denied");
  EXPECT_EQ(io_reason(IoError::of_class(IoClass::Other, "Could not copy: Broken pipe (os error 32)")),
            "Could not copy: broken pipe");
  // With no "(os error N)" part the text stays as it is, capital included.
  EXPECT_EQ(io_reason(IoError::of_class(IoClass::Other, "Unexpected end of data")), "Unexpected end of data");
}

}  // namespace
}  // namespace quorvel::errors
