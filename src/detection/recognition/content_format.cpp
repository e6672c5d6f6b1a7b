/*
 * Decides which format a decoded text holds by running tests in a fixed order, where the first
 * that accepts wins and plain text is the fallback. detect_content_with_language strips byte-order
 * marks and white space, then hands the same trimmed view to the marker, YAML, TOML, INI, table,
 * markup and environment tests. Several of these are loose enough to accept each other's texts, so
 * their order is part of the result. The helpers work on views into the caller's text, which must
 * outlive them, and verdicts on strict JSON are shared through StrictJsonMemo.
 */
#include "detection/recognition/content_format.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "formats/csv/record_reader.hpp"
#include "formats/http/request_line.hpp"
#include "formats/toml/reads_as_toml.hpp"
#include "formats/json/document.hpp"
#include "formats/api/create_table.hpp"
#include "detection/recognition/strict_json.hpp"
#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"

namespace quorvel::detection {

using encodings::trim;
using encodings::trim_start;
using encodings::trim_end;
using encodings::words;
using encodings::lines;
using encodings::for_each_line;
using encodings::char_count;
using encodings::ascii_lower;
using encodings::strip_byte_order_marks;
namespace {

using F = SourceFormat;

// Most line tests look no further than this many lines.
constexpr std::size_t examined_lines = 40;
// Counts lines that are not blank; what follows the fiftieth is not checked.
constexpr std::size_t json_lines_examined = 50;
// A record of the wrong width in ninth place or later goes unnoticed.
constexpr std::size_t table_records_examined = 8;
// Both cell limits are inclusive: 40 characters pass and 41 fail, three words pass and four fail.
constexpr std::size_t short_cell_max_chars = 40;
constexpr std::size_t short_cell_max_words = 3;

using encodings::is_ascii_digit;
using encodings::is_ascii_letter;
bool is_name_char(char c) { return encodings::is_ascii_alphanumeric(c) || c == '_'; }

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return text.starts_with(p); });
}

// --- API schema markers -------------------------------------------------------------------

bool has_versioned_yaml_marker(std::string_view line) {
  // Lines arrive untrimmed, so the key must stand in the first column. For `openapi: "3.0.3"` the
  // space and the quote are dropped and the 3 decides; `openapi: three` fails and is left to the
  // YAML test. The first key that matches settles the answer.
  for (std::string_view key : {"openapi:", "swagger:", "asyncapi:"}) {
    if (!line.starts_with(key)) continue;
    std::string_view rest = trim(line.substr(key.size()));
    while (!rest.empty() && (rest.front() == '\'' || rest.front() == '"')) rest.remove_prefix(1);
    return !rest.empty() && is_ascii_digit(rest.front());
  }
  return false;
}

// Compares the leading run of letters with the statement words, so `SELECT*` still counts as
// "select" although no space follows.
bool begins_data_statement(std::string_view line) {
  std::string word;
  for (char c : line) {
    if (!is_ascii_letter(c)) break;
    // Setting bit 0x20 lower-cases an ASCII letter ('S' 0x53 becomes 's' 0x73). It is right only
    // because the line above has let nothing but letters through.
    word.push_back(static_cast<char>(c | 0x20));
  }
  return word == "with" || word == "merge" || word == "select" || word == "insert" || word == "update" ||
         word == "delete";
}

// Wants a keyword, a name and then one of the marks that may follow it: `type Query {` leaves "{"
// after the name and passes. TypeScript's `type A = B;` has the same shape, which is why
// schema_markers also looks at line ends.
bool is_graphql_definition(std::string_view line) {
  std::string_view rest;
  bool found = false;
  for (std::string_view keyword : {"type ", "interface ", "enum ", "input ", "union ", "extend type "}) {
    if (line.starts_with(keyword)) {
      rest = trim_start(line.substr(keyword.size()));
      found = true;
      break;
    }
  }
  // is_name_char accepts digits, so a leading digit has to be refused separately: `type 1Query {`
  // is no definition.
  if (!found || rest.empty() || is_ascii_digit(rest.front()) || !is_name_char(rest.front())) return false;
  std::size_t name_end = 0;
  while (name_end < rest.size() && is_name_char(rest[name_end])) ++name_end;
  rest = trim_start(rest.substr(name_end));
  return starts_with_any(rest, {"{", "=", "@", "implements "});
}

