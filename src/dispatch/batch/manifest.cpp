/*
 * Turns the text of a batch manifest, YAML or JSON, into a Manifest or a worded refusal.
 * read_manifest runs the stages in a fixed order: yaml_document builds one data tree,
 * check_manifest_keys refuses unknown keys, misread_setting checks the form of the settings, and
 * read_document copies the values into typed fields. Later stages lean on earlier ones, since
 * read_case takes strings and mappings without testing them again. The key tables feed the key
 * check, the form check and the wording of refusals alike. The strict JSON reader serves only to
 * explain a text that the YAML reader has already refused.
 */
#include "dispatch/batch/manifest.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "base/encodings/text_scan.hpp"
#include "base/errors/lossy_text.hpp"
#include "base/value/json_writer.hpp"
#include "formats/json/document.hpp"
#include "formats/json/reading_errors.hpp"
#include "formats/yaml/building.hpp"
#include "formats/yaml/pre_passes.hpp"

namespace quorvel::comparison::batch {

namespace {

using errors::AppError;
using value::Value;

// Deepest nesting accepted, given to both the YAML flow check and the strict JSON reader so that
// they share one limit. In the YAML check 128 open brackets pass and 129 give TOO_DEEP.
constexpr std::size_t MANIFEST_DEPTH = 128;
constexpr std::string_view TOO_DEEP = "recursion limit exceeded: the manifest is nested too deep";
constexpr std::string_view EMPTY_STREAM = "EOF while parsing a value";
constexpr std::string_view SEVERAL_DOCUMENTS =
    "deserializing from YAML containing more than one document is not supported";
constexpr auto INVALID_MANIFEST = "Invalid batch manifest: {}";
constexpr std::string_view NO_COMPARISONS = "The batch manifest does not contain comparisons";
constexpr auto UNKNOWN_TOP_KEY = "Unknown batch manifest key {}; a manifest has comparisons and, optionally, warningsAsDifferences, {}";
// The setting names here are written out by hand and must follow CASE_KEYS, while the option names
// come from the tables through option_groups. The four slots take the quoted key, the case number
// from 1, the optional quoted name and the option groups.
constexpr auto UNKNOWN_CASE_KEY =
    "Unknown key {} in comparison {}{} of the batch manifest; a comparison has name, left, right, mode, failOn, "
    "warningsAsDifferences, report, reportFormat, reportLayout, reportTheme, reportColors, reportPaths, context, {}";
constexpr std::string_view NOT_A_COMPARISONS_LIST =
    "it is not YAML or JSON with a comparisons list, such as comparisons: [{left: a.txt, right: b.txt}]";
constexpr auto NOT_A_CASE_MAPPING = "{} is not a list of settings such as left and right";
constexpr auto NO_PATH = "{} has no {} path";
constexpr auto IN_CASE = "{}, in {}";
constexpr auto JSON_BREAKS = "its JSON breaks at line {}, column {}: {}";
constexpr auto YAML_BREAKS = "its YAML breaks at line {}, column {}: {}";
constexpr auto DUPLICATE_FIELD = "duplicate field `{}`";
// Compared with the start of the YAML reader's own message, so it must match that wording exactly,
// trailing space included; what follows it is taken as the key.
constexpr std::string_view DUPLICATE_ENTRY = "duplicate entry with key ";

// The kinds of value an option takes. Switch and Text let null through as "not set", TextList
// refuses null, and Any is not checked here at all.
enum class Form : std::uint8_t { Switch, Text, TextList, Any };

struct GroupKey {
  std::string_view name;
  Form form;
};

// An entry in one of these tables is enough to make a key accepted at the top and in a case,
// checked by its Form and named in the refusals. The array size must equal the number of entries:
// too small does not compile, and too large leaves an entry with an empty name that would accept
// an empty key.
constexpr std::array<GroupKey, 18> TEXT_KEYS{{{"ignoreWhitespace", Form::Switch},
                                               {"ignoreAllWhitespace", Form::Switch},
                                               {"ignoreTypography", Form::Switch},
                                               {"ignorePunctuation", Form::Switch},
                                               {"trimWhitespace", Form::Switch},
                                               {"ignoreBlankLines", Form::Switch},
                                               {"ignoreCase", Form::Switch},
                                               {"compareLineEndings", Form::Switch},
                                               {"ignoreComments", Form::Switch},
                                               {"ignoreLineOrder", Form::Switch},
                                               {"ignoreText", Form::TextList},
                                               {"ignoreLines", Form::TextList},
                                               {"ignoreColumns", Form::TextList},
                                               {"ignorePresets", Form::TextList},
                                               {"language", Form::Text},
                                               {"align", Form::Any},
                                               {"sheetKeys", Form::Any},
                                               {"numberTolerance", Form::Any}}};
constexpr std::array<GroupKey, 5> IMAGE_KEYS{{{"ignoreRegions", Form::TextList},
                                               {"imageOffset", Form::Text},
                                               {"frame", Form::Any},
                                               {"threshold", Form::Any},
                                               {"countMetadata", Form::Switch}}};
constexpr std::array<GroupKey, 3> ENCODING_KEYS{{{"encoding", Form::Text}, {"leftEncoding", Form::Text}, {"rightEncoding", Form::Text}}};
constexpr std::array<GroupKey, 8> FOLDER_KEYS{{{"compareArchiveContents", Form::Switch},
                                                {"respectGitignore", Form::Switch},
                                                {"applyPatternsInsideArchives", Form::Switch},
                                                {"comparePermissions", Form::Switch},
                                                {"minSize", Form::Any},
                                                {"maxSize", Form::Any},
                                                {"modifiedAfter", Form::Text},
                                                {"modifiedBefore", Form::Text}}};
constexpr std::array<GroupKey, 4> DATA_KEYS{{{"ignorePaths", Form::TextList},
                                             {"unorderedArrays", Form::TextList},
                                             {"ignoreCasePaths", Form::TextList},
                                             {"arrayKeys", Form::Any}}};

constexpr std::array<std::string_view, 2> TOP_KEYS{"comparisons", "warningsAsDifferences"};
// Keys that have a place of their own in BatchManifestItem. A new one also needs a branch in
// case_setting_problem and in read_case, or its value goes unchecked into the options. The three
// spellings of the fail check fill the same field.
constexpr std::array<std::string_view, 15> CASE_KEYS{"name",         "left",         "right",       "mode",
                                                     "warningsAsDifferences", "failOn", "fail_on",   "fail-on",
                                                     "report",       "reportFormat", "reportLayout", "reportTheme",
                                                     "reportColors", "reportPaths",  "context"};

// None means that the key is no option, and unknown_key then refuses it unless its own name list
// has it. No name stands in two tables, so the order of the searches does not change the result.
std::optional<Form> group_form(std::string_view key) {
  const auto search = [&](const auto& keys) -> std::optional<Form> {
    for (const GroupKey& entry : keys)
      if (entry.name == key) return entry.form;
    return std::nullopt;
  };
  if (auto form = search(TEXT_KEYS)) return form;
  if (auto form = search(IMAGE_KEYS)) return form;
  if (auto form = search(ENCODING_KEYS)) return form;
  if (auto form = search(FOLDER_KEYS)) return form;
  return search(DATA_KEYS);
}

// Keys such as x-note or X-a are free for the manifest's writer: the key check, the form checks
// and the typed reading each skip them, so their values may have any shape. The bare "x-" counts
// too, "x" does not.
bool extension_key(std::string_view key) {
  return key.size() >= 2 && (key[0] == 'x' || key[0] == 'X') && key[1] == '-';
}

// Keeps the order of the table, so moving an entry changes the wording of the refusals.
template <std::size_t N>
std::string joined_names(const std::array<GroupKey, N>& keys) {
  std::string out;
  for (const GroupKey& key : keys) {
    if (!out.empty()) out += ", ";
    out += key.name;
  }
  return out;
}

// ---- YAML nodes into the data tree

Value tree_of(comparison::yaml::Node&& node) {
  using Kind = comparison::yaml::Node::Kind;
  switch (node.kind) {
    case Kind::Null: return Value();
    case Kind::Boolean: return Value(node.boolean);
    case Kind::Unsigned: return Value(node.unsigned_value);
    case Kind::Signed: return Value(node.signed_value);
    case Kind::Double: {
      // A double that has no Number form is kept as its rendered text, so the later checks see a
      // string and describe it as one.
      const auto number = value::Number::from_f64(node.double_value);
      return number ? Value(*number) : Value(comparison::yaml::render_double(node.double_value));
    }
    case Kind::String: return Value(std::move(node.text));
    case Kind::Sequence: {
      value::Array items;
      items.reserve(node.items.size());
      for (auto& item : node.items) items.push_back(tree_of(std::move(item)));
      return Value(std::move(items));
    }
    case Kind::Mapping: {
      value::Object members;
      for (std::size_t i = 0; i < node.entry_count(); ++i) {
        std::string key = comparison::yaml::key_text(node.key(i));
        // Keys are compared as text from here on. Should two keys of a mapping come out as the
        // same text, the later value replaces the earlier one.
        members.get_or_add_null(key) = tree_of(std::move(node.value(i)));
      }
      return Value(std::move(members));
    }
    case Kind::Tagged:
      // The tag is dropped and the tagged value takes its place; a tag without a value reads as
      // null.
      if (node.items.empty()) return Value();
      return tree_of(std::move(node.items.front()));
  }
  return Value();
}

// "problem at line L column C, context at line …": the problem and its position.
YamlFailure yaml_failure(std::string message) {
  constexpr std::string_view AT_LINE = " at line ";
  const std::size_t at = message.find(AT_LINE);
  if (at == std::string::npos) return {std::move(message), std::nullopt};
  std::size_t line = 0;
  std::size_t column = 0;
  const char* start = message.data() + at + AT_LINE.size();
  const char* end = message.data() + message.size();
  auto parsed = std::from_chars(start, end, line);
  constexpr std::string_view COLUMN = " column ";
  // A message that does not follow the expected pattern is passed on whole and without a position,
  // so no wording is lost.
  if (parsed.ec != std::errc() || std::string_view(parsed.ptr, end).substr(0, COLUMN.size()) != COLUMN)
    return {std::move(message), std::nullopt};
  if (std::from_chars(parsed.ptr + COLUMN.size(), end, column).ec != std::errc()) return {std::move(message), std::nullopt};
  std::string problem = message.substr(0, at);
  if (const std::size_t clause = problem.find(", while "); clause != std::string::npos) problem.resize(clause);
  return {std::string(encodings::trim(problem)), std::pair{line, column}};
}

// ---- the JSON-looking test and the JSON reader's break

std::string_view json_body(std::string_view text) {
  // The loop takes off repeated byte order marks, not just one. A text with nothing but whitespace
  // after them gives an empty view, which looks_like_json turns down.
  constexpr std::string_view BOM = "\xEF\xBB\xBF";
  while (text.starts_with(BOM)) text.remove_prefix(BOM.size());
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// Tells JSON from YAML flow style by the first character after the opening brackets. `[{"left"`
// and `[]` look like JSON because a quote or a closing bracket follows, while `{left: a}` does
// not, so its writer gets the YAML message. Brackets with nothing after them are not taken as
// JSON.
bool looks_like_json(std::string_view body) {
  if (!body.starts_with('[') && !body.starts_with('{')) return false;
  const std::size_t next = body.find_first_not_of(" \t\r\n[{");
  if (next == std::string_view::npos) return false;
  return body[next] == '"' || body[next] == ']' || body[next] == '}';
}

// Reads the body again only to learn where its JSON breaks; the parsed result is thrown away. None
// means that the strict reader found no fault, and the caller then falls back to the YAML failure.
std::optional<std::string> json_break(std::string_view body) {
  auto read = comparison::json::read_strict_document(body, MANIFEST_DEPTH);
  if (read) return std::nullopt;
  const std::string& message = read.error();
  constexpr std::string_view AT_LINE = " at line ";
  const std::size_t at = message.find(AT_LINE);
  if (at == std::string::npos) return message;
  std::size_t line = 0;
  std::size_t column = 0;
  const char* end = message.data() + message.size();
  const auto parsed = std::from_chars(message.data() + at + AT_LINE.size(), end, line);
  constexpr std::string_view COLUMN = ", column ";
  // This reader puts a comma before "column", unlike the YAML reader, which is why yaml_failure
  // cannot serve here. A message of another shape is returned as it stands.
  if (parsed.ec != std::errc() || std::string_view(parsed.ptr, end).substr(0, COLUMN.size()) != COLUMN ||
      std::from_chars(parsed.ptr + COLUMN.size(), end, column).ec != std::errc())
    return message;
  std::string problem(encodings::trim(std::string_view(message).substr(0, at)));
  // The plainer wording is used when there is one; otherwise the reader's own problem text stays.
  if (auto plain = comparison::json::plain_json_message(problem)) problem = std::move(*plain);
  return fmt::format(JSON_BREAKS, line, column, problem);
}

// ---- the setting search

std::string found_description(const Value& found) {
  switch (found.kind()) {
    case value::Kind::Boolean: return fmt::format("boolean `{}`", found.as_bool() ? "true" : "false");
    case value::Kind::Number:
      // The number is printed as compact JSON, so -1 shows as integer `-1` and 0.5 as floating
      // point `0.5`.
      if (found.as_number().is_integer()) return fmt::format("integer `{}`", value::to_compact_json(found));
      return fmt::format("floating point `{}`", value::to_compact_json(found));
    case value::Kind::String: return "string " + errors::quoted_form(found.as_string());
    case value::Kind::Null: return "unit value";
    case value::Kind::Array: return "sequence";
    case value::Kind::Object: return "map";
  }
  return "unit value";
}

// With the key left, the expected word "text" and the number 5 this gives "left should be text,
// not integer `5`"; misread_setting adds the case.
std::string should_be(std::string_view key, std::string_view expected, const Value& found) {
  return fmt::format("{} should be {}, not {}", key, expected, found_description(found));
}

// One string stands for a list of one. An empty list passes, since no item breaks the rule, but
// null fails, unlike for switches and texts.
bool text_list(const Value& value) {
  if (value.is_string()) return true;
  const value::Array* items = value.if_array();
  return items != nullptr && std::ranges::all_of(*items, [](const Value& item) { return item.is_string(); });
}

// The message of an option-group value of the wrong form.
std::optional<std::string> option_problem(std::string_view key, Form form, const Value& value) {
  switch (form) {
    case Form::Switch:
      if (!value.is_null() && !value.is_bool()) return should_be(key, "true or false", value);
      return std::nullopt;
    case Form::Text:
      if (!value.is_null() && !value.is_string()) return should_be(key, "text", value);
      return std::nullopt;
    case Form::TextList:
      if (!text_list(value)) return fmt::format("{} should be a text or a list of texts", key);
      return std::nullopt;
    // Nothing is checked for these keys, so whoever uses the stored value must expect any kind.
    case Form::Any: return std::nullopt;
  }
  return std::nullopt;
}

bool whole_number(const Value& value) {
  const value::Number* number = value.if_number();
  return number != nullptr && number->is_u64();
}

// The message of one setting of a case read alone, or none.
std::optional<std::string> case_setting_problem(std::string_view key, const Value& value) {
  // The two paths are the only case settings for which null is refused with the "should be"
  // wording, as read_case calls as_string on them directly.
  if (key == "left" || key == "right") {
    if (!value.is_string()) return should_be(key, "text", value);
    return std::nullopt;
  }
  if (key == "name" || key == "mode" || key == "report" || key == "reportFormat" || key == "reportLayout" ||
      key == "reportTheme" || key == "reportColors")
    return option_problem(key, Form::Text, value);
  if (key == "warningsAsDifferences" || key == "reportPaths") return option_problem(key, Form::Switch, value);
  if (key == "failOn" || key == "fail-on" || key == "fail_on") {
    if (value.is_null()) return std::nullopt;
    // A word that parse_fail_on does not know is quoted back, while a value of another kind is
    // described by its type. Null counts as not set.
    if (const std::string* word = value.if_string()) {
      if (domain::parse_fail_on(*word)) return std::nullopt;
      return fmt::format("{} should be any or breaking, not {}", key, errors::quoted_form(*word));
    }
    return should_be(key, "any or breaking", value);
  }
  if (key == "context") {
    if (!value.is_null() && !whole_number(value)) return should_be(key, "a whole number from 0", value);
    return std::nullopt;
  }
  // Reached by option keys, and by keys found in no table, which give none here because
  // check_manifest_keys has refused them before.
  if (const auto form = group_form(key)) return option_problem(key, *form, value);
  return std::nullopt;
}

std::optional<std::string> top_setting_problem(std::string_view key, const Value& value) {
  if (key == "warningsAsDifferences") return option_problem(key, Form::Switch, value);
  if (const auto form = group_form(key)) return option_problem(key, *form, value);
  return std::nullopt;
}

// The number counts from 1. A name that is not a string is left out, so {name: 7, left: a, right:
// b} is called just "comparison 1" when its name is refused.
std::string case_label(std::size_t number, const Value& item) {
  const Value* name = item.get("name");
  const std::string part = name != nullptr && name->is_string() ? fmt::format(" ({})", errors::quoted_form(name->as_string())) : std::string();
  return fmt::format("comparison {}{}", number, part);
}

// ---- typed reading of a document that passed the setting search

void keep_option(OptionValues& options, const std::string& key, const Value& value) {
  // Null options are not stored, so a search for the key finds nothing, just as if it had not been
  // written.
  if (value.is_null()) return;
  options.set(key, value);
}

// After the form checks the value is a string or null, so none here stands for null and hides no
// wrong type.
std::optional<std::string> text_or_none(const Value& value) {
  if (const std::string* text = value.if_string()) return *text;
  return std::nullopt;
}

std::optional<bool> switch_or_none(const Value& value) {
  if (const bool* b = value.if_bool()) return *b;
  return std::nullopt;
}

// The item must have passed misread_setting: it is read as a mapping, and left and right as
// strings, without further tests. Whatever has no branch of its own is an option key by then and
// goes to keep_option.
std::expected<BatchManifestItem, std::string> read_case(const Value& item) {
  BatchManifestItem out;
  bool fail_on_seen = false;
  for (const auto& [key, value] : item.as_object()) {
    if (extension_key(key)) continue;
    if (key == "name") out.name = text_or_none(value);
    else if (key == "left") out.left = value.as_string();
    else if (key == "right") out.right = value.as_string();
    else if (key == "mode") out.mode = text_or_none(value);
    else if (key == "warningsAsDifferences") out.warnings_as_differences = switch_or_none(value);
    else if (key == "failOn" || key == "fail-on" || key == "fail_on") {
      // A mapping can hold failOn and fail-on side by side, because they are different keys to it.
      // The flag is set even when the value is null, so `failOn: null` with `fail-on: any` is
      // refused as well.
      if (fail_on_seen) return std::unexpected(fmt::format(DUPLICATE_FIELD, "failOn"));
      fail_on_seen = true;
      if (const std::string* word = value.if_string()) out.fail_on = domain::parse_fail_on(*word);
    } else if (key == "report") out.report = text_or_none(value);
    else if (key == "reportFormat") out.report_keys.format = text_or_none(value);
    else if (key == "reportLayout") out.report_keys.layout = text_or_none(value);
    else if (key == "reportTheme") out.report_keys.theme = text_or_none(value);
    else if (key == "reportColors") out.report_keys.colors = text_or_none(value);
    else if (key == "reportPaths") out.report_keys.show_paths = switch_or_none(value).value_or(false);
    else if (key == "context") {
      if (const value::Number* number = value.if_number()) out.context = number->as_u64();
    } else keep_option(out.options, key, value);
  }
  return out;
}

// Reads a document that every single setting passes; the problems of several settings together
// (a fail check under two names) are the reading's own messages.
std::expected<Manifest, std::string> read_document(const Value& document) {
  Manifest manifest;
  const value::Array* cases = nullptr;
  if (const value::Object* members = document.if_object()) {
    const Value* comparisons = document.get("comparisons");
    if (comparisons == nullptr) return std::unexpected(std::string("missing field `comparisons`"));
    cases = comparisons->if_array();
    for (const auto& [key, value] : *members) {
      if (key == "comparisons" || extension_key(key)) continue;
      if (key == "warningsAsDifferences") manifest.warnings_as_differences = switch_or_none(value);
      else keep_option(manifest.options, key, value);
    }
  } else {
    cases = document.if_array();
  }
  // A null comparisons value ends here with an empty list, which read_manifest then reports as a
  // manifest without comparisons.
  if (cases == nullptr) return manifest;
  for (const Value& item : *cases) {
    auto read = read_case(item);
    if (!read) return std::unexpected(std::move(read.error()));
    manifest.comparisons.push_back(std::move(*read));
  }
  return manifest;
}

// The explanation of a document that does not read as a manifest, or none when it reads.
std::optional<std::string> misread_setting(const Value& document) {
  const value::Array* cases = nullptr;
  if (const value::Object* members = document.if_object()) {
    // Shared settings are checked before the comparisons value, so a wrong one is reported ahead
    // of a missing or faulty list. Only the first problem found is returned.
    for (const auto& [key, value] : *members) {
      if (key == "comparisons" || extension_key(key)) continue;
      if (auto problem = top_setting_problem(key, value)) return problem;
    }
    const Value* comparisons = document.get("comparisons");
    // Null is let through on purpose of the wording: `comparisons:` with nothing after it is
    // answered like an empty list, not as a text of the wrong shape.
    if (comparisons != nullptr && comparisons->is_null()) return std::nullopt;
    if (comparisons == nullptr || !comparisons->is_array()) return std::string(NOT_A_COMPARISONS_LIST);
    cases = comparisons->if_array();
  } else if (document.is_array()) {
    cases = document.if_array();
  } else {
    return std::string(NOT_A_COMPARISONS_LIST);
  }
  for (std::size_t i = 0; i < cases->size(); ++i) {
    const Value& item = (*cases)[i];
    // The label is made before the item is known to be a mapping, because the next refusal needs
    // it; this relies on get finding nothing in a plain value.
    const std::string label = case_label(i + 1, item);
    if (!item.is_object()) return fmt::format(NOT_A_CASE_MAPPING, label);
    // The presence of both paths is settled before the values are looked at, so read_case never
    // leaves a path at its empty default.
    if (item.get("left") == nullptr) return fmt::format(NO_PATH, label, "left");
    if (item.get("right") == nullptr) return fmt::format(NO_PATH, label, "right");
    for (const auto& [key, value] : item.as_object()) {
      if (extension_key(key)) continue;
      if (auto problem = case_setting_problem(key, value)) return fmt::format(IN_CASE, *problem, label);
    }
  }
  return std::nullopt;
}

// The names list is TOP_KEYS or CASE_KEYS; option keys are accepted with either. Matching is by
// exact case, so Failon is unknown although failOn is not.
std::optional<std::string> unknown_key(const value::Object& members, std::span<const std::string_view> names) {
  for (const auto& [key, value] : members) {
    if (extension_key(key)) continue;
    if (std::ranges::find(names, key) != names.end() || group_form(key)) continue;
    return key;
  }
  return std::nullopt;
}

}  // namespace

// Built from the tables at each call, so the refusals that end with it cannot name an option that
// the key check does not accept.
std::string option_groups() {
  return fmt::format("the text options {}, the image options {}, the encodings {}, the folder options {}, and the data rules {}",
                     joined_names(TEXT_KEYS), joined_names(IMAGE_KEYS), joined_names(ENCODING_KEYS),
                     joined_names(FOLDER_KEYS), joined_names(DATA_KEYS));
}

std::expected<Value, YamlFailure> yaml_document(std::string_view text) {
  // Checked on the raw text before any node is built, so a text that nests too deep is refused
  // without the work of building it.
  if (comparison::yaml::flow_nesting_exceeds(text, MANIFEST_DEPTH)) return std::unexpected(YamlFailure{std::string(TOO_DEEP), std::nullopt});
  // Aliases may repeat no more than a text of this size could need.
  std::uint64_t nodes = text.size() / 2 + 2'000'000;
  // Both limits grow with the text: one of 1000 bytes may produce 500 + 2,000,000 nodes. The
  // budget holds pointers to these two locals, so they must outlive the build_documents call.
  std::uint64_t bytes = comparison::yaml::replay_byte_limit(text.size());
  auto documents = comparison::yaml::build_documents(text, comparison::yaml::AliasBudget{&nodes, &bytes});
  if (!documents) {
    // The position has to be split off before the key is quoted, or " at line …" would end up
    // inside the quotes.
    YamlFailure failure = yaml_failure(std::move(documents.error()));
    // The reader names a repeated key as it reads it; a manifest's message quotes it.
    if (failure.message.starts_with(DUPLICATE_ENTRY))
      failure.message = std::string(DUPLICATE_ENTRY) + errors::quoted_form(failure.message.substr(DUPLICATE_ENTRY.size()));
    return std::unexpected(std::move(failure));
  }
  if (documents->empty()) return std::unexpected(YamlFailure{std::string(EMPTY_STREAM), std::nullopt});
  if (documents->size() > 1) return std::unexpected(YamlFailure{std::string(SEVERAL_DOCUMENTS), std::nullopt});
  comparison::yaml::Node& document = documents->front();
  // Merge keys must be resolved while the nodes are still YAML. In the data tree a "<<" would be
  // an ordinary key, and check_manifest_keys would refuse it.
  if (auto merged = comparison::yaml::apply_merge_keys(document); !merged)
    return std::unexpected(YamlFailure{std::move(merged.error()), std::nullopt});
  return tree_of(std::move(document));
}

// Looks at key names only. A missing comparisons key, or a case that is not a mapping, is passed
// over here and left to misread_setting, which has the fitting message.
std::optional<std::string> check_manifest_keys(const Value& document) {
  const value::Array* cases = nullptr;
  if (const value::Object* members = document.if_object()) {
    if (auto key = unknown_key(*members, TOP_KEYS)) return fmt::format(UNKNOWN_TOP_KEY, errors::quoted_form(*key), option_groups());
    const Value* comparisons = document.get("comparisons");
    if (comparisons == nullptr) return std::nullopt;
    cases = comparisons->if_array();
  } else {
    cases = document.if_array();
  }
  if (cases == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < cases->size(); ++i) {
    const value::Object* members = (*cases)[i].if_object();
    if (members == nullptr) continue;
    if (auto key = unknown_key(*members, CASE_KEYS)) {
      const Value* name = (*cases)[i].get("name");
      const std::string part = name != nullptr && name->is_string() ? fmt::format(" ({})", errors::quoted_form(name->as_string())) : std::string();
      return fmt::format(UNKNOWN_CASE_KEY, errors::quoted_form(*key), i + 1, part, option_groups());
    }
  }
  return std::nullopt;
}

std::expected<Manifest, AppError> read_manifest(std::string_view text) {
  const auto invalid = [](std::string explanation) {
    return std::unexpected(AppError::native(fmt::format(INVALID_MANIFEST, explanation)));
  };
  // JSON goes through the YAML reader too, so both forms share one path when they are well formed.
  auto document = yaml_document(text);
  if (!document) {
    // Only a failed reading gets here. If the text looks like JSON and the strict reader finds a
    // break, that explanation wins; otherwise the YAML failure is reported, with its position when
    // it has one.
    const std::string_view body = json_body(text);
    if (looks_like_json(body)) {
      if (auto broken = json_break(body)) return invalid(std::move(*broken));
    }
    const YamlFailure& failure = document.error();
    if (failure.position)
      return invalid(fmt::format(YAML_BREAKS, failure.position->first, failure.position->second, failure.message));
    return invalid(failure.message);
  }
  // Comes before the form checks so that a misspelt key is named even when another value is wrong
  // too. The sentence is complete in itself and does not get the "Invalid batch manifest" prefix.
  if (auto key = check_manifest_keys(*document)) return std::unexpected(AppError::native(std::move(*key)));
  if (auto problem = misread_setting(*document)) return invalid(std::move(*problem));
  auto manifest = read_document(document->is_null() ? Value::object() : *document);
  if (!manifest) return invalid(std::move(manifest.error()));
  // Covers an empty top list, an empty comparisons list and a null one, which gives callers a
  // manifest with at least one case.
  if (manifest->comparisons.empty()) return std::unexpected(AppError::native(std::string(NO_COMPARISONS)));
  return std::move(*manifest);
}

}  // namespace quorvel::comparison::batch
