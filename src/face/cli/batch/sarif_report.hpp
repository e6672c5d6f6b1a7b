#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dispatch/batch/batch_report.hpp"
#include "base/value/value.hpp"

namespace quorvel::cli {

// The run as a SARIF 2.1.0 log for code scanning: the tool's 17 rules, then one result per case
// that failed, per changed case, per API finding and per warning, each located by the case's URI.
// Reads only the file status of a failed case's left path.
value::Value sarif_report(const std::vector<comparison::batch::BatchCaseResult>& cases);

// The same log as indented JSON text with a final line feed, written result by result so that
// a run of many findings never holds its whole tree.
std::string sarif_text(const std::vector<comparison::batch::BatchCaseResult>& cases);

// A path as a file: URI, or as a relative reference when the path is relative. Only Windows
// forms (a drive letter and colon, or two reverse solidi, first) read a reverse solidus as a
// separator; elsewhere it is a file-name character, written %5C.
std::string location_uri(std::string_view path);

}  // namespace quorvel::cli
