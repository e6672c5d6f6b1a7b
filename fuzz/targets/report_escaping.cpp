// The escapers of report files, on any text: the HTML ones leave no raw <, >, double quote, bare
// & or control character a page would act on (line text keeps only tab); Markdown text leaves no
// raw <, > or bare & and no control but tab; a Markdown code span is fenced by more backticks than
// any run inside; a CSV field, read back as a CSV reader reads one quoted field, is the text made
// printable, with the apostrophe of the formula guard in front where the guard applies. Every
// output is valid UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "core/export/report_escaping.hpp"
#include "driver/fuzz_check.hpp"
#include "face/report_render/html_escaping.hpp"

namespace {

using quorvel::encodings::character_at;

// Whether every & of the text starts one of the entities the escapers write.
bool ampersands_are_entities(std::string_view text) {
  for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
    const std::string_view rest = text.substr(at);
    if (!rest.starts_with("&amp;") && !rest.starts_with("&lt;") && !rest.starts_with("&gt;") &&
        !rest.starts_with("&quot;") && !rest.starts_with("&#39;"))
      return false;
  }
  return true;
}

// Whether the text holds a control character other than those allowed.
bool holds_control(std::string_view text, std::string_view allowed) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = character_at(text, pos);
    const bool control = c.code_point < 0x20 || c.code_point == 0x7F || (c.code_point >= 0x80 && c.code_point <= 0x9F);
    if (control && (c.code_point >= 0x80 || allowed.find(static_cast<char>(c.code_point)) == std::string_view::npos))
      return true;
    pos += c.length;
  }
  return false;
}

void check_html(const std::string& out, std::string_view allowed_controls) {
  FUZZ_CHECK(quorvel::encodings::is_valid_utf8(out));
  FUZZ_CHECK(ampersands_are_entities(out));
  FUZZ_CHECK(!holds_control(out, allowed_controls));
}

// The text of one quoted CSV field, as a reader reads it back.
std::string read_field(std::string_view field) {
  FUZZ_CHECK(field.size() >= 2 && field.front() == '"' && field.back() == '"');
  std::string text;
  for (std::size_t i = 1; i + 1 < field.size(); ++i) {
    text += field[i];
    if (field[i] == '"') {
      FUZZ_CHECK(field[i + 1] == '"' && i + 2 < field.size());
      ++i;
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view raw = fuzz::as_text(data, size);
  const std::string text = encodings::lossy_utf8(raw);

  const std::string names = report::escape(raw);
  check_html(names, "\t\n\r");
  FUZZ_CHECK(names.find_first_of("<>\"'") == std::string::npos);

  const std::string line = report::escape_text(raw);
  FUZZ_CHECK(quorvel::encodings::is_valid_utf8(line));
  // Only the marks' own spans are markup.
  std::string outside_spans = line;
  for (const std::string_view span : {"<span class=\"ctl\">", "</span>"}) {
    for (std::size_t at = outside_spans.find(span); at != std::string::npos; at = outside_spans.find(span))
      outside_spans.erase(at, span.size());
  }
  check_html(outside_spans, "\t");
  FUZZ_CHECK(outside_spans.find_first_of("<>\"'") == std::string::npos);

  const std::string table = export_::escape_html(raw);
  check_html(table, "\t\n\r");
  FUZZ_CHECK(table.find_first_of("<>\"") == std::string::npos);

  const std::string markdown = export_::markdown_text(raw);
  FUZZ_CHECK(encodings::is_valid_utf8(markdown));
  FUZZ_CHECK(markdown.find_first_of("<>\n\r") == std::string::npos);
  FUZZ_CHECK(ampersands_are_entities(markdown));
  FUZZ_CHECK(!holds_control(markdown, "\t"));

  const std::string code = export_::markdown_code(raw);
  FUZZ_CHECK(encodings::is_valid_utf8(code));
  FUZZ_CHECK(!holds_control(code, "\t"));
  if (!raw.empty()) {
    std::size_t fence = 0;
    while (fence < code.size() && code[fence] == '`') ++fence;
    std::size_t longest_inside = 0;
    for (std::size_t i = fence, run = 0; i + fence < code.size(); ++i) {
      run = code[i] == '`' ? run + 1 : 0;
      longest_inside = std::max(longest_inside, run);
    }
    FUZZ_CHECK(fence > longest_inside);
    FUZZ_CHECK(code.ends_with(std::string(fence, '`')));
  }

  const std::string shown = export_::printable(text);
  FUZZ_CHECK(!holds_control(shown, "\t\n\r"));
  const std::string field = export_::csv_escape(shown);
  const std::string back = read_field(field);
  FUZZ_CHECK(back == shown || back == "'" + shown);
  if (back != shown) FUZZ_CHECK(!shown.empty() && std::string_view("=+-@\t\r").find(shown.front()) != std::string_view::npos);
  return 0;
}
