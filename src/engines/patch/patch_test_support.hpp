#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engines/patch/apply_hunks.hpp"
#include "formats/patch/parse.hpp"

namespace quorvel::patch::testing {

// A patch text and its sections, kept together: hunk lines are views into the text.
struct ReadPatch {
  std::string text;
  std::vector<parse::FilePatch> sections;
};

inline std::unique_ptr<ReadPatch> read_patch(std::string text) {
  auto read = std::make_unique<ReadPatch>();
  read->text = std::move(text);
  auto parsed = parse::parse(read->text);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message());
  if (parsed) read->sections = std::move(*parsed);
  return read;
}

// The hunks of one file, written after a pair of file headers.
inline std::unique_ptr<ReadPatch> read_hunks(std::string_view hunks) {
  return read_patch("--- a/f\n+++ b/f\n" + std::string(hunks));
}

// A file's text with the hunks applied.
inline PlannedFile applied_to(std::string text, const ReadPatch& patch) {
  PlannedFile file;
  apply_hunks(file, patch.sections.at(0).hunks, std::move(text));
  return file;
}

}  // namespace quorvel::patch::testing
