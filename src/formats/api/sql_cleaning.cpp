/*
 * Copies an SQL script in one forward pass, dropping comments and writing the statement ends that
 * the script leaves implicit. The whole text is searched beforehand for signs of MySQL, which
 * decide how backslashes and "#" are read. The pass switches between two modes, inside a quoted
 * section and outside one, and only the second looks for comments, parentheses and line starts.
 * Output goes through one function that also updates what later rules ask about, such as whether
 * the current statement has content. A cleaner serves one text, as its output is moved out at the
 * end.
 */
#include "formats/api/sql_cleaning.hpp"

#include <algorithm>
#include <array>

#include "formats/api/create_table.hpp"
#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::api {

namespace {

// Texts whose lower-case form holds one of these (or any backtick) are read with MySQL's
// backslash escapes and "#" comments.
constexpr std::array<std::string_view, 6> mysql_markers = {"engine=",  "engine =", "auto_increment",
                                                           "unsigned", "charset=", " comment '"};
// These words end the statement before them when they begin a line. SELECT is not among them, so
// "CREATE VIEW v AS" followed by a line "SELECT 1" stays one statement.
constexpr std::array<std::string_view, 7> statement_keywords = {"drop",   "alter",  "grant",   "create",
                                                                "insert", "revoke", "truncate"};

bool looks_like_mysql(std::string_view text) {
  if (text.find('`') != std::string_view::npos) return true;
  const std::string lower = encodings::ascii_lower(text);
  return std::any_of(mysql_markers.begin(), mysql_markers.end(),
                     [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The cleaning pass: its output and the state the rules read, kept as it is written.
class SqlCleaner {
 public:
  SqlCleaner(std::string_view text, bool mysql) : text_(text), mysql_(mysql) { out_.reserve(text.size() + 16); }

  std::string run() {
    while (pos_ < text_.size()) {
      if (quote_ != 0) quoted();
      else plain();
    }
    return std::move(out_);
  }

 private:
  void put(std::string_view bytes, char32_t c) {
    out_.append(bytes);
    if (!encodings::is_unicode_white_space(c)) statement_has_content_ = true;
    // A line break is white space and adds no content, yet it is no blank here, so the "#" rule
    // can see that a line has just begun.
    if (bytes.size() != 1 || !is_blank(bytes[0])) {
      last_unblank_ = c;
      only_blanks_ = false;
    }
  }
  void put(char c) { put(std::string_view(&c, 1), static_cast<unsigned char>(c)); }

  // To be called after the ";" is written; otherwise the ";" would count as content of the new
  // statement.
  void start_statement() {
    statement_start_ = out_.size();
    statement_has_content_ = false;
    first_parenthesis_seen_ = false;
  }

  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  bool at_end(std::size_t ahead = 0) const { return pos_ + ahead >= text_.size(); }

  // Takes the next character and writes it unchanged.
  char32_t copy_character() {
    const std::size_t start = pos_;
    const char32_t c = encodings::next_code_point(text_, pos_);
    put(text_.substr(start, pos_ - start), c);
    return c;
  }

  void quoted() {
    // An escaped quote becomes a doubled one, which reads the same without backslash rules. Any
    // other escaped character is copied together with its backslash, so in 'a\\' the second
    // backslash cannot escape the closing quote.
    if (mysql_ && quote_ == '\'' && peek() == '\\') {
      ++pos_;
      if (at_end()) {
        put('\\');
      } else if (peek() == '\'') {
        ++pos_;
        put('\'');
        put('\'');
      } else {
        put('\\');
        copy_character();
      }
      return;
    }
    const char32_t c = copy_character();
    if (c != static_cast<char32_t>(quote_)) return;
    // A doubled closer stands for the character itself and keeps the section open; this covers
    // "]]" in a bracketed name too.
    if (peek() == quote_) {
      ++pos_;
      put(quote_);
    } else {
      quote_ = 0;
    }
  }

  void skip_to_line_end() {
    // The line feed is left for the main loop, which has to test the next line for GO or a
    // keyword.
    const std::size_t line_feed = text_.find('\n', pos_);
    pos_ = line_feed == std::string_view::npos ? text_.size() : line_feed;
  }

  // In "FROM #tmp" the "#" follows a word and touches a name, so it stays even in MySQL text.
  // After a comma or at a line start it opens a comment in any text.
  bool hash_starts_comment() const {
    if (only_blanks_) return true;
    if (last_unblank_ == '\n' || last_unblank_ == '\r' || last_unblank_ == '(' || last_unblank_ == ',' ||
        last_unblank_ == ';')
      return true;
    if (create_table_ && depth_ == 1) return true;
    if (!mysql_) return false;
    if (at_end(1)) return true;
    std::size_t next = pos_ + 1;
    return encodings::is_unicode_white_space(encodings::next_code_point(text_, next));
  }

  void plain() {
    const char c = peek();
    switch (c) {
      case '\'':
      case '"':
      case '`':
        ++pos_;
        put(c);
        quote_ = c;
        return;
      case '[':
        ++pos_;
        put(c);
        quote_ = ']';
        return;
      case '-':
        if (peek(1) == '-') return skip_to_line_end();
        break;
      case '/':
        if (peek(1) == '*') {
          const std::size_t close = text_.find("*/", pos_ + 2);
          pos_ = close == std::string_view::npos ? text_.size() : close + 2;
          put(' ');
          return;
        }
        break;
      case '#':
        if (hash_starts_comment()) return skip_to_line_end();
        break;
      case '(':
        if (depth_ == 0 && !first_parenthesis_seen_) {
          // Judged on the output since the statement began, where comments are already gone. The
          // answer serves the "#" rule inside these parentheses.
          create_table_ = create_table_at(std::string_view(out_).substr(statement_start_)).has_value();
          first_parenthesis_seen_ = true;
        }
        ++pos_;
        put(c);
        ++depth_;
        return;
      case ')':
        ++pos_;
        put(c);
        if (depth_ > 0) --depth_;
        return;
      case ';':
        ++pos_;
        put(c);
        start_statement();
        return;
      case '\n':
        ++pos_;
        line_feed();
        return;
      default: break;
    }
    copy_character();
  }

  // The first word of the line starting at `at` (letters only, lower-cased) and where it ends.
  std::pair<std::string, std::size_t> first_word(std::size_t at) const {
    while (at < text_.size() && is_blank(text_[at])) ++at;
    std::string word;
    while (at < text_.size() && encodings::is_ascii_letter(text_[at])) word += encodings::ascii_lower(text_[at++]);
    return {word, at};
  }

  // Whether the rest of a line, up to "--", holds only white space and digits.
  bool only_count_follows(std::size_t at) const {
    std::size_t end = text_.find('\n', at);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view rest = text_.substr(at, end - at);
    if (const std::size_t dashes = rest.find("--"); dashes != std::string_view::npos) rest = rest.substr(0, dashes);
    for (std::size_t i = 0; i < rest.size();) {
      const char32_t c = encodings::next_code_point(rest, i);
      if (!encodings::is_unicode_white_space(c) && !encodings::is_ascii_digit(c)) return false;
    }
    return true;
  }

  void line_feed() {
    put('\n');
    // Inside parentheses a line may begin with a column called "create", which must not split the
    // list.
    if (depth_ > 0) return;
    while (true) {
      const auto [word, word_end] = first_word(pos_);
      const bool statement_not_empty = statement_has_content_;
      // "GO 5" is a separator too, while "go_live" also yields the word "go" but fails on the "_".
      // Only a statement with content gets a ";", so two GO lines in a row write one. The loop
      // then tests the line after the separator in the same way.
      if (word == "go" && only_count_follows(word_end)) {
        const std::size_t end = text_.find('\n', word_end);
        if (statement_not_empty) put(';');
        start_statement();
        if (end == std::string_view::npos) {
          pos_ = text_.size();
          return;
        }
        // The separator line's own line feed ends a line as any other does.
        pos_ = end + 1;
        put('\n');
        continue;
      }
      // Without the content test, a CREATE that opens a statement would get a stray ";" before it.
      if (statement_not_empty &&
          std::find(statement_keywords.begin(), statement_keywords.end(), word) != statement_keywords.end()) {
        put(';');
        start_statement();
      }
      return;
    }
  }

  std::string_view text_;
  bool mysql_;
  std::string out_;
  std::size_t pos_ = 0;
  char quote_ = 0;  // the character that closes the open quoted section
  std::size_t depth_ = 0;
  std::size_t statement_start_ = 0;
  bool statement_has_content_ = false;
  bool first_parenthesis_seen_ = false;
  bool create_table_ = false;
  bool only_blanks_ = true;
  char32_t last_unblank_ = 0;
};

}  // namespace

std::string without_sql_comments(std::string_view text) {
  // Left in, the mark would count as content of the first statement, and a "#" right after it
  // would no longer stand at the start of the text.
  if (text.starts_with(encodings::utf8_byte_order_mark)) text.remove_prefix(encodings::utf8_byte_order_mark.size());
  return SqlCleaner(text, looks_like_mysql(text)).run();
}

}  // namespace quorvel::comparison::api
