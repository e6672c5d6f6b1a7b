/*
 * Cuts the lines of an environment file into typed entries that tile them. scan asks next_entry
 * for the entry that starts at a line and goes on at its end_line, so an entry has to end after
 * the line it starts on. next_entry picks the kind from the line's first characters and
 * split_assignment; quoted values and key blocks may take in later lines. Entries own their key
 * and value but refer to lines by zero-based index, so a caller needs the same lines to get at the
 * raw text.
 */
#include "formats/env/entries.hpp"

#include <algorithm>

#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::env {

namespace {

using Kind = EnvEntry::Kind;

// The boundary texts of PEM blocks up to their first space: a key block runs between them.
constexpr std::string_view BEGIN_MARKER = "-----BEGIN ";
constexpr std::string_view END_MARKER = "-----END ";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// A value that holds both markers, such as a whole block in quotes, is complete and takes in no
// more lines.
bool opens_key_block(std::string_view text) {
  return text.find(BEGIN_MARKER) != std::string_view::npos && text.find(END_MARKER) == std::string_view::npos;
}

// An empty value gives false, so "KEY=" stays an assignment; "= =" gives false too because of its
// inner space.
bool only_equals_signs(std::string_view value) {
  const std::string_view trimmed = encodings::trim(value);
  return !trimmed.empty() && trimmed.find_first_not_of('=') == std::string_view::npos;
}

bool valid_key(std::string_view key) {
  if (key.empty() || (key.front() >= '0' && key.front() <= '9')) return false;
  return std::ranges::all_of(key, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The line after the first one from `from` on that holds the end marker, or the line count.
std::size_t key_block_end(const std::vector<std::string_view>& lines, std::size_t from) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i].find(END_MARKER) != std::string_view::npos) return i + 1;
  return lines.size();
}

EnvEntry entry(Kind kind, std::size_t first, std::size_t end) {
  EnvEntry e;
  e.kind = kind;
  e.first_line = first;
  e.end_line = end;
  return e;
}

// Where the closing quote stands in `text`, escapes counted from its start; npos when none.
std::size_t closing_quote(std::string_view text, char quote) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only double quotes have escapes. Skipping the character after a backslash keeps \" from
    // closing the value; in single quotes a backslash is plain text.
    if (quote == '"' && text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] == quote) return i;
  }
  return std::string_view::npos;
}

std::string unescaped(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c != '\\' || i + 1 == content.size()) {
      out += c;
      continue;
    }
    const char next = content[++i];
    switch (next) {
      case '"':
      case '\\': out += next; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      // An unknown escape stays as written: "a\qb" keeps its backslash.
      default:
        out += '\\';
        out += next;
    }
  }
  return out;
}

// The unquoted value: cut before a "#" that follows white space, then trimmed of blanks.
std::string unquoted(std::string_view value) {
  // Starting at 1 leaves a leading "#" in the value: "KEY=#abc" gives "#abc", while "KEY= #abc"
  // has a space before it and gives an empty value.
  for (std::size_t i = 1; i < value.size(); ++i) {
    if (value[i] != '#') continue;
    if (encodings::is_unicode_white_space(encodings::character_before(value, i).code_point)) {
      value = value.substr(0, i);
      break;
    }
  }
  return std::string(trim_blanks(value));
}

struct Quoted {
  std::string value;
  std::size_t end_line;
};

// A quoted value that opens at `open` in the first line; none when no closing quote follows.
std::optional<Quoted> quoted(const std::vector<std::string_view>& lines, std::size_t first, std::string_view rest) {
  const char quote = rest.front();
  rest.remove_prefix(1);
  std::string content;
  std::size_t line = first;
  while (true) {
    const std::size_t at = closing_quote(rest, quote);
    if (at != std::string_view::npos) {
      content.append(rest.substr(0, at));
      break;
    }
    content.append(rest);
    content += '\n';
    // Out of lines: the caller then reports only the first line as malformed, and the later ones
    // are scanned afresh.
    if (++line == lines.size()) return std::nullopt;
    rest = lines[line];
  }
  if (quote == '"') return Quoted{unescaped(content), line + 1};
  // Single quotes around a "$" are kept, so 'a$b' stays distinct from "a$b" in double quotes,
  // which comes out bare.
  if (content.find('$') != std::string::npos) content = "'" + content + "'";
  return Quoted{std::move(content), line + 1};
}

