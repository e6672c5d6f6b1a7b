#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::comparison::merge {

// The labels written on the marker lines of conflict blocks. Without a base label the blocks
// have no base section.
struct ConflictLabels {
  std::string ours;
  std::string theirs;
  std::optional<std::string> base;
  friend bool operator==(const ConflictLabels&, const ConflictLabels&) = default;
};

// The break written after each marker line, and after a section that lacks one.
enum class MarkerLineEnding { Lf, CrLf, Cr };

std::string_view line_break_of(MarkerLineEnding ending) noexcept;

// Appends the section and, when it is not empty and does not end with a line break, the
// marker line ending.
void append_section(std::string& out, std::string_view section, MarkerLineEnding ending);

// One conflict block: "<<<<<<< ours label", the ours section, "||||||| base label" and the base
// section (when there is a base label), "=======", the theirs section, ">>>>>>> theirs label".
// Without labels: "OURS (conflict {number})", "BASE" and "THEIRS", with the base section.
std::string conflict_marker(std::uint64_t number, const std::optional<ConflictLabels>& labels, std::string_view ours,
                            std::string_view base, std::string_view theirs, MarkerLineEnding ending);

}  // namespace quorvel::comparison::merge
