/*
 * Holds the pieces that several reports share: the heading, the closing line for a match, the
 * warning lines and the line for one structured difference. Each returns finished text ending in a
 * line break, apart from said_when_matching, which hands back the given report and adds to it only
 * for a total of 0. Outside text is sanitized before it is painted, so the colour codes added here
 * survive.
 */
#include "face/cli/reports/terminal_lines.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "face/cli/reports/internal/result_members.hpp"
#include "face/cli/terminal/paint.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "engines/binary/image_recognition.hpp"

namespace quorvel::cli::reports {

namespace {

// Pixel records settle it by themselves; without them both names must look like images. One image
// beside a .dat file stays a plain byte comparison.
bool compares_images(const comparison::runner::ByteResult& bytes, const TerminalResult& result) {
  return bytes.pixels.has_value() ||
         (comparison::binary::looks_like_image(result.left) && comparison::binary::looks_like_image(result.right));
}

struct Marker {
  std::string_view text;
  std::string_view colour;
};

Marker structured_marker(domain::DifferenceType type) noexcept {
  switch (type) {
    case domain::DifferenceType::Added: return {"+", ADDED_COLOUR};
    case domain::DifferenceType::Removed: return {"-", REMOVED_COLOUR};
    case domain::DifferenceType::Warning: return {"!", CHANGED_COLOUR};
    case domain::DifferenceType::Changed:
    case domain::DifferenceType::TypeChanged:
    case domain::DifferenceType::ArrayReordered: break;
  }
  // Changed, TypeChanged and ArrayReordered share this marker, as does a value outside the
  // enumeration.
  return {"~", CHANGED_COLOUR};
}

}  // namespace

std::string_view shown_mode_label(const TerminalResult& result) {
  const auto* bytes = result.records<comparison::runner::ByteResult>();
  // Image names matter only for byte records, so a text comparison of two .png names keeps its own
  // label. The spreadsheet flag wins over "Image".
  if (bytes != nullptr && compares_images(*bytes, result)) return result.spreadsheet ? "Spreadsheet" : "Image";
  if (result.spreadsheet) return "Spreadsheet";
  return result.label;
}

std::string terminal_heading(const TerminalResult& result, bool colour) {
  const std::uint64_t total = result.summary.total;
  // Sanitizing turns a line break inside a name into a visible sign, which keeps the heading at
  // exactly two lines.
  const std::string text =
      fmt::format("Quorvel · {} · {} difference{}\n{} ↔ {}", shown_mode_label(result), total, total == 1 ? "" : "s",
                  terminal::sanitize_terminal(result.left), terminal::sanitize_terminal(result.right));
  return terminal::painted(HEADING_COLOUR, text, colour) + '\n';
}

std::string said_when_matching(std::string report, std::uint64_t total, bool colour) {
  if (total == 0) terminal::append_painted_line(report, ADDED_COLOUR, "No differences found", colour);
  return report;
}

std::string terminal_warning_lines(std::span<const std::string> warnings, bool colour) {
  std::string out;
  for (const std::string& warning : warnings)
    terminal::append_painted_line(out, CHANGED_COLOUR, fmt::format("warning: {}", terminal::sanitize_terminal(warning)),
                                  colour);
  return out;
}

std::string terminal_structured_line(const domain::StructuredDifference& difference, bool colour) {
  const Marker marker = structured_marker(difference.difference_type);
  const std::string painted_marker = terminal::painted(marker.colour, marker.text, colour);
  const std::optional<std::string>& path = difference.display_path;
  // The path is added only when it starts with a slash and the description does not contain it.
  // "/a/b" with "Value changed" gives "/a/b: Value changed", while "Value at /a/b changed" is left
  // as it is. The search runs on the raw strings, before either is sanitized.
  if (path && path->starts_with('/') && difference.description.find(*path) == std::string::npos) {
    return fmt::format("{}  {}: {}\n", painted_marker, terminal::sanitize_terminal(*path),
                       terminal::sanitize_terminal(difference.description));
  }
  return fmt::format("{}  {}\n", painted_marker, terminal::sanitize_terminal(difference.description));
}

}  // namespace quorvel::cli::reports
