/*
 * Tries the byte tests on short literals: binary data against UTF-16 text, program signatures,
 * byte-order marks and images. Literals that hold NUL bytes carry the sv suffix, because they
 * would otherwise end at the first one.
 */
#include "base/file_io/byte_tests.hpp"

#include <gtest/gtest.h>

namespace quorvel::sources {
namespace {

using namespace std::string_view_literals;

TEST(ByteTests, BinaryUnlessUnicode) {
  EXPECT_FALSE(looks_binary("plain text", true));
  EXPECT_TRUE(looks_binary("a\0b\x01\x02\x03\x04"sv, true));
  EXPECT_FALSE(looks_binary("h\0e\0l\0l\0o\0 \0w\0o\0r\0l\0d\0\n\0"sv, true));
  EXPECT_FALSE(looks_binary("\xFF\xFEh\0i\0"sv, true));
}

TEST(ByteTests, Programs) {
  EXPECT_TRUE(is_program("MZ"));
  // The literal is split because E is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_TRUE(is_program("\x7F" "ELF"));
  EXPECT_TRUE(is_program("\xCF\xFA\xED\xFE"));
  EXPECT_TRUE(is_program("\xCA\xFE\xBA\xBE"));
  EXPECT_FALSE(is_program("\x7F" "EL"));
  EXPECT_FALSE(is_program("M"));
}

TEST(ByteTests, Marks) {
  EXPECT_EQ(unicode_mark("\xFF\xFE\0\0x"sv)->name(), "UTF-32LE");
  EXPECT_EQ(unicode_mark("\0\0\xFE\xFF"sv)->name(), "UTF-32BE");
  EXPECT_EQ(unicode_mark("\xFF\xFEx"sv)->name(), "UTF-16LE");
  EXPECT_EQ(unicode_mark("\xFE\xFF"sv)->name(), "UTF-16BE");
  EXPECT_FALSE(unicode_mark("\xEF\xBB\xBFx"));
  // Half a mark is not enough.
  EXPECT_FALSE(unicode_mark("\xFF"));
  EXPECT_TRUE(is_image_signature("\x89PNG\r\n\x1A\nrest"));
  EXPECT_TRUE(is_image_signature("RIFF\x10\0\0\0WEBPVP8 "sv));
  EXPECT_FALSE(is_image_signature("Plain words"));
}

}  // namespace
}  // namespace quorvel::sources
