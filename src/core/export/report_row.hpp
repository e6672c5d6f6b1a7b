#pragma once

#include <cstdint>
#include <string>

#include "base/value/value.hpp"

namespace quorvel::export_ {

// One difference of any comparison flattened to texts, as the CSV, Markdown and HTML table
// reports write it.
struct ReportRow {
  std::string path;
  std::string change_type;
  std::string left;
  std::string right;
  std::string description;
  // The status, and ": " and the note when there is one.
  std::string review;
  std::string review_status;
  std::string review_note;

  friend bool operator==(const ReportRow&, const ReportRow&) = default;
};

// The row of one difference of the result document, read by the keys the difference records
// use, whatever comparison made it. A value that is not an object gives empty texts, "pending".
ReportRow report_row(const value::Value& difference);

// A byte count as reports word it: "{} B" below 1024, else 1024-based with one decimal and KB,
// MB, GB or TB.
std::string size_text(std::uint64_t bytes);

}  // namespace quorvel::export_
