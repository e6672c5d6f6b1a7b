#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engines/api/recognition.hpp"
#include "formats/yaml/reading.hpp"
#include "base/errors/app_error.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::api {

// A schema's form with what recognising it read, so that reading does not read it again.
struct Recognised {
  SchemaFormat format = SchemaFormat::Yaml;
  // The text without a leading byte-order mark and surrounding white space.
  std::string_view text;
  // Json: the document when the text is strict JSON; whether it nests too deeply for the reader.
  std::optional<value::Document> json;
  bool too_deep = false;
  // The YAML reading, when it was tried (with the side's label).
  std::optional<std::expected<yaml::SideReading, errors::AppError>> yaml;
  // The text without GraphQL comments and descriptions, when it was made.
  std::optional<std::string> graphql_stripped;
};

Recognised recognise(std::string_view text, std::string_view label);

// The text without one leading byte-order mark and surrounding white space.
std::string_view schema_text(std::string_view text);

}  // namespace quorvel::comparison::api
