#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/value/value.hpp"
#include "formats/domain/comparison_summary.hpp"
#include "formats/domain/structured_compare_options.hpp"
#include "formats/domain/text_options.hpp"

namespace quorvel::comparison::text {
struct KeptAlignment;
}

namespace quorvel::export_ {

// The finished comparison a report file is written for, as the command line and the batch run
// hand it over.
struct ReportedComparison {
  // The mode the runner resolved, by its canonical name ("text", "folder").
  std::string mode;
  // The names the report gives the sources: the labels when given, else the file names.
  std::string left_name;
  std::string right_name;
  // The source paths as the user wrote them (not necessarily UTF-8).
  std::string left_path;
  std::string right_path;
  domain::ComparisonSummary summary;
  // The differences array of the result document.
  value::Value differences;
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  domain::TextCompareOptions text_options;
  domain::StructuredCompareOptions structured_options;
  // The texts as compared (for documents, the text taken out of them); absent when the
  // comparison compared no texts.
  std::optional<std::string> left_content;
  std::optional<std::string> right_content;
  // The language the texts are in, for comment handling.
  std::optional<std::string> language;
  bool respect_gitignore = false;
  // Unchanged lines shown around changes.
  std::uint64_t context = 3;
  // How the text comparison lined the two texts up, when it kept that: a text report reads it
  // instead of lining the lines up again. Borrowed; may be absent.
  const comparison::text::KeptAlignment* alignment = nullptr;
};

}  // namespace quorvel::export_
