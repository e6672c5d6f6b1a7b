/*
 * Builds the HTML page for comparisons listed as a table of differences. The page head comes
 * first, then the differences section, then the two sources when they can be shown, then the page
 * tail. Everything is appended to one string in document order, so each opening piece must be
 * followed by its closing piece. Texts from the request are escaped here before they enter the
 * table or the sources.
 */
#include <fmt/format.h>

#include "core/export/report_row.hpp"
#include "face/report_render/html_escaping.hpp"
#include "face/report_render/page.hpp"
#include "face/report_render/report_rendering.hpp"
#include "face/report_render/request_facts.hpp"

namespace quorvel::export_ {

namespace {

constexpr std::string_view DIFFERENCES_OPENING =
    "<table class=\"entries\"><caption class=\"sr-only\">Differences</caption><thead><tr><th scope=\"col\">Path / "
    "key</th><th scope=\"col\">Type</th><th scope=\"col\">Left</th><th scope=\"col\">Right</th><th "
    "scope=\"col\">Description</th><th scope=\"col\">Review</th></tr></thead><tbody>";
constexpr std::string_view NO_DIFFERENCES_LISTED = "<p class=\"same\">No differences are listed.</p>";
// The six cells follow the order of the headings in DIFFERENCES_OPENING; a column added or moved
// in one must be changed in both.
constexpr auto DIFFERENCE_ROW =
    "<tr><th scope=\"row\"><code>{}</code></th><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>";
constexpr std::string_view SOURCES_OPENING =
    "<section class=\"sources\" aria-labelledby=\"sources-heading\"><h2 id=\"sources-heading\">Sources</h2><div "
    "class=\"columns\"><pre aria-label=\"Original\">";
constexpr std::string_view SOURCES_MIDDLE = "</pre><pre aria-label=\"Updated\">";
constexpr std::string_view SOURCES_CLOSING = "</pre></div></section>";

std::string differences_part(const value::Value& differences) {
  std::string rows;
  if (const value::Array* items = differences.if_array()) {
    for (const value::Value& item : *items) {
      const ReportRow row = report_row(item);
      rows += fmt::format(DIFFERENCE_ROW, escape_html(row.path), escape_html(row.change_type), escape_html(row.left),
                          escape_html(row.right), escape_html(row.description), escape_html(row.review));
    }
  }
  // Covers both a value that is not an array and an empty array, so no table with headings but no
  // rows is written.
  if (rows.empty()) return std::string(NO_DIFFERENCES_LISTED);
  std::string out(DIFFERENCES_OPENING);
  out += rows;
  out += "</tbody></table>";
  return out;
}

}  // namespace

std::string table_report(const domain::ExportRequest& request, const std::vector<std::string>& option_items,
                         const report::ReportStyle& style) {
  std::string out;
  report::append_page_head(out, page_header(request, option_items), style);
  out += "<section aria-labelledby=\"differences-heading\"><h2 id=\"differences-heading\">Differences</h2>";
  out += differences_part(request.differences);
  out += "</section>";
  // Sources are shown only as a pair: if one side is absent or is sheet text, the whole section is
  // left out.
  if (request.left_content && request.right_content && !is_sheet_text(*request.left_content) &&
      !is_sheet_text(*request.right_content)) {
    // Only a size estimate: escaping can lengthen the texts, and the string then grows as usual.
    out.reserve(out.size() + request.left_content->size() + request.right_content->size() + 1024);
    out += SOURCES_OPENING;
    out += escape_html(*request.left_content);
    out += SOURCES_MIDDLE;
    out += escape_html(*request.right_content);
    out += SOURCES_CLOSING;
  }
  out += report::PAGE_TAIL;
  return out;
}

}  // namespace quorvel::export_
