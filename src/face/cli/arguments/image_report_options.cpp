/*
 * Reads image and report options one argument at a time, each answer telling the caller whether
 * the argument was taken, refused or belongs elsewhere. Image values go straight into the
 * request's settings. Report values collect in a draft instead, because --report may come after
 * the options that depend on it. Once all arguments are read, assemble_report turns the draft into
 * settings, fills in what was not given, or refuses report options that came without a path.
 */
#include <algorithm>
#include <array>
#include <tuple>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "face/cli/arguments/internal/compare_groups.hpp"
#include "engines/binary/image_options.hpp"
#include "dispatch/request/value_readers.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/errors/lossy_text.hpp"

// The image group (regions, offset, frame, threshold, metadata) and the report group of the
// comparison request, and the report settings assembled from the report options.
namespace quorvel::cli::arguments {

namespace {

using comparison::request::ImageSettings;

constexpr const char* TOO_MANY_REGIONS = "--ignore-region may be given at most {} times";
constexpr std::string_view NO_REPORT_PATH = "--report needs the path of a file to write the report to";
constexpr const char* NOT_A_REPORT_FORMAT =
    "--report-format must be html, html-table, markdown, json, csv, patch, json-patch, merge-patch, or docx "
    "(received {})";
constexpr const char* NOT_A_LAYOUT = "--report-layout must be side-by-side or unified (received {})";
constexpr const char* NOT_A_THEME = "--report-theme must be light or dark (received {})";
constexpr const char* NOT_REPORT_COLORS = "--report-colors must be red-green or blue-yellow (received {})";
constexpr const char* NEEDS_REPORT = "{} is used with --report FILE";
// Must stay the same word that read_report_value stores for "side-by-side", since both end up in
// the same layout field.
constexpr std::string_view DEFAULT_LAYOUT = "sideBySide";

constexpr std::array<std::string_view, 5> REPORT_VALUE_OPTIONS = {"--report", "--report-format", "--report-layout",
                                                                  "--report-theme", "--report-colors"};

// Each value is parsed completely before its field is written, so a refusal leaves the image
// settings as they were. A repeated option replaces the earlier value, except --ignore-region,
// which adds one more region.
std::optional<std::string> read_image_value(std::string_view option, std::string_view value, ImageSettings& image) {
  if (option == "--frame") {
    auto frame = comparison::request::parse_frame(option, value);
    if (!frame) return std::move(frame.error());
    image.frame = *frame;
  } else if (option == "--threshold") {
    auto threshold = comparison::request::parse_threshold(option, value);
    if (!threshold) return std::move(threshold.error());
    image.threshold = *threshold;
  } else if (option == "--image-offset") {
    auto offset = comparison::binary::parse_image_offset(option, value);
    if (!offset) return std::move(offset.error());
    std::tie(image.offset_x, image.offset_y) = *offset;
  } else {
    // The value is read first, so that a bad one beyond the limit gets its own message.
    auto region = comparison::binary::parse_ignore_region(option, value);
    if (!region) return std::move(region.error());
    // The size is tested before the region is added, so the list can reach the maximum but not
    // pass it.
    if (image.ignore_regions.size() >= comparison::binary::MAXIMUM_IGNORE_REGIONS) {
      return fmt::format(TOO_MANY_REGIONS, comparison::binary::MAXIMUM_IGNORE_REGIONS);
    }
    image.ignore_regions.push_back(*region);
  }
  return std::nullopt;
}

// Which of two words the value is: false for the first, true for the second.
std::optional<bool> second_of(std::string_view value, std::string_view first, std::string_view second) {
  // An empty result means neither word matched, which callers must tell apart from false, the
  // first word. For the theme, "light" gives false, "dark" gives true and "Dark" gives nothing, as
  // case counts.
  if (value != first && value != second) return std::nullopt;
  return value == second;
}

std::optional<std::string> read_report_value(std::string_view option, std::string_view value, ReportDraft& draft) {
  if (option == "--report") {
    // A path of blanks alone is refused, but any other path is kept exactly as typed, including
    // spaces at its ends.
    if (encodings::trim(value).empty()) return std::string(NO_REPORT_PATH);
    draft.path = std::string(value);
  } else if (option == "--report-format") {
    const auto format = export_::ReportSettings::format_from_name(value);
    if (!format) return fmt::format(NOT_A_REPORT_FORMAT, errors::quoted_form(value));
    // The name returned by the lookup is stored, not the typed value.
    draft.format = std::string(*format);
  } else if (option == "--report-layout") {
    // The stored words differ from the typed ones: "side-by-side" becomes "sideBySide".
    // "interleaved" is accepted as a second word for "unified", though the message does not list
    // it.
    if (value == "side-by-side") draft.layout = "sideBySide";
    else if (value == "unified" || value == "interleaved") draft.layout = "unified";
    else return fmt::format(NOT_A_LAYOUT, errors::quoted_form(value));
  } else if (option == "--report-theme") {
    const auto dark = second_of(value, "light", "dark");
    if (!dark) return fmt::format(NOT_A_THEME, errors::quoted_form(value));
    draft.dark_theme = *dark;
  } else {
    const auto blue_yellow = second_of(value, "red-green", "blue-yellow");
    if (!blue_yellow) return fmt::format(NOT_REPORT_COLORS, errors::quoted_form(value));
    draft.blue_yellow = *blue_yellow;
  }
  return std::nullopt;
}

}  // namespace

OptionStep image_option(const Arguments& arguments, std::size_t index, ImageSettings& image) {
  const std::string_view argument = arguments[index];
  if (argument == "--count-metadata") {
    image.count_metadata = true;
    return OptionStep::took(1);
  }
  // These names and the branches of read_image_value belong together: its last branch treats
  // whatever is left as a region, so a new option needs a branch there too.
  if (argument != "--frame" && argument != "--threshold" && argument != "--image-offset" &&
      argument != "--ignore-region") {
    return OptionStep::not_mine();
  }
  // The value is the next argument whatever it holds, so that a negative offset reaches its reader.
  const auto value = next_argument(arguments, index);
  if (!value) return OptionStep::refused(value.error());
  if (auto refusal = read_image_value(argument, *value, image)) return OptionStep::refused(std::move(*refusal));
  return OptionStep::took(2);
}

OptionStep report_option(const Arguments& arguments, std::size_t index, ReportDraft& draft) {
  const std::string& argument = arguments[index];
  const bool takes_value = std::ranges::find(REPORT_VALUE_OPTIONS, argument) != REPORT_VALUE_OPTIONS.end();
  if (!takes_value && argument != "--report-paths") return OptionStep::not_mine();
  // Recorded before the value is read and never overwritten, so a later complaint names the option
  // the user wrote first. "--report-theme dark --report-paths" without --report yields a message
  // about --report-theme.
  if (!draft.first_option) draft.first_option = argument;
  if (!takes_value) {
    draft.show_paths = true;
    return OptionStep::took(1);
  }
  auto value = required_value(arguments, index + 1, argument);
  if (!value) return OptionStep::refused(std::move(value.error()));
  if (auto refusal = read_report_value(argument, *value, draft)) return OptionStep::refused(std::move(*refusal));
  return OptionStep::took(2);
}

// Takes the draft by value, so its strings can be moved out without touching the caller's copy.
std::expected<std::optional<export_::ReportSettings>, std::string> assemble_report(ReportDraft draft) {
  // Without a path there are two outcomes: a refusal if some report option was met, otherwise
  // success holding an empty optional, meaning no report was asked for.
  if (!draft.path) {
    if (draft.first_option) return std::unexpected(fmt::format(NEEDS_REPORT, *draft.first_option));
    return std::optional<export_::ReportSettings>();
  }
  export_::ReportSettings settings;
  // An explicit format wins over the one derived from the path. This has to come before the next
  // line, which moves the path out of the draft and would leave nothing reliable to derive a
  // format from.
  settings.format = draft.format ? std::move(*draft.format) : std::string(export_::ReportSettings::format_from_path(*draft.path));
  settings.path = std::move(*draft.path);
  settings.layout = draft.layout ? std::move(*draft.layout) : std::string(DEFAULT_LAYOUT);
  // The flags need no fallback as format and layout do, because the draft already starts them at
  // false.
  settings.dark_theme = draft.dark_theme;
  settings.blue_yellow = draft.blue_yellow;
  settings.show_paths = draft.show_paths;
  return settings;
}

}  // namespace quorvel::cli::arguments
