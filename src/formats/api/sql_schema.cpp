/*
 * Turns SQL scripts into data that can be compared: a tree of tables with their columns,
 * constraints and options, and a sorted list of the other statements. Both paths start from a
 * cleaned copy of the script and rely on the ";" marks in it. A table's list is cut at its outer
 * commas, and each piece is judged a column or a constraint, then written under its key in
 * normalized form. The helpers pass views into the cleaned copy, which has to outlive them. A
 * column list that does not close makes the whole parse fail with the table's name.
 */
#include "formats/api/sql_schema.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "formats/api/create_table.hpp"
#include "formats/api/member_writer.hpp"
#include "formats/api/sql_cleaning.hpp"
#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::api {

namespace {

constexpr std::string_view table_options_key = "(table options)";
constexpr std::string_view unnamed_table = "unknown";
// Matched against normalized text, which is upper-case and has no space around "=". The counter
// moves as rows are added, so it says nothing about the schema.
constexpr std::string_view table_increment = "AUTO_INCREMENT=";

// The list also helps tell columns from constraints: after a word such as KEY, a type name with
// its parenthesis speaks for a column called key.
constexpr std::array<std::string_view, 52> sql_type_names = {
    "int", "bit", "xml", "set", "char", "text", "clob", "real", "bool", "date", "time", "year", "blob",
    "json", "uuid", "enum", "inet", "cidr", "nchar", "float", "money", "bytea", "jsonb", "bigint", "serial",
    "string", "number", "double", "binary", "integer", "tinyint", "varchar", "decimal", "numeric", "boolean",
    "smallint", "nvarchar", "varchar2", "tinytext", "longtext", "datetime", "interval", "mediumint",
    "bigserial", "character", "timestamp", "datetime2", "varbinary", "mediumtext", "smallserial",
    "timestamptz", "uniqueidentifier",
};

bool opens_quoted_name(char c) { return c == '"' || c == '[' || c == '`'; }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && encodings::equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// Where the quoted section opened by the character at `at` ends (just past its closing
// character), or the end of the text when it is not closed.
std::size_t past_section(std::string_view text, std::size_t at, char close) {
  // A doubled quote needs no case of its own: 'it''s' reads as two sections that touch.
  const std::size_t found = text.find(close, at + 1);
  return found == std::string_view::npos ? text.size() : found + 1;
}

char closer_of(char open) { return open == '[' ? ']' : open; }

// The pieces of a text between separators that stand outside quoted sections opened by `quotes`
// ("[" closed by "]").
std::vector<std::string_view> split_outside(std::string_view text, char separator, std::string_view quotes) {
  // An empty text gives one empty piece, and so do two separators in a row, so callers have to
  // cope with empty pieces.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (quotes.find(c) != std::string_view::npos) {
      i = past_section(text, i, closer_of(c));
      continue;
    }
    if (c == separator) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
    ++i;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// White space survives only between a character accepted here and one accepted by joins_after. The
// ")" is accepted on this side only, so "varchar (20) not null" becomes "VARCHAR(20) NOT NULL".
bool joins_before(char32_t c) {
  return c == '"' || c == '$' || c == '\'' || c == ')' || c == '[' || c == ']' || c == '_' || c == '`' ||
         encodings::is_alphanumeric(c);
}
bool joins_after(char32_t c) {
  return c == '"' || c == '$' || c == '\'' || c == '[' || c == ']' || c == '_' || c == '`' ||
         encodings::is_alphanumeric(c);
}

// Every double quote, square bracket and backtick outside single-quoted literals removed.
std::string without_name_quotes(std::string_view text) {
  std::string out;
  bool literal = false;
  for (const char c : text) {
    if (c == '\'') literal = !literal;
    if (!literal && (c == '"' || c == '[' || c == ']' || c == '`')) continue;
    out += c;
  }
  return out;
}

std::string joined(const std::vector<std::string_view>& parts) {
  std::string out;
  for (const std::string_view part : parts) {
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

// A column's definition: normalized, with NULL (unless after NOT) and DEFAULT NULL left out.
std::string column_text(std::string_view rest) {
  // For example, "varchar(20) null default null" comes out as "VARCHAR(20)", the same as a column
  // that says nothing about nulls.
  const std::string normalized = normalized_column(rest);
  const std::vector<std::string_view> words = split_outside(normalized, ' ', "'\"`");
  std::vector<std::string_view> kept;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Tested before the plain NULL rule, which would drop the NULL and leave a bare DEFAULT
    // behind.
    if (words[i] == "DEFAULT" && i + 1 < words.size() && words[i + 1] == "NULL") {
      ++i;
      continue;
    }
    if (words[i] == "NULL" && (kept.empty() || kept.back() != "NOT")) continue;
    kept.push_back(words[i]);
  }
  return joined(kept);
}

std::string column_name(std::string_view word) {
  // Noted before the quotes come off: a quoted name keeps its case, while unquoted Id and ID both
  // become "id".
  const bool quoted = !word.empty() && opens_quoted_name(word.front());
  const auto is_quote = [](char c) { return c == '"' || c == '[' || c == ']' || c == '`'; };
  while (!word.empty() && is_quote(word.front())) word.remove_prefix(1);
  while (!word.empty() && is_quote(word.back())) word.remove_suffix(1);
  return quoted ? std::string(word) : encodings::ascii_lower(word);
}

// The key of a table constraint: a named one by its first two words, any other by its text.
std::string constraint_key(std::string_view item, bool named, const std::string& text) {
  // "constraint pk primary key (id)" has the key "CONSTRAINT PK", so a change to it shows as a new
  // value under the same key. An unnamed constraint that changes gets a new key.
  if (!named) return text;
  const std::string normalized = normalized_column(item);
  const std::vector<std::string_view> words = split_outside(normalized, ' ', "'\"`[");
  return words.size() < 2 ? normalized : std::string(words[0]) + ' ' + std::string(words[1]);
}

// Whether an item of a column list is a table constraint, and whether it begins with CONSTRAINT.
struct ItemReading {
  bool constraint = false;
  bool named = false;
};

ItemReading read_item(std::string_view first, std::string_view rest) {
  std::string_view after_nulls = rest;
  // "UNIQUE NULLS NOT DISTINCT (a)" has to look like "UNIQUE (a)" to the tests below.
  for (const std::string_view phrase : {std::string_view("NULLS NOT DISTINCT"), std::string_view("NULLS DISTINCT")}) {
    if (starts_with_ignoring_case(after_nulls, phrase)) {
      after_nulls = encodings::trim_start(after_nulls.substr(phrase.size()));
      break;
    }
  }
  std::size_t w2_end = 0;
  while (w2_end < after_nulls.size() && after_nulls[w2_end] != '(') {
    std::size_t next = w2_end;
    if (encodings::is_unicode_white_space(encodings::next_code_point(after_nulls, next))) break;
    w2_end = next;
  }
  const std::string w2 = encodings::ascii_lower(after_nulls.substr(0, w2_end));
  std::string_view after = encodings::trim_start(after_nulls.substr(w2_end));
  // In "KEY idx USING BTREE (a)" this leaves "(a)". The white space test keeps a name that merely
  // begins with "using" from passing for the keyword.
  if (starts_with_ignoring_case(after, "using") && after.size() > 5 && encodings::is_unicode_white_space(static_cast<unsigned char>(after[5]))) {
    after = encodings::trim_start(after.substr(5));
    while (!after.empty() && encodings::is_ascii_alphanumeric(after.front())) after.remove_prefix(1);
    after = encodings::trim_start(after);
  }
  const bool opens = after_nulls.starts_with('(');
  const bool type_before_parenthesis = w2_end < after_nulls.size() && after_nulls[w2_end] == '(' && is_sql_type(w2);
  // True for "KEY idx (a)", but not for "key varchar(20)", where the parenthesis belongs to a type
  // and the item is a column. It is not the field of the same name, which stands for CONSTRAINT
  // alone.
  const bool named = after.starts_with('(') && !type_before_parenthesis;
  // A first word that opens with a quote still has it here, so it matches no keyword and the item
  // is a column.
  const std::string kind = encodings::ascii_lower(first);
  ItemReading reading;
  reading.named = kind == "constraint";
  if (kind == "constraint") reading.constraint = !rest.empty() && !is_sql_type(w2);
  else if (kind == "primary" || kind == "foreign") reading.constraint = w2 == "key";
  else if (kind == "check") reading.constraint = opens;
  else if (kind == "key" || kind == "index") reading.constraint = opens || named;
  else if (kind == "unique" || kind == "fulltext" || kind == "spatial")
    reading.constraint = opens || w2 == "index" || w2 == "key" || named;
  else if (kind == "exclude") reading.constraint = opens || w2 == "using";
  return reading;
}

void add_item(std::string_view item, MemberWriter& table) {
  item = encodings::trim(item);
  const std::vector<SqlWord> words = sql_words(item);
  // Blank items come from an empty list or a trailing comma.
  if (words.empty()) return;
  std::string_view first = words.front().text;
  // "CHECK(a > 0)" has no space, so the keyword is cut out at the parenthesis. A quoted name may
  // hold a parenthesis itself and stays whole.
  if (!opens_quoted_name(first.front())) first = first.substr(0, first.find('('));
  const std::string_view rest = encodings::trim(item.substr(words.front().offset + first.size()));
  const ItemReading reading = read_item(first, rest);
  if (!reading.constraint) {
    table.member(column_name(first)).string(column_text(rest));
    return;
  }
  // The second pass upper-cases names that the first left alone inside double quotes: PRIMARY KEY
  // ("id") passes through PRIMARY KEY("id") and PRIMARY KEY(id) to PRIMARY KEY(ID), the same as
  // when written without quotes.
  const std::string text = normalized_column(without_name_quotes(normalized_column(item)));
  table.member(constraint_key(item, reading.named, text)).string(text);
}

std::string options_text(std::string_view options) {
  // For example, "engine = InnoDB auto_increment = 7" gives "ENGINE=INNODB".
  const std::string normalized = normalized_column(options);
  std::vector<std::string_view> kept;
  for (const std::string_view part : split_outside(normalized, ' ', ""))
    if (!part.empty() && !part.starts_with(table_increment)) kept.push_back(part);
  return joined(kept);
}

// The next "create" at or after `from` that no letter, digit or "_" stands before.
std::optional<std::size_t> next_create(std::string_view text, std::size_t from) {
  for (std::size_t at = from; at + 6 <= text.size(); ++at) {
    if ((text[at] | 0x20) != 'c' || !encodings::equal_ignoring_ascii_case(text.substr(at, 6), "create")) continue;
    if (at == 0) return at;
    // Steps back over UTF-8 continuation bytes to decode the whole character before the match, so
    // that a non-ASCII letter counts as a letter too.
    std::size_t start = at - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    const char32_t before = encodings::next_code_point(text, pos);
    if (before != '_' && !encodings::is_alphanumeric(before)) return at;
  }
  return std::nullopt;
}

// The items of the column list opened at `open`, and the position of its closing parenthesis;
// none when a ";" or the end of the text comes first.
std::optional<std::pair<std::vector<std::string_view>, std::size_t>> column_list(std::string_view text,
                                                                                 std::size_t open) {
  std::vector<std::string_view> items;
  // The scan starts on the opening parenthesis, which raises the depth to 1, so a ")" never takes
  // it below zero. The comma in "decimal(10,2)" stands at depth 2 and does not cut.
  std::size_t depth = 0;
  std::size_t item_start = open + 1;
  for (std::size_t i = open; i < text.size();) {
    const char c = text[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const std::size_t close = text.find(closer_of(c), i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      i = close + 1;
      continue;
    }
    if (c == ';') return std::nullopt;
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) {
        items.push_back(text.substr(item_start, i - item_start));
        return std::pair{std::move(items), i};
      }
    } else if (c == ',' && depth == 1) {
      items.push_back(text.substr(item_start, i - item_start));
      item_start = i + 1;
    }
    ++i;
  }
  return std::nullopt;
}

}  // namespace

