#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/app_error.hpp"
#include "engines/patch/paths.hpp"
#include "engines/patch/planned_file.hpp"
#include "formats/domain/patch_preview.hpp"
#include "formats/patch/file_patch.hpp"

namespace quorvel::patch {

// Limits of the texts a preview carries.
inline constexpr std::uint64_t largest_preview_text = 4'194'304;
inline constexpr std::uint64_t preview_text_budget = 33'554'432;

struct PlanOptions {
  // Whether the preview carries each file's original and patched texts and each planned file
  // keeps its original text. A caller that only writes asks for neither.
  bool keep_texts = true;
  // How real paths are found; realpath(3) when empty.
  RealPath real_path;
};

// What a patch would do to a file or folder: the preview and one planned file per section.
struct Plan {
  domain::PatchPreview preview;
  std::vector<PlannedFile> files;
};

// Plans a patch for a target file or folder, reading the disk but never writing it. Sections of a
// folder patch are planned on the shared pool, in section order. Fails only when the patch cannot
// be read, the target's metadata cannot be read, or a single-file target is not clearly named.
std::expected<Plan, errors::AppError> plan(std::string_view patch_text, std::string patch_name,
                                           const std::filesystem::path& target, std::optional<std::uint64_t> strip,
                                           const PlanOptions& options = {});

// The pieces of planning, public for their tests.

// The last normal component of a path as text, or the whole path when it has none.
std::string file_name(const std::filesystem::path& path);

// A preview of a section with this path, "failed" and without hunk results.
domain::PatchFilePreview empty_preview(const parse::FilePatch& section, std::string path,
                                       std::optional<std::string> old_path);

// The sentence refusing a section that planning never applies: binary without contents, links,
// submodules.
std::optional<std::string> unsupported(const parse::FilePatch& section);

// One section of a folder patch: creation inference, then its paths and contents, then every hunk
// failed when the file is refused.
PlannedFile plan_folder_file(const parse::FilePatch& section, const TargetFolder& folder, std::uint64_t strip);
PlannedFile plan_folder_file_paths(const parse::FilePatch& section, const TargetFolder& folder, std::uint64_t strip);

// The one section of a several-section patch that names a single-file target, or the error.
std::expected<std::size_t, errors::AppError> single_file_patch(std::span<const parse::FilePatch> sections,
                                                               std::string_view name);

// Refuses every file that two sections change, by their real paths as a case-folding disk
// compares them.
void refuse_files_changed_twice(std::span<PlannedFile> files, const RealPath& real_path);

}  // namespace quorvel::patch
