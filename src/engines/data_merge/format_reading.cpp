/*
 * Sends a text to the INI, TOML or YAML reader and brings the three results into one shape: tree,
 * spellings and whether data was left out. A reader's error is passed on unchanged.
 */
#include "engines/data_merge/format_reading.hpp"

#include "formats/ini/tree.hpp"
#include "formats/toml/reader.hpp"
#include "formats/yaml/reading.hpp"

namespace quorvel::comparison::data_merge {

std::expected<FormatReading, errors::AppError> read_format(data::DataFormat format, std::string_view text,
                                                           std::string_view reading) {
  if (format == data::DataFormat::Ini) {
    auto parsed = ini::parse(text, reading);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return FormatReading{std::move(parsed->value), {}, parsed->leaves_out};
  }
  if (format == data::DataFormat::Toml) {
    auto parsed = toml::parse_with_kinds(text, reading);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    // TOML forbids repeated keys and has no tags, so the flag is fixed to false.
    return FormatReading{std::move(parsed->value), std::move(parsed->spellings), false};
  }
  if (format == data::DataFormat::Yaml) {
    auto read = yaml::read_stream(text, reading);
    if (!read) return std::unexpected(std::move(read.error()));
    // Repeated keys, keys that read alike and tags are the paired warnings: what the tree leaves out.
    bool leaves_out = false;
    // One paired warning is enough to set the flag; warnings of other kinds leave it alone.
    for (const warnings::SourceWarning& warning : read->compared.warnings)
      leaves_out = leaves_out || warning.kind == warnings::SourceWarning::Kind::Paired;
    return FormatReading{std::move(read->compared.value), std::move(read->compared.spellings), leaves_out};
  }
  // JSON and property lists end up here.
  return std::unexpected(errors::AppError::unsupported_mode(format.display_name()));
}

}  // namespace quorvel::comparison::data_merge
