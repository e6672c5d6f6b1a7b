/*
 * Checks the exact text of member, item and pointer steps, above all for names that need quotes or
 * escapes, and that paths built in place equal those built whole.
 */
#include "base/value/paths.hpp"

#include <gtest/gtest.h>

namespace quorvel::value {
namespace {

TEST(ValuePaths, MemberSteps) {
  EXPECT_EQ(object_path("$", "items"), "$.items");
  EXPECT_EQ(object_path("$", "a_1"), "$.a_1");
  EXPECT_EQ(object_path("$", "first name"), "$[\"first name\"]");
  EXPECT_EQ(object_path("$", ""), "$[\"\"]");
  // These two bytes are one UTF-8 letter outside ASCII: the name is quoted, but its bytes stay
  // unescaped.
  EXPECT_EQ(object_path("$", "\xC3\xA9"), "$[\"\xC3\xA9\"]");
  EXPECT_EQ(object_path("$", "a\"b"), "$[\"a\\\"b\"]");
  // Written plainly, this name would read as two steps, a and then b.
  EXPECT_EQ(object_path("$.x", "a.b"), "$.x[\"a.b\"]");
}

TEST(ValuePaths, KeyedStepSelectors) {
  EXPECT_EQ(selector("id"), "id");
  EXPECT_EQ(selector("Ann Lee"), "\"Ann Lee\"");
  EXPECT_EQ(selector(""), "\"\"");
  EXPECT_EQ(selector("a-b"), "\"a-b\"");
}

// Readers build paths in place, step by step; the whole-path forms must agree with them.
TEST(ValuePaths, StepsAppendedInPlace) {
  const struct {
    std::string_view name;
    std::string_view step;
  } members[] = {
      {"items", ".items"}, {"a_1", ".a_1"}, {"", "[\"\"]"}, {"first name", "[\"first name\"]"},
      {"\xC3\xA9", "[\"\xC3\xA9\"]"}, {"a\"b\\", "[\"a\\\"b\\\\\"]"}, {"a.b", "[\"a.b\"]"}, {"\n", "[\"\\n\"]"},
  };
  for (const auto& m : members) {
    std::string out = "$.x";
    append_member_step(out, m.name);
    EXPECT_EQ(out, "$.x" + std::string(m.step)) << m.name;
    EXPECT_EQ(object_path("$.x", m.name), out) << m.name;
  }
  // The last index is the largest std::size_t, which needs the most digits.
  for (const std::size_t index : {std::size_t{0}, std::size_t{7}, std::size_t{1234567}, std::size_t(-1)}) {
    std::string out = "$";
    append_index_step(out, index);
    EXPECT_EQ(out, "$[" + std::to_string(index) + "]");
    EXPECT_EQ(item_path("$", index), out);
  }
}

TEST(ValuePaths, PointerSteps) {
  EXPECT_EQ(pointer_step("", "a/b~c"), "/a~1b~0c");
  EXPECT_EQ(pointer_step("/x", "0"), "/x/0");
  // An empty name still adds its slash, as the empty pointer means the whole document.
  EXPECT_EQ(pointer_step("", ""), "/");
  // Left alone, "~1" would be read back as a slash.
  EXPECT_EQ(pointer_step("", "~1"), "/~01");
}

}  // namespace
}  // namespace quorvel::value
