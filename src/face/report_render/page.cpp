/*
 * Builds a report page as one growing string: a head with an inline stylesheet, a header of facts
 * about the comparison, a body drawn elsewhere and the closing tags. page() runs these in order;
 * append_page_head() leaves main open, so a caller using it directly has to append the body and
 * then PAGE_TAIL. stylesheet() turns the style's switches into colour variables that the fixed
 * rules read through var(). text_option_items() returns plain text and append_page_head() escapes
 * it while drawing, so option sentences must not arrive escaped already. No state is kept between
 * calls.
 */
#include "face/report_render/page.hpp"

#include <time.h>

#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "core/text_rules/presets.hpp"
#include "engines/text/sync_points.hpp"
#include "base/encodings/text_scan.hpp"
#include "face/report_render/html_escaping.hpp"

namespace quorvel::report {

namespace {

// The policy blocks scripts, linked stylesheets and remote loads, and lets through inline styles
// and data: images. Styles therefore have to stay in the page itself. The text stops inside an
// open title element, so the escaped title must follow directly.
constexpr std::string_view PAGE_HEAD =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" "
    "content=\"default-src 'none'; style-src 'unsafe-inline'; img-src data:\"><meta name=\"viewport\" "
    "content=\"width=device-width, initial-scale=1\"><meta name=\"generator\" content=\"Quorvel\"><title>";
// The signs are aria-hidden because the words beside them already carry the meaning for a screen
// reader.
constexpr std::string_view LEGEND =
    "<p class=\"legend\"><span class=\"key removed\"><span aria-hidden=\"true\">−</span> removed or changed "
    "from</span> <span class=\"key added\"><span aria-hidden=\"true\">+</span> added or changed to</span> <span "
    "class=\"key ignored\"><span aria-hidden=\"true\">·</span> ignored by the comparison</span></p>";
// Takes a label, a name and ready markup for the path. Formatting escapes nothing, so the name and
// the path must be escaped beforehand.
constexpr auto SIDE_ENTRY = "<dt>{}</dt><dd><span class=\"name\">{}</span>{}</dd>";

// The twelve colours of one theme and scheme, in the order the variable block declares them.
using Palette = std::array<std::string_view, 12>;
// Position i names the colour at position i of the four palettes, so a name added or moved here
// needs the same change in each of them. A palette left one value short still compiles and yields
// an empty "rgb()".
constexpr std::array<std::string_view, 12> VARIABLES = {"bg",    "panel",     "ink",        "muted",
                                                        "line",  "added",     "added-ink",  "added-word",
                                                        "removed", "removed-ink", "removed-word", "changed-ink"};
// Values are red, green and blue parted by spaces, ready for rgb(). Position 5 is "added", so "209
// 250 229" comes out as "--added:rgb(209 250 229);".
constexpr Palette LIGHT_RED_GREEN = {"255 255 255", "250 251 251", "23 31 29",   "93 108 104",
                                     "207 215 212", "209 250 229", "6 95 70",    "110 231 183",
                                     "254 226 226", "153 27 27",   "252 165 165", "180 83 9"};
// Shares its first five values with LIGHT_RED_GREEN; just the added, removed and changed colours
// differ.
constexpr Palette LIGHT_BLUE_YELLOW = {"255 255 255", "250 251 251", "23 31 29",    "93 108 104",
                                       "207 215 212", "190 212 255", "30 58 138",   "120 168 255",
                                       "255 232 26",  "74 60 0",     "196 176 0",   "87 87 87"};
// The ink and word colours are those of LIGHT_RED_GREEN with their roles swapped: "110 231 183"
// marks added words there and is the added ink here.
constexpr Palette DARK_RED_GREEN = {"9 12 14",     "15 19 21",   "238 243 241", "137 151 147",
                                    "42 50 52",    "19 38 34",   "110 231 183", "6 95 70",
                                    "38 28 30",    "252 165 165", "153 27 27",  "251 191 36"};
constexpr Palette DARK_BLUE_YELLOW = {"9 12 14",     "15 19 21",    "238 243 241", "137 151 147",
                                      "42 50 52",    "37 78 200",   "239 246 255", "30 58 138",
                                      "128 106 0",   "255 250 215", "80 70 12",    "200 200 200"};

// Macros rather than constants, because the rules below are joined from adjacent string literals
// at compile time, and a string_view cannot take part in that. Both are undefined after the last
// use.
#define QV_MONO "ui-monospace,SFMono-Regular,Menlo,Consolas,monospace"
#define QV_SYSTEM "system-ui,-apple-system,\"Segoe UI\",sans-serif"

// Holds no theme colours of its own: they come through var(), so one text serves the four
// palettes. Order matters where selectors weigh the same: the later ".ctl{margin:0 1px}" overrides
// the left margin that ".eol,.ctl" set, and the narrow-window block has to come last to win over
// the widths above it.
constexpr std::string_view FIXED_RULES =
    "*{box-sizing:border-box}"
    "body{margin:0;background:var(--bg);color:var(--ink);font:14px/1.5 " QV_SYSTEM "}"
    "main{max-width:1600px;margin:0 auto;padding:24px}"
    "h1{font-size:20px;margin:0 0 12px;overflow-wrap:anywhere}"
    "h2{font-size:16px;margin:28px 0 10px}"
    "h3{font-size:14px;margin:24px 0 8px;font-family:" QV_MONO ";overflow-wrap:anywhere}"
    "header{border-bottom:1px solid var(--line);padding-bottom:12px;margin-bottom:16px}"
    ".meta{display:grid;grid-template-columns:max-content 1fr;gap:4px 16px;margin:0}"
    ".meta dt{color:var(--muted);font-weight:600}"
    ".meta dd{margin:0;overflow-wrap:anywhere}"
    ".path{color:var(--muted);font-family:" QV_MONO ";font-size:12px}"
    ".options{margin:0;padding-left:18px}"
    ".summary{margin:12px 0 4px}"
    ".notes{margin:8px 0;padding:8px 12px 8px 28px;border:1px solid var(--line);border-left:4px solid "
    "var(--changed-ink);background:var(--panel)}"
    ".legend{margin:8px 0 0;color:var(--muted);font-size:12px;display:flex;flex-wrap:wrap;gap:12px}"
    ".key{padding:1px 6px;border-radius:4px}"
    ".key.added{background:var(--added);color:var(--added-ink)}"
    ".key.removed{background:var(--removed);color:var(--removed-ink)}"
    ".key.ignored{border:1px dashed var(--line)}"
    ".same{padding:12px;border:1px solid var(--line);background:var(--panel)}"
    "table{width:100%;border-collapse:collapse;table-layout:fixed}"
    ".diff{font:12px/1.45 " QV_MONO ";border:1px solid var(--line)}"
    ".diff th{text-align:left;font:600 12px " QV_SYSTEM ";background:var(--panel);border-bottom:1px solid "
    "var(--line);padding:6px 8px;overflow-wrap:anywhere}"
    ".diff td{padding:0 8px;vertical-align:top}"
    "col.num{width:4.5em}"
    "col.mark{width:1.6em}"
    ".num{text-align:right;color:var(--muted);user-select:none}"
    ".mark{text-align:center;font-weight:700;padding:0 2px!important}"
    ".code{white-space:pre-wrap;overflow-wrap:anywhere;tab-size:4}"
    ".sbs .code{border-right:1px solid var(--line)}"
    "td.added{background:var(--added);color:var(--added-ink)}"
    "td.removed{background:var(--removed);color:var(--removed-ink)}"
    "td.empty{background:repeating-linear-gradient(135deg,transparent 0 6px,var(--line) 6px 7px)}"
    "td.ignored{color:var(--muted);font-style:italic}"
    ".mark.added{color:var(--added-ink)}"
    ".mark.removed{color:var(--removed-ink)}"
    "ins,del{text-decoration:underline;text-decoration-thickness:2px;text-underline-offset:2px;border-radius:2px;"
    "color:inherit}"
    "ins{background:var(--added-word)}"
    "del{background:var(--removed-word)}"
    ".eol,.ctl{margin-left:6px;padding:0 4px;border:1px solid currentColor;border-radius:3px;font:11px " QV_SYSTEM
    ";opacity:.85}"
    ".ctl{margin:0 1px}"
    "tr.gap td{background:var(--panel);color:var(--muted);text-align:center;font:italic 12px " QV_SYSTEM
    ";padding:4px 8px;border-block:1px solid var(--line)}"
    ".entries{border:1px solid var(--line)}"
    ".entries th,.entries td{text-align:left;vertical-align:top;padding:6px 8px;border-bottom:1px solid "
    "var(--line);overflow-wrap:anywhere}"
    ".entries td{white-space:pre-wrap}"
    ".entries thead th{background:var(--panel)}"
    ".entries .path{font-weight:400;color:var(--ink)}"
    ".status.added{color:var(--added-ink)}"
    ".status.removed{color:var(--removed-ink)}"
    ".status.changed{color:var(--changed-ink)}"
    ".columns{display:grid;grid-template-columns:1fr 1fr;gap:12px}"
    "pre{white-space:pre-wrap;overflow-wrap:anywhere;margin:0;padding:12px;background:var(--panel);border:1px solid "
    "var(--line);font:12px/1.45 " QV_MONO "}"
    "code{font-family:" QV_MONO "}"
    ".sr-only{position:absolute;width:1px;height:1px;padding:0;margin:-1px;overflow:hidden;clip:rect(0,0,0,0);"
    "white-space:nowrap;border:0}"
    "@media(max-width:800px){main{padding:12px}col.num{width:3em}.columns{grid-template-columns:1fr}}";

// Goes inside the print block after FIXED_RULES, so its body and main rules win by coming later.
// Browsers may drop backgrounds when printing, and the added and removed cells depend on them,
// hence print-color-adjust. The table-header-group rule lets column heads repeat on the pages a
// table runs over.
constexpr std::string_view PRINT_RULES =
    "body{background:#fff;color:#000;font-size:10pt}"
    "main{max-width:none;padding:0}"
    "*{-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    "thead{display:table-header-group}"
    "tr{break-inside:avoid}"
    ".diff{font-size:8.5pt}"
    "h2,h3{break-after:avoid}"
    "section.file{break-inside:auto}";

#undef QV_MONO
#undef QV_SYSTEM

// Writes declarations without a selector or braces; the caller opens and closes the block. Each
// one ends in a semicolon, so color-scheme can follow at once.
void append_variables(std::string& out, const Palette& palette) {
  for (std::size_t i = 0; i < VARIABLES.size(); ++i) {
    out += "--";
    out += VARIABLES[i];
    out += ":rgb(";
    out += palette[i];
    out += ");";
  }
}

// The local time as "2024-03-05 14:07 +01:00".
std::string generated_now() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  // A time that cannot be converted gives an empty string, and the page then shows an empty
  // "Generated" entry.
  if (::localtime_r(&now, &local) == nullptr) return {};
  // Seconds east of UTC. The sign is taken from the offset itself and the digits from its absolute
  // value: -12600 gives 210 minutes and "-03:30", and -1800 still shows its minus as "-00:30".
  const long offset = local.tm_gmtoff;
  const long minutes = std::labs(offset) / 60;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} {}{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

// Draws one side's entry. The path appears on a second line if there is one and it differs from
// the name; the two are compared before escaping. The label goes in as it stands, so it has to be
// fixed text.
void append_side(std::string& out, std::string_view label, const std::string& name,
                 const std::optional<std::string>& path) {
  std::string path_part;
  if (path && *path != name) path_part = "<br><span class=\"path\">" + escape(*path) + "</span>";
  out += fmt::format(SIDE_ENTRY, label, escape(name), path_part);
}

// Zero takes the plural form. The result views one of the arguments, which must outlive its use.
std::string_view plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return count == 1 ? one : many;
}

}  // namespace