std::vector<SqlWord> sql_words(std::string_view text) {
  std::vector<SqlWord> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (encodings::is_unicode_white_space(encodings::next_code_point(text, next))) {
      pos = next;
      continue;
    }
    const std::size_t start = pos;
    while (pos < text.size()) {
      const char c = text[pos];
      if (c == '"' || c == '`' || c == '[') {
        pos = past_section(text, pos, closer_of(c));
        continue;
      }
      next = pos;
      if (encodings::is_unicode_white_space(encodings::next_code_point(text, next))) break;
      pos = next;
    }
    const std::string_view word = text.substr(start, pos - start);
    // A qualified name written with spaces stays one word: "dbo . users" grows from "dbo" to "dbo
    // ." and then to the whole, cut again from the text with its spaces.
    if (!words.empty() && (word.starts_with('.') || words.back().text.ends_with('.'))) {
      words.back().text = text.substr(words.back().offset, pos - words.back().offset);
    } else {
      words.push_back({word, start});
    }
  }
  return words;
}

// Upper-cases ASCII letters and closes up white space, but copies text inside single or double
// quotes unchanged. Trimming first means that each run of white space left has a character on both
// sides to decide by.
std::string normalized_column(std::string_view text) {
  text = encodings::trim(text);
  std::string out;
  out.reserve(text.size());
  char32_t last = 0;
  char32_t quote = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = encodings::next_code_point(text, pos);
    if (quote == 0 && encodings::is_unicode_white_space(c)) {
      std::size_t after = pos;
      char32_t next = 0;
      while (after < text.size()) {
        std::size_t probe = after;
        next = encodings::next_code_point(text, probe);
        if (!encodings::is_unicode_white_space(next)) break;
        after = probe;
      }
      pos = after;
      if (joins_before(last) && joins_after(next)) {
        out += ' ';
        last = ' ';
      }
      continue;
    }
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
      last = c - 'a' + 'A';
      continue;
    }
    out.append(text.substr(start, pos - start));
    last = c;
  }
  return out;
}

