#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/document/formatting/document_changes.hpp"
#include "dispatch/request/folder_settings.hpp"
#include "dispatch/request/image_settings.hpp"
#include "formats/domain/fail_on.hpp"
#include "formats/domain/structured_compare_options.hpp"
#include "formats/domain/text_options.hpp"
#include "base/encodings/text_encoding.hpp"
#include "core/export/report_settings.hpp"

namespace quorvel::comparison::registry {
struct Mode;
}

namespace quorvel::cli::arguments {

enum class ColorChoice : std::uint8_t { Auto, Always, Never };

// How a comparison prints its result. Unified is asked for by -u, -U and --unified, never by
// --format.
enum class CompareOutputFormat : std::uint8_t { Summary, Terminal, Json, JsonPatch, MergePatch, Unified };

// The canonical names: "summary", ..., "merge-patch", "unified".
std::string_view name(CompareOutputFormat format) noexcept;

// The path rules of a structured comparison as the user gave them, texts kept exactly.
struct DataRules {
  std::vector<std::string> ignore_paths;
  std::vector<std::string> unordered_arrays;
  // Array path to the member that keys its objects, in byte order of the paths.
  std::map<std::string, std::string> array_keys;
  std::vector<std::string> ignore_case_paths;

  // The options of a structured comparison with these rules; the number tolerance as the user
  // wrote it gives the numeric tolerance, 0 when it is absent or no number.
  domain::StructuredCompareOptions options(const std::optional<std::string>& number_tolerance) const;

  friend bool operator==(const DataRules&, const DataRules&) = default;
};

// The encodings to read the left and the right side in; an empty side is detected.
using SideEncodings = std::pair<std::optional<encodings::TextEncoding>, std::optional<encodings::TextEncoding>>;

// One parsed comparison request. Paths and labels are the texts the user wrote.
struct CompareOptions {
  std::string left;
  std::string right;
  // The text switches, rules, alignments, sheet keys and number tolerance; its language stays
  // absent, the requested one is `language`.
  domain::TextCompareOptions text;
  DataRules data_rules;
  comparison::request::ImageSettings image;
  comparison::request::FolderSettings folder;
  std::optional<export_::ReportSettings> report;
  // The requested mode (a row of the registry's table); none asks for the mode the sources call for.
  const comparison::registry::Mode* mode = nullptr;
  std::optional<CompareOutputFormat> format;
  ColorChoice color = ColorChoice::Auto;
  std::uint32_t context = 3;
  // As the user wrote it; absent for "auto" and when not given.
  std::optional<std::string> language;
  // Absent when no encoding option was given.
  std::optional<SideEncodings> encodings;
  std::optional<std::string> left_label;
  std::optional<std::string> right_label;
  // git's external-diff call: the path git names, the path before a rename, mode and rename lines.
  std::optional<std::string> git_path;
  std::optional<std::string> git_old_path;
  std::vector<std::string> git_notes;
  bool exit_code = false;
  std::optional<domain::FailOn> fail_on;
  bool warnings_as_differences = false;
  comparison::document::formatting::DocumentChanges document_changes =
      comparison::document::formatting::DocumentChanges::All;

  friend bool operator==(const CompareOptions&, const CompareOptions&) = default;
};

}  // namespace quorvel::cli::arguments
