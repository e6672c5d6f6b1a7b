#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "face/cli/arguments/compare_options.hpp"
#include "face/cli/cli_execution.hpp"
#include "engines/json_patch/patch_format.hpp"

namespace quorvel::cli {

// The unified diff that -u and -U print, of the two texts the comparison read: empty when the
// texts do not differ as the comparison counts them; else "--- LEFT", "+++ RIGHT" and the hunks.
// A mode whose results are not lines also gives a note (for standard error) when applying the
// patch to the left file would not give the right file.
struct UnifiedOutput {
  std::string text;
  std::optional<std::string> note;
};
// None when a side has no text (folders, archives, binary files).
std::optional<UnifiedOutput> unified_output(const CliExecution& execution, const arguments::CompareOptions& options);

// A file name as a patch header carries it: as it is, or, when it holds a space, a control
// character, a quote, a backslash, an invalid byte or a character that hides or reorders text,
// in double quotes with C escapes (octal for bytes without a letter escape), which patch readers
// undo.
std::string patch_file_name(std::string_view name);

// The hunks of that diff, from the two sides' texts: empty when they do not differ as the
// comparison counts them. `alignment`, the text comparison's own of these texts, spares lining
// their lines up again for the text the patch leads to, where it is the same alignment.
// `leads_to_right`, when given, tells whether that text is the right text itself.
std::string unified_hunks_of(const domain::SourcePayload& left, const domain::SourcePayload& right,
                             const arguments::CompareOptions& options,
                             const comparison::text::KeptAlignment* alignment = nullptr,
                             bool* leads_to_right = nullptr);

// Where the hunks of these sides come from: the two texts alone, when they lead to the right text
// itself, so that no comparison adds to what they show; a text comparison's own alignment, when
// they are drawn to a text it lines up (one chosen line by line under options that leave out or
// blur lines, or around carriage returns or one byte order mark; lines in order, from texts that
// end in a line break and hold no U+FFFD standing for undecoded bytes); else drawn on their own.
enum class HunkSource : std::uint8_t { TextsAlone, Alignment, Drawn };
HunkSource hunk_source(const domain::SourcePayload& left, const domain::SourcePayload& right,
                       const arguments::CompareOptions& options);

enum class PatchKind { JsonPatch, MergePatch };

// The JSON Patch or merge patch of a data comparison, made from the texts it read (each side in
// its own format when both were detected as different data formats), or the message that says
// why there is none.
std::expected<comparison::json_patch::JsonPatchExport, std::string> json_patch_output(
    const CliExecution& execution, const arguments::CompareOptions& options, PatchKind kind);

}  // namespace quorvel::cli