// The chosen theme fills the first :root block. The print block then declares the same variables
// again from the light palette of the same colour pair, and wins on paper because it comes later.
// A dark blue and yellow report thus prints in light blue and yellow.
std::string stylesheet(const ReportStyle& style) {
  const Palette& light = style.blue_yellow ? LIGHT_BLUE_YELLOW : LIGHT_RED_GREEN;
  const Palette& dark = style.blue_yellow ? DARK_BLUE_YELLOW : DARK_RED_GREEN;
  std::string out;
  // The extra 1024 is for the two variable blocks of a few hundred characters each; a wrong guess
  // costs a reallocation and nothing else.
  out.reserve(FIXED_RULES.size() + PRINT_RULES.size() + 1024);
  out += ":root{";
  append_variables(out, style.dark ? dark : light);
  out += style.dark ? "color-scheme:dark}" : "color-scheme:light}";
  out += FIXED_RULES;
  out += "@media print{:root{";
  append_variables(out, light);
  out += "color-scheme:light}";
  out += PRINT_RULES;
  // Closes the media block; the :root inside it was closed after color-scheme.
  out += "}";
  return out;
}

void append_page_head(std::string& out, const PageHeader& header, const ReportStyle& style) {
  // Joined first and escaped once, since the same text serves the title element and the heading.
  const std::string title = escape(header.left_name + " ↔ " + header.right_name);
  out += PAGE_HEAD;
  out += title;
  out += " · Quorvel report</title><style>";
  out += stylesheet(style);
  out += "</style></head><body><main><header><h1>";
  out += title;
  out += "</h1><dl class=\"meta\">";
  append_side(out, "Original", header.left_name, header.left_path);
  append_side(out, "Updated", header.right_name, header.right_path);
  // The time needs no escaping, as it is made of digits and fixed signs.
  out += fmt::format("<dt>Comparison</dt><dd>{}</dd><dt>Generated</dt><dd>{}</dd>", escape(header.mode_label),
                     generated_now());
  if (!header.option_items.empty()) {
    out += "<dt>Options</dt><dd><ul class=\"options\">";
    for (const std::string& item : header.option_items) out += "<li>" + escape(item) + "</li>";
    out += "</ul></dd>";
  }
  const domain::ComparisonSummary& s = header.summary;
  // Closes the dl opened after the heading, so entries for that list have to be written before
  // this. The qualifier follows the noun with no space between: a total of 1 and an empty
  // qualifier read "1 difference".
  out += fmt::format("</dl><p class=\"summary\"><strong>{} {}{}</strong>: {} added, {} removed, {} changed", s.total,
                     plural(s.total, "difference", "differences"), escape(header.count_qualifier), s.added, s.removed,
                     s.changed);
  // Added, removed and changed are shown even at zero, while the counts from here on appear if
  // they are not zero. The formatting count stands in brackets because it qualifies the changed
  // count just before it.
  if (s.formatting != 0) out += fmt::format(" ({} of formatting)", s.formatting);
  if (s.type_changes != 0) out += fmt::format(", {} type changes", s.type_changes);
  if (s.moved != 0) out += fmt::format(", {} moved", s.moved);
  if (const auto note = s.warning_note()) out += " · " + escape(*note);
  out += "</p>";
  if (!header.notes.empty()) {
    out += "<ul class=\"notes\">";
    for (const std::string& note : header.notes) out += "<li>" + escape(note) + "</li>";
    out += "</ul>";
  }
  out += LEGEND;
  out += "</header>";
}

