#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel::domain {

// What kind of content a source holds (its detected kind). It sits with the result model because
// the payload of a read source carries it. Which mode each kind calls for is the registry's table.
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

// The name of a kind, such as "json" or "notebook", as tests and benchmarks print it.
std::string_view format_name(SourceFormat format) noexcept;

// The kind whose name is exactly `name`, or none.
std::optional<SourceFormat> format_named(std::string_view name) noexcept;

}  // namespace quorvel::domain