// What marks a text as a schema: a key that names an API document (OpenAPI, Swagger or AsyncAPI
// with its version, or "$schema"), which the API reading itself finds among the document's keys,
// or lines of a schema language (CREATE TABLE statements, GraphQL definitions), which programs in
// other languages can also hold.
struct SchemaMarkers {
  bool api_document = false;
  bool schema_language = false;
  bool any() const noexcept { return api_document || schema_language; }
};

// An API document key returns at once. The schema-language findings need the whole head, because a
// later line can overturn them: CREATE TABLE followed by an INSERT line no longer counts as a
// schema.
SchemaMarkers schema_markers(const std::vector<std::string_view>& head) {
  bool create_table = false;
  bool data_statement = false;
  bool graphql = false;
  bool semicolon_end = false;
  for (std::string_view line : head) {
    if (has_versioned_yaml_marker(line)) return {true, false};
    const std::string_view stripped = trim_start(line);
    // Tested on the line without its indentation, so a nested `$schema:` counts, unlike an
    // indented `openapi:`.
    if (stripped.size() >= 8 && stripped.starts_with("$schema:")) return {true, false};
    create_table = create_table || comparison::api::create_table_at(stripped).has_value();
    data_statement = data_statement || begins_data_statement(stripped);
    graphql = graphql || is_graphql_definition(stripped);
    semicolon_end = semicolon_end || trim_end(line).ends_with(';');
  }
  // A closing semicolon speaks against GraphQL only, since CREATE TABLE statements normally end in
  // one. In the same way, data statements speak against the tables only.
  return {false, (create_table && !data_statement) || (graphql && !semicolon_end)};
}

bool has_schema_markers(const std::vector<std::string_view>& head) { return schema_markers(head).any(); }

// --- YAML ---------------------------------------------------------------------------------

bool is_plain_key(std::string_view key) {
  // A quoted key may hold brackets and commas, so `"a(b)": 1` passes where `call(x): 1` fails. The
  // length check keeps a lone quote from serving as both its own start and end.
  if (key.size() >= 2 && (key.front() == '"' || key.front() == '\'') && key.back() == key.front()) return true;
  return key.find_first_of("(){}[]=;,<>\"'`") == std::string_view::npos;
}

bool is_key_line(std::string_view line) {
  for (std::size_t colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
    const bool qualifies = colon + 1 == line.size() || line[colon + 1] == ' ' || line[colon + 1] == '\t';
    if (!qualifies) continue;
    const std::string_view key = trim(line.substr(0, colon));
    return !key.empty() && is_plain_key(key);
  }
  return false;
}

bool is_yaml_line(std::string_view trimmed) {
  // The bare markers are listed beside their prefixes because trimming has removed the space that
  // "- " or "--- " would need.
  return trimmed == "---" || trimmed == "..." || trimmed == "-" ||
         starts_with_any(trimmed, {"--- ", "... ", "%YAML ", "- "}) || is_key_line(trimmed);
}

bool looks_like_yaml(std::string_view text, const std::vector<std::string_view>& head) {
  if (text.starts_with("---")) {
    // A second line opening with "+++ " makes the leading "---" the header of a unified diff.
    return !(head.size() > 1 && head[1].size() >= 4 && head[1].starts_with("+++ "));
  }
  bool accepted = false;
  for (std::string_view line : head) {
    const std::string_view trimmed = trim(line);
    if (trimmed.empty()) continue;
    // YAML does not allow tabs as indentation, so one such line refuses the whole text. A line of
    // nothing but tabs has already been passed over as blank.
    if (line.starts_with('\t')) return false;
    // Indented lines are taken on trust, as they may be block text of any shape. Neither they nor
    // comments set accepted, so a text of comments alone is not YAML.
    if (trimmed.starts_with('#') || line.starts_with(' ')) continue;
    if (!is_yaml_line(trimmed)) return false;
    accepted = true;
  }
  return accepted;
}

// --- TOML ---------------------------------------------------------------------------------

