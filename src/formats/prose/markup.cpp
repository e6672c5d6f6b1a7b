/*
 * Reduces HTML, Markdown and delimited text to plain lines, with a separate function for each and
 * no state kept between calls. For HTML, tags are first replaced by a line feed, a space or
 * nothing and entities are decoded afterwards, so that a decoded "<" is not read as a tag.
 * Markdown is walked line by line: text lines gather in a paragraph until something ends it, and
 * marks inside a line are handled by markdown_inline, while fenced code is passed on as it stands.
 * Table cells and delimited fields end up on lines of their own.
 */
#include <algorithm>
#include <array>
#include <charconv>

#include "formats/csv/record_reader.hpp"
#include "formats/prose/internal/pieces.hpp"
#include "formats/prose/prose.hpp"
#include "base/encodings/unicode_properties.hpp"

namespace quorvel::comparison::document::prose {
namespace {

using namespace internal;

// Tags in this list become a line feed, those in inline_names vanish, and others become a space.
// Names are in lower case because the tag's name is lowered before the look-up. The array size
// must match the list, since a spare slot would be an empty name and would match a tag such as
// "</>".
constexpr std::array<std::string_view, 28> block_names = {
    "p",      "div",     "br",     "h1",     "h2",         "h3",  "h4",    "h5",   "h6",         "li",
    "tr",     "td",      "th",     "table",  "ul",         "ol",  "section", "article", "header", "footer",
    "blockquote", "pre", "dt",     "dd",     "figcaption", "caption", "hr", "title"};
constexpr std::array<std::string_view, 24> inline_names = {
    "a",   "b",   "i",    "q",    "s",    "u",    "em",   "sub",  "sup",  "big",   "kbd",   "var",
    "del", "ins", "span", "code", "mark", "abbr", "cite", "font", "time", "small", "label", "strong"};

struct Entity {
  std::string_view name;
  char32_t c;
};
// Letter case counts here: "auml" and "Auml" are different characters.
constexpr std::array<Entity, 50> entities = {{
    {"lt", 0x3C},       {"gt", 0x3E},      {"amp", 0x26},     {"reg", 0xAE},     {"deg", 0xB0},
    {"yen", 0xA5},      {"quot", 0x22},    {"apos", 0x27},    {"nbsp", 0xA0},    {"bull", 0x2022},
    {"euro", 0x20AC},   {"copy", 0xA9},    {"sect", 0xA7},    {"cent", 0xA2},    {"euml", 0xEB},
    {"auml", 0xE4},     {"Auml", 0xC4},    {"ouml", 0xF6},    {"Ouml", 0xD6},    {"uuml", 0xFC},
    {"Uuml", 0xDC},     {"iuml", 0xEF},    {"ndash", 0x2013}, {"mdash", 0x2014}, {"lsquo", 0x2018},
    {"rsquo", 0x2019},  {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"trade", 0x2122}, {"times", 0xD7},
    {"laquo", 0xAB},    {"raquo", 0xBB},   {"pound", 0xA3},   {"szlig", 0xDF},   {"ecirc", 0xEA},
    {"acirc", 0xE2},    {"ocirc", 0xF4},   {"hellip", 0x2026}, {"middot", 0xB7}, {"eacute", 0xE9},
    {"egrave", 0xE8},   {"aacute", 0xE1},  {"agrave", 0xE0},  {"oacute", 0xF3},  {"uacute", 0xFA},
    {"ugrave", 0xF9},   {"iacute", 0xED},  {"ccedil", 0xE7},  {"ntilde", 0xF1},  {"Eacute", 0xC9},
}};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads the part between "&" and ";": "#65" and "#x41" both give "A".
std::optional<char32_t> numeric_reference(std::string_view name) {
  int base = 10;
  if (name.starts_with("#x") || name.starts_with("#X")) {
    base = 16;
    name.remove_prefix(2);
  } else if (name.starts_with('#')) {
    name.remove_prefix(1);
  } else {
    return std::nullopt;
  }
  if (name.starts_with('+')) name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value, base);
  // The number must fill the whole name, so "#12a" is refused, and a value too large for 32 bits
  // comes back as an error. The test that follows keeps out surrogates and values past the end of
  // Unicode, which UTF-8 cannot carry.
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  // from_chars takes no sign and no "0x" of its own for base 16 beyond what we stripped.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// Finds "</name" from `from`, letter case aside; remembers the last answer per name, so a text of
// many unclosed openings is searched once.
class ClosingSearch {
 public:
  explicit ClosingSearch(std::string_view text) : text_(text) {}
  std::size_t find(std::string_view name, std::size_t from) {
    // A name other than "head" and "style" uses the script slot, so only the three names may be
    // passed. They must be in lower case, because the text is lowered before it is compared.
    Cache& cache = name == "head" ? head_ : name == "style" ? style_ : script_;
    // An earlier answer still holds if its search began at or before this place and found nothing,
    // or found a spot not yet passed. After a search from 10 that found 50, a call from 30 gets 50
    // and a call from 60 searches again.
    if (cache.valid && cache.from <= from && (cache.found == std::string_view::npos || cache.found >= from))
      return cache.found;
    std::size_t found = std::string_view::npos;
    for (std::size_t at = text_.find("</", from); at != std::string_view::npos; at = text_.find("</", at + 1)) {
      // Too few bytes are left for the name, and later places have fewer still.
      if (text_.size() - at - 2 < name.size()) break;
      bool same = true;
      for (std::size_t k = 0; k < name.size() && same; ++k) same = ascii_lower(text_[at + 2 + k]) == name[k];
      if (same) {
        found = at;
        break;
      }
    }
    cache = {true, from, found};
    return found;
  }

