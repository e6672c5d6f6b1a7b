/*
 * Turns a JSON value into folder comparison options, and options into a text that tells different
 * records apart. One table, built by fields(), pairs a JSON key with a setter; the object form
 * looks keys up in it and the array form uses its order as positions. Setters write straight into
 * a record that starts with the defaults, and the first failure drops that record and returns the
 * error. The text form is written by hand, apart from the table, so a new option has to be added
 * in both places.
 */
#include "engines/folder/folder_compare_options.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include <fmt/format.h>

#include "formats/domain/record_reading.hpp"
#include "base/errors/lossy_text.hpp"

namespace quorvel::comparison::folder {

namespace {

using Options = FolderCompareOptions;
using Setter = std::function<std::expected<void, errors::AppError>(const value::Value&, Options&)>;

constexpr std::string_view NOT_OPTIONS = "folder options must be a folder options object (an object or an array)";
// The 53 is the number of entries in fields(), written out by hand. The check itself uses the
// table's size, so this text has to be changed whenever an option is added or removed.
constexpr std::string_view TOO_MANY_ITEMS = "folder options given as an array hold at most 53 items";
// The largest unsigned 32-bit number, because modified_within_days is stored in 32 bits.
constexpr std::uint64_t days_limit = 4'294'967'295u;

// Moves a successful read into its field. On failure the error is passed on and the field keeps
// its earlier value.
template <typename T>
std::expected<void, errors::AppError> store(domain::Read<T> read, T& field) {
  if (!read) return std::unexpected(std::move(read.error()));
  field = std::move(*read);
  return {};
}

// Like store, for fields that may be absent: a null clears the field without calling the reader,
// so null is valid here while the plain readers decide for themselves whether to take it.
template <typename T, typename Reader>
std::expected<void, errors::AppError> store_optional(const value::Value& v, std::string_view key, Reader reader,
                                                     std::optional<T>& field) {
  if (v.is_null()) {
    field.reset();
    return {};
  }
  auto read = reader(v, key);
  if (!read) return std::unexpected(std::move(read.error()));
  // The cast narrows for modified_within_days alone, from 64 to 32 bits, and read_days has already
  // refused anything that would not fit.
  field = static_cast<T>(*read);
  return {};
}

// One row of the option table. The key is a view, so it has to point at text that outlives the
// table, as the string literals in fields() do.
struct Field {
  std::string_view key;
  Setter set;
};

// The helpers from here on each build a row for one field type. The setter captures the key, for
// error messages, and a pointer to member, so the same row works on whichever record it is given.
Field flag(std::string_view key, bool Options::*member) {
  return {key, [key, member](const value::Value& v, Options& o) { return store(domain::read_bool(v, key), o.*member); }};
}
Field text(std::string_view key, std::string Options::*member) {
  return {key, [key, member](const value::Value& v, Options& o) { return store(domain::read_string(v, key), o.*member); }};
}
Field texts(std::string_view key, std::vector<std::string> Options::*member) {
  return {key, [key, member](const value::Value& v, Options& o) { return store(domain::read_strings(v, key), o.*member); }};
}
Field count(std::string_view key, std::uint64_t Options::*member) {
  return {key, [key, member](const value::Value& v, Options& o) { return store(domain::read_u64(v, key), o.*member); }};
}
// The optional helpers go through store_optional, which makes null mean "not set" for these keys.
Field optional_count(std::string_view key, std::optional<std::uint64_t> Options::*member) {
  return {key, [key, member](const value::Value& v, Options& o) {
            return store_optional(v, key, domain::read_u64, o.*member);
          }};
}
Field optional_time(std::string_view key, std::optional<std::int64_t> Options::*member) {
  return {key, [key, member](const value::Value& v, Options& o) {
            return store_optional(v, key, domain::read_i64, o.*member);
          }};
}
Field optional_text(std::string_view key, std::optional<std::string> Options::*member) {
  return {key, [key, member](const value::Value& v, Options& o) {
            return store_optional(v, key, domain::read_string, o.*member);
          }};
}

// Reads a day count as 64 bits first and then checks the range, so that 4294967296 is refused
// instead of wrapping to 0 when it is stored. A failed read falls through the check and is
// returned as it is.
std::expected<std::uint64_t, errors::AppError> read_days(const value::Value& v, std::string_view key) {
  auto days = domain::read_u64(v, key);
  if (days && *days > days_limit)
    return std::unexpected(domain::read_error(fmt::format("{} must be a whole number of days below 4294967296", key)));
  return days;
}

// Every field in declaration order, under its JSON key.
const std::vector<Field>& fields() {
  // Built on the first call and shared afterwards. The order is part of the input format, since
  // array item i goes to row i: inserting a row in the middle shifts the meaning of the later
  // items in arrays that callers already send.
  static const std::vector<Field> all{
      flag("recursive", &Options::recursive),
      flag("includeHidden", &Options::include_hidden),
      flag("followSymbolicLinks", &Options::follow_symbolic_links),
      flag("compareSymbolicLinkTargets", &Options::compare_symbolic_link_targets),
      flag("ignoreTimestamps", &Options::ignore_timestamps),
      flag("comparePermissions", &Options::compare_permissions),
      flag("compareOwners", &Options::compare_owners),
      flag("compareExtendedAttributes", &Options::compare_extended_attributes),
      flag("compareSize", &Options::compare_size),
      flag("compareHash", &Options::compare_hash),
      flag("compareTextContent", &Options::compare_text_content),
      flag("stopAtFirstDifference", &Options::stop_at_first_difference),
      flag("trustSameSizeAndDate", &Options::trust_same_size_and_date),
      flag("semanticComparison", &Options::semantic_comparison),
      texts("semanticIgnorePaths", &Options::semantic_ignore_paths),
      flag("textIgnoreWhitespace", &Options::text_ignore_whitespace),
      flag("textTrimWhitespace", &Options::text_trim_whitespace),
      flag("textIgnoreBlankLines", &Options::text_ignore_blank_lines),
      flag("textIgnoreCase", &Options::text_ignore_case),
      flag("textIgnoreLineEndings", &Options::text_ignore_line_endings),
      flag("textIgnoreComments", &Options::text_ignore_comments),
      flag("textIgnoreAllWhitespace", &Options::text_ignore_all_whitespace),
      {"textIgnoreRules",
       [](const value::Value& v, Options& o) { return store(domain::read_text_ignore_rules(v), o.text_ignore_rules); }},
      optional_text("textNumberTolerance", &Options::text_number_tolerance),
      flag("detectMoves", &Options::detect_moves),
      texts("ignorePatterns", &Options::ignore_patterns),
      texts("includePatterns", &Options::include_patterns),
      flag("caseSensitive", &Options::case_sensitive),
      count("timestampToleranceSeconds", &Options::timestamp_tolerance_seconds),
      flag("ignoreWholeHourShifts", &Options::ignore_whole_hour_shifts),
      count("maximumContentSize", &Options::maximum_content_size),
      flag("showIdentical", &Options::show_identical),
      text("search", &Options::search),
      text("searchMode", &Options::search_mode),
      texts("statusFilters", &Options::status_filters),
      text("sortBy", &Options::sort_by),
      text("sortDirection", &Options::sort_direction),
      count("offset", &Options::offset),
      count("limit", &Options::limit),
      flag("warningsAsDifferences", &Options::warnings_as_differences),
      flag("compareArchiveContents", &Options::compare_archive_contents),
      flag("respectGitignore", &Options::respect_gitignore),
      flag("applyPatternsInsideArchives", &Options::apply_patterns_inside_archives),
      optional_count("minSize", &Options::min_size),
      optional_count("maxSize", &Options::max_size),
      optional_time("modifiedAfter", &Options::modified_after),
      optional_time("modifiedBefore", &Options::modified_before),
      {"modifiedWithinDays",
       [](const value::Value& v, Options& o) {
         // The key is repeated here because this setter is written out by hand; it has to match
         // the row's key for error messages to name the right option.
         return store_optional(v, "modifiedWithinDays", read_days, o.modified_within_days);
       }},
      text("filterSide", &Options::filter_side),
      optional_text("newerSide", &Options::newer_side),
      optional_text("changeKind", &Options::change_kind),
      text("containing", &Options::containing),
      flag("reuseScan", &Options::reuse_scan),
  };
  return all;
}

// Writes a list as [a, b] with its items quoted. Quoting keeps one item "x, y" apart from the two
// items "x" and "y", which would otherwise give the same text.
std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items) {
    // More than the opening bracket means an item has already been written, so a comma is due.
    if (out.size() > 1) out += ", ";
    out += errors::quoted_literal(item);
  }
  return out + "]";
}

