#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dispatch/batch/batch_report.hpp"
#include "formats/domain/api_finding.hpp"
#include "formats/domain/compatibility.hpp"

namespace quorvel::cli {

// The run as JUnit XML, for CI servers that list tests: one test suite, one test case per
// manifest case, no XML declaration; ends with a line feed.
std::string junit_report(const comparison::batch::BatchReport& report);

// A text for an attribute value or element text: tab, line feed and carriage return as character
// references, the markup characters as entities, the other controls, U+FFFE, U+FFFF and bytes
// that are not UTF-8 as U+FFFD; the apostrophe stays.
std::string xml_escape(std::string_view text);

// A text for element text: as xml_escape, but tabs and line feeds stay and carriage returns go.
std::string xml_text(std::string_view text);

// What a test case says of one API finding.
struct CaseMessage {
  domain::Compatibility compatibility = domain::Compatibility::Review;
  std::string text;
};

// One message per finding, in order: "Needs review: ...", "Non-breaking change: ..." or the
// breaking change's description itself.
std::vector<CaseMessage> case_messages(const std::vector<domain::ApiFinding>& findings);

// The element text of messages: xml_text of each, joined by line feeds (none after the last).
std::string message_body(const std::vector<std::string_view>& messages);

}  // namespace quorvel::cli
