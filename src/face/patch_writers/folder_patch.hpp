#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/errors/app_error.hpp"
#include "base/file_io/spill_buffer.hpp"
#include "engines/folder/folder_compare_options.hpp"

namespace quorvel::patch::generate {

// Files larger than this are hashed instead of read, and left out of a folder patch.
inline constexpr std::uint64_t largest_patched_file = 16'777'216;

// One side of a changed entry as read from disk. `contents`: a file's bytes, a link's target, or
// a large file's SHA-256 in hexadecimal. `text`: the contents when they are text (a link's
// target always is). `mode`: "100644", "100755" or "120000".
struct Side {
  std::string contents;
  std::optional<std::string> text;
  std::string mode;
  bool large = false;
};

// What one entry gives: a section (mode change, text or binary), nothing (the sides are the same),
// or a left-out entry (a side is larger than `largest_patched_file`).
struct Section {
  std::string text;
  bool binary = false;
  bool left_out = false;
};

// The git file section that turns the left side into the right one; a side is absent where the
// entry does not exist. Sections carry no "index" line but binary ones.
Section file_section(std::string_view relative_path, const std::optional<Side>& left, const std::optional<Side>& right);

// A name as a patch writes it: between double quotes, with C escapes, when it holds a control
// character, a double quote or a backslash; unchanged otherwise (spaces included).
std::string quoted_name(std::string_view name);

// A side read as a folder patch reads it: links not followed, files over `largest_patched_file`
// hashed. Failures name the path and the side.
std::expected<Side, errors::AppError> read_side(const std::filesystem::path& path, std::string_view side_name);

// The header counts what follows it, so the sections wait for it: in memory up to this much, past
// it in an unnamed temporary file.
inline constexpr std::size_t patch_body_in_memory = std::size_t{64} << 20;

// A folder patch: its header, then its sections in order.
struct FolderPatch {
  std::string header;
  file_io::SpillBuffer body{patch_body_in_memory};

  // The whole patch as one text.
  std::expected<std::string, errors::AppError> text() const;
  // The whole patch written to a descriptor.
  std::expected<void, errors::IoError> write_to(int fd) const;
};

// One git patch that turns the left folder into the right one: a header saying what it holds and
// how to apply it, then a section for every changed file or link in natural path order. Only the
// entries under `reviewed` paths when a set is given. No partial patch: a side that cannot be
// read fails the whole call. Sections are read a batch at a time, so that memory holds a batch and
// the body's first `body_in_memory` bytes.
std::expected<FolderPatch, errors::AppError> folder_patch_of(const std::filesystem::path& left,
                                                             std::string_view left_label,
                                                             const std::filesystem::path& right,
                                                             std::string_view right_label,
                                                             const comparison::folder::FolderCompareOptions& options,
                                                             const std::optional<std::set<std::string>>& reviewed,
                                                             std::size_t body_in_memory = patch_body_in_memory);

// The folder patch of `-u` between two folders: hidden files included, links followed, no ignore
// patterns, gitignore files respected when asked.
std::expected<FolderPatch, errors::AppError> command_line_folder_patch(const std::filesystem::path& left,
                                                                       std::string_view left_label,
                                                                       const std::filesystem::path& right,
                                                                       std::string_view right_label,
                                                                       bool respect_gitignore);

}  // namespace quorvel::patch::generate
