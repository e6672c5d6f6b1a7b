#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel::domain {

// What kind of content a source holds; each value is spelled like the command line's mode name.
// It sits with the result model because the payload of a read source carries it.
enum class SourceFormat : std::uint8_t {
  Text,
  Folder,
  Json,
  Yaml,
  Toml,
  Ini,
  Plist,
  Xml,
  Csv,
  Env,
  Http,
  Api,
  Notebook,
  Sqlite,
  Document,
  Archive,
  Binary,
};

// The mode name of a format, such as "json" or "notebook".
std::string_view format_name(SourceFormat format) noexcept;

// The format whose mode name is exactly `name`, or none.
std::optional<SourceFormat> format_named(std::string_view name) noexcept;

}  // namespace quorvel::domain
