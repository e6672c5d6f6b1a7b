#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "face/report_render/report_style.hpp"
#include "formats/domain/text_options.hpp"

namespace quorvel::report {

// The whole HTML document around a body drawn already: the head with its Content-Security-Policy
// and stylesheet, the header with the comparison's facts, summary, notes and legend.
std::string page(const PageHeader& header, const ReportStyle& style, std::string_view body);

// The same page written in pieces into one growing text, for bodies drawn where they lie: the
// head (up to and including the header), then the body, then the tail.
void append_page_head(std::string& out, const PageHeader& header, const ReportStyle& style);
inline constexpr std::string_view PAGE_TAIL = "</main></body></html>";

// The inline stylesheet of a report in the style's theme and colours (printing always light).
std::string stylesheet(const ReportStyle& style);

// The text options in force as sentences for a report's header.
std::vector<std::string> text_option_items(const domain::TextCompareOptions& options,
                                           std::optional<std::string_view> language);

}  // namespace quorvel::report
