#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engines/sqlite/output.hpp"
#include "engines/sqlite/schema.hpp"

namespace quorvel::comparison::sqlite {

// The SQL with whitespace outside quoted names and literals cut to single spaces, none at the ends.
std::string normalized_sql(std::string_view sql);

// The keys of both maps in byte order, each once.
template <typename A, typename B>
std::vector<std::string> union_keys(const std::map<std::string, A>& a, const std::map<std::string, B>& b) {
  std::vector<std::string> keys;
  for (const auto& [key, ignored] : a) keys.push_back(key);
  for (const auto& [key, ignored] : b) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Both lists in byte order, each text once ("union" itself is a keyword).
std::vector<std::string> union_of(std::vector<std::string> a, const std::vector<std::string>& b);

// Compares the named objects of one kind ("index", "trigger", "view"; label "Index", ...) by
// their normalized CREATE texts, recording differences under the entry.
void compare_objects(DatabaseTable& entry, Output& output, std::string_view kind, std::string_view label,
                     const std::vector<std::string>& keys, const std::map<std::string, SchemaObject>& left,
                     const std::map<std::string, SchemaObject>& right);

// Compares encoding, user_version and application_id, recording differences under the entry.
void compare_settings(DatabaseTable& entry, Output& output, const Schema& left, const Schema& right);

}  // namespace quorvel::comparison::sqlite