bool is_sql_type(std::string_view word) {
  return std::any_of(sql_type_names.begin(), sql_type_names.end(),
                     [&](std::string_view name) { return encodings::equal_ignoring_ascii_case(name, word); });
}

// White space outside quotes goes first, so "dbo . users" and "dbo.users" give one name. Each part
// then follows its own quoting: [Dbo].Users gives "Dbo.users".
std::string sql_table_name(std::string_view word) {
  std::string compact;
  for (std::size_t i = 0; i < word.size();) {
    const char c = word[i];
    if (c == '"' || c == '`' || c == '[') {
      const std::size_t end = past_section(word, i, closer_of(c));
      compact.append(word.substr(i, end - i));
      i = end;
      continue;
    }
    std::size_t next = i;
    if (!encodings::is_unicode_white_space(encodings::next_code_point(word, next))) compact.append(word.substr(i, next - i));
    i = next;
  }
  std::string name;
  for (const std::string_view part : split_outside(compact, '.', "\"`[")) {
    if (!name.empty()) name += '.';
    if (!part.empty() && opens_quoted_name(part.front())) {
      for (const char c : part)
        if (c != '"' && c != '`' && c != '[' && c != ']') name += c;
    } else {
      name += encodings::ascii_lower(part);
    }
  }
  return name;
}

