#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "formats/domain/patch_preview.hpp"

namespace quorvel::patch {

// What a plan decided for one file section of a patch; it owns all its values.
struct PlannedFile {
  domain::PatchFilePreview preview;
  std::string original_text;   // the text as read; empty for a creation and for binary sections
  std::string patched_text;    // the text after the hunks were applied
  std::vector<std::string> rejected_hunks;  // the patch text of every failed hunk, in order
  std::optional<std::filesystem::path> old_disk_path;  // the file the section reads
  std::optional<std::filesystem::path> new_disk_path;  // the file the section writes
  std::optional<std::string> binary_contents;  // a binary literal's bytes, written instead of text
  bool removes_old = false;  // the old file goes once the new one is written: deletions and renames
};

}  // namespace quorvel::patch