bool looks_like_toml(std::string_view text) {
  bool table_line = false;
  bool key_line = false;
  // A cheap scan that spares most texts the full parse: it stops as soon as one line starting with
  // "[" and one holding "=" have been seen.
  for_each_line(text, [&](std::string_view line) {
    const std::string_view trimmed = trim(line);
    table_line = table_line || trimmed.starts_with('[');
    key_line = key_line || (!trimmed.empty() && !trimmed.starts_with('#') && trimmed.find('=') != std::string_view::npos);
    return !(table_line && key_line);
  });
  // The parse has the last word. `host = localhost` is not valid TOML, as a bare word is no value,
  // so such a file goes on to the INI test.
  return table_line && key_line && comparison::toml::reads_as_toml(text);
}

// --- JSON ---------------------------------------------------------------------------------

SourceFormat format_by_markers(const JsonMarkers& m) {
  if (m.versioned_api || m.schema) return F::Api;
  if (m.status) return m.headers_or_body ? F::Http : F::Json;
  return F::Json;
}

// --- Tables -------------------------------------------------------------------------------

std::optional<std::vector<std::vector<std::string>>> read_records(std::string_view text, char delimiter) {
  comparison::csv::RecordReader reader(text, {.delimiter = delimiter});
  std::vector<std::vector<std::string>> records;
  while (records.size() < table_records_examined) {
    auto next = reader.next();
    // A failed read gives no records at all, unlike the end of the text below, which keeps those
    // read so far.
    if (!next) return std::nullopt;
    if (!*next) break;
    std::vector<std::string> fields;
    for (const std::string& field : **next) fields.emplace_back(trim(field));
    records.push_back(std::move(fields));
  }
  return records;
}

// Declared ahead because TableRecords::pass calls it before its definition.
bool passes_as_table(const std::vector<std::vector<std::string>>& records, unsigned minimum);

// The records of a text read with each table delimiter, read once and tried with both minima.
class TableRecords {
 public:
  explicit TableRecords(std::string_view text) : text_(text) {}

  bool pass(unsigned minimum) {
    // The first call does the reading for all delimiters; a second call with a lower minimum only
    // judges the stored records again.
    if (!read_) {
      for (std::size_t i = 0; i < delimiters.size(); ++i) records_[i] = read_records(text_, delimiters[i]);
      read_ = true;
    }
    // Each delimiter is judged alone, so a failed read with one does not spoil a good table with
    // another.
    return std::any_of(records_.begin(), records_.end(),
                       [&](const auto& records) { return records && passes_as_table(*records, minimum); });
  }

 private:
  static constexpr std::array<char, 3> delimiters = {',', '\t', ';'};
  std::string_view text_;
  bool read_ = false;
  // One slot for each entry of delimiters, filled by the same index; a new delimiter needs a new
  // slot here.
  std::array<std::optional<std::vector<std::vector<std::string>>>, 3> records_;
};

// The minimum applies to records and columns alike, and every record must be as wide as the first.
// With a minimum of 3, "a,b" over "1,2" fails on both counts.
bool passes_as_table(const std::vector<std::vector<std::string>>& records, unsigned minimum) {
  // A text without records is no table, whatever the minimum.
  if (records.empty() || records.size() < minimum || records.front().size() < minimum) return false;
  const std::size_t width = records.front().size();
  for (const auto& record : records)
    if (record.size() != width) return false;
  if (!std::all_of(records[0].begin(), records[0].end(), [](const std::string& f) { return short_cell(f); }))
    return false;
  // Two records are thin evidence, so the second must look like short cells too. The test for more
  // than one record also guards records[1].
  if (records.size() < 3 && records.size() > 1 &&
      !std::all_of(records[1].begin(), records[1].end(), [](const std::string& f) { return short_cell(f); }))
    return false;
  return std::all_of(records.begin(), records.end(), [](const std::vector<std::string>& record) {
    const auto wordy = std::count_if(record.begin(), record.end(),
                                     [](const std::string& f) { return words(f, short_cell_max_words + 1).size() > short_cell_max_words; });
    // Wordy fields must be fewer than half: in a record of three, one gives 2 < 3 and passes, two
    // give 4 < 3 and fail. In a single column one wordy field is already too many.
    return static_cast<std::size_t>(wordy) * 2 < record.size();
  });
}

