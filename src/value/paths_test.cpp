/*
 * Checks which names stay bare in paths and selectors and which get quoted, with the empty name,
 * non-ASCII bytes and embedded quotes as edge cases, and how pointer steps are escaped.
 */
#include "value/paths.hpp"

#include <gtest/gtest.h>

namespace quorvel::value {
namespace {

TEST(ValuePaths, MemberSteps) {
  EXPECT_EQ(object_path("$", "items"), "$.items");
  EXPECT_EQ(object_path("$", "a_1"), "$.a_1");
  EXPECT_EQ(object_path("$", "first name"), "$[\"first name\"]");
  EXPECT_EQ(object_path("$", ""), "$[\"\"]");
  EXPECT_EQ(object_path("$", "\xC3\xA9"), "$[\"\xC3\xA9\"]");
  EXPECT_EQ(object_path("$", "a\"b"), "$[\"a\\\"b\"]");
  EXPECT_EQ(object_path("$.x", "a.b"), "$.x[\"a.b\"]");
}

TEST(ValuePaths, KeyedStepSelectors) {
  EXPECT_EQ(selector("id"), "id");
  EXPECT_EQ(selector("Ann Lee"), "\"Ann Lee\"");
  EXPECT_EQ(selector(""), "\"\"");
  EXPECT_EQ(selector("a-b"), "\"a-b\"");
}

TEST(ValuePaths, PointerSteps) {
  EXPECT_EQ(pointer_step("", "a/b~c"), "/a~1b~0c");
  EXPECT_EQ(pointer_step("/x", "0"), "/x/0");
  EXPECT_EQ(pointer_step("", ""), "/");
  // The tilde must be escaped even here, or the step would read back as a slash.
  EXPECT_EQ(pointer_step("", "~1"), "/~01");
}

}  // namespace
}  // namespace quorvel::value
