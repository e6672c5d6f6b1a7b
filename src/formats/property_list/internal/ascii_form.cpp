/*
 * Reads the OpenStep text form of a property list by recursive descent and hands what it finds
 * straight to a ListBuilder. read_ascii() takes the whole text from the budgeted source, and
 * AsciiReader walks it with one position: value() picks the form by its first character, and
 * members() and items() call it again for what they contain. Strings, keys and data pass through
 * one shared buffer, which must be handed on before the next value is read. The parsing methods
 * return false after storing the error, which read() turns into the result; the builder may then
 * hold containers that were begun but not ended.
 */
#include <string>

#include "formats/property_list/internal/forms.hpp"
#include "formats/property_list/internal/list_builder.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::property_list::internal {

namespace {

bool unquoted_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '/' || c == ':' || c == '.' || c == '-' || c == '+';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The OpenStep form: dictionaries in braces, arrays in parentheses, data in angle brackets and
// strings, quoted or bare. Every scalar is a string.
class AsciiReader {
 public:
  // Keeps a view and a reference, so the text and the builder must outlive the reader.
  AsciiReader(std::string_view text, ListBuilder& out) : text_(text), out_(out) {}

  std::expected<void, ReaderError> read() {
    // The whole text is checked first because escape() later steps over complete code points; the
    // offset reported is that of the first bad byte.
    if (const std::size_t valid = encodings::valid_utf8_prefix(text_); valid != text_.size())
      return fail("InvalidXmlUtf8", valid);
    if (!skip()) return std::unexpected(error_);
    if (pos_ == text_.size()) return fail("UnexpectedEndOfEventStream", pos_);
    const char first = text_[pos_];
    // An impossible first character means the text is not this form at all, so it gets a category
    // of its own; the same character further in is an UnexpectedCharacter.
    if (first != '{' && first != '(' && first != '<' && first != '"' && first != '\'' && !unquoted_character(first))
      return fail("InvalidMagic", pos_);
    if (first == '{' || first == '(' || first == '<') {
      if (!value(0)) return std::unexpected(error_);
    } else {
      // A string at the top waits: it may be the first key of a strings file.
      if (!string(text_buffer_)) return std::unexpected(error_);
      if (!skip()) return std::unexpected(error_);
      // "key = value;" pairs without braces: a strings file, read as one dictionary.
      if (pos_ < text_.size() && text_[pos_] == '=') {
        out_.begin_dictionary();
        // The position still stands on "=", and skip() left the buffer alone, so members() can
        // start with the key already read. "a = 1; b = 2;" becomes a dictionary of two.
        if (!members(true, 0, false)) return std::unexpected(error_);
        out_.end();
        return {};
      }
      out_.string(text_buffer_);
    }
    if (!skip()) return std::unexpected(error_);
    if (pos_ < text_.size()) return fail("ExpectedEndOfEventStream", pos_);
    return {};
  }

 private:
  std::unexpected<ReaderError> fail(std::string_view category, std::size_t at) {
    error_ = ReaderError::at(std::string(category), at);
    return std::unexpected(error_);
  }

  // Skips white space and comments; false (with the error set) at an unclosed comment.
  bool skip() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (text_.substr(pos_, 2) == "//") {
        const std::size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.substr(pos_, 2) == "/*") {
        const std::size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) {
          fail("UnexpectedEndOfEventStream", text_.size());
          return false;
        }
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  // A value written to the tree; false with the error set when it fails.
  bool value(std::size_t depth) {
    // Tested before going down, so nested input cannot exhaust the stack. In "((a))" the arrays
    // have depth 0 and 1 and the string 2. The comma form stores the error through fail() and
    // yields false.
    if (depth > DEEPEST) return fail(TOO_DEEP, pos_), false;
    if (!skip()) return false;
    if (pos_ == text_.size()) return fail("UnexpectedEndOfEventStream", pos_), false;
    const char c = text_[pos_];
    if (c == '{') {
      ++pos_;
      out_.begin_dictionary();
      if (!members(false, depth, true)) return false;
      out_.end();
      return true;
    }
    if (c == '(') {
      ++pos_;
      out_.begin_array();
      if (!items(depth)) return false;
      out_.end();
      return true;
    }
    // The position stays on "<", because data() steps over it and needs its offset.
    if (c == '<') return data();
    if (!string(text_buffer_)) return false;
    out_.string(text_buffer_);
    return true;
  }

  bool expect(char wanted) {
    if (!skip()) return false;
    if (pos_ == text_.size()) return fail("UnexpectedEndOfEventStream", pos_), false;
    if (text_[pos_] != wanted) return fail("UnexpectedCharacter", pos_), false;
    ++pos_;
    return true;
  }

  // Members up to "}" (braced) or the end of the text; the first key already read into the text
  // buffer when `key_read`.
  bool members(bool key_read, std::size_t depth, bool braced) {
    while (true) {
      if (!key_read) {
        if (!skip()) return false;
        if (pos_ == text_.size()) {
          // Without braces the text may end only here, between members; a "}" is then no closer
          // and fails as a character that starts no key.
          if (!braced) return true;
          return fail("UnexpectedEndOfEventStream", pos_), false;
        }
        if (braced && text_[pos_] == '}') {
          ++pos_;
          return true;
        }
        if (!string(text_buffer_)) return false;
      }
      // Only the first key can come from the caller; later rounds read their own.
      key_read = false;
      if (!expect('=')) return false;
      // The key must reach the builder before value() runs, which overwrites the shared buffer.
      out_.key(text_buffer_);
      if (!value(depth + 1)) return false;
      // Required after the last member too: "{a = 1}" fails at the brace.
      if (!expect(';')) return false;
    }
  }