// The top-level names that mark a JSON object as more than data; the API names come first, in
// the order of the versions they mark.
struct JsonMarkerName {
  enum Kind { Api, Schema, Status, HeadersOrBody };
  std::string_view name;
  Kind kind;
};
// Sizes the versioned array in read_json_markers, which is indexed by a marker's position in the
// table below.
constexpr std::size_t api_marker_count = 3;
constexpr JsonMarkerName json_marker_names[] = {
    {"openapi", JsonMarkerName::Api},         {"swagger", JsonMarkerName::Api},
    {"asyncapi", JsonMarkerName::Api},        {"$schema", JsonMarkerName::Schema},
    {"status", JsonMarkerName::Status},       {"statusCode", JsonMarkerName::Status},
    {"headers", JsonMarkerName::HeadersOrBody}, {"body", JsonMarkerName::HeadersOrBody},
};

// Ties the count to the table: entry 2 must be an API name and entry 3 must not. Keep all API
// names together at the front, since their position serves as an index.
static_assert(json_marker_names[api_marker_count - 1].kind == JsonMarkerName::Api &&
              json_marker_names[api_marker_count].kind != JsonMarkerName::Api);

// Returns a pointer into the table, not a copy, so that the caller can work out the entry's
// position. The match is exact and case-sensitive.
const JsonMarkerName* json_marker_named(std::string_view name) {
  for (const JsonMarkerName& marker : json_marker_names) {
    if (marker.name == name) return &marker;
  }
  return nullptr;
}

}  // namespace

std::optional<JsonMarkers> read_json_markers(std::string_view text) {
  using comparison::json::syntax::Token;
  using comparison::json::syntax::TokenKind;
  // Only the top-level members count, so the document is checked by its tokens, never built.
  bool versioned[api_marker_count] = {false, false, false};
  JsonMarkers m;
  const auto visit = [&](std::string_view name, const Token& first, std::string_view whole) {
    const JsonMarkerName* marker = json_marker_named(name);
    if (marker == nullptr) return;
    switch (marker->kind) {
      case JsonMarkerName::Api: {
        // Each API name has its own flag, so a repeated name replaces only its own verdict:
        // "openapi" as "3.0.0" and then as "v3" ends up false, while a versioned "swagger" beside
        // it still counts.
        bool& api_versioned = versioned[marker - std::begin(json_marker_names)];
        // The last of repeated names is the value kept.
        api_versioned = first.kind == TokenKind::Number;
        if (first.kind == TokenKind::String) {
          const std::string_view quoted = whole.substr(first.start, first.end - first.start);
          const auto decoded = comparison::json::syntax::string_value(quoted);
          api_versioned = decoded && !decoded->empty() && is_ascii_digit(decoded->front());
        }
        break;
      }
      case JsonMarkerName::Schema: m.schema = true; break;
      case JsonMarkerName::Status: m.status = true; break;
      case JsonMarkerName::HeadersOrBody: m.headers_or_body = true; break;
    }
  };
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // Only a remembered refusal stops here; a text that has not been judged yet goes on to the
  // check.
  if (first == std::string_view::npos || text[first] != '{' || StrictJsonMemo::known(text) == false) return std::nullopt;
  // The markers are gathered while the text is still being checked, so they mean nothing until
  // strict turns out true. The verdict is remembered either way, to spare a later check of the
  // same text.
  const bool strict = comparison::json::for_each_top_member(text, visit);
  StrictJsonMemo::remember(text, strict);
  if (!strict) return std::nullopt;
  m.versioned_api = versioned[0] || versioned[1] || versioned[2];
  return m;
}

bool opens_json_array_without_schema_head(std::string_view text) {
  text = trim(strip_byte_order_marks(text));
  // Its first line starts with "[", so it is neither an HTTP start line nor a request line.
  return text.starts_with('[') && !has_schema_markers(lines(text, examined_lines));
}

