#include "engines/text/compared_text.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::text {
namespace {

using Ranges = std::vector<encodings::ByteRange>;
using LineNumbers = std::vector<std::size_t>;

TEST(OnComparedText, NeedsAChangedLineOfItsSide) {
  Offsets offsets("ab\ncd\nef\n");
  EXPECT_TRUE(on_compared_text({2, 1, 2, 3}, offsets, LineNumbers{2}, Ranges{}));
  EXPECT_FALSE(on_compared_text({2, 1, 2, 3}, offsets, LineNumbers{1, 3}, Ranges{}));
  EXPECT_FALSE(on_compared_text({2, 1, 2, 3}, offsets, LineNumbers{}, Ranges{}));
  // A token that ends at column 1 of the next line belongs to its start line only.
  EXPECT_FALSE(on_compared_text({1, 3, 2, 1}, offsets, LineNumbers{2}, Ranges{}));
  EXPECT_TRUE(on_compared_text({1, 3, 2, 1}, offsets, LineNumbers{1}, Ranges{}));
  EXPECT_TRUE(on_compared_text({1, 1, 3, 2}, offsets, LineNumbers{2}, Ranges{}));
}

TEST(OnComparedText, DropsTokensInsideRemovedText) {
  Offsets offsets("keep 123 x\n");
  const Ranges removed{{5, 8}};
  EXPECT_FALSE(on_compared_text({1, 6, 1, 9}, offsets, LineNumbers{1}, removed));  // the number itself
  EXPECT_FALSE(on_compared_text({1, 7, 1, 8}, offsets, LineNumbers{1}, removed));
  EXPECT_TRUE(on_compared_text({1, 6, 1, 11}, offsets, LineNumbers{1}, removed));  // reaches past it
  EXPECT_TRUE(on_compared_text({1, 1, 1, 5}, offsets, LineNumbers{1}, removed));
  EXPECT_TRUE(on_compared_text({1, 9, 1, 10}, offsets, LineNumbers{1}, removed));
  EXPECT_TRUE(on_compared_text({1, 11, 2, 1}, offsets, LineNumbers{1}, removed));  // a line end
  EXPECT_TRUE(on_compared_text({1, 7, 1, 7}, offsets, LineNumbers{1}, removed));    // empty: no offsets to test
}

}  // namespace
}  // namespace quorvel::comparison::text
