#include "comparison/json_patch/source_documents.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "comparison/data/engine/document_reading.hpp"
#include "comparison/json/document.hpp"

namespace quorvel::comparison::json_patch {

namespace {

constexpr std::string_view LENIENT_ORIGINAL =
    "The original has comments or trailing commas; the patch applies to its value, read as JSON";
constexpr auto REPEATED_JSON_KEY =
    "The original JSON repeats the key at {}; the patch applies to its last value, as the comparison does";

void add_note(std::vector<std::string>& notes, std::string note) {
  if (std::ranges::find(notes, note) == notes.end()) notes.push_back(std::move(note));
}

std::expected<SourceDocument, errors::AppError> read_json(std::string_view text, std::string_view side_label,
                                                          bool original, std::vector<std::string>& notes) {
  auto read = json::parse_noting_leniency(text, side_label);
  if (!read) return std::unexpected(std::move(read.error()));
  if (original && read->lenient) add_note(notes, std::string(LENIENT_ORIGINAL));
  if (original) {
    for (const auto& duplicate : read->duplicates) add_note(notes, fmt::format(REPEATED_JSON_KEY, duplicate.path));
  }
  return SourceDocument{std::move(read->value), std::move(read->spellings)};
}

}  // namespace

std::expected<SourceDocument, errors::AppError> read_document(data::DataFormat format, data::DataInput input,
                                                              std::string_view side_label, std::string_view role,
                                                              std::vector<std::string>& notes) {
  const bool original = role == "original";
  // SEAM, property lists are read from bytes: refuse numbers JSON cannot hold, note dates, data and UIDs.
  if (format == data::DataFormat::Plist) return std::unexpected(data::reader_missing(format));
  auto text = data::text_of(input);
  if (!text) return std::unexpected(std::move(text.error()));
  switch (format.kind()) {
    case data::DataFormat::Json: return read_json(*text, side_label, original, notes);
    // SEAM, YAML: refuse what JSON cannot hold ("The {role} YAML {fragment}"), note several
    // documents and, for the original, anchors and aliases.
    case data::DataFormat::Yaml:
    // SEAM, TOML: refuse numbers JSON cannot hold, note dates and times.
    case data::DataFormat::Toml:
    // SEAM, INI: the INI tree, one repeated-key note per keyed warning of the original.
    case data::DataFormat::Ini:
    case data::DataFormat::Plist: break;
  }
  return std::unexpected(data::reader_missing(format));
}

}  // namespace quorvel::comparison::json_patch