 private:
  struct Cache {
    bool valid = false;
    std::size_t from = 0;
    std::size_t found = 0;
  };
  std::string_view text_;
  Cache head_, style_, script_;
};

}  // namespace

// Goes through the text once and does not read its own output again, so "&amp;lt;" becomes "&lt;"
// and not "<".
std::string decode_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    // The semicolon must come within 11 bytes of the ampersand, which limits a name to 10 bytes
    // and bounds the work spent on a stray "&".
    const std::size_t semicolon = text.substr(amp + 1, 11).find(';');
    std::optional<char32_t> c;
    if (semicolon != std::string_view::npos) {
      const std::string_view name = text.substr(amp + 1, semicolon);
      for (const Entity& entity : entities)
        if (entity.name == name) c = entity.c;
      if (!c) c = numeric_reference(name);
    }
    if (c) {
      encodings::append_utf8(out, *c);
      i = amp + 1 + semicolon + 1;
    } else {
      // Just the ampersand is passed on and reading resumes right after it, so in "&x &lt;" the
      // second reference is still decoded.
      out += '&';
      i = amp + 1;
    }
  }
  return out;
}

// For example, "<p>Hi <b>you</b></p><p>Bye" becomes "Hi you\nBye\n". The result ends with a line
// feed even when no text is left.
std::string without_html(std::string_view text) {
  std::string stage;
  stage.reserve(text.size());
  ClosingSearch closing(text);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t lt = text.find('<', i);
    if (lt == std::string_view::npos) {
      stage.append(text.substr(i));
      break;
    }
    stage.append(text.substr(i, lt - i));
    if (lt + 1 >= text.size()) {
      stage += '<';
      break;
    }
    const char next = text[lt + 1];
    // A "<" opens a tag only before a letter, "!", "/" or "?", so "a < b" and "<3" stay as text.
    if (!(is_ascii_letter(static_cast<unsigned char>(next)) || next == '!' || next == '/' || next == '?')) {
      stage += '<';
      i = lt + 1;
      continue;
    }
    if (text.substr(lt).starts_with("<!--")) {
      const std::size_t end = text.find("-->", lt + 4);
      // A comment that is not closed swallows the rest of the text, whereas a tag without ">" is
      // kept as text below.
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    const std::size_t gt = text.find('>', lt + 1);
    if (gt == std::string_view::npos) {
      stage.append(text.substr(lt));
      break;
    }
    const std::string_view inside = text.substr(lt + 1, gt - lt - 1);
    // Leading slashes are skipped so that "/p" and "p" share one name; a later slash ends the
    // name, so "br/" gives "br".
    std::size_t pos = inside.find_first_not_of('/');
    if (pos == std::string_view::npos) pos = inside.size();
    const std::size_t name_start = pos;
    std::size_t name_end = inside.size();
    while (pos < inside.size()) {
      const std::size_t at = pos;
      const char32_t c = encodings::next_code_point(inside, pos);
      if (c == '/' || encodings::is_unicode_white_space(c)) {
        name_end = at;
        break;
      }
    }
    std::string name(inside.substr(name_start, name_end - name_start));
    for (char& c : name) c = ascii_lower(c);
    i = gt + 1;
    if ((name == "head" || name == "style" || name == "script") && i < text.size()) {
      const std::size_t found = closing.find(name, i);
      // The content goes together with the closing tag. Without a closing tag only the opening tag
      // is dropped and the text after it stays.
      if (found != std::string_view::npos) {
        const std::size_t close = text.find('>', found);
        i = close == std::string_view::npos ? text.size() : close + 1;
      }
      if (name == "head") stage += '\n';
      continue;
    }
    if (std::find(block_names.begin(), block_names.end(), name) != block_names.end()) stage += '\n';
    else if (std::find(inline_names.begin(), inline_names.end(), name) == inline_names.end()) stage += ' ';
  }
  const std::string decoded = decode_entities(stage);
  std::string out;
  out.reserve(decoded.size());
  // Splitting into words and joining them again shrinks runs of white space to one space, and
  // lines left empty by neighbouring block tags disappear.
  for (const std::string_view line : lines_of(decoded)) {
    const auto words = words_of(line);
    if (words.empty()) continue;
    if (!out.empty()) out += '\n';
    out += joined(words, 0, words.size());
  }
  out += '\n';
  return out;
}