bool opens_json_object_without_markers(std::string_view text) {
  text = trim(strip_byte_order_marks(text));
  if (!text.starts_with('{') || has_schema_markers(lines(text, examined_lines))) return false;
  // A marker's name anywhere among the top-level names, or a name that does not decode, sends the
  // text to the whole check; a text that is no JSON has none of the markers counted anyway.
  bool marked = false;
  comparison::json::for_each_top_name_unchecked(text, [&](std::string_view name, bool escaped) {
    // The callback cannot end the walk, so once a marker is found the remaining names are simply
    // ignored.
    if (marked) return;
    // Declared outside the branch because name may become a view into it and is used after the
    // branch ends.
    std::optional<std::string> decoded;
    if (escaped) {
      // The name comes without its quotes, which string_value expects, so they are put back before
      // decoding.
      decoded = comparison::json::syntax::string_value("\"" + std::string(name) + "\"");
      if (!decoded) {
        marked = true;
        return;
      }
      name = *decoded;
    }
    marked = json_marker_named(name) != nullptr;
  });
  return !marked;
}

SourceFormat detect_content_with_language(std::string_view text, std::optional<std::string_view> content_language) {
  text = trim(strip_byte_order_marks(text));
  if (text.empty()) return F::Text;
  if (text.starts_with('{')) {
    // An object that is not strict JSON falls through to the later tests; two objects on two lines
    // are such a case.
    if (auto markers = read_json_markers(text)) return format_by_markers(*markers);
  } else if (is_strict_json(text)) {
    return F::Json;
  }
  if (starts_with_any(text, {"HTTP/1.", "HTTP/2", "HTTP/3"})) return F::Http;
  const std::vector<std::string_view> head = lines(text, examined_lines);
  // The trimmed text is not empty, so there is a first line to take.
  if (comparison::http::request_line(head.front())) return F::Http;
  // The guess of a programming language (an OpenAPI file's "type: string" reads like TypeScript)
  // weighs against schema-language lines only, never against the keys of an API document.
  const bool sql_or_unknown = !content_language || *content_language == "sql";
  const SchemaMarkers markers = schema_markers(head);
  if (markers.api_document || (sql_or_unknown && markers.schema_language)) return F::Api;
  if (looks_like_yaml(text, head)) return F::Yaml;
  if (looks_like_toml(text)) return F::Toml;
  if (looks_like_ini(text)) return F::Ini;
  // Must come before the tables, because the commas inside JSON lines could pass for columns.
  if (looks_like_json_lines(text)) return F::Text;
  TableRecords table(text);
  // Three records of three columns are strong enough to outweigh a guessed language. The
  // two-by-two attempt below is not, so it waits until the guess and the markup tests have had
  // their say.
  if (table.pass(3)) return F::Csv;
  if (content_language && *content_language != "xml") return F::Text;
  // HTML and property lists also start with "<" and end with ">", so both must be ruled out before
  // the XML test.
  if (looks_like_html(text)) return F::Text;
  if (looks_like_plist(text)) return F::Plist;
  if (looks_like_xml(text)) return F::Xml;
  if (looks_like_env(text)) return F::Env;
  if (table.pass(2)) return F::Csv;
  return F::Text;
}

namespace {

// Goes by whole decoded characters, so that white space outside ASCII is found as well.
bool has_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const encodings::CharacterAt d = encodings::character_at(text, pos);
    if (encodings::is_unicode_white_space(d.code_point)) return true;
    pos += d.length;
  }
  return false;
}

// One line of an INI text: a comment or blank, a section header, a key line, a single word, or
// none of these.
enum class IniLine { Skipped, Section, Key, Word, Other };

IniLine ini_line(std::string_view line) {
  const std::string_view trimmed = trim(line);
  if (trimmed.empty() || trimmed.starts_with(';') || trimmed.starts_with('#')) return IniLine::Skipped;
  if (trimmed.starts_with('[')) {
    // Takes the last bracket, so `[a] ; see [b]` is still a section, with the odd name "a] ; see
    // [b". A bracketed line that fails here goes on to the key and word tests: `[a] x` ends as
    // Other.
    const std::size_t close = trimmed.rfind(']');
    if (close != std::string_view::npos && close > 0) {
      const std::string_view name = trim(trimmed.substr(1, close - 1));
      const std::string_view after = trim(trimmed.substr(close + 1));
      if (!name.empty() && (after.empty() || after.starts_with(';') || after.starts_with('#'))) return IniLine::Section;
    }
  }
  const std::size_t split = trimmed.find_first_of("=:");
  // Whichever of "=" and ":" comes first splits the line, and something must stand before it: `=v`
  // is Other.
  if (split != std::string_view::npos) return trim(trimmed.substr(0, split)).empty() ? IniLine::Other : IniLine::Key;
  // A single word passes as a key without a value; two words read as prose.
  return has_white_space(trimmed) ? IniLine::Other : IniLine::Word;
}

}  // namespace