std::string page(const PageHeader& header, const ReportStyle& style, std::string_view body) {
  std::string out;
  // Room for the body plus the head and stylesheet, so that a large body is normally copied once.
  out.reserve(body.size() + 12'288);
  append_page_head(out, header, style);
  out += body;
  out += PAGE_TAIL;
  return out;
}

// Lists the options in a fixed order that the tests pin. The list is never empty, because the line
// ending sentence is added whatever the options are. Patterns, sheet names and keys go in raw and
// need escaping before they reach HTML.
std::vector<std::string> text_option_items(const domain::TextCompareOptions& options,
                                           std::optional<std::string_view> language) {
  std::vector<std::string> items;
  if (options.ignore_typography) items.emplace_back("Quote and dash styles ignored");
  if (options.ignore_punctuation) items.emplace_back("Punctuation ignored");
  // The widest whitespace option wins: with ignore_all_whitespace and ignore_whitespace both set,
  // one sentence appears, that of the first.
  if (options.ignore_all_whitespace) items.emplace_back("All whitespace ignored, as diff -w does");
  else if (options.ignore_whitespace) items.emplace_back("Whitespace ignored");
  else if (options.trim_whitespace) items.emplace_back("Whitespace at the start and end of lines ignored");
  if (options.ignore_blank_lines) items.emplace_back("Blank lines ignored");
  if (options.ignore_case) items.emplace_back("Letter case ignored");
  if (options.ignore_comments) {
    items.push_back(language ? fmt::format("Comments ignored ({})", *language)
                             : std::string("Comments ignored where their syntax is known"));
  }
  for (const domain::TextIgnoreRule& rule : options.ignore_rules) {
    // A rule that is switched off or has no pattern gets no sentence.
    if (!rule.enabled || rule.pattern.empty()) continue;
    const auto preset = rule.preset ? comparison::text_rules::preset(*rule.preset) : std::nullopt;
    // A rule with a known preset is named by the preset's label and its pattern is not shown. If
    // the lookup yields nothing, the rule falls through to the wording for its kind.
    if (preset) {
      items.push_back(fmt::format("Ignored: {}", preset->label));
      continue;
    }
    switch (rule.kind) {
      case domain::TextIgnoreRuleKind::Text: items.push_back(fmt::format("Text ignored where it matches {}", rule.pattern)); break;
      case domain::TextIgnoreRuleKind::Lines:
        items.push_back(fmt::format("Lines ignored where they match {}", rule.pattern));
        break;
      case domain::TextIgnoreRuleKind::Columns: items.push_back(fmt::format("Columns {} ignored", rule.pattern)); break;
    }
  }
  if (!options.sync_points.empty()) {
    std::string points;
    // Sorted for reading, whatever order the points were set in: {9, 10} and {2, 3} give "left 2
    // with right 3, left 9 with right 10".
    for (const domain::SyncPoint& point : comparison::text::sorted_sync_points(options.sync_points)) {
      if (!points.empty()) points += ", ";
      points += fmt::format("left {} with right {}", point.left_line, point.right_line);
    }
    items.push_back("Lines aligned: " + points);
  }
  // One sentence per sheet, with its keys in their stored order, such as "id, name".
  for (const auto& [sheet, keys] : options.sheet_keys) {
    std::string joined;
    for (const std::string& key : keys) {
      if (!joined.empty()) joined += ", ";
      joined += key;
    }
    items.push_back(fmt::format("Rows of sheet {} matched by key: {}", sheet, joined));
  }
  if (options.number_tolerance) {
    // The tolerance is text, shown as typed less the surrounding spaces: " 0.5 " reads "0.5". If
    // nothing but spaces was typed, no sentence is added.
    const std::string_view tolerance = encodings::trim(*options.number_tolerance);
    if (!tolerance.empty()) items.push_back(fmt::format("Numbers within {} of each other compared as equal", tolerance));
  }
  if (options.ignore_line_order) items.emplace_back("Line order ignored");
  // Both settings have a sentence, so the reader can tell how line endings were treated in either
  // case.
  items.emplace_back(options.normalize_line_endings ? "Line endings: CRLF, CR, and LF compared as the same"
                                                    : "Line endings compared");
  return items;
}

}  // namespace quorvel::report
