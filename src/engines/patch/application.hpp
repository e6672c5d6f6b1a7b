#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/app_error.hpp"
#include "formats/domain/patch_preview.hpp"

namespace quorvel::patch {

// What applying a patch did.
struct ApplicationResult {
  domain::PatchPreview preview;  // without the files' original and patched texts
  std::vector<std::string> reject_files;  // in writing order
  bool written = false;  // a target file was written or removed
};

// Plans the patch, then writes it: nothing on a dry run, nothing while a hunk failed or a file was
// refused unless reject files were asked for, else the reject files first and then the files, each
// checked again against the fingerprint taken when it was read. A failed write before any file
// changed takes this run's reject files away again.
std::expected<ApplicationResult, errors::AppError> apply_from_command_line(std::string_view patch_text,
                                                                          std::string patch_name,
                                                                          const std::filesystem::path& target,
                                                                          std::optional<std::uint64_t> strip,
                                                                          bool dry_run, bool reject);

struct Plan;

// The writing half: the reject files (with `reject`), then the planned files. The plan must have
// been made for `target`; files that changed since are refused by their fingerprints.
struct Written {
  std::vector<std::string> reject_files;
  bool written = false;
};
std::expected<Written, errors::AppError> write_plan(const Plan& plan, const std::filesystem::path& target, bool reject);

// The name of the reject file of a written file: "{path}.rej", or the first of ".rej.1" to
// ".rej.999" under which nothing exists (links not followed), or ".rej" again when all do.
std::filesystem::path reject_file_name(const std::filesystem::path& path);

}  // namespace quorvel::patch
