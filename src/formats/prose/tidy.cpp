/*
 * Turns the raw text of a document into tidy lines that can be compared. The main path runs
 * through tidy, which unifies line ends, strips the markup its layout calls for and then passes
 * each remaining line to tidy_line. That function expands ligatures, composes characters,
 * collapses white space and finally cuts dot leaders, in that order, with a shorter path for plain
 * ASCII. Removing letter spacing and straightening quotes are separate steps that tidy does not
 * call, so a caller that wants them must ask for them. No state is kept between calls.
 */
#include <algorithm>

#include "formats/prose/internal/pieces.hpp"
#include "formats/prose/prose.hpp"
#include "base/encodings/unicode_properties.hpp"

namespace quorvel::comparison::document::prose {
namespace {

using namespace internal;

// An ellipsis character counts as one leader, not three, so it takes four of them to make a run
// that without_dot_leaders cuts.
bool is_leader(char32_t c) { return c == '.' || c == 0xB7 || c == 0x2026; }
bool is_roman(char c) {
  // Setting bit 0x20 folds an ASCII capital onto its small letter, so 'X' and 'x' reach the same
  // case. Bytes of multibyte characters keep their high bit and match nothing.
  switch (c | 0x20) {
    case 'i': case 'v': case 'x': case 'l': case 'c': case 'd': case 'm': return true;
    default: return false;
  }
}

bool ascii_only(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Ligatures and radicals to their plain letters and ideographs.
std::string expanded(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 8);
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t at = pos;
    // The call moves pos past the character, so at and pos bound its original bytes and an
    // unaffected character is copied as it stood.
    const char32_t c = encodings::next_code_point(line, pos);
    switch (c) {
      case 0xFB00: out += "ff"; continue;
      case 0xFB01: out += "fi"; continue;
      case 0xFB02: out += "fl"; continue;
      case 0xFB03: out += "ffi"; continue;
      case 0xFB04: out += "ffl"; continue;
      case 0xFB05: case 0xFB06: out += "st"; continue;
      default: break;
    }
    // Only this block of radicals gets the compatibility mapping, as U+2F00 becomes U+4E00.
    // Applying it to every character would also rewrite such things as superscripts and full-width
    // letters.
    if (c >= 0x2E80 && c <= 0x2FDF) out += encodings::nfkc_character(c);
    else out.append(line.substr(at, pos - at));
  }
  return out;
}

bool is_invisible(char32_t c) { return c == 0xAD || c == 0x200B || c == 0x2060 || c == 0xFEFF; }

// Runs of white space become one space, none at either end; invisible characters go too.
std::string collapsed(std::string_view text, bool drop_invisible) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = encodings::next_code_point(text, pos);
    // Tested before white space and without touching pending_space, so a zero width space between
    // two spaces still leaves a single space.
    if (drop_invisible && is_invisible(c)) continue;
    if (encodings::is_unicode_white_space(c)) {
      // A space is only noted here and written before the next visible character. Leading white
      // space is dropped because out is still empty, and trailing white space because nothing
      // follows to write it.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(text.substr(at, pos - at));
  }
  return out;
}

// Counts characters, not bytes, and lets the marks mix. A space disqualifies the line, so "_ _ _"
// is no rule, and neither is "--" with its two marks.
bool is_rule_line(std::string_view line) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const char32_t c = encodings::next_code_point(line, pos);
    if (c != '*' && c != '-' && c != '=' && c != '_' && c != 0x2500 && c != 0x2014) return false;
    ++count;
  }
  return count >= 3;
}

}  // namespace

std::string without_dot_leaders(std::string_view line) {
  // The final run of digits or of roman letters; the regex's group can be no shorter, since a
  // leader or white space must stand before it.
  std::size_t group = line.size();
  if (group == 0) return std::string(line);
  const char last = line.back();
  // Digits and roman letters are not mixed in one group. "Total .... 12a" ends in neither, so it
  // returns unchanged.
  if (last >= '0' && last <= '9') {
    while (group > 0 && line[group - 1] >= '0' && line[group - 1] <= '9') --group;
  } else if (is_roman(last)) {
    while (group > 0 && is_roman(line[group - 1])) --group;
  } else {
    return std::string(line);
  }
  // The leftmost start: the whole run of white space and leaders that ends at the group.
  std::size_t run_start = 0;
  std::size_t leaders = 0;
  bool in_run = false;
  std::size_t pos = 0;
  // Each other character ends the run, so in_run after the loop means that the run touches the
  // group. In "Chapter 2 . . . . . 17" the run starts at the space after the 2, holds five leaders
  // and leaves "Chapter 2 17".
  while (pos < group) {
    const std::size_t at = pos;
    const char32_t c = encodings::next_code_point(line, pos);
    if (is_leader(c) || encodings::is_unicode_white_space(c)) {
      if (!in_run) {
        in_run = true;
        run_start = at;
        leaders = 0;
      }
      // White space extends the run but adds nothing to the count.
      leaders += is_leader(c);
    } else {
      in_run = false;
    }
  }
  // Three dots may be a plain ellipsis, so four leaders are needed, and a run at the very start
  // has no title before it. In "Word....Avid" the group is "vid" and the "A" before it has ended
  // the run.
  if (!in_run || pos != group || leaders < 4 || run_start == 0) return std::string(line);
  std::string out(line.substr(0, run_start));
  out += ' ';
  out += line.substr(group);
  return out;
}

