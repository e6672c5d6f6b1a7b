/*
 * Checks the wording of I/O errors: fixed words for numbers with a class, tidied system text for
 * other numbers, and the class or the message itself for errors without a number. Cases that go
 * through IoError::from_errno also cover the class and text it sets.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "base/errors/app_error.hpp"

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
  for (const Case& c : cases) EXPECT_EQ(os_error_words(c.number, IoError::from_errno(c.number).text), c.words);
}

TEST(OsErrorWords, OtherNumbersLowerTheFirstLetterOfTheText) {
  EXPECT_EQ(os_error_words(EIO, IoError::from_errno(EIO).text), "input/output error");
  EXPECT_EQ(os_error_words(EIO, "  Input/output error  "), "input/output error");
  // U+3000 and U+00A0 are white space only by Unicode rules, so an ASCII trim would leave them in
  // place.
  EXPECT_EQ(os_error_words(EIO, "\u3000Input/output error\u00a0\n"), "input/output error");
  EXPECT_EQ(os_error_words(9999, "\xC3\x89tat inconnu (os error 9999)"), "\xC3\xA9tat inconnu");
  // Text that is nothing but the suffix is cut to an empty string, which lower_first returns as it
  // is.
  EXPECT_EQ(os_error_words(9999, " (os error 9999)"), "");
}

TEST(OsErrorWords, TheNumberDecidesNotTheText) {
  EXPECT_EQ(os_error_words(ENOSPC, "Permission denied (os error 13)"), "the disk is full");
  // EIO has class Other, so the text is used even though it describes another error; only its
  // suffix is dropped.
  EXPECT_EQ(os_error_words(EIO, "No such file or directory (os error 2)"), "no such file or directory");
}

TEST(IoReason, WordsEachKindOfIoError) {
  EXPECT_EQ(io_reason(IoError::from_errno(ENOSPC)), "the disk is full");
  // No number is set here, so the class gives the words and the 20 inside the text plays no part.
  EXPECT_EQ(io_reason(IoError::of_class(IoClass::NotFound, "No such file or directory (os error 20)")), "it was not found");
  EXPECT_EQ(io_reason(IoError::of_class(IoClass::PermissionDenied, "whatever")), "permission was denied");
  // A message of our own is already in words; nothing in it is read as an error number.
  EXPECT_EQ(io_reason(IoError::of_class(IoClass::Other, "Could not copy: Broken pipe (os error 32)")),
            "Could not copy: Broken pipe (os error 32)");
  EXPECT_EQ(io_reason(IoError::of_class(IoClass::Other, "Unexpected end of data")), "Unexpected end of data");
  EXPECT_EQ(io_reason(IoError::from_errno(EPIPE)), "broken pipe");
}

}  // namespace
}  // namespace quorvel::errors