std::string delimited_fields(std::string_view text, char delimiter) {
  csv::ReaderOptions options;
  options.delimiter = delimiter;
  options.quote = '"';
  csv::RecordReader reader(text, options);
  std::string out;
  out.reserve(text.size());
  bool first = true;
  while (true) {
    auto record = reader.next();
    // An empty outer result gives the input back unchanged and discards the fields gathered so
    // far; an empty inner one just ends the loop.
    if (!record) return std::string(text);
    if (!*record) break;
    for (std::string& field : **record) {
      // A line feed inside a quoted field would split it in two, as the output has one field per
      // line.
      std::replace(field.begin(), field.end(), '\n', ' ');
      // A flag is used instead of testing out for emptiness, because the first field may itself be
      // empty and still needs a line feed after it.
      if (!first) out += '\n';
      first = false;
      out += field;
    }
  }
  out += '\n';
  return out;
}

// Expects trimmed text. A single sign is enough, but the two signs may not be mixed.
bool is_setext_underline(std::string_view text) {
  if (text.empty()) return false;
  return text.find_first_not_of('=') == std::string_view::npos || text.find_first_not_of('-') == std::string_view::npos;
}

std::string markdown_inline(std::string_view text) {
  // Characters and their offsets, so that neighbours are read in constant time.
  std::vector<char32_t> chars;
  std::vector<std::size_t> starts;
  chars.reserve(text.size());
  starts.reserve(text.size() + 1);
  for (std::size_t pos = 0; pos < text.size();) {
    starts.push_back(pos);
    chars.push_back(encodings::next_code_point(text, pos));
  }
  // The extra entry marks the end of the text, so bytes() can take a range that runs up to n.
  starts.push_back(text.size());
  const std::size_t n = chars.size();
  auto bytes = [&](std::size_t from, std::size_t to) { return text.substr(starts[from], starts[to] - starts[from]); };
  auto alnum = [&](std::size_t k) { return k < n && encodings::is_alphanumeric(chars[k]); };
  // The next "]" and ")" at or after a place, found once and reused while still ahead.
  std::size_t next_close = 0;
  bool close_known = false;
  // Relies on being asked for places that do not go backwards. The value n means that no bracket
  // is left, and it stays true for later places, so a text full of "[" is not searched anew for
  // each one.
  auto close_from = [&](std::size_t from) {
    if (!close_known || (next_close != n && next_close < from)) {
      next_close = std::find(chars.begin() + static_cast<std::ptrdiff_t>(from), chars.end(), U']') - chars.begin();
      close_known = true;
    }
    return next_close;
  };
  std::size_t next_paren = 0;
  bool paren_known = false;
  auto paren_from = [&](std::size_t from) {
    if (!paren_known || (next_paren != n && next_paren < from)) {
      next_paren = std::find(chars.begin() + static_cast<std::ptrdiff_t>(from), chars.end(), U')') - chars.begin();
      paren_known = true;
    }
    return next_paren;
  };
  std::string out;
  out.reserve(text.size());
  bool code = false;
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = chars[i];
    const char32_t next = i + 1 < n ? chars[i + 1] : 0;
    if (c == '`') {
      // Backticks are dropped and flip the flag, which switches off the footnote and dash branches
      // only.
      code = !code;
      ++i;
    } else if (c == '!') {
      // Before "[" the "!" is dropped, so that an image is then read as a link and leaves its
      // description.
      if (next != '[') out += '!';
      ++i;
    } else if (c == '[') {
      const std::size_t close = close_from(i + 1);
      // A footnote reference keeps its label: "[^2]" becomes "2".
      if (!code && next == '^' && close != n) {
        out.append(bytes(i + 2, close));
        i = close + 1;
        continue;
      }
      // A link keeps its text and loses its target: "[text](url)" becomes "text".
      if (close != n && close + 1 < n && chars[close + 1] == '(') {
        const std::size_t paren = paren_from(close + 1);
        if (paren != n) {
          out.append(bytes(i + 1, close));
          i = paren + 1;
          continue;
        }
      }
      out += '[';
      ++i;
    } else if (c == '\\') {
      if (i + 1 < n && is_ascii_punctuation(next)) {
        // The escaped character is copied here, past the other branches, so "\*" gives a star that
        // is not taken for emphasis.
        out.append(bytes(i + 1, i + 2));
        i += 2;
      } else {
        out += '\\';
        ++i;
      }
    } else if (c == '-' && !code && next == '-') {
      // Two hyphens at the start of a word are a command-line option: "--all" stays as it is,
      // while "a--b" gets an en dash and "a---b" an em dash.
      const bool opening_option = (i == 0 || encodings::is_unicode_white_space(chars[i - 1])) && alnum(i + 2);
      if (opening_option) {
        out += '-';
        ++i;
      } else if (i + 2 < n && chars[i + 2] == '-') {
        out += "\u2014";
        i += 3;
      } else {
        out += "\u2013";
        i += 2;
      }
    } else if (c == '*' || c == '_') {
      std::size_t end = i;
      while (end < n && chars[end] == c) ++end;
      const bool before = i > 0 && alnum(i - 1);
      const bool after = alnum(end);
      // A run between two letters or digits, or between none, is plain text, as in "2*3",
      // "snake_case" or a lone star. With a letter or digit on just one side, as around
      // "**bold**", it is emphasis and is dropped.
      if (before == after) out.append(bytes(i, end));
      i = end;
    } else {
      out.append(bytes(i, i + 1));
      ++i;
    }
  }
  return out;
}