namespace {

// Single spaces between words and none at either end already: most lines of extracted text.
bool plainly_spaced(std::string_view line) {
  if (line.empty() || line.front() == ' ' || line.back() == ' ') return line.empty();
  char before = 0;
  for (const char c : line) {
    if ((c >= '\t' && c <= '\r') || (c == ' ' && before == ' ')) return false;
    before = c;
  }
  return true;
}

}  // namespace

std::string tidy_line(std::string_view line) {
  // ASCII text holds no ligatures, combining marks or invisible characters from the list above, so
  // expansion and composition would change nothing.
  if (ascii_only(line)) return without_dot_leaders(plainly_spaced(line) ? std::string(line) : collapsed(line, false));
  // Expansion comes first so that an accent after a ligature can compose with its last plain
  // letter.
  const std::string composed = encodings::nfc(expanded(line));
  return without_dot_leaders(collapsed(composed, true));
}

std::vector<std::string> tidy_lines(std::string_view text) {
  std::vector<std::string> out;
  // A blank line stays as an empty string here, whereas tidy drops it.
  for (const std::string_view line : lines_of(text)) out.push_back(tidy_line(line));
  return out;
}

// Two spaces separate words and one space separates letters. "T h e  Q u i c k  fox" splits into
// three pieces, and the first two are closed up to give "The Quick fox".
std::string without_letter_spacing(std::string_view line) {
  if (line.find("  ") == std::string_view::npos) return std::string(line);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = line.find("  ", start);
    if (at == std::string_view::npos) {
      pieces.push_back(encodings::trim_unicode_white_space(line.substr(start)));
      break;
    }
    pieces.push_back(encodings::trim_unicode_white_space(line.substr(start, at - start)));
    // Of three spaces the third opens the next piece and is trimmed away; four leave an empty
    // piece, which the joining loop skips.
    start = at + 2;
  }
  auto spaced = [](std::string_view piece) {
    std::size_t parts = 0;
    std::size_t from = 0;
    while (true) {
      const std::size_t space = piece.find(' ', from);
      const std::string_view part = piece.substr(from, space == std::string_view::npos ? std::string_view::npos : space - from);
      if (!is_one_char(part)) return false;
      ++parts;
      if (space == std::string_view::npos) break;
      from = space + 1;
    }
    // Two single characters are too few to count as a spaced word, so "E F" is left alone.
    return parts >= 3;
  };
  std::vector<bool> letter_spaced;
  bool any = false;
  for (const std::string_view piece : pieces) {
    letter_spaced.push_back(spaced(piece));
    any = any || letter_spaced.back();
  }
  // With nothing to close up, the line goes back with its double spaces intact.
  if (!any) return std::string(line);
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].empty()) continue;
    if (!out.empty()) out += ' ';
    if (!letter_spaced[i]) {
      out += pieces[i];
      continue;
    }
    // Working by bytes cannot split a character, since no byte of a multibyte UTF-8 sequence
    // equals a space.
    for (const char c : pieces[i])
      if (c != ' ') out += c;
  }
  return out;
}

std::string straight_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = encodings::next_code_point(text, pos);
    if (c == 0xAB || c == 0xBB || c == 0x201C || c == 0x201D || c == 0x201E) out += '"';
    else if (c == 0x2018 || c == 0x2019 || c == 0x201A) out += '\'';
    else out.append(text.substr(at, pos - at));
  }
  return out;
}

std::string tidy(std::string_view text, Layout layout, TextMarkup markup, bool annotated) {
  std::string normalised;
  normalised.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      normalised += text[i];
      continue;
    }
    normalised += '\n';
    // Skips the line feed of a CR LF pair, which would otherwise become a blank line.
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  std::string pass;
  if (layout == Layout::Workbook) {
    pass = join_lines(workbook_values(normalised));
    pass += '\n';
  } else if (layout == Layout::Text && markup.kind == TextMarkup::Kind::Markdown) {
    pass = without_markdown(normalised);
  } else if (layout == Layout::Text && markup.kind == TextMarkup::Kind::Html) {
    pass = without_html(normalised);
  } else if (layout == Layout::Text && markup.kind == TextMarkup::Kind::Delimited) {
    pass = delimited_fields(normalised, markup.delimiter);
  } else {
    pass = std::move(normalised);
  }
  std::string out;
  out.reserve(pass.size());
  for (const std::string_view line : lines_of(pass)) {
    if (layout == Layout::Presentation && encodings::trim_unicode_white_space(line) == "[slide]") continue;
    // The markers are matched on the untidied line, so one with a space before it is kept.
    if (annotated && (line.starts_with("[image] ") || line.starts_with("[comment] ") || line.starts_with("[notes] ") ||
                      line.starts_with("[link] ") || line.starts_with("[hidden slide]")))
      continue;
    const std::string tidied = tidy_line(line);
    if (tidied.empty()) continue;
    // Checked after tidying, so spaces around a rule do not hide it.
    if (layout == Layout::Text && is_rule_line(tidied)) continue;
    if (!out.empty()) out += '\n';
    out += tidied;
  }
  // The final line feed survives only if some line did; text made of blank lines alone gives an
  // empty string.
  if (!out.empty() && pass.ends_with('\n')) out += '\n';
  return out;
}

}  // namespace quorvel::comparison::document::prose
