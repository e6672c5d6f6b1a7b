#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/data/parsed.hpp"
#include "base/errors/app_error.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::property_list {

// The largest property-list file read: 64 MiB.
inline constexpr std::uint64_t FILE_LIMIT = 67'108'864;

// A value path and what the property list calls the value there ("data", "date" or "real"), or
// how a real the data tree cannot hold is spelled ("inf", "-inf", "nan"). Both are views into the
// tables that hold the entry (or of constant text).
struct PathText {
  std::string_view path;
  std::string_view text;
  friend bool operator==(const PathText&, const PathText&) = default;
};

// What converting a list noticed: warnings at value paths, and what the data tree cannot say of
// its values. Lists hold a kind for many of their values, so the paths are kept together in
// `paths` rather than one allocation each.
struct ConversionTables {
  std::unique_ptr<const std::string> paths;
  std::vector<data::PathWarning> warnings;
  std::vector<PathText> non_finite;
  std::vector<PathText> kinds;
  bool uid_seen = false;
  bool large_data_seen = false;
  bool date_seen = false;
  bool data_seen = false;
};

// One property list as data: the tree and its tables.
struct PropertyList : ConversionTables {
  value::Document value;
};

// The bytes of a property-list file of any form, at most 64 MiB; failures name the side.
std::expected<std::string, errors::AppError> read_file(const std::filesystem::path& path, std::string_view subject);

// A binary, XML or ASCII property list read under the guards (no empty input, no entities, a read
// budget, no value deeper than 500 levels; failures are worded for the user) and converted to
// data: dates as RFC 3339 text, data as Base64 (or its length and SHA-256 past 1,024 bytes), UIDs
// as numbers, non-finite reals as text; with the repeated keys of the XML form as warnings.
std::expected<PropertyList, errors::AppError> read(std::string_view bytes, std::string_view label);

}  // namespace quorvel::comparison::property_list
