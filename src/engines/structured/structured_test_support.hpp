#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formats/json/syntax.hpp"
#include "engines/structured/comparison_entry.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/tree.hpp"

// Test support: structured comparisons of JSON texts, read as the JSON comparison reads them.
namespace quorvel::comparison::structured::testing {

// A JSON text read as the JSON comparison reads it: its numbers keep their own spellings, so the
// reader lists none apart.
struct JsonRead {
  value::Document document;
  const value::Node& value = document.root();
  value::SpellingTable spellings{};
  operator const value::Node&() const { return value; }
};

inline JsonRead read_json(std::string_view text) {
  auto read = json::syntax::read_document(text);
  EXPECT_TRUE(read) << text;
  return JsonRead{read ? std::move(read->document) : value::Document()};
}

inline Differences differences_of(std::string_view left, std::string_view right,
                                  const domain::StructuredCompareOptions& options = {}) {
  const auto l = read_json(left);
  const auto r = read_json(right);
  const ExactNumbers table = exact_numbers_at(l.value, l.spellings, r.value, r.spellings);
  auto result = compare_values_exactly(l.value, r.value, options, table);
  EXPECT_TRUE(result);
  return result ? std::move(*result) : Differences{};
}

// One line per record: type, path, description, and the right path and display path when set.
inline std::vector<std::string> lines_of(const Differences& differences) {
  std::vector<std::string> out;
  for (const auto& d : differences) {
    std::string line = std::string(domain::spelling(d.difference_type)) + " " + d.path + " | " + d.description;
    if (d.right_path) line += " | right " + *d.right_path;
    if (d.display_path) line += " | display " + *d.display_path;
    out.push_back(std::move(line));
  }
  return out;
}

inline std::vector<std::string> lines_of(std::string_view left, std::string_view right,
                                         const domain::StructuredCompareOptions& options = {}) {
  return lines_of(differences_of(left, right, options));
}

}  // namespace quorvel::comparison::structured::testing
