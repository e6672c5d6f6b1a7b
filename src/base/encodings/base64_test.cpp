/*
 * Checks the encoder on short inputs of each padding length, then checks that its digits are known
 * to the separate digit reader.
 */
#include "base/encodings/base64.hpp"

#include <gtest/gtest.h>

#include "base/encodings/ascii.hpp"

namespace quorvel::encodings {
namespace {

TEST(Base64, EncodesWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {std::string("\xFB\xFF\xBF", 3), "+/+/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(in), out) << in;
  // These 48 bytes hold the six-bit values 0 to 63 in order, so the whole alphabet comes out. The
  // explicit length keeps the leading zero byte from ending the string.
  for (char c : base64_encode(std::string("\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97\x61\x96\x9b\x71\xd7\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf", 48))) {
    EXPECT_GE(base64_digit(c), 0);
  }
}

}  // namespace
}  // namespace quorvel::encodings
