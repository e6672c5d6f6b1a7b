#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/value/value.hpp"

namespace quorvel::domain {

// What became of one hunk of a patch.
struct PatchHunkResult {
  std::uint64_t index = 0;
  std::string header;  // the "@@" line
  std::string status;
  std::optional<std::uint64_t> line;
  std::int64_t offset = 0;  // lines from the recorded position, negative when earlier
  std::uint64_t fuzz = 0;
  bool line_endings_adapted = false;
  std::string description;

  friend bool operator==(const PatchHunkResult&, const PatchHunkResult&) = default;
};

// What became of one file of a patch.
struct PatchFilePreview {
  std::string path;
  std::optional<std::string> old_path;
  std::string operation;
  std::string status;
  std::optional<std::string> problem;
  std::vector<PatchHunkResult> hunks;
  std::optional<std::string> old_mode;
  std::optional<std::string> new_mode;
  std::optional<std::string> original;
  std::optional<std::string> patched;
  bool contents_omitted = false;
  bool binary = false;
  std::optional<std::string> fingerprint;
  std::optional<std::string> encoding;

  friend bool operator==(const PatchFilePreview&, const PatchFilePreview&) = default;
};

// What previewing or applying a patch found.
struct PatchPreview {
  std::string patch_name;
  std::string target_path;
  bool target_is_folder = false;
  std::uint64_t strip = 0;
  bool strip_detected = false;
  std::vector<PatchFilePreview> files;
  std::uint64_t total_hunks = 0;
  std::uint64_t applied_hunks = 0;
  std::uint64_t failed_hunks = 0;
  std::uint64_t failed_files = 0;
  std::vector<std::string> notes;

  friend bool operator==(const PatchPreview&, const PatchPreview&) = default;
};

value::Value to_value(const PatchHunkResult& hunk);
value::Value to_value(const PatchFilePreview& file);
value::Value to_value(const PatchPreview& preview);
// What the patch command prints: pretty JSON with two-space indentation.
std::string patch_preview_json(const PatchPreview& preview);

}  // namespace quorvel::domain