  bool items(std::size_t depth) {
    while (true) {
      if (!skip()) return false;
      if (pos_ == text_.size()) return fail("UnexpectedEndOfEventStream", pos_), false;
      if (text_[pos_] == ')') {
        ++pos_;
        return true;
      }
      if (!value(depth + 1)) return false;
      if (!skip()) return false;
      // A comma may follow the last item, so "(a, b,)" has two items, but "(a b)" fails at b. If
      // the text ends here, the next round reports it.
      if (pos_ < text_.size() && text_[pos_] == ',') ++pos_;
      else if (pos_ < text_.size() && text_[pos_] != ')') return fail("UnexpectedCharacter", pos_), false;
    }
  }

  bool data() {
    const std::size_t start = pos_++;
    text_buffer_.clear();
    // The first digit of a byte waiting for its second, or -1 when none waits. In "<0a f>" the
    // digits 0 and a give the byte 0x0A, and the f left over is an error.
    int high = -1;
    while (true) {
      if (pos_ == text_.size()) return fail("UnexpectedEndOfEventStream", pos_), false;
      const char c = text_[pos_];
      if (c == '>') break;
      ++pos_;
      // White space may even split a byte, but comments are not skipped here: a slash fails as a
      // non-digit.
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      const int digit = hex_digit(c);
      if (digit < 0) return fail("InvalidHexDataString", pos_ - 1), false;
      if (high < 0) {
        high = digit;
      } else {
        text_buffer_ += static_cast<char>((high << 4) | digit);
        high = -1;
      }
    }
    // An odd number of digits is reported at the opening bracket, as no single digit is to blame.
    if (high >= 0) return fail("InvalidHexDataString", start), false;
    ++pos_;
    out_.data(text_buffer_);
    return true;
  }

  // Replaces what the buffer held. The caller has skipped white space already; a bare string needs
  // at least one character, while a quoted one may be empty.
  bool string(std::string& out) {
    if (pos_ == text_.size()) return fail("UnexpectedEndOfEventStream", pos_), false;
    const char c = text_[pos_];
    if (c == '"' || c == '\'') return quoted(out, c);
    const std::size_t start = pos_;
    while (pos_ < text_.size() && unquoted_character(text_[pos_])) ++pos_;
    if (pos_ == start) return fail("UnexpectedCharacter", pos_), false;
    out.assign(text_.substr(start, pos_ - start));
    return true;
  }

  bool quoted(std::string& out, char quote) {
    ++pos_;
    out.clear();
    while (true) {
      // Stops only at a backslash or the quote that opened the string, so the other kind of quote
      // is plain text. The run before the stop is copied in one piece.
      const std::size_t stop = text_.find_first_of(quote == '"' ? "\"\\" : "'\\", pos_);
      if (stop == std::string_view::npos) return fail("UnexpectedEndOfEventStream", text_.size()), false;
      out.append(text_.substr(pos_, stop - pos_));
      pos_ = stop + 1;
      if (text_[stop] == quote) return true;
      if (!escape(out)) return false;
    }
  }

  bool escape(std::string& out) {
    if (pos_ == text_.size()) return fail("UnexpectedEndOfEventStream", pos_), false;
    const char c = text_[pos_++];
    switch (c) {
      case 'a': out += '\a'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'v': out += '\v'; return true;
      case 'U':
      case 'u': {
        char32_t code = 0;
        std::size_t digits = 0;
        // Takes one to four digits, so \U41 followed by a non-digit is "A". Escapes are not
        // combined, so surrogate halves are refused even when written as a pair.
        for (; digits < 4 && pos_ < text_.size() && hex_digit(text_[pos_]) >= 0; ++digits, ++pos_)
          code = code * 16 + static_cast<char32_t>(hex_digit(text_[pos_]));
        if (digits == 0 || (code >= 0xD800 && code <= 0xDFFF)) return fail("InvalidUtf16String", pos_), false;
        encodings::append_utf8(out, code);
        return true;
      }
      default:
        if (c >= '0' && c <= '7') {
          // Up to three octal digits name a code point and not a byte: \101 is 65, "A", and \777
          // is 511, stored as two bytes of UTF-8.
          unsigned code = static_cast<unsigned>(c - '0');
          for (int i = 0; i < 2 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7'; ++i, ++pos_)
            code = code * 8 + static_cast<unsigned>(text_[pos_] - '0');
          encodings::append_utf8(out, static_cast<char32_t>(code));
          return true;
        }
        // Any other escaped character stands for itself; the text is UTF-8, so take it whole.
        --pos_;
        const std::size_t before = pos_;
        encodings::next_code_point(text_, pos_);
        out.append(text_.substr(before, pos_ - before));
        return true;
    }
  }

  std::string_view text_;
  ListBuilder& out_;
  std::size_t pos_ = 0;
  // The last failure, kept here because the parsing methods return only bool.
  ReaderError error_;
  // A string, key or data value being read.
  std::string text_buffer_;
};

}  // namespace

std::expected<void, ReaderError> read_ascii(Budgeted& source, ListBuilder& out) {
  // The text is read once, whole.
  auto text = source.read(source.size());
  if (!text) return std::unexpected(text.error());
  // A short read is taken as a spent budget. That holds only if the source stands at its start:
  // from a later position fewer bytes than size() remain in any case.
  if (text->size() < source.size()) return std::unexpected(ReaderError::io(IoKind::Other, std::string(BUDGET_SPENT)));
  return AsciiReader(*text, out).read();
}

}  // namespace quorvel::comparison::property_list::internal
