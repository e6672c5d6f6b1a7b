/*
 * Turns a folder or archive result into terminal text. terminal_entry_report writes the heading,
 * then asks entry_marker about each difference, which either picks a letter, a colour and a note
 * rule or drops the entry. append_entry_line writes the kept ones and applies the note rule
 * through shows_description. Warnings follow, less those an entry line already tells, and the
 * counts come last. Paths and descriptions are sanitized when written, while notes and warnings
 * are matched on their raw text.
 */
#include "face/cli/reports/entry_report.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "face/cli/terminal/paint.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "face/cli/reports/terminal_lines.hpp"
#include "formats/domain/folder_entry.hpp"
#include "base/encodings/text_scan.hpp"

namespace quorvel::cli::reports {

namespace {

constexpr std::string_view TYPE_CONFLICT_COLOUR = "35";

// Descriptions of a change that the marker already says; anything after "; " says more.
constexpr std::array<std::string_view, 5> PLAIN_CHANGE_PHRASES{
    "Content differs", "Content and modified dates differ", "Sizes differ", "Sizes and modified dates differ",
    "Archive entry content or link target changed"};

enum class DescriptionNote : std::uint8_t { WhenMoved, UnlessPlain, Always };

struct EntryMarker {
  std::string_view text;
  std::string_view colour;
  DescriptionNote note;
};

// Identical and ContainsChanges give no marker, and terminal_entry_report skips an entry without
// one. Unverified and Unreadable share the question mark, so their description is what tells them
// apart.
std::optional<EntryMarker> entry_marker(domain::FolderDifferenceType difference_type) {
  using domain::FolderDifferenceType;
  switch (difference_type) {
    case FolderDifferenceType::Added: return EntryMarker{"A", ADDED_COLOUR, DescriptionNote::WhenMoved};
    case FolderDifferenceType::Removed: return EntryMarker{"D", REMOVED_COLOUR, DescriptionNote::WhenMoved};
    case FolderDifferenceType::Changed: return EntryMarker{"M", CHANGED_COLOUR, DescriptionNote::UnlessPlain};
    case FolderDifferenceType::TypeConflict: return EntryMarker{"T", TYPE_CONFLICT_COLOUR, DescriptionNote::Always};
    case FolderDifferenceType::Unverified:
    case FolderDifferenceType::Unreadable: return EntryMarker{"?", DIM_COLOUR, DescriptionNote::Always};
    case FolderDifferenceType::Identical:
    case FolderDifferenceType::ContainsChanges: break;
  }
  return std::nullopt;
}

bool is_plain_change(std::string_view description) {
  // A "; " means a second fact follows, so such text is not plain even when it opens with a listed
  // phrase. "Content differs from byte 12" is plain by its start, but with "; modified dates
  // differ" after it the text is shown.
  if (description.find("; ") != std::string_view::npos) return false;
  return std::any_of(PLAIN_CHANGE_PHRASES.begin(), PLAIN_CHANGE_PHRASES.end(),
                     [&](std::string_view phrase) { return description.starts_with(phrase); });
}

bool shows_description(const domain::FolderEntryDifference& entry, DescriptionNote note) {
  // Either peer field counts as a move, and a move shows the description even where the marker's
  // rule would hide it.
  const bool moved = entry.move_peer_path.has_value() || entry.moved_folder_peer.has_value();
  switch (note) {
    case DescriptionNote::WhenMoved: return moved;
    case DescriptionNote::UnlessPlain: return moved || !is_plain_change(entry.description);
    case DescriptionNote::Always: return true;
  }
  return true;
}

void append_entry_line(std::string& out, const domain::FolderEntryDifference& entry, const EntryMarker& marker,
                       bool colour) {
  terminal::append_painted(out, marker.colour, marker.text, colour);
  out += "  ";
  const std::string path = terminal::sanitize_terminal(entry.relative_path);
  // Quotes make white space at either end visible: " spaced " gets them, "in side" does not. The
  // trim looks at the sanitized path, the same text that is printed.
  if (encodings::trim(path).size() != path.size()) {
    out += '"' + path + '"';
  } else {
    out += path;
  }
  if (shows_description(entry, marker.note)) {
    terminal::append_painted(out, DIM_COLOUR, fmt::format("  ({})", terminal::sanitize_terminal(entry.description)),
                             colour);
  }
  if (entry.similar_peer) {
    terminal::append_painted(out, DIM_COLOUR,
                             fmt::format("  ({}% alike with {})", static_cast<unsigned>(entry.similar_peer->similarity),
                                         terminal::sanitize_terminal(entry.similar_peer->path)),
                             colour);
  }
  out += '\n';
}

}  // namespace

std::string terminal_entry_report(const TerminalResult& result, bool colour) {
  std::string out = terminal_heading(result, colour);
  // The entry line already shows an unverified entry's note; the same text as a warning is left out.
  std::vector<std::string> unverified_notes;
  if (const auto* entries = result.records<comparison::runner::EntryResult>()) {
    for (const domain::FolderEntryDifference& entry : entries->differences) {
      const auto marker = entry_marker(entry.difference_type);
      if (!marker) continue;
      // Built from the unsanitized path and description, because it has to equal the raw warning
      // text below.
      if (entry.difference_type == domain::FolderDifferenceType::Unverified)
        unverified_notes.push_back(fmt::format("{}: {}", entry.relative_path, entry.description));
      append_entry_line(out, entry, *marker, colour);
    }
  }
  for (const std::string& warning : result.warnings) {
    // Only an exact match is dropped; a warning that differs by the case of one letter is still
    // printed.
    if (std::find(unverified_notes.begin(), unverified_notes.end(), warning) != unverified_notes.end()) continue;
    out += terminal_warning_lines(std::span<const std::string>(&warning, 1), colour);
  }
  const domain::ComparisonSummary& summary = result.summary;
  // Type changes are counted in with the changes: 2 changed and 1 type change print as "3
  // changed". The moved part appears only when it is not 0.
  out += fmt::format("{} added, {} removed, {} changed{}, {}\n", summary.added, summary.removed,
                     summary.changed + summary.type_changes,
                     summary.moved != 0 ? fmt::format(", {} moved", summary.moved) : std::string(),
                     summary.warning_note().value_or("0 warnings"));
  return out;
}

}  // namespace quorvel::cli::reports
