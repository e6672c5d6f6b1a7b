/*
 * Checks that texts compare by content and order bytewise, and that one pool gives equal texts a
 * single body.
 */
#include "formats/office/formatting/shared_text.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::document::formatting {
namespace {

TEST(SharedText, ComparesByContentAndPoolsShareOneBody) {
  TextPool pool;
  const SharedText a = pool.intern("Calibri");
  // The text is joined at run time, so the pool has to find it by content and not by the address
  // of a literal.
  const SharedText b = pool.intern(std::string("Cali") + "bri");
  EXPECT_TRUE(a.same_body(b));
  EXPECT_EQ(a, SharedText("Calibri"));
  EXPECT_FALSE(a.same_body(SharedText("Calibri")));
  EXPECT_NE(a, SharedText("Cambria"));
  EXPECT_LT(SharedText("Calibri"), SharedText("Cambria"));
  EXPECT_LT(SharedText("ab"), SharedText("abc"));
  EXPECT_LT(SharedText("Z"), SharedText("\xC3\xA9"));  // bytewise
  EXPECT_TRUE(SharedText().empty());
  EXPECT_EQ(SharedText(), SharedText(""));
  EXPECT_TRUE(pool.holds("Calibri"));
  EXPECT_FALSE(pool.holds("Cambria"));
}

}  // namespace
}  // namespace quorvel::comparison::document::formatting
