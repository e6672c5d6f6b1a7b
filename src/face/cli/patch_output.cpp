/*
 * Builds the patch output of a finished comparison, either a unified diff or one of two JSON patch
 * formats. unified_output takes the hunks the execution holds or computes them with
 * unified_hunks_of, has masked_hunks rewrite them for a mode that masks lines, and adds a note
 * where the patch is known not to turn left into right. json_patch_output first tries the
 * documents the comparison already has and reads the two sides again only when those do not serve.
 * hunk_source tells beforehand what the hunks can be made from.
 */
#include "face/cli/patch_output.hpp"

#include <fmt/format.h>

#include "face/cli/catalog_language.hpp"
#include "engines/json_patch/generation.hpp"
#include "dispatch/registry/mode_resolution.hpp"
#include "base/encodings/replaced_stretches.hpp"
#include "base/encodings/text_scan.hpp"
#include "face/patch_writers/patched_text.hpp"
#include "face/patch_writers/unified_hunks.hpp"

namespace quorvel::cli {

namespace {

constexpr auto NEEDS_DATA_COMPARISON =
    "--format {} needs a JSON, YAML, TOML, INI, or property list comparison; these files were compared as {}. Choose "
    "--mode json, --mode yaml, --mode toml, --mode ini, or --mode plist";
constexpr std::string_view PATCH_NEEDS_TEXT = "A JSON patch needs the text of both documents";
constexpr std::string_view NOTHING_COUNTED =
    "the files differ only in what this comparison does not count (such as comments, spacing or the order of "
    "members), so the patch is empty and does not turn the left file into the right one";
constexpr std::string_view PART_COUNTED =
    "the patch carries only the differences this comparison counts, so it does not turn the left file into the "
    "right one byte for byte";
constexpr std::string_view SECRETS_MASKED =
    "the patch shows secret values masked, so it does not turn the left file into the right one byte for byte";

std::string_view patch_format_name(PatchKind kind) { return kind == PatchKind::JsonPatch ? "json-patch" : "merge-patch"; }

// Characters that reorder or hide text, or break lines, and that a name must not carry raw.
bool hidden_or_breaking(char32_t c) {
  // Both ends of each range are included: U+200F is caught, while U+2010, the ordinary hyphen, is
  // not.
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

struct NameCharacter {
  char32_t code_point;
  std::size_t length;
  bool raw;  // may stand in a quoted name as it is
};

// Malformed bytes and a genuine U+FFFD both arrive as code point U+FFFD. The genuine one is
// spelled EF BF BD in the name, so comparing those three bytes tells them apart, and only the
// malformed bytes need escaping.
NameCharacter name_character(std::string_view name, std::size_t pos) {
  const encodings::CharacterAt c = encodings::character_at(name, pos);
  const bool invalid = c.code_point == 0xFFFD && name.substr(pos, 3) != "\xEF\xBF\xBD";
  const bool raw = c.code_point >= 0x20 && c.code_point != 0x7F && c.code_point != '"' && c.code_point != '\\' &&
                   !invalid && !hidden_or_breaking(c.code_point);
  return {c.code_point, c.length, raw};
}

// The line index a hunk header's range starts at ("-START[,LENGTH]" after its sign).
std::size_t range_start(std::string_view header, char sign) {
  // The search starts behind the leading "@@". For "@@ -3,2 +5,4 @@" the sign '-' gives index 2
  // and '+' gives index 4; a start of 0, as in "-0,0", stays 0. If the sign is missing, at + 1
  // wraps round to 0, where the '@' ends the loop at once.
  const std::size_t at = header.find(sign, 2);
  std::size_t start = 0;
  for (std::size_t i = at + 1; i < header.size() && header[i] >= '0' && header[i] <= '9'; ++i)
    start = start * 10 + static_cast<std::size_t>(header[i] - '0');
  return start == 0 ? 0 : start - 1;
}

// Hunks found on the texts as read, each of their lines printed as the mode's masking writes it:
// the diff shows which lines changed, never a secret.
std::string masked_hunks(std::string_view hunks, const comparison::runner::PatchLines& left_lines,
                         const comparison::runner::PatchLines& right_lines) {
  const auto line_at = [](const comparison::runner::PatchLines& masked, std::size_t& index) -> std::string_view {
    const std::size_t at = index++;
    return at < masked.lines.size() ? std::string_view(masked.lines[at]) : masked.beyond;
  };
  std::string out;
  out.reserve(hunks.size());
  std::size_t left_index = 0;
  std::size_t right_index = 0;
  while (!hunks.empty()) {
    const std::size_t end = hunks.find('\n');
    const std::string_view line = hunks.substr(0, end);
    hunks.remove_prefix(end == std::string_view::npos ? hunks.size() : end + 1);
    std::string_view shown = line;
    // front() must not be called on an empty line, so such a line is given '\0' and falls through
    // to the default, which prints it as it is.
    switch (line.empty() ? '\0' : line.front()) {
      case '@':
        // Each header sets both counters anew, which accounts for the unchanged lines left out
        // between hunks.
        left_index = range_start(line, '-');
        right_index = range_start(line, '+');
        break;
      case ' ':
        shown = line_at(left_lines, left_index);
        // A context line is on both sides but is printed from the left. The right counter still
        // has to move, or the next added line would show the wrong text.
        ++right_index;
        break;
      case '-': shown = line_at(left_lines, left_index); break;
      case '+': shown = line_at(right_lines, right_index); break;
      default: break;
    }
    // The pointers differ only when a masked line was taken. That line has no sign of its own, so
    // the sign of the hunk line is put back in front.
    if (shown.data() != line.data()) out += line.front();
    out += shown;
    out += '\n';
  }
  return out;
}

}  // namespace

// The first pass only decides whether quotes are needed and stops at the first character that
// calls for them. A space calls for quotes but stays as it is inside them, so a name with a space
// is quoted and otherwise unchanged.
std::string patch_file_name(std::string_view name) {
  bool quote = false;
  for (std::size_t pos = 0; pos < name.size() && !quote;) {
    const NameCharacter c = name_character(name, pos);
    quote = !c.raw || c.code_point == ' ';
    pos += c.length;
  }
  if (!quote) return std::string(name);
  std::string out = "\"";
  for (std::size_t pos = 0; pos < name.size();) {
    const NameCharacter c = name_character(name, pos);
    const std::string_view bytes = name.substr(pos, c.length);
    pos += c.length;
    if (c.raw) {
      out.append(bytes);
      continue;
    }
    // Each continue here goes on with the loop over the name, so the octal form below is reached
    // only by characters without a short escape.
    switch (c.code_point) {
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\v': out += "\\v"; continue;
      case '\f': out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    // Every byte becomes three octal digits: U+200B, with the bytes E2 80 8B, is written
    // \342\200\213. The fixed width keeps a digit that follows in the name from being read as part
    // of the escape, and the cast avoids negative values for bytes above 7F.
    for (const char byte : bytes) out += fmt::format("\\{:03o}", static_cast<unsigned char>(byte));
  }
  out += '"';
  return out;
}

// The order of the checks matters. Missing texts are ruled out before the texts are dereferenced,
// and an alignment is considered only when the patched text would not simply be the right one.
HunkSource hunk_source(const domain::SourcePayload& left, const domain::SourcePayload& right,
                       const arguments::CompareOptions& options) {
  if (!left.text || !right.text || left.replaced_stretches != right.replaced_stretches) return HunkSource::Drawn;
  if (patch::generate::patched_text_is_right(*left.text, *right.text, options.text)) return HunkSource::TextsAlone;
  const auto ends_in_a_break = [](std::string_view text) {
    return text.empty() || text.ends_with('\n') || text.ends_with('\r');
  };
  // The replaced stretches of both sides are equal by now, so looking at the left side is enough.
  // An empty text counts as ending in a line break.
  const bool lined_up = left.replaced_stretches.empty() && !options.text.ignore_line_order &&
                        ends_in_a_break(*left.text) && ends_in_a_break(*right.text);
  return lined_up ? HunkSource::Alignment : HunkSource::Drawn;
}

// Both sides must have text, as it is dereferenced without a check. The diff runs from the left
// text to the right one or, where the options make the patched text differ from it, to that
// patched text. leads_to_right may be null; otherwise it tells whether the patch ends at the right
// text.
std::string unified_hunks_of(const domain::SourcePayload& left, const domain::SourcePayload& right,
                             const arguments::CompareOptions& options,
                             const comparison::text::KeptAlignment* alignment, bool* leads_to_right) {
  // Lines alike only by their U+FFFD differ when the bytes those stood for differ: the keys of the
  // replaced bytes take part in the diff and are taken out of its lines.
  const bool keyed = left.replaced_stretches != right.replaced_stretches;
  // These strings own the text that the views below point into, so they have to live until the
  // hunks are made.
  const std::string left_keyed = keyed ? encodings::with_replaced_keys(*left.text, left.replaced_stretches) : std::string();
  const std::string right_keyed =
      keyed ? encodings::with_replaced_keys(*right.text, right.replaced_stretches) : std::string();
  const std::string_view left_text = keyed ? std::string_view(left_keyed) : std::string_view(*left.text);
  const std::string_view right_text = keyed ? std::string_view(right_keyed) : std::string_view(*right.text);
  // The comparison's language, as the text comparison took it.
  std::optional<std::string> language = options.language ? catalog_language(*options.language) : std::nullopt;
  // A language from the options comes first, then the left side's, then the right side's.
  if (!language) language = left.language ? left.language : right.language;
  std::optional<std::string> patched;
  // When the texts carry keys, no alignment is handed on, even if the caller gave one.
  if (!patch::generate::patched_text_is_right(left_text, right_text, options.text))
    patched = patch::generate::patched_text(left_text, right_text, options.text,
                                            language ? std::optional<std::string_view>(*language) : std::nullopt,
                                            keyed ? nullptr : alignment);
  std::string hunks = patch::generate::unified_hunks(left_text, patched ? *patched : right_text, options.context);
  // The keys may go only after the diff is made; taken out earlier, the lines they tell apart
  // would look alike again.
  if (keyed) encodings::remove_replaced_keys(hunks);
  if (leads_to_right != nullptr) *leads_to_right = !patched || *patched == right_text;
  return hunks;
}

// Returns nothing when a side has no text. An output with an empty text is a different answer:
// both sides could be read, but there are no hunks to show.
std::optional<UnifiedOutput> unified_output(const CliExecution& execution, const arguments::CompareOptions& options) {
  if (!execution.left_source.text || !execution.right_source.text) return std::nullopt;
  // A mode whose results are not lines gives a patch of what it counts, and says so where the
  // files differ beyond it, as nobody expects a patch that applies cleanly to leave them apart.
  const bool counted_only = !execution.mode->shows_lines;
  UnifiedOutput output;
  // With nothing counted there is no patch to build. The note appears only if the texts still
  // differ, so identical files give neither patch nor note.
  if (counted_only && execution.run.summary.total == 0) {
    if (*execution.left_source.text != *execution.right_source.text) output.note = std::string(NOTHING_COUNTED);
    return output;
  }
  std::string hunks;
  bool leads_to_right = true;
  if (execution.unified_hunks) {
    hunks = *execution.unified_hunks;
  } else {
    // The pointer is null when the result is not one of lines, and the hunks are then computed
    // without an alignment.
    const auto* lines = std::get_if<comparison::runner::LineResult>(&execution.run.differences);
    const comparison::text::KeptAlignment* alignment =
        lines != nullptr && lines->alignment ? &*lines->alignment : nullptr;
    hunks = unified_hunks_of(execution.left_source, execution.right_source, options, alignment, &leads_to_right);
  }
  // This comes before the check for empty hunks, so that an empty patch still carries the note.
  if (counted_only && !leads_to_right) output.note = std::string(PART_COUNTED);
  if (hunks.empty()) return output;
  // Masking works on finished hunks, because the line numbers in their headers are used to find
  // the masked lines. If masking changes anything, its note replaces the one set above.
  if (const auto masked_lines = execution.mode->patch_lines) {
    std::string masked =
        masked_hunks(hunks, masked_lines(*execution.left_source.text), masked_lines(*execution.right_source.text));
    // A hunk that adds a masked line may still apply, and would write the bullets.
    if (masked != hunks) output.note = std::string(SECRETS_MASKED);
    hunks = std::move(masked);
  }
  // Quoting the names keeps a line feed in a name from splitting a header. encode_unified_lines
  // relies on these being the first two lines when it leaves them in UTF-8.
  output.text = fmt::format("--- {}\n+++ {}\n{}", patch_file_name(execution.left_name),
                            patch_file_name(execution.right_name), hunks);
  return output;
}

// The error value is a finished message for the user. Two stages follow: the comparison's own
// documents if they can be used, then a fresh reading of both sides.
std::expected<comparison::json_patch::JsonPatchExport, std::string> json_patch_output(
    const CliExecution& execution, const arguments::CompareOptions& options, PatchKind kind) {
  // The format is dereferenced further down, so a mode without one has to be turned away here.
  if (!execution.mode->data_format) {
    const std::string compared_as =
        execution.compared_sheets ? std::string("a spreadsheet") : std::string(execution.mode->report_label);
    return std::unexpected(fmt::format(NEEDS_DATA_COMPARISON, patch_format_name(kind), compared_as));
  }
  const auto& left = execution.left_source;
  const auto& right = execution.right_source;
  // Where the registry gives each side its own mode, each is read in that mode's format; otherwise
  // both sides use the format of the comparison's mode.
  const auto sides = comparison::registry::data_sides(*execution.mode, left.format, right.format);
  const comparison::data::FormatPair formats = sides ? comparison::data::FormatPair{*sides->first->data_format,
                                                                                    *sides->second->data_format}
                                                     : comparison::data::FormatPair{*execution.mode->data_format,
                                                                                    *execution.mode->data_format};
  const auto patch_kind = kind == PatchKind::JsonPatch ? comparison::json_patch::PatchFormat::JsonPatch
                                                       : comparison::json_patch::PatchFormat::MergePatch;
  const auto data_options = options.data_rules.options(options.text.number_tolerance);
  // An export failure already carries its full message, while other errors are put into words by
  // describe.
  const auto failure_text = [](const errors::AppError& error) {
    return error.kind() == errors::AppError::Kind::ExportFailed ? error.text() : error.describe();
  };
  // The comparison's own documents and records serve when reading the texts again would give the same.
  const auto* structured = std::get_if<comparison::runner::StructuredResult>(&execution.run.differences);
  if (structured != nullptr && structured->documents && left.text) {
    auto patch = comparison::json_patch::generate_compared(formats, *left.text, structured->documents->left,
                                                           structured->documents->right, structured->differences,
                                                           data_options, patch_kind);
    // The result has two layers. An empty outer one means that the documents cannot be used, and
    // the code goes on to read the sides again; an error inside is a real failure and ends the
    // call.
    if (patch) {
      if (!*patch) return std::unexpected(failure_text(patch->error()));
      return std::move(**patch);
    }
  }
  // A side without text (a binary property list) is read from its path by the mode reading it;
  // its bytes stand in.
  std::string bytes[2];
  // The array of bytes above and these inputs are declared outside the loop, so what a side was
  // read into is still there when generate_inputs runs.
  comparison::data::DataInput inputs[2];
  const domain::SourcePayload* sources[2]{&left, &right};
  for (std::size_t i = 0; i < 2; ++i) {
    if (sources[i]->text) {
      inputs[i] = comparison::data::DataInput::text(*sources[i]->text);
      continue;
    }
    // The reader is looked up for the mode of this very side, since the two may be in different
    // formats.
    const comparison::registry::Mode& read_as = !sides ? *execution.mode : i == 0 ? *sides->first : *sides->second;
    const auto read_bytes = comparison::registry::bytes_reader(read_as, *sources[i]);
    // Without text and without a reader for the bytes there is nothing to build a patch from.
    if (read_bytes == nullptr) return std::unexpected(std::string(PATCH_NEEDS_TEXT));
    auto read = read_bytes(sources[i]->path, i == 0 ? "left" : "right");
    if (!read) return std::unexpected(read.error().describe());
    bytes[i] = std::move(*read);
    inputs[i] = comparison::data::DataInput::bytes(bytes[i]);
  }
  auto patch = comparison::json_patch::generate_inputs(formats, inputs[0], inputs[1], data_options, std::nullopt,
                                                       patch_kind);
  if (!patch) return std::unexpected(failure_text(patch.error()));
  return std::move(*patch);
}

}  // namespace quorvel::cli
