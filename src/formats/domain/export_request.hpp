#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/domain/comparison_summary.hpp"
#include "formats/domain/secret_texts.hpp"
#include "formats/domain/structured_compare_options.hpp"
#include "formats/domain/text_options.hpp"
#include "base/value/value.hpp"

namespace quorvel::domain {

// Everything one report file needs. It has no JSON form of its own.
struct ExportRequest {
  std::optional<std::uint64_t> context;  // unchanged lines around changes in HTML reports
  std::string format;                    // "docx" goes to the Word writer, the rest to the renderer
  std::string path;
  std::string left_name;
  std::string right_name;
  std::string comparison_mode;  // the mode as reports and the desktop app name it, such as "plainText"
  SecretTexts secrets = SecretTexts::None;  // what the mode may find in the texts
  std::vector<std::string> notes;
  std::optional<std::string> left_content;
  std::optional<std::string> right_content;
  std::optional<std::string> layout;
  std::optional<std::string> left_path;
  std::optional<std::string> right_path;
  std::optional<std::string> language;
  std::optional<std::string> theme;
  std::optional<std::string> colors;
  std::optional<std::pair<std::string, std::string>> side_formats;
  value::Value options;      // {"text": ..., "structured": ..., "folder": ...}
  value::Value differences;  // the result document's "differences" array
  ComparisonSummary summary;
  bool redact_environment_values = true;
  bool show_paths = false;

  bool unified_layout() const noexcept { return layout == "unified" || layout == "interleaved"; }
  bool dark_theme() const noexcept { return theme == "dark"; }
  bool blue_yellow_colors() const noexcept { return colors == "blueYellow"; }

  friend bool operator==(const ExportRequest&, const ExportRequest&) = default;
};

// The "options" object of a request; the command line records the folder options it does not expose
// at their fixed values.
value::Value export_options(const TextCompareOptions& text, const StructuredCompareOptions& structured,
                            bool respect_gitignore);

// How the sources' texts are masked; the env-file and HTTP comparisons supply these.
struct ContentRedaction {
  std::function<std::string(std::string_view)> environment_file;
  std::function<std::string(std::string_view)> http_message;
};

// The copy a report is rendered from: full paths dropped unless they are to be shown, and the
// sources' texts masked when the request asks for it and the mode finds secrets in them.
ExportRequest prepared_for_rendering(const ExportRequest& request, const ContentRedaction& redaction);

}  // namespace quorvel::domain
