/*
 * Turns one side's input into a Reading, whatever its data format. read_input sends property lists
 * to their reader as raw bytes and puts every other input through text_of first, then picks the
 * reader by format. Each reader calls its format's parser, returns a parse error unchanged, and
 * moves the parser's warnings, document and, where the format has them, spellings and kinds into
 * the Reading. When a PatchFacts pointer is given, the JSON, YAML, TOML and property-list readers
 * also fill in what a patch must know.
 */
#include "engines/data/document_reading.hpp"

#include <fmt/format.h>

#include <utility>

#include "formats/json/document.hpp"
#include "formats/ini/tree.hpp"
#include "formats/property_list/reading.hpp"
#include "formats/toml/reader.hpp"
#include "formats/yaml/reading.hpp"
#include "base/value/tree_bridge.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::data {

namespace {

// These are constexpr because fmt::format checks its format string at compile time. The tests
// compare the finished sentences word for word.
constexpr auto JSON_DUPLICATE_KEY = "{} JSON contains a duplicate key at {}; the last value is used";
constexpr auto NON_FINITE_NUMBER = "has the number {} at {}, which JSON cannot hold";

// Each reader fills the reading and, when asked, what a patch needs of it.
std::expected<Reading, errors::AppError> read_json(std::string_view text, std::string_view side_label,
                                                   PatchFacts* patch) {
  auto read = json::parse_noting_leniency(text, side_label);
  if (!read) return std::unexpected(std::move(read.error()));
  Reading reading;
  Parsed& parsed = reading.parsed;
  parsed.warnings.reserve(read->duplicates.size());
  for (auto& duplicate : read->duplicates) {
    // The same key on both sides names the same duplicate: its path and the value it replaced.
    std::string key = duplicate.path;
    // The NUL keeps path and value apart: without it "$.a1" with "2" and "$.a" with "12" would
    // both give "$.a12". The side label stays out of the key, since "Left" and "Right" would keep
    // equal duplicates from pairing.
    key += '\0';
    key += duplicate.replaced;
    // Built before the push below, which moves the path away.
    std::string message = fmt::format(JSON_DUPLICATE_KEY, side_label, duplicate.path);
    parsed.warnings.push_back(
        {std::move(duplicate.path), warnings::SourceWarning::paired(std::move(message), std::move(key))});
  }
  parsed.document = std::move(read->document);
  if (patch) patch->lenient = read->lenient;
  return reading;
}

std::expected<Reading, errors::AppError> read_yaml(std::string_view text, std::string_view side_label,
                                                   PatchFacts* patch) {
  // The pointer also chooses how YAML is read: for a patch a repeated key is an error, for a
  // comparison it is not.
  auto read = yaml::read_stream(text, side_label, patch ? yaml::Purpose::Patch : yaml::Purpose::Comparison);
  if (!read) return std::unexpected(std::move(read.error()));
  Reading reading;
  if (patch) {
    patch->several_documents = read->multiple_documents;
    patch->anchors_or_aliases = read->anchors_or_aliases;
    patch->json_refusal = std::move(read->json_incompatibility);
    // Returns a Reading with no document filled in, so a caller with facts must look at
    // json_refusal before using the document.
    if (patch->json_refusal) return reading;
  }
  Parsed& parsed = reading.parsed;
  parsed.warnings.reserve(read->compared.warnings.size());
  // These warnings come without a path, so they are all placed at the root.
  for (auto& warning : read->compared.warnings) parsed.warnings.push_back({"$", std::move(warning)});
  parsed.spellings = std::move(read->compared.spellings);
  parsed.document = value::with_last_values(std::move(read->compared.value));
  return reading;
}

// Appends warnings that come as pairs of path and warning. Both parts are moved out, so the
// parser's list is spent afterwards.
template <typename Warnings>
void add_path_warnings(Parsed& parsed, Warnings& warnings) {
  parsed.warnings.reserve(parsed.warnings.size() + warnings.size());
  for (auto& [path, warning] : warnings) parsed.warnings.push_back({std::move(path), std::move(warning)});
}

// The TOML side with its kinds table; a later entry for a path replaces an earlier one.
std::expected<Reading, errors::AppError> read_toml(std::string_view text, std::string_view side_label,
                                                   PatchFacts* patch) {
  auto read = toml::parse_with_kinds(text, side_label);
  if (!read) return std::unexpected(std::move(read.error()));
  Reading reading;
  add_path_warnings(reading.parsed, read->warnings);
  reading.parsed.spellings = std::move(read->spellings);
  // TOML refuses a repeated key, so no name repeats in its document.
  reading.parsed.document = std::move(read->value);
  reading.kinds.reserve(read->kinds.size());
  for (const auto& entry : read->kinds) reading.kinds.emplace_back(entry.path, entry.kind);
  // The reading takes over the arena of kind paths, so the path text behind its kinds table lives
  // as long as the reading does.
  reading.kind_texts = std::make_shared<const value::Arena>(std::move(read->kind_paths));
  if (patch) {
    patch->kinds_as_text = read->date_time_seen;
    // Only the first such number is named: "x = -inf" under [t] gives "has the number -inf at
    // $.t.x, which JSON cannot hold". Unlike in read_yaml, the document is already filled in here.
    if (!read->non_finite.empty()) {
      const toml::NonFinite& first = read->non_finite.front();
      patch->json_refusal = fmt::format(NON_FINITE_NUMBER, first.spelling, first.path);
    }
  }
  return reading;
}

std::expected<Reading, errors::AppError> read_ini(std::string_view text, std::string_view side_label) {
  auto read = ini::parse(text, side_label);
  if (!read) return std::unexpected(std::move(read.error()));
  Reading reading;
  add_path_warnings(reading.parsed, read->warnings);
  reading.parsed.spellings = std::move(read->spellings);
  reading.parsed.document = value::with_last_values(std::move(read->value));
  return reading;
}

constexpr std::string_view UID_NOTE = "UIDs, the object references of NSKeyedArchiver archives, are compared as numbers";
// The 1,024 here is wording only; the parser's large_data_seen decides whether the note is added,
// so the two must agree.
constexpr std::string_view LARGE_DATA_NOTE = "Property list data longer than 1,024 bytes is compared by its length and SHA-256";

// A property list from its bytes, with its kinds and the notes only it earns.
std::expected<Reading, errors::AppError> read_plist(std::string_view bytes, std::string_view side_label,
                                                    PatchFacts* patch) {
  auto read = property_list::read(bytes, side_label);
  if (!read) return std::unexpected(std::move(read.error()));
  Reading reading;
  reading.parsed.warnings = std::move(read->warnings);
  reading.parsed.document = value::with_last_values(std::move(read->value));
  reading.kinds.reserve(read->kinds.size());
  for (const auto& entry : read->kinds) reading.kinds.emplace_back(entry.path, entry.text);
  if (patch) {
    patch->kinds_as_text = read->uid_seen || read->date_seen || read->data_seen;
    if (!read->non_finite.empty()) {
      const property_list::PathText& first = read->non_finite.front();
      patch->json_refusal = fmt::format(NON_FINITE_NUMBER, first.text, first.path);
    }
  }
  // The string is handed over by pointer, so its characters stay where they are; moving a short
  // std::string itself could relocate them under anything that views them.
  reading.kind_texts = std::shared_ptr<const std::string>(std::move(read->paths));
  if (read->uid_seen) reading.notes.emplace_back(UID_NOTE);
  if (read->large_data_seen) reading.notes.emplace_back(LARGE_DATA_NOTE);
  return reading;
}

}  // namespace