EnvEntry comment_entry(const std::vector<std::string_view>& lines, std::size_t i, std::string_view trimmed) {
  const std::string_view text = encodings::trim_start(trimmed.substr(1));
  // The block takes in the lines up to its end marker even when they carry no "#" themselves.
  if (opens_key_block(text)) return entry(Kind::MaskedComment, i, key_block_end(lines, i + 1));
  const auto assignment = split_assignment(text);
  if (!assignment) return entry(Kind::Comment, i, i + 1);
  // "# abc==" splits into the name abc and the value "=": such a comment is masked whole instead
  // of from its first "=" on.
  return entry(only_equals_signs(assignment->second) ? Kind::MaskedComment : Kind::CommentedAssignment, i, i + 1);
}

EnvEntry next_entry(const std::vector<std::string_view>& lines, std::size_t i) {
  const std::string_view trimmed = trim_blanks(lines[i]);
  if (trimmed.empty()) return entry(Kind::Blank, i, i + 1);
  if (trimmed.front() == '#') return comment_entry(lines, i, trimmed);
  const auto assignment = split_assignment(trimmed);
  if (!assignment)
    return entry(Kind::Malformed, i, opens_key_block(trimmed) ? key_block_end(lines, i + 1) : i + 1);
  const std::string_view value = assignment->second;
  // "KEY==" is refused as a variable, and redaction then hides the name as well.
  if (only_equals_signs(value)) return entry(Kind::Malformed, i, i + 1);
  EnvEntry e = entry(Kind::Assignment, i, i + 1);
  e.key = std::string(assignment->first);
  // For an all-blank value find_first_not_of gives npos, with which substr would throw; min turns
  // that into an empty rest.
  const std::string_view rest = value.substr(std::min(value.size(), value.find_first_not_of(" \t")));
  if (!rest.empty() && (rest.front() == '\'' || rest.front() == '"')) {
    auto found = quoted(lines, i, rest);
    if (!found) return entry(Kind::Malformed, i, i + 1);
    e.value = std::move(found->value);
    e.end_line = found->end_line;
  } else {
    e.value = unquoted(value);
  }
  if (opens_key_block(e.value)) {
    e.end_line = key_block_end(lines, i + 1);
    for (std::size_t line = i + 1; line < e.end_line; ++line) {
      e.value += '\n';
      e.value.append(encodings::trim(lines[line]));
    }
    // The kind stays Assignment, so parse stores the variable and also lists the lines as
    // malformed.
    e.well_formed = false;
  }
  return e;
}

}  // namespace

std::vector<std::string_view> env_lines(std::string_view text) {
  return encodings::lines(text, encodings::FinalReturn::Kept);
}

std::string_view without_bom(std::string_view text) noexcept {
  if (text.starts_with(encodings::utf8_byte_order_mark)) text.remove_prefix(encodings::utf8_byte_order_mark.size());
  return text;
}

std::optional<std::pair<std::string_view, std::string_view>> split_assignment(std::string_view text) {
  // A prefix only when white space follows: "exportFOO=1" and "export=1" name variables of their
  // own. The size check makes position 6 readable.
  if (text.size() > 6 && text.starts_with("export") &&
      encodings::is_unicode_white_space(encodings::character_at(text, 6).code_point)) {
    text.remove_prefix(6);
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view key = trim_blanks(text.substr(0, equals));
  if (!valid_key(key)) return std::nullopt;
  return std::pair{key, text.substr(equals + 1)};
}

std::vector<EnvEntry> scan(const std::vector<std::string_view>& lines) {
  std::vector<EnvEntry> entries;
  for (std::size_t i = 0; i < lines.size();) {
    entries.push_back(next_entry(lines, i));
    i = entries.back().end_line;
  }
  return entries;
}

}  // namespace quorvel::comparison::env
