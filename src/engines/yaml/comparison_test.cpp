/*
 * Runs whole YAML comparisons through `compare_with_options` and checks the wording, order and
 * count of what comes back. Most cases go through `compared`, which expects success, and
 * `descriptions`, which flattens each difference to its path and description; cases about failures
 * call the comparison directly and look at the error.
 */
#include "engines/yaml/comparison.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::comparison::yaml {
namespace {

// A failed comparison is recorded as a test failure with its message, and an empty result is
// returned so that the caller can go on.
domain::StructuredComparisonResult compared(std::string_view left, std::string_view right) {
  auto result = compare_with_options(left, right, {});
  EXPECT_TRUE(result) << (result ? "" : result.error().describe());
  return result ? std::move(*result) : domain::StructuredComparisonResult{};
}

std::vector<std::string> descriptions(const domain::StructuredComparisonResult& result) {
  std::vector<std::string> out;
  for (const auto& d : result.differences) out.push_back(d.path + " " + d.description);
  return out;
}

TEST(YamlComparison, SidesWithoutADocumentAreNamed) {
  EXPECT_EQ(descriptions(compared("---\n", "a: 1\n")),
            std::vector<std::string>{"$ Left YAML does not contain a document"});
  EXPECT_EQ(descriptions(compared("a: 1\n", "%YAML 1.1\n---\n... # end\n")),
            std::vector<std::string>{"$ Right YAML does not contain a document"});
  // Neither side has content, but one document against two still changes the type at the root. The
  // right side is named because its rewording runs last.
  EXPECT_EQ(descriptions(compared("---\n", "---\n---\n")),
            std::vector<std::string>{"$ Right YAML does not contain a document"});
  EXPECT_TRUE(has_document_content("--- word\n"));
  // What follows the three dashes is neither empty nor a comment, so the line counts as content
  // even without a space.
  EXPECT_TRUE(has_document_content("---word\n"));
  EXPECT_FALSE(has_document_content("\xEF\xBB\xBF---\n...  # c\n---# c\n%TAG ! x\n"));
}

TEST(YamlComparison, DocumentsOfTwoStreamsAreCountedFromOne) {
  EXPECT_EQ(descriptions(compared("a\n---\nb\n", "a\n---\nb\n---\nc\n")),
            std::vector<std::string>{"$[2] Document 3 was added"});
  EXPECT_EQ(descriptions(compared("a\n---\nb\n---\nc\n", "a\n---\nb\n")),
            std::vector<std::string>{"$[2] Document 3 was removed"});
  // Only the left is a stream of several documents, so the difference is one type change at the
  // root and no document is numbered.
  const auto one_side = compared("a\n---\nb\n", "k: v\n");
  ASSERT_EQ(one_side.differences.size(), 1u);
  EXPECT_EQ(one_side.differences[0].difference_type, domain::DifferenceType::TypeChanged);
  EXPECT_EQ(one_side.differences[0].description.find("Document"), std::string::npos);
}

TEST(YamlComparison, TheLeftErrorWinsAndLimitsStop) {
  auto both = compare_with_options("a: [1\n", "b: {\n", {});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().text().substr(0, 10), "Left YAML:");
  // A stream of comments alone fails to read, whereas the bare `---` in the tests above reads and
  // is compared.
  auto only_comment = compare_with_options("# c\n", "a: 1\n", {});
  ASSERT_FALSE(only_comment);
  EXPECT_EQ(only_comment.error().text(), "Left YAML does not contain a document");
  // Nesting this deep ends as an incomplete comparison, and the error comes through from the right
  // side though the left reads well.
  auto deep = compare_with_options("a: 1\n", std::string(1001, '['), {});
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind(), errors::AppError::Kind::ComparisonIncomplete);
}

TEST(YamlComparison, WarningsOfBothSidesLeftFirstRepeatedKeysPaired) {
  // Within the right side the tag warning precedes the repeated key, although the key comes first
  // in the text.
  const auto result = compared("a: 1\na: 2\n", "a: 3\na: 2\nb: !t 1\n");
  EXPECT_EQ(result.warnings,
            (std::vector<std::string>{"Left YAML repeats the key a in a mapping; the last value is used",
                                      "Right YAML tag !t at $.b is ignored during semantic comparison",
                                      "Right YAML repeats the key a in a mapping; the last value is used"}));
  // The key repeats on both sides with different earlier values: neither has a partner.
  EXPECT_EQ(result.summary.unverified_warnings, 3u);
}

// The two integers differ only in their last of 30 digits, which a double can't hold, so the
// difference shows only if the spellings are compared. The fraction is spelled alike on both sides
// and adds none.
TEST(YamlComparison, LongNumbersCompareByTheirDigits) {
  const auto result = compared("n: 123456789012345678901234567890\nf: 0.10000000000000001\n",
                               "n: 123456789012345678901234567891\nf: 0.10000000000000001\n");
  EXPECT_EQ(descriptions(result).size(), 1u);
  EXPECT_EQ(result.differences[0].path, "$.n");
}

}  // namespace
}  // namespace quorvel::comparison::yaml