// Writes None or Some(...), so that an unset text differs from a set but empty one, and an unset
// number from 0. Texts are quoted and numbers are written plainly.
template <typename T>
std::string optional_text_of(const std::optional<T>& value) {
  if (!value) return "None";
  if constexpr (std::is_same_v<T, std::string>) {
    return "Some(" + errors::quoted_literal(*value) + ")";
  } else {
    return fmt::format("Some({})", *value);
  }
}

}  // namespace

std::vector<std::string> default_ignore_patterns() {
  return {".git",     ".DS_Store",      "._*",         ".Spotlight-V100", ".Trashes",
          ".fseventsd", ".TemporaryItems", "Thumbs.db", "desktop.ini",     "$RECYCLE.BIN",
          "System Volume Information"};
}

// Reads either form into a record of defaults, so options that are not given keep their default
// value. Anything other than an object or an array is refused.
std::expected<FolderCompareOptions, errors::AppError> read_folder_compare_options(const value::Value& v) {
  FolderCompareOptions options;
  const auto& all = fields();
  if (v.is_object()) {
    // Walks the table, not the object's members. Unknown keys are therefore never looked at, and
    // when several values are wrong the error names the one that comes first in table order,
    // whatever the order in the object.
    for (const Field& field : all) {
      if (const value::Value* member = v.get(field.key)) {
        if (auto set = field.set(*member, options); !set) return std::unexpected(std::move(set.error()));
      }
    }
    return options;
  }
  if (v.is_array()) {
    const auto& items = v.as_array();
    // Has to come before the loop, which indexes the table by item position. A shorter array is
    // fine and leaves the remaining fields at their defaults.
    if (items.size() > all.size()) return std::unexpected(domain::read_error(std::string(TOO_MANY_ITEMS)));
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Position decides the field, so an item cannot be left out. A null in the place of a plain
      // flag is refused and does not stand for the default.
      if (auto set = all[i].set(items[i], options); !set) return std::unexpected(std::move(set.error()));
    }
    return options;
  }
  return std::unexpected(domain::read_error(std::string(NOT_OPTIONS)));
}