std::expected<value::Document, std::string> parse_sql_schema(std::string_view script) {
  const std::string cleaned = without_sql_comments(script);
  const std::string_view text = cleaned;
  value::TreeBuilder out;
  out.begin_object().name("tables").begin_object();
  MemberWriter tables(out);
  std::size_t from = 0;
  while (const auto create = next_create(text, from)) {
    const auto table_word_end = create_table_at(text.substr(*create));
    if (!table_word_end) {
      // Another kind of CREATE, such as an index: the search goes on just past the word.
      from = *create + 6;
      continue;
    }
    const std::size_t after = *create + *table_word_end;
    const std::size_t open = text.find('(', after);
    if (open == std::string_view::npos) break;
    // The last word before the parenthesis is taken as the name, whatever precedes it, such as IF
    // NOT EXISTS.
    const std::vector<SqlWord> words = sql_words(text.substr(after, open - after));
    const std::string name = words.empty() ? std::string(unnamed_table) : sql_table_name(words.back().text);
    const auto list = column_list(text, open);
    // The tables read so far are given up; the caller gets only the name of the one that failed.
    if (!list) return std::unexpected(name);
    tables.member(name).begin_object();
    // Both writers share one builder and write to the innermost open object, so this one is made
    // after the table's object opens, and `tables` may be used again only once that object is
    // closed.
    MemberWriter table(out);
    for (const std::string_view item : list->first) add_item(item, table);
    const std::size_t close = list->second;
    const std::size_t end = std::min(text.find(';', close + 1), text.size());
    if (const std::string options = options_text(text.substr(close + 1, end - close - 1)); !options.empty())
      table.member(table_options_key).string(options);
    out.end();
    // Going on right after the list, not at the ";", still finds a second CREATE TABLE that
    // follows without one.
    from = close + 1;
  }
  return out.finish();
}

// Lists the statements that are not CREATE TABLE, normalized, with blank pieces dropped.
std::vector<std::string> sql_statements(std::string_view script) {
  const std::string cleaned = without_sql_comments(script);
  std::vector<std::string> statements;
  for (const std::string_view piece : split_outside(cleaned, ';', "'\"`[")) {
    std::string statement = normalized_column(piece);
    if (!statement.empty() && !create_table_at(statement)) statements.push_back(std::move(statement));
  }
  // Sorting makes the order in the script irrelevant and brings repeats together, as unique drops
  // only neighbours.
  std::sort(statements.begin(), statements.end());
  statements.erase(std::unique(statements.begin(), statements.end()), statements.end());
  return statements;
}

// Moving or repeating a statement makes no difference here; adding, dropping or rewording one
// does.
bool sql_unparsed_statements_differ(std::string_view left, std::string_view right) {
  return sql_statements(left) != sql_statements(right);
}

}  // namespace quorvel::comparison::api
