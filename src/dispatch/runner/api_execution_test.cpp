/*
 * Runs API schema comparisons through the runner's general entry point and checks what comes out:
 * findings, warnings, notes and errors. The schemas are short texts held in memory, and each case
 * builds its own inputs, so no files are needed and the cases do not affect each other.
 */
#include "dispatch/runner/api_execution.hpp"

#include <gtest/gtest.h>

#include "dispatch/runner/run.hpp"

namespace quorvel::comparison::runner {
namespace {

// Owns all the parts a run request is built from. The texts go straight into the payloads, and the
// two paths only serve as names.
struct ApiRun {
  std::filesystem::path left_path = "old.yaml";
  std::filesystem::path right_path = "new.yaml";
  domain::SourcePayload left;
  domain::SourcePayload right;
  RunSettings settings;
  request::FolderSettings folder;
  request::ImageSettings image;

  ApiRun(std::string left_text, std::string right_text) {
    left.text = std::move(left_text);
    right.text = std::move(right_text);
  }
  std::expected<ComparisonExecution, errors::AppError> run() const {
    return execute_with_image(RunRequest{"api", run_api, true, left_path, right_path, left, right, false, settings, folder, image});
  }
};

TEST(ApiExecution, FindingsWarningsAndNotes) {
  // The left side is valid JSON but no schema, so the run succeeds and asks for a review through a
  // warning instead of failing.
  const ApiRun plain(R"({"a": 1})", "openapi: 3.0.0\ninfo: {title: x}\n");
  const auto run = plain.run();
  ASSERT_TRUE(run) << run.error().describe();
  const auto& records = std::get<StructuredResult>(run->differences);
  ASSERT_TRUE(records.findings);
  // Findings run parallel to the differences, one for each.
  ASSERT_EQ(records.findings->size(), records.differences.size());
  EXPECT_EQ((*records.findings)[0].compatibility, domain::Compatibility::Review);
  EXPECT_EQ(run->warnings, std::vector<std::string>{"The left source is not an API schema (OpenAPI, AsyncAPI, JSON Schema, "
                                                    "GraphQL, or SQL), so its changes cannot be classified"});
  EXPECT_TRUE(run->notes.empty());
  EXPECT_EQ(run->summary.total, records.differences.size());

  // Unions make the engine add a note for each side, and both must come through after the verdict
  // has been dropped.
  const ApiRun unions("type A { x: Int }\nunion U = A", "type A { x: Int }\nunion U = A | B");
  const auto reviewed = unions.run();
  ASSERT_TRUE(reviewed);
  EXPECT_EQ(reviewed->notes,
            (std::vector<std::string>{
                "Left GraphQL contains constructs outside the lightweight compatibility parser; review the raw schema",
                "Right GraphQL contains constructs outside the lightweight compatibility parser; review the raw schema"}));
  EXPECT_EQ(reviewed->warnings.size(), 1u);

  const ApiRun languages(R"({"openapi": "3.0.0"})", "type Q { a: Int }");
  const auto changed = languages.run();
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->notes, std::vector<std::string>{"Schema language changed from OpenAPI/JSON Schema to GraphQL; "
                                                     "compatibility classification is structural only"});

  // Equal schemas leave no notes, because the verdict is not passed on. The findings are present
  // but empty, which differs from having none.
  const ApiRun same("openapi: 3.0.0\n", "openapi: 3.0.0\n");
  const auto equal = same.run();
  ASSERT_TRUE(equal);
  EXPECT_TRUE(equal->notes.empty());
  EXPECT_TRUE(std::get<StructuredResult>(equal->differences).findings->empty());
}

TEST(ApiExecution, AReadingFailureIsTheRunsFailure) {
  // The bracket is closed by a brace, so the left text cannot be parsed; the error must say which
  // side failed.
  const ApiRun broken("{\"openapi\": [}", "openapi: 3.0.0\n");
  const auto run = broken.run();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().side(), "left");
  EXPECT_TRUE(run.error().is_reading_failure());
}

}  // namespace
}  // namespace quorvel::comparison::runner
