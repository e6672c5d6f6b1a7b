#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "face/cli/arguments/compare_options.hpp"
#include "face/cli/arguments/option_step.hpp"
#include "face/cli/arguments/readers.hpp"

// The option groups of the comparison request, offered each argument before "--" in the order
// text, data, folder, image, report, then the general options.
namespace quorvel::cli::arguments {

// The report options met during one parse, turned into the request's report settings after it.
struct ReportDraft {
  std::optional<std::string> path;
  std::optional<std::string> format;
  std::optional<std::string> layout;
  bool dark_theme = false;
  bool blue_yellow = false;
  bool show_paths = false;
  // The first report option met, as written.
  std::optional<std::string> first_option;
};

OptionStep text_option(const Arguments& arguments, std::size_t index, domain::TextCompareOptions& text);
OptionStep data_option(const Arguments& arguments, std::size_t index, DataRules& rules);
OptionStep image_option(const Arguments& arguments, std::size_t index, comparison::request::ImageSettings& image);
OptionStep report_option(const Arguments& arguments, std::size_t index, ReportDraft& draft);

// After the loop: the ignore rules' count.
std::optional<std::string> ignore_rule_checks(const domain::TextCompareOptions& text);

// After the loop: the report settings, none without --report, or a message when report
// options came without it.
std::expected<std::optional<export_::ReportSettings>, std::string> assemble_report(ReportDraft draft);

}  // namespace quorvel::cli::arguments