// Writes the fields in declaration order under their C++ names. Free texts go through
// quoted_literal and optional values through optional_text_of, so the content of one field cannot
// be taken for the start of the next. A field missing here would let two different records share
// one text.
std::string options_text(const FolderCompareOptions& o) {
  const auto flag_text = [](bool b) { return b ? "true" : "false"; };
  std::string out = "FolderCompareOptions { ";
  out += fmt::format(
      "recursive: {}, include_hidden: {}, follow_symbolic_links: {}, compare_symbolic_link_targets: {}, "
      "ignore_timestamps: {}, compare_permissions: {}, compare_owners: {}, compare_extended_attributes: {}, "
      "compare_size: {}, compare_hash: {}, compare_text_content: {}, stop_at_first_difference: {}, "
      "trust_same_size_and_date: {}, semantic_comparison: {}, ",
      flag_text(o.recursive), flag_text(o.include_hidden), flag_text(o.follow_symbolic_links),
      flag_text(o.compare_symbolic_link_targets), flag_text(o.ignore_timestamps), flag_text(o.compare_permissions),
      flag_text(o.compare_owners), flag_text(o.compare_extended_attributes), flag_text(o.compare_size),
      flag_text(o.compare_hash), flag_text(o.compare_text_content), flag_text(o.stop_at_first_difference),
      flag_text(o.trust_same_size_and_date), flag_text(o.semantic_comparison));
  out += "semantic_ignore_paths: " + quoted_list(o.semantic_ignore_paths) + ", ";
  out += fmt::format(
      "text_ignore_whitespace: {}, text_trim_whitespace: {}, text_ignore_blank_lines: {}, text_ignore_case: {}, "
      "text_ignore_line_endings: {}, text_ignore_comments: {}, text_ignore_all_whitespace: {}, ",
      flag_text(o.text_ignore_whitespace), flag_text(o.text_trim_whitespace), flag_text(o.text_ignore_blank_lines),
      flag_text(o.text_ignore_case), flag_text(o.text_ignore_line_endings), flag_text(o.text_ignore_comments),
      flag_text(o.text_ignore_all_whitespace));
  // The rules have their own text form, which comes from the same domain code that reads them.
  out += "text_ignore_rules: " + domain::rules_text(o.text_ignore_rules) + ", ";
  out += "text_number_tolerance: " + optional_text_of(o.text_number_tolerance) + ", ";
  out += fmt::format("detect_moves: {}, ", flag_text(o.detect_moves));
  out += "ignore_patterns: " + quoted_list(o.ignore_patterns) + ", ";
  out += "include_patterns: " + quoted_list(o.include_patterns) + ", ";
  out += fmt::format(
      "case_sensitive: {}, timestamp_tolerance_seconds: {}, ignore_whole_hour_shifts: {}, maximum_content_size: {}, "
      "show_identical: {}, ",
      flag_text(o.case_sensitive), o.timestamp_tolerance_seconds, flag_text(o.ignore_whole_hour_shifts),
      o.maximum_content_size, flag_text(o.show_identical));
  out += "search: " + errors::quoted_literal(o.search) + ", search_mode: " + errors::quoted_literal(o.search_mode) + ", ";
  out += "status_filters: " + quoted_list(o.status_filters) + ", ";
  out += "sort_by: " + errors::quoted_literal(o.sort_by) + ", sort_direction: " + errors::quoted_literal(o.sort_direction);
  out += fmt::format(
      ", offset: {}, limit: {}, warnings_as_differences: {}, compare_archive_contents: {}, respect_gitignore: {}, "
      "apply_patterns_inside_archives: {}, ",
      o.offset, o.limit, flag_text(o.warnings_as_differences), flag_text(o.compare_archive_contents),
      flag_text(o.respect_gitignore), flag_text(o.apply_patterns_inside_archives));
  out += "min_size: " + optional_text_of(o.min_size) + ", max_size: " + optional_text_of(o.max_size) + ", ";
  out += "modified_after: " + optional_text_of(o.modified_after) + ", modified_before: " + optional_text_of(o.modified_before);
  out += ", modified_within_days: " + optional_text_of(o.modified_within_days);
  out += ", filter_side: " + errors::quoted_literal(o.filter_side) + ", newer_side: " + optional_text_of(o.newer_side);
  out += ", change_kind: " + optional_text_of(o.change_kind) + ", containing: " + errors::quoted_literal(o.containing);
  // The doubled brace is how fmt writes a single closing brace.
  out += fmt::format(", reuse_scan: {} }}", flag_text(o.reuse_scan));
  return out;
}

}  // namespace quorvel::comparison::folder
