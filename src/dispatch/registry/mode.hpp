#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "formats/data/data_format.hpp"
#include "dispatch/registry/terminal_view.hpp"
#include "dispatch/runner/engine.hpp"
#include "formats/domain/secret_texts.hpp"
#include "formats/domain/source_format.hpp"

namespace quorvel::comparison::registry {

// What kind of records a mode's comparison makes.
enum class ResultKind : std::uint8_t {
  Lines,           // line differences of two texts
  Structured,      // structured differences of two data trees, messages, tables of a database
  Findings,        // structured differences classified as API changes
  Table,           // changed rows and columns of two tables
  Entries,         // folder and archive entries
  ExtractedLines,  // line differences of texts drawn from documents and notebooks
  Bytes,           // byte ranges and image facts
};

// How an explicitly requested mode fits the detected kinds of the two sides.
enum class Fit : std::uint8_t {
  // Two files of any kind; with a folder on either side the sources choose the mode.
  Files,
  // Both kinds among the mode's formats, one of them the mode's own; else the sources choose.
  OwnFormats,
};

// A set of detected kinds.
class FormatSet {
 public:
  constexpr FormatSet(std::initializer_list<domain::SourceFormat> formats) noexcept {
    for (const auto format : formats) bits_ |= bit(format);
  }
  constexpr bool contains(domain::SourceFormat format) const noexcept { return (bits_ & bit(format)) != 0; }

 private:
  static constexpr std::uint32_t bit(domain::SourceFormat format) noexcept {
    return std::uint32_t{1} << static_cast<unsigned>(format);
  }
  std::uint32_t bits_ = 0;
};

// The request's options a mode uses; each other one that was given earns a note.
enum class Uses : std::uint16_t {
  None = 0,
  TextOptions = 1 << 0,      // the text ignore options
  NumberTolerance = 1 << 1,  // the number tolerance, among the text options
  TrimAndCase = 1 << 2,      // trimming and letter case, among the text options
  DataRules = 1 << 3,        // ignored paths, unordered arrays, array keys, case-insensitive paths
  SheetKeys = 1 << 4,
  DocumentChanges = 1 << 5,
  FolderSettings = 1 << 6,
  ImageSettings = 1 << 7,
};

// Notes of the comparison command that only one kind of comparison can earn.
enum class Notes : std::uint8_t {
  None = 0,
  PdfPages = 1 << 0,         // PDF pages are compared by their text
  LineOrderUnused = 1 << 1,  // --ignore-line-order does not reach the files of a folder
  UnkeyedCsv = 1 << 2,       // --sheet-key names neither the CSV file nor Sheet
  UnusedFrame = 1 << 3,      // --frame given for two still images
};

constexpr Uses operator|(Uses a, Uses b) noexcept {
  return static_cast<Uses>(static_cast<std::uint16_t>(a) | static_cast<std::uint16_t>(b));
}
constexpr bool has(Uses set, Uses flag) noexcept {
  return (static_cast<std::uint16_t>(set) & static_cast<std::uint16_t>(flag)) != 0;
}
constexpr bool has(Notes set, Notes flag) noexcept {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(flag)) != 0;
}

// One comparison mode: a row of the registry's table (dispatch/registry/modes.cpp). Everything
// the command line, the runner, the notes, the summary and the reports decide by mode is here.
struct Mode {
  // The canonical name ("json"), and the other names a request may use for it.
  std::string_view name;
  std::span<const std::string_view> aliases;
  // The label of terminal headings and notes ("JSON"), and the one of report files.
  std::string_view label;
  std::string_view report_label;
  // The name report files and the desktop app give the mode.
  std::string_view app_name;
  // The detected kind whose mode this is, and the kinds an explicit request takes (see `fit`).
  domain::SourceFormat kind;
  FormatSet formats;
  Fit fit;
  // What "--mode NAME cannot compare A and B: it needs …" says; empty: the words for files.
  std::string_view needs;
  // The kind whose mode answers an explicit request of this mode when the sources call for it
  // (a CSV file beside a workbook, asked for as CSV, compares as documents); none: only this mode.
  std::optional<domain::SourceFormat> answered_by;
  // Whether a comparison the sources call text is one of this mode when a side, or the path git
  // names, is of its kind (an environment file beside plain text).
  bool claims_text;
  // The data modes: their format, and their rank when two data kinds meet (the higher wins).
  std::optional<data::DataFormat> data_format;
  std::uint8_t data_rank;
  ResultKind result;
  // Whether the sides are read as text (and their text is what the engine compares).
  bool reads_text;
  // How a side of the mode's own kind that has no text is read (a binary property list, from its
  // path); none: the mode refuses such a side as no text.
  runner::SideBytes side_bytes;
  Uses uses;
  Notes notes;
  // Whether the results are lines of the two texts: -u draws its hunks beside the comparison and
  // prints them even when nothing was counted, and reports may show the lines side by side.
  bool shows_lines;
  // Whether -u of two sides that are not texts writes a folder patch.
  bool folder_patch;
  // The secrets report files mask in the sources' texts.
  domain::SecretTexts secrets;
  // The lines a patch (-u) prints, its hunks found on the texts as read (every env value, every
  // HTTP credential masked); none: the lines as read.
  runner::PatchLineMasking patch_lines;
  // The engine entry; none while no engine of this build runs the mode.
  runner::EngineEntry engine;
  // How the terminal report shows the records.
  TerminalView terminal;
};

}  // namespace quorvel::comparison::registry