bool looks_like_ini(std::string_view text) {
  bool section = false;
  bool key = false;
  bool other = false;
  for_each_line(text, [&](std::string_view line) {
    const IniLine kind = ini_line(line);
    section = section || kind == IniLine::Section;
    key = key || kind == IniLine::Key;
    // Assigned rather than accumulated, because the walk stops at the first line of this kind and
    // the value stays true.
    other = kind == IniLine::Other;
    return !other;
  });
  return section && key && !other;
}

bool looks_like_json_lines(std::string_view text) {
  std::size_t taken = 0;
  bool all_json = true;
  for_each_line(text, [&](std::string_view line) {
    const std::string_view trimmed = trim(line);
    if (trimmed.empty()) return true;
    // Each line must be an object or an array. A bare number or string is strict JSON too, but
    // would let ordinary lists of values pass.
    all_json = (trimmed.starts_with('{') || trimmed.starts_with('[')) && is_strict_json(trimmed);
    // A failing line is not counted, and reaching the limit ends the walk with all_json still
    // true. The return below needs two lines, as a single one is just JSON.
    return all_json && ++taken < json_lines_examined;
  });
  return all_json && taken >= 2;
}

bool looks_like_table(std::string_view text, unsigned minimum) { return TableRecords(text).pass(minimum); }

bool short_cell(std::string_view cell) {
  // Counts characters, not bytes, and asks for one more than the limit, which is enough to tell.
  if (char_count(cell, short_cell_max_chars + 1) > short_cell_max_chars ||
      words(cell, short_cell_max_words + 1).size() > short_cell_max_words)
    return false;
  // An empty header cell is allowed, and must be dealt with before back() is called.
  if (cell.empty()) return true;
  const char last = cell.back();
  return last != '.' && last != '!' && last != '?' && last != ':';
}

bool looks_like_html(std::string_view text) {
  // 14 is the length of "<!doctype html", the longest prefix tested; lengthen the cut along with
  // the prefixes.
  const std::string head = ascii_lower(text.substr(0, 14));
  return starts_with_any(head, {"<!doctype html", "<html", "<script", "<style"});
}

// Steps over an XML prolog and any leading comments to reach the first real markup; one left
// unclosed refuses the text. A plist doctype is enough by itself, while a bare `<plist` also needs
// the text to end in ">", so callers should pass it trimmed.
bool looks_like_plist(std::string_view text) {
  std::string_view part = text;
  if (text.starts_with("<?xml")) {
    const std::size_t end = text.find("?>");
    if (end == std::string_view::npos) return false;
    part = trim_start(text.substr(end + 2));
  }
  while (part.starts_with("<!--")) {
    const std::size_t end = part.find("-->");
    if (end == std::string_view::npos) return false;
    part = trim_start(part.substr(end + 3));
  }
  if (part.starts_with("<!DOCTYPE plist")) return true;
  return part.starts_with("<plist") && text.ends_with('>');
}

bool looks_like_xml(std::string_view text) {
  return text.starts_with("<?xml") || (text.starts_with('<') && text.ends_with('>'));
}

// Every line examined must be blank, a comment or an assignment, and at least one must be an
// assignment. `export API_KEY=abc` is judged as `API_KEY=abc`. A space before "=" becomes part of
// the name and refuses the text, as in `a = 1`.
bool looks_like_env(std::string_view text) {
  bool any = false;
  for (std::string_view line : lines(text, examined_lines)) {
    std::string_view trimmed = trim(line);
    if (trimmed.empty() || trimmed.starts_with('#')) continue;
    if (trimmed.size() >= 7 && trimmed.starts_with("export ")) trimmed.remove_prefix(7);
    const std::size_t equals = trimmed.find('=');
    // Refusing an "=" in first place also makes sure that name has a front character below.
    if (equals == std::string_view::npos || equals == 0) return false;
    const std::string_view name = trimmed.substr(0, equals);
    if (is_ascii_digit(name.front()) || !std::all_of(name.begin(), name.end(), is_name_char)) return false;
    any = true;
  }
  return any;
}

}  // namespace quorvel::detection
