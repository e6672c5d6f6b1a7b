#pragma once

#include <cstdint>

namespace quorvel::domain {

// What kind of content a source holds (its detected kind). It sits with the result model because
// the payload of a read source carries it. Which mode each kind calls for, and the mode's name,
// is the registry's table.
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

}  // namespace quorvel::domain
