#include "base/value/same_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::value {
namespace {

// Texts of every length up to past the word-wise ones, differing in one byte wherever it stands,
// or in length only.
TEST(SameText, TellsApartTextsThatDifferInOneByteOrInLength) {
  for (std::size_t length = 0; length <= 24; ++length) {
    const std::string text(length, 't');
    const std::string copy = text;
    EXPECT_TRUE(same_text(text, copy)) << length;
    EXPECT_FALSE(same_text(text, text + "t")) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string other = text;
      other[at] = 'u';
      EXPECT_FALSE(same_text(text, other)) << length << " at " << at;
    }
  }
}

}  // namespace
}  // namespace quorvel::value
