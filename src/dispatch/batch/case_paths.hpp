#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/export/report_settings.hpp"

namespace quorvel::comparison::batch {

// The report keys of one case, as the manifest wrote them.
struct ReportKeys {
  std::optional<std::string> format;
  std::optional<std::string> layout;
  std::optional<std::string> theme;
  std::optional<std::string> colors;
  bool show_paths = false;
};

// A case path made absolute against the manifest's folder, lexically: "." components and
// repeated separators dropped, ".." and a trailing separator kept, links not followed. An
// absolute path stays exactly as written; a relative one without a manifest folder is refused.
std::expected<std::filesystem::path, std::string> resolve_path(std::string_view text,
                                                               const std::optional<std::filesystem::path>& folder);

// The settings of a case's report file, or the sentence that refuses its keys.
std::expected<export_::ReportSettings, std::string> report_settings(std::string_view report, const ReportKeys& keys,
                                                                    const std::optional<std::filesystem::path>& folder);

// The text that tells two cases writing one report file apart: the folder canonical where it
// exists, joined with the last name, lower-cased, separators normalised.
std::string report_file_key(const std::filesystem::path& path);

// Whether two paths are equal component by component (repeated and trailing separators aside).
bool same_components(std::string_view a, std::string_view b);

}  // namespace quorvel::comparison::batch
