#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors/app_error.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::ini {

// A key as written (a list key with its "[]") and its values: text, or none for a key line
// without a separator. Keys and section names are ordered by their bytes.
using WantedEntries = std::map<std::string, std::vector<std::optional<std::string>>, std::less<>>;

// What the data tree becomes in an INI file: root keys and sections of keys.
struct Wanted {
  WantedEntries root;
  std::map<std::string, WantedEntries, std::less<>> sections;
};

// Whether a name reads back as itself as a section name (`section`) or as a key.
bool writable_name(std::string_view name, bool section);

// One value of an entry (none for null); refuses what an INI file cannot hold as text.
std::expected<std::optional<std::string>, errors::AppError> entry(const value::Node& value, std::string_view path);

// The entry one member becomes: a list as the key with "[]" and a value per item.
std::expected<std::pair<std::string, std::vector<std::optional<std::string>>>, errors::AppError> wanted_entry(
    std::string_view key, const value::Node& value, std::string_view path);

// The value written into the target text line by line: unchanged lines stay byte for byte,
// changed values are replaced in their own lines, removed keys and sections leave with their
// lines, new ones follow the file's separator and newline. An absent target is an empty text;
// a leading byte order mark is dropped and not written back. Refusals are NativeTaskFailed
// sentences; an unreadable target gives the reader's InvalidIni error.
std::expected<std::string, errors::AppError> write(const value::Node& value, std::optional<std::string_view> target);

}  // namespace quorvel::comparison::ini
