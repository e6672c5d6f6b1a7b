#include "engines/data_merge/data_merge.hpp"

#include "engines/merge/line_merge.hpp"

namespace quorvel::comparison::data_merge {

namespace {

constexpr std::string_view MERGED_BY_LINES = "Merged by lines";
// Until the merge by data is built, a file given a data format falls back to lines and says so.
constexpr std::string_view NO_DATA_MERGE = "Merged by lines: this build does not merge files by their data yet";

std::string report_name(data::DataFormat format) {
  switch (format.kind()) {
    case data::DataFormat::Json: return "json";
    case data::DataFormat::Yaml: return "yaml";
    case data::DataFormat::Toml: return "toml";
    case data::DataFormat::Ini: return "ini";
    case data::DataFormat::Plist: break;
  }
  return "plist";
}

}  // namespace

std::optional<data::DataFormat> merge_format(std::string_view, std::string_view) { return std::nullopt; }

domain::DataMergeReport line_merge_report(data::DataFormat format) {
  domain::DataMergeReport report;
  report.format = report_name(format);
  report.method = domain::DataMergeMethod::Lines;
  report.summary = std::string(MERGED_BY_LINES);
  return report;
}

domain::ThreeWayMergeResult merge_file(std::string_view base, std::string_view ours, std::string_view theirs,
                                       std::optional<data::DataFormat> format, bool line_merge,
                                       const std::optional<merge::ConflictLabels>& labels) {
  domain::ThreeWayMergeResult result = merge::merge_marked(base, ours, theirs, labels, true);
  if (!format) return result;
  if (line_merge) {
    result.data_merge = line_merge_report(*format);
  } else {
    domain::DataMergeReport fallback = line_merge_report(*format);
    fallback.method = domain::DataMergeMethod::Fallback;
    fallback.summary = std::string(NO_DATA_MERGE);
    result.data_merge = std::move(fallback);
  }
  return result;
}

}  // namespace quorvel::comparison::data_merge
