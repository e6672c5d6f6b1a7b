/*
 * Merges the option values of a manifest's top level with those of one case and turns them into
 * checked settings. Single values come from the case when it gives them, else from the top level;
 * lists are joined with the top level's items first; maps are merged with the case's entries
 * replacing equal names. The small readers return a plain sentence or an AppError, and
 * case_settings gives the sentences their error kind. It works in numbered steps and returns at
 * the first problem, so moving a step changes which error a faulty manifest reports.
 */
#include "dispatch/batch/case_settings.hpp"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "base/encodings/text_scan.hpp"
#include "base/errors/lossy_text.hpp"
#include "base/value/json_writer.hpp"
#include "core/text_numbers/tolerance.hpp"
#include "core/text_rules/text_rules.hpp"
#include "dispatch/batch/preset_rule.hpp"
#include "dispatch/request/value_readers.hpp"
#include "engines/binary/image_options.hpp"
#include "engines/spreadsheet/columns/key_columns.hpp"
#include "engines/text/sync_points.hpp"
#include "formats/language_catalog/catalog.hpp"

namespace quorvel::comparison::batch {

namespace {

using errors::AppError;
using value::Value;

// Counts presets and patterns of both levels together: 50 rules pass, 51 are refused.
constexpr std::size_t MOST_RULES = 50;
constexpr auto EMPTY_PATTERN = "{} has an empty pattern, which would ignore nothing";
constexpr auto TOO_MANY_RULES = "A comparison takes at most {} ignore rules; {} were given";
constexpr auto UNKNOWN_LANGUAGE =
    "Unknown language {}; use auto, a language such as rust, typescript, python, json, or plaintext, or a file "
    "extension such as rs (see docs/language-support.md)";
constexpr auto NOT_A_PAIR =
    "align {} is not a pair of lines; write the left line and the right line, numbered from 1, as \"12:40\" or as "
    "left: 12 and right: 40";
constexpr auto ALIGN_PROBLEM = "align: {}";
// Doubled braces are fmt's escape for a literal brace, so the message shows {Data: id}; the single
// pair at the end takes the received value.
constexpr auto BAD_SHEET_KEYS =
    "sheetKeys must map sheet names to key columns, such as {{Data: id}} or {{Data: [id, region]}} (received {})";
constexpr auto TOLERANCE_NOT_NUMBER = "numberTolerance {} is not a number of 0 or more, such as 0.01";
// Used without fmt::format, so a brace added here would be printed as written and must not be
// doubled.
constexpr std::string_view TOLERANCE_BLANK = "numberTolerance needs a number of 0 or more, such as 0.01";
constexpr auto ARRAY_KEYS_NOT_MAP =
    "arrayKeys {} must map each array's path to the member that keys its objects, such as {{\"$.users\": \"id\"}}";
constexpr auto BAD_ARRAY_KEY =
    "arrayKeys {}: {} must be the member that keys the objects of an array whose path starts with $";
constexpr auto BAD_DATA_PATH = "{} {} must be a path that starts with $, such as $.items";

using Failure = std::unexpected<AppError>;

// A Failure converts to an expected of whatever value type the calling function returns, so these
// three helpers serve functions with different results. They differ in the error kind the caller
// sees.
Failure rule_failure(std::string text) { return Failure(AppError::with_text(AppError::Kind::InvalidIgnoreRule, std::move(text))); }
Failure sync_failure(std::string text) { return Failure(AppError::with_text(AppError::Kind::InvalidSyncPoint, std::move(text))); }
Failure plain_failure(std::string text) { return Failure(AppError::native(std::move(text))); }

// The case's value of a key when it gives one, else the top level's.
const Value* case_first(const OptionValues& top, const OptionValues& own, std::string_view key) {
  // Being present decides, not being true: a case's false for a switch hides the top level's true.
  if (const Value* value = own.find(key)) return value;
  return top.find(key);
}

// A value that is not a boolean gives the default, and the top level is not asked again: a case's
// text for a switch hides the top level's boolean and yields absent.
bool switch_of(const OptionValues& top, const OptionValues& own, std::string_view key, bool absent) {
  const Value* value = case_first(top, own, key);
  return value != nullptr && value->is_bool() ? value->as_bool() : absent;
}

// Null means either that no level gives the key or that the chosen value is not a text, so callers
// treat both as not given. The pointer leads into the OptionValues and lasts as long as they stay
// unchanged.
const std::string* text_of(const OptionValues& top, const OptionValues& own, std::string_view key) {
  const Value* value = case_first(top, own, key);
  return value != nullptr ? value->if_string() : nullptr;
}

// Takes a lone text as a list of one. List items that are not texts are passed over without an
// error, and other kinds of value add nothing.
void append_texts(std::vector<std::string>& out, const Value* value) {
  if (value == nullptr) return;
  if (const std::string* one = value->if_string()) {
    out.push_back(*one);
    return;
  }
  if (const value::Array* items = value->if_array())
    for (const Value& item : *items)
      if (const std::string* text = item.if_string()) out.push_back(*text);
}

// The top level's texts followed by the case's.
std::vector<std::string> joined(const OptionValues& top, const OptionValues& own, std::string_view key) {
  // Duplicates stay: a pattern given at both levels becomes two entries, and both count towards
  // MOST_RULES.
  std::vector<std::string> out;
  append_texts(out, top.find(key));
  append_texts(out, own.find(key));
  return out;
}

// Every item of an any-value key at both levels, the top level's first: a list's items one by
// one, any other value as one entry.
std::vector<const Value*> joined_entries(const OptionValues& top, const OptionValues& own, std::string_view key) {
  // Unlike joined, this keeps items of every kind, so that sync_point can refuse a wrong one
  // instead of having it dropped. The pointers lead into top and own, which must outlive the
  // result unchanged.
  std::vector<const Value*> out;
  for (const OptionValues* level : {&top, &own}) {
    const Value* value = level->find(key);
    if (value == nullptr) continue;
    if (const value::Array* items = value->if_array()) {
      for (const Value& item : *items) out.push_back(&item);
    } else {
      out.push_back(value);
    }
  }
  return out;
}

std::optional<std::uint64_t> line_number_text(std::string_view text) {
  // std::from_chars accepts neither leading blanks nor a plus sign, so both are removed first: "
  // +9" becomes 9. One plus is removed, so "++9" is still refused.
  text = encodings::trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be digits that fit 64 bits. "40:50" stops at the colon and is refused, as
  // are "12x", a minus sign and an overflowing number. Zero passes here and is refused by
  // sync_point.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::optional<std::uint64_t> line_number(const Value& value) {
  if (const std::string* text = value.if_string()) return line_number_text(*text);
  if (const value::Number* number = value.if_number()) return number->is_u64() ? number->as_u64() : std::nullopt;
  return std::nullopt;
}

// Both sides start empty, so an entry that is neither a text nor an object, such as the number 12,
// passes both branches untouched and is refused by the last check.
std::optional<domain::SyncPoint> sync_point(const Value& entry) {
  std::optional<std::uint64_t> left;
  std::optional<std::uint64_t> right;
  if (const std::string* text = entry.if_string()) {
    // Splits at the first colon: "3 : 5" gives "3 " and " 5", which are trimmed later, while
    // "12:40:50" leaves "40:50" on the right, which is no number.
    const std::size_t colon = text->find(':');
    if (colon == std::string::npos) return std::nullopt;
    left = line_number_text(std::string_view(*text).substr(0, colon));
    right = line_number_text(std::string_view(*text).substr(colon + 1));
  } else if (const value::Object* members = entry.if_object()) {
    // Exactly two members, with both left and right present, leaves no room for a third or
    // misspelt key to go unnoticed.
    if (members->size() != 2) return std::nullopt;
    const Value* l = entry.get("left");
    const Value* r = entry.get("right");
    if (l == nullptr || r == nullptr) return std::nullopt;
    left = line_number(*l);
    right = line_number(*r);
  }
  // Lines are numbered from 1, so "0:5" is refused.
  if (!left || !right || *left == 0 || *right == 0) return std::nullopt;
  return domain::SyncPoint{*left, *right};
}

std::string shown_entry(const Value& value) {
  if (const std::string* text = value.if_string()) return errors::quoted_form(*text);
  return value::to_compact_json(value);
}

// Adds one level's sheets to keys, replacing the whole column list of a sheet that is already
// there. A refusal part-way leaves earlier sheets of the level in keys, so the caller must drop
// the map, as sheet_keys does.
std::expected<void, std::string> add_sheet_keys(std::map<std::string, std::vector<std::string>>& keys, const Value& level) {
  // Formats on demand, when a check fails, and shows the whole level rather than the one sheet at
  // fault.
  const auto refused = [&] { return std::unexpected(fmt::format(BAD_SHEET_KEYS, value::to_compact_json(level))); };
  const value::Object* members = level.if_object();
  if (members == nullptr) return refused();
  for (const auto& [sheet, columns] : *members) {
    if (sheet.empty()) return refused();
    std::vector<std::string> names;
    if (const std::string* text = columns.if_string()) {
      names = document::spreadsheet::key_column_list(*text);
    } else if (const value::Array* items = columns.if_array()) {
      for (const Value& item : *items) {
        const std::string* text = item.if_string();
        if (text == nullptr) return refused();
        // List items are split like a lone text, so ["key, second"] gives the two columns key and
        // second.
        for (std::string& name : document::spreadsheet::key_column_list(*text)) names.push_back(std::move(name));
      }
    } else {
      return refused();
    }
    // Catches an empty list as well as texts that yield no column name; a sheet in the map
    // therefore has at least one key column.
    if (names.empty()) return refused();
    keys[sheet] = std::move(names);
  }
  return {};
}

// An empty optional means that no language is fixed, either because the key is missing or because
// it says auto; an unknown name is the error. Names are tried before extensions, so a word that is
// both counts as the name. "RS" is lower-cased to "rs" and found by extension as rust.
std::expected<std::optional<std::string>, std::string> language_of(const std::string* written) {
  if (written == nullptr) return std::nullopt;
  const std::string lowered = encodings::ascii_lower(*written);
  if (lowered == "auto") return std::nullopt;
  if (lowered == "text" || lowered == "plaintext") return std::string("plaintext");
  if (language_catalog::is_known_language(lowered)) return lowered;
  if (const auto by_extension = language_catalog::language_for_extension(lowered)) return std::string(*by_extension);
  // Quotes the text as written, not the lower-cased form, so the user can find it in the manifest.
  return std::unexpected(fmt::format(UNKNOWN_LANGUAGE, errors::quoted_form(*written)));
}

// A value read by a reading function of text: a number's JSON text or a text, else its JSON text.
std::string value_text(const Value& value) {
  // A text goes on without quotes, so the number 200 and the text "200" reach the parser alike.
  // Other values, such as true, go on as JSON and are left for the parser to judge.
  if (auto number = manifest_number(value)) return std::move(*number);
  return value::to_compact_json(value);
}

std::expected<std::optional<std::uint64_t>, std::string> size_of(const OptionValues& top, const OptionValues& own,
                                                                  std::string_view key) {
  const Value* value = case_first(top, own, key);
  // The outer expected carries a parse error, the inner optional a missing key; a caller has to
  // check them in that order.
  if (value == nullptr) return std::nullopt;
  auto size = request::parse_size(key, value_text(*value));
  if (!size) return std::unexpected(std::move(size.error()));
  return *size;
}

std::expected<std::optional<std::int64_t>, std::string> date_of(const OptionValues& top, const OptionValues& own,
                                                                 std::string_view key) {
  // Goes through text_of, so a value that is not a text counts as not given here, whereas size_of
  // hands such values to its parser.
  const std::string* text = text_of(top, own, key);
  if (text == nullptr) return std::nullopt;
  auto date = request::parse_date(key, *text);
  if (!date) return std::unexpected(std::move(date.error()));
  return *date;
}

// Settles the left side first, so its unknown name is the one reported when both sides are wrong.
// A side without a name keeps its empty optional.
std::expected<void, AppError> add_encodings(CaseSettings& settings, const OptionValues& top, const OptionValues& own) {
  for (const bool left : {true, false}) {
    const std::string* name = text_of(top, own, left ? "leftEncoding" : "rightEncoding");
    // The side's own key at either level goes before the shared key. With leftEncoding utf-16le at
    // the top and encoding latin1 in the case, the left side stays utf-16le and the right side
    // takes latin1.
    if (name == nullptr) name = text_of(top, own, "encoding");
    if (name == nullptr) continue;
    const auto encoding = encodings::TextEncoding::from_name(*name);
    if (!encoding) return std::unexpected(AppError::unknown_encoding(*name));
    (left ? settings.left_encoding : settings.right_encoding) = *encoding;
  }
  return {};
}

}  // namespace

const Value* OptionValues::find(std::string_view key) const noexcept {
  // The first entry of a name wins, since set appends without looking for an earlier one. A later
  // set may move the entries and leave the returned pointer dangling.
  for (const auto& [name, value] : entries_)
    if (name == key) return &value;
  return nullptr;
}

std::optional<std::string> manifest_number(const Value& value) {
  // A text comes back unchecked, even when blank or not numeric; judging it is left to the code
  // that parses the result.
  if (const std::string* text = value.if_string()) return *text;
  if (value.is_number()) return value::to_compact_json(value);
  return std::nullopt;
}

std::expected<std::map<std::string, std::vector<std::string>>, std::string> sheet_keys(const Value* top, const Value* own) {
  std::map<std::string, std::vector<std::string>> keys;
  // The top level goes first, so that the case's columns replace it: Data: id followed by Data:
  // code leaves code alone, and sheets named at one level are kept.
  for (const Value* level : {top, own}) {
    if (level == nullptr) continue;
    if (auto added = add_sheet_keys(keys, *level); !added) return std::unexpected(std::move(added.error()));
  }
  return keys;
}

std::expected<std::optional<std::string>, AppError> number_tolerance(const Value* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  std::string text;
  if (const std::string* written = value->if_string()) text = *written;
  else if (value->is_number()) text = value::to_compact_json(*value);
  else return rule_failure(fmt::format(TOLERANCE_NOT_NUMBER, value::to_compact_json(*value)));
  // Blank text gets its own sentence, ahead of whatever parse_tolerance would make of it.
  if (encodings::trim(text).empty()) return rule_failure(std::string(TOLERANCE_BLANK));
  // Parsed here to check it; the text itself is returned as written, and case_settings parses it
  // again for the data rules.
  if (auto parsed = text_numbers::parse_tolerance(text); !parsed) return rule_failure(std::move(parsed.error()));
  return text;
}

std::expected<CaseSettings, AppError> case_settings(const OptionValues& top, const OptionValues& own) {
  CaseSettings settings;
  domain::TextCompareOptions& text = settings.text;
  // 1-4: the ignore rules.
  for (const std::string& id : joined(top, own, "ignorePresets")) {
    // Presets come first in the rule list, whichever level gives them, followed by the text, line
    // and column patterns in that order. An unknown preset is reported ahead of a faulty pattern.
    auto rule = preset_rule(id);
    if (!rule) return rule_failure(std::move(rule.error()));
    text.ignore_rules.push_back(std::move(*rule));
  }
  for (const auto& [key, kind] : {std::pair{"ignoreText", domain::TextIgnoreRuleKind::Text},
                                  std::pair{"ignoreLines", domain::TextIgnoreRuleKind::Lines},
                                  std::pair{"ignoreColumns", domain::TextIgnoreRuleKind::Columns}}) {
    for (std::string& pattern : joined(top, own, key)) {
      // Checked while gathering, before the count: an empty ignoreLines pattern is reported even
      // if ignoreText already brought 51 rules. A single space is not empty and passes.
      if (pattern.empty()) return rule_failure(fmt::format(EMPTY_PATTERN, key));
      text.ignore_rules.push_back({std::move(pattern), kind, true, std::nullopt});
    }
  }
  if (text.ignore_rules.size() > MOST_RULES)
    return rule_failure(fmt::format(TOO_MANY_RULES, MOST_RULES, text.ignore_rules.size()));
  // Runs after the count check, so at most 50 patterns are examined, the presets' own among them.
  for (const domain::TextIgnoreRule& rule : text.ignore_rules)
    if (auto problem = text_rules::rule_problem(rule.pattern, rule.kind)) return rule_failure(std::move(*problem));
  // 5: the language.
  auto language = language_of(text_of(top, own, "language"));
  if (!language) return plain_failure(std::move(language.error()));
  text.language = std::move(*language);
  // 6: alignments.
  for (const Value* entry : joined_entries(top, own, "align")) {
    const auto point = sync_point(*entry);
    if (!point) return sync_failure(fmt::format(NOT_A_PAIR, shown_entry(*entry)));
    text.sync_points.push_back(*point);
  }
  // Looks at the alignments of both levels together: 10:10 from the top level and 5:20 from the
  // case are each valid pairs, but they cross and are refused.
  if (auto problem = text::check_sync_points(text.sync_points)) return sync_failure(fmt::format(ALIGN_PROBLEM, *problem));
  // 7: the switches.
  text.ignore_whitespace = switch_of(top, own, "ignoreWhitespace", false);
  text.ignore_all_whitespace = switch_of(top, own, "ignoreAllWhitespace", false);
  text.ignore_typography = switch_of(top, own, "ignoreTypography", false);
  text.ignore_punctuation = switch_of(top, own, "ignorePunctuation", false);
  text.trim_whitespace = switch_of(top, own, "trimWhitespace", false);
  text.ignore_blank_lines = switch_of(top, own, "ignoreBlankLines", false);
  text.ignore_case = switch_of(top, own, "ignoreCase", false);
  // The key asks for the opposite of the field, hence the negation: without compareLineEndings,
  // line endings are normalized.
  text.normalize_line_endings = !switch_of(top, own, "compareLineEndings", false);
  text.ignore_comments = switch_of(top, own, "ignoreComments", false);
  text.ignore_line_order = switch_of(top, own, "ignoreLineOrder", false);
  // 8: sheet keys.
  auto sheets = sheet_keys(top.find("sheetKeys"), own.find("sheetKeys"));
  if (!sheets) return plain_failure(std::move(sheets.error()));
  text.sheet_keys = std::move(*sheets);
  // 9: the number tolerance.
  auto tolerance = number_tolerance(case_first(top, own, "numberTolerance"));
  // This error already carries its kind, so it is passed on without a wrapper.
  if (!tolerance) return std::unexpected(std::move(tolerance.error()));
  text.number_tolerance = std::move(*tolerance);
  // 10: array keys.
  for (const OptionValues* level : {&top, &own}) {
    const Value* keys = level->find("arrayKeys");
    if (keys == nullptr) continue;
    const value::Object* members = keys->if_object();
    if (members == nullptr) return plain_failure(fmt::format(ARRAY_KEYS_NOT_MAP, value::to_compact_json(*keys)));
    for (const auto& [path, member] : *members) {
      const std::string* name = member.if_string();
      // The null test must come before name->empty(), which would otherwise follow a null pointer
      // when the member is not a text.
      if (path.empty() || !path.starts_with('$') || name == nullptr || name->empty())
        return plain_failure(fmt::format(BAD_ARRAY_KEY, errors::quoted_form(path), value::to_compact_json(member)));
      // Assignment lets the case, read second, replace the top level's member for the same path,
      // while other paths of the top level remain.
      settings.data_rules.array_key_paths[path] = *name;
    }
  }
  // 11: data paths.
  for (const auto& [key, list] :
       {std::pair{"ignorePaths", &settings.data_rules.ignore_paths},
        std::pair{"unorderedArrays", &settings.data_rules.unordered_array_paths},
        std::pair{"ignoreCasePaths", &settings.data_rules.ignore_case_paths}}) {
    for (std::string& path : joined(top, own, key)) {
      // Tests the first character and no more of the path, so "$" alone is accepted.
      if (!path.starts_with('$')) return plain_failure(fmt::format(BAD_DATA_PATH, key, errors::quoted_form(path)));
      list->push_back(std::move(path));
    }
  }
  // 12: the data tolerance.
  if (text.number_tolerance) {
    // Relies on step 9 having stored the text. The result is an expected around an optional, hence
    // two tests and two dereferences; without a number the field keeps its default of 0.
    if (auto parsed = text_numbers::parse_tolerance(*text.number_tolerance); parsed && *parsed)
      settings.data_rules.numeric_tolerance = **parsed;
  }
  // 13-17: image settings.
  request::ImageSettings& image = settings.image;
  for (const std::string& region : joined(top, own, "ignoreRegions")) {
    auto parsed = binary::parse_ignore_region("ignoreRegions", region);
    if (!parsed) return plain_failure(std::move(parsed.error()));
    image.ignore_regions.push_back(*parsed);
  }
  if (const std::string* offset = text_of(top, own, "imageOffset")) {
    auto parsed = binary::parse_image_offset("imageOffset", *offset);
    if (!parsed) return plain_failure(std::move(parsed.error()));
    image.offset_x = parsed->first;
    image.offset_y = parsed->second;
  }
  if (const Value* frame = case_first(top, own, "frame")) {
    // The manifest counts frames from 1 and the settings from 0: 1 is stored as 0, and 0 is
    // refused.
    auto parsed = request::parse_frame("frame", value_text(*frame));
    if (!parsed) return plain_failure(std::move(parsed.error()));
    image.frame = *parsed;
  }
  if (const Value* threshold = case_first(top, own, "threshold")) {
    auto parsed = request::parse_threshold("threshold", value_text(*threshold));
    if (!parsed) return plain_failure(std::move(parsed.error()));
    image.threshold = *parsed;
  }
  image.count_metadata = switch_of(top, own, "countMetadata", false);
  // Needs the regions and the offset from the steps above, so it has to stay after both.
  if (auto problem = binary::validate_image_options(image.ignore_regions, image.offset_x, image.offset_y))
    return plain_failure(std::move(*problem));
  // 18: encodings.
  if (auto added = add_encodings(settings, top, own); !added) return std::unexpected(std::move(added.error()));
  // 19: folder settings.
  request::FolderSettings& folder = settings.folder;
  // Archive contents are compared unless a level turns this off; the other folder switches start
  // off.
  folder.compare_archive_contents = switch_of(top, own, "compareArchiveContents", true);
  folder.respect_gitignore = switch_of(top, own, "respectGitignore", false);
  folder.apply_patterns_inside_archives = switch_of(top, own, "applyPatternsInsideArchives", false);
  folder.compare_permissions = switch_of(top, own, "comparePermissions", false);
  // Pairs each key with the field it fills, so both bounds share one check; a missing key stores
  // an empty optional, meaning no bound.
  for (const auto& [key, bound] : {std::pair{"minSize", &folder.min_size}, std::pair{"maxSize", &folder.max_size}}) {
    auto size = size_of(top, own, key);
    if (!size) return plain_failure(std::move(size.error()));
    *bound = *size;
  }
  for (const auto& [key, bound] :
       {std::pair{"modifiedAfter", &folder.modified_after}, std::pair{"modifiedBefore", &folder.modified_before}}) {
    auto date = date_of(top, own, key);
    if (!date) return plain_failure(std::move(date.error()));
    *bound = *date;
  }
  return settings;
}

}  // namespace quorvel::comparison::batch