errors::AppError reader_missing(DataFormat format) {
  return errors::AppError::unsupported_mode(format.display_name());
}

std::expected<std::string_view, errors::AppError> text_of(DataInput input) {
  // Only bytes are checked; an input marked as text is taken at its word.
  if (input.form == DataInput::Form::Bytes && !encodings::is_valid_utf8(input.content))
    return std::unexpected(errors::AppError::with_text(errors::AppError::Kind::UnsupportedEncoding));
  return input.content;
}

std::expected<Reading, errors::AppError> read_input(DataFormat format, DataInput input, std::string_view side_label,
                                                    PatchFacts* for_patch) {
  // Must come before text_of, because a binary property list is seldom valid UTF-8 and would be
  // refused as unsupported text.
  if (format == DataFormat::Plist) return read_plist(input.content, side_label, for_patch);
  auto text = text_of(input);
  if (!text) return std::unexpected(std::move(text.error()));
  switch (format.kind()) {
    case DataFormat::Json: return read_json(*text, side_label, for_patch);
    case DataFormat::Yaml: return read_yaml(*text, side_label, for_patch);
    case DataFormat::Toml: return read_toml(*text, side_label, for_patch);
    case DataFormat::Ini: return read_ini(*text, side_label);
    case DataFormat::Plist: break;
  }
  return std::unexpected(reader_missing(format));
}

}  // namespace quorvel::comparison::data
