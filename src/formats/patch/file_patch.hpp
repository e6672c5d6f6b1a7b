#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::patch::parse {

enum class LineKind : std::uint8_t { context, removed, added };

// One body line of a hunk. The text is a view into the patch text the hunk was read from: it is
// the line without its one-character prefix and without the "\n" that ended it (a "\r" before it
// stays part of the text).
struct HunkLine {
  std::string_view text;
  bool no_newline = false;  // a backslash line followed it: the file's line has no line break
  LineKind kind = LineKind::context;

  friend bool operator==(const HunkLine&, const HunkLine&) = default;
};

struct Hunk {
  std::string section;  // the text after the closing "@@", trimmed
  std::vector<HunkLine> lines;
  std::uint64_t old_start = 0;
  std::uint64_t old_count = 0;
  std::uint64_t new_start = 0;
  std::uint64_t new_count = 0;
  std::uint64_t line = 0;  // the patch line of the "@@ " header, from 1

  // "@@ -OLD +NEW @@ SECTION", a range written as its start alone when it counts one line.
  std::string header() const;
  // The hunk as patch text: the header and its body lines, each ending in "\n", a line without a
  // line break followed by "\ No newline at end of file".
  std::string to_patch_text() const;

  friend bool operator==(const Hunk&, const Hunk&) = default;
};

// `delete_` is the deletion: the keyword cannot name it.
enum class FileOperation : std::uint8_t { modify, add, delete_, rename, copy };

// One file section of a patch. Paths are as the patch writes them (prefixes such as "a/" kept),
// unquoted; its hunks' lines are views into the patch text, which must outlive the record.
struct FilePatch {
  std::vector<Hunk> hunks;
  std::optional<std::string> old_path;
  std::optional<std::string> new_path;
  std::optional<std::string> from_path;  // "rename from" or "copy from"
  std::optional<std::string> to_path;    // "rename to" or "copy to"
  std::optional<std::string> old_mode;
  std::optional<std::string> new_mode;
  std::optional<std::string> literal;  // the decoded contents of a binary "literal" block
  std::optional<std::string> old_id;
  std::optional<std::string> new_id;
  std::uint64_t line = 0;  // where the section begins, from 1
  bool binary = false;
  bool git = false;  // began with "diff --git "
  FileOperation operation = FileOperation::modify;

  friend bool operator==(const FilePatch&, const FilePatch&) = default;
};

}  // namespace quorvel::patch::parse