std::string without_markdown(std::string_view text) {
  const auto lines = lines_of(text);
  std::vector<std::string> output;
  std::vector<std::string> paragraph;
  bool in_code = false;
  // Joins the gathered lines with spaces into one output line. It must run before anything else is
  // put in output, or the paragraph would come out after it.
  auto flush = [&] {
    if (paragraph.empty()) return;
    std::string line;
    for (std::size_t k = 0; k < paragraph.size(); ++k) {
      if (k) line += ' ';
      line += paragraph[k];
    }
    output.push_back(std::move(line));
    paragraph.clear();
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string_view t = encodings::trim_unicode_white_space(line);
    if (t.size() >= 3 && (t.starts_with("```") || t.starts_with("~~~"))) {
      flush();
      in_code = !in_code;
      continue;
    }
    if (in_code) {
      // Code lines keep their indentation and are not joined.
      output.emplace_back(line);
      continue;
    }
    if (t.empty()) {
      flush();
      continue;
    }
    {
      std::size_t marks = 0;
      char32_t mark = 0;
      bool rule = true;
      for (std::size_t pos = 0; pos < t.size() && rule;) {
        const char32_t c = encodings::next_code_point(t, pos);
        if (encodings::is_unicode_white_space(c)) continue;
        if (c != '-' && c != '*' && c != '_') rule = false;
        else if (mark && c != mark) rule = false;
        mark = c;
        ++marks;
      }
      // Three or more equal marks, with or without white space between them, make a rule: "- - -"
      // counts, "--" and "-*-" do not.
      if (rule && marks >= 3) {
        flush();
        continue;
      }
    }
    // Looks one line ahead, because the underline is what makes this line a heading; it ends the
    // paragraph together with the lines gathered before it.
    if (i + 1 < lines.size() && is_setext_underline(encodings::trim_unicode_white_space(lines[i + 1]))) {
      paragraph.push_back(markdown_inline(t));
      flush();
      continue;
    }
    // Drops underlines such as "===" or "--"; one of three or more hyphens is already gone as a
    // rule.
    if (i > 0 && is_setext_underline(t) && !encodings::trim_unicode_white_space(lines[i - 1]).empty()) continue;
    std::string_view q = t;
    while (q.starts_with('>')) q.remove_prefix(1);
    q = encodings::trim_unicode_white_space_start(q);
    if (q.starts_with("[^")) {
      const std::size_t end = q.find("]:", 2);
      if (end != std::string_view::npos && end > 2) {
        const std::string_view label = q.substr(2, end - 2);
        // The label must be one word with no white space around it: "[^1]: See above" becomes "1
        // See above".
        if (words_of(label).size() == 1 && words_of(label)[0].size() == label.size()) {
          flush();
          output.push_back(std::string(label) + ' ' + markdown_inline(encodings::trim_unicode_white_space(q.substr(end + 2))));
          continue;
        }
      }
    }
    {
      // When the line is nothing but hashes the search gives npos, and the minimum turns that into
      // the line's length. A space or the line's end must follow, so "#tag" is no heading.
      const std::size_t hashes = std::min(q.find_first_not_of('#'), q.size());
      if (hashes >= 1 && hashes <= 6 && (hashes == q.size() || q[hashes] == ' ')) {
        std::string_view heading = encodings::trim_unicode_white_space(q.substr(hashes));
        while (heading.ends_with('#')) heading.remove_suffix(1);
        heading = encodings::trim_unicode_white_space_end(heading);
        flush();
        output.push_back(markdown_inline(heading));
        continue;
      }
    }
    if (q.starts_with('|') || q.find(" | ") != std::string_view::npos) {
      flush();
      // Skips the line between a table's head and its body, such as "|---|:--:|".
      if (q.find('-') != std::string_view::npos && q.find_first_not_of("|-: \t") == std::string_view::npos) continue;
      std::string_view row = q;
      while (row.starts_with('|')) row.remove_prefix(1);
      while (row.ends_with('|')) row.remove_suffix(1);
      std::size_t from = 0;
      while (true) {
        const std::size_t bar = row.find('|', from);
        const std::string_view cell =
            encodings::trim_unicode_white_space(row.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
        std::string inline_cell = markdown_inline(cell);
        // Cells become separate lines and empty ones are left out: "| a | | b |" gives "a" and
        // "b".
        if (!inline_cell.empty()) output.push_back(std::move(inline_cell));
        if (bar == std::string_view::npos) break;
        from = bar + 1;
      }
      continue;
    }
    // Both tests are needed: the first asks for text after the marker, the second limits which
    // markers count. The item opens a new paragraph, so its wrapped lines join it.
    if (list_marker_end(q) && starts_list_item(q)) {
      flush();
      paragraph.push_back(markdown_inline(q));
      continue;
    }
    paragraph.push_back(markdown_inline(q));
  }
  // The last paragraph may have no blank line after it to end it.
  flush();
  std::string out = join_lines(output);
  if (text.ends_with('\n')) out += '\n';
  return out;
}

}  // namespace quorvel::comparison::document::prose
