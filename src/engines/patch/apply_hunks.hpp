#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "engines/patch/planned_file.hpp"
#include "formats/patch/file_patch.hpp"

namespace quorvel::patch {

// The largest file a patch is applied to; larger ones are refused from their metadata.
inline constexpr std::uint64_t largest_target = 67'108'864;

// "The file is larger than 64 MiB, the largest a patch is applied to".
std::string target_too_large();

// A file read to be patched.
struct TargetText {
  std::string text;
  std::string encoding;
  std::string fingerprint;
};

// The file's text, its encoding and its fingerprint, or the sentence that says why a patch
// cannot change it (too large, unreadable, not text).
std::variant<TargetText, std::string> read_target(const std::filesystem::path& path);

// Applies the hunks to the text in memory, each where its old lines match nearest to where the
// patch expects it: exactly, then apart from line endings and byte order marks, then with one and
// two unchanged lines at its ends left unchecked. Fills the file's hunk results and status, its
// rejected hunks, its original text (`text`, moved in) and its patched text.
void apply_hunks(PlannedFile& file, std::span<const parse::Hunk> hunks, std::string text);

// For a file refused before its hunks were applied: every hunk failed, all in the reject list.
void reject_whole_file(PlannedFile& file, std::span<const parse::Hunk> hunks);

// Refuses a file after the fact: the sentence becomes its problem and every hunk result fails.
void refuse(PlannedFile& file, std::string sentence);

}  // namespace quorvel::patch
