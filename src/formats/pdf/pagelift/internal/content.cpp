/*
 * Splits a content stream into operations, each a run of operands closed by an operator word, in
 * one forward pass. next drives the work: token classifies what starts at the cursor, read_value
 * finishes arrays and dictionaries, and skip_inline_image jumps over image bytes. The same path
 * either builds operands or, with keep false, just steps over them, which is how count_operations
 * works. The readers share the cursor, the bounds of the last word and the last error text. The
 * lexer and each operator are views, so the input bytes must outlive both.
 */
#include "formats/pdf/pagelift/internal/content.hpp"

#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

namespace quorvel::pagelift::content {

namespace {

constexpr int max_nesting = 256;

bool is_space(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

bool is_delimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}

bool is_regular(unsigned char c) { return !is_space(c) && !is_delimiter(c); }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts one optional sign, at least one digit and at most one dot. "-.5" and "4." are numbers;
// "1e3" and "--5" are not and become words. A null value asks for the syntax check alone.
bool parse_number(std::string_view word, Value* value) {
  std::size_t i = 0;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
  std::size_t digits = 0;
  std::size_t dots = 0;
  for (std::size_t j = i; j < word.size(); ++j) {
    if (word[j] >= '0' && word[j] <= '9') {
      ++digits;
    } else if (word[j] == '.') {
      ++dots;
    } else {
      return false;
    }
  }
  if (digits == 0 || dots > 1) return false;
  if (!value) return true;
  std::string_view body = word;
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (dots == 0) {
    std::int64_t n = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), n);
    // An integer too large for 64 bits fails here and is read as a real below.
    if (ec == std::errc() && ptr == body.data() + body.size()) {
      value->kind = Value::Kind::Integer;
      value->number = static_cast<double>(negative ? -n : n);
      return true;
    }
  }
  // strtod needs a terminated string, which a view into the stream does not offer. The padding
  // turns ".5" into "0.5" and "4." into "4.0".
  std::string text(body);
  if (text.front() == '.') text.insert(text.begin(), '0');
  if (text.back() == '.') text.push_back('0');
  double d = std::strtod(text.c_str(), nullptr);
  value->kind = Value::Kind::Real;
  // Rounding through float gives reals 32-bit precision, so 0.1 is kept as 0.10000000149011612.
  value->number = static_cast<double>(static_cast<float>(negative ? -d : d));
  return true;
}

}  // namespace

std::string Value::render() const {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return number != 0 ? "true" : "false";
    case Kind::Integer: return fmt::format("{}", static_cast<std::int64_t>(number));
    case Kind::Real: return fmt::format("{}", number);
    case Kind::Name: return "/" + bytes;
    case Kind::String: {
      std::string out = "(";
      for (char c : bytes) {
        // Escaping these three characters keeps the closing parenthesis unambiguous.
        if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
        out.push_back(c);
      }
      return out + ")";
    }
    case Kind::Array: {
      std::string out = "[";
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out.push_back(' ');
        out += items[i].render();
      }
      return out + "]";
    }
    // Dictionary contents are not kept by read_value, so there is nothing to print between the
    // brackets.
    case Kind::Dictionary: return "<<>>";
    case Kind::Other: return "{}";
  }
  return {};
}

std::string Operation::render() const {
  std::string out = fmt::format("Operation {{ operator: \"{}\", operands: [", op);
  for (std::size_t i = 0; i < stored; ++i) {
    if (i) out += ", ";
    out += operands[i].render();
  }
  return out + "] }";
}

// A comment is skipped up to its line end, which the next round then consumes as white space.
void Lexer::skip_space() {
  while (pos_ < data_.size()) {
    unsigned char c = static_cast<unsigned char>(data_[pos_]);
    if (is_space(c)) {
      ++pos_;
    } else if (c == '%') {
      while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
    } else {
      break;
    }
  }
}

// Starts on the opening parenthesis and ends after its match. Balanced inner parentheses belong to
// the text, so (a(b)c) yields a(b)c, while escaped ones do not change the depth. out is touched
// only when keep is true.
bool Lexer::read_literal(bool keep, std::string* out) {
  ++pos_;  // (
  int depth = 1;
  while (pos_ < data_.size()) {
    char c = data_[pos_++];
    if (c == '\\') {
      if (pos_ >= data_.size()) break;
      char e = data_[pos_++];
      char put = 0;
      bool none = false;
      switch (e) {
        case 'n': put = '\n'; break;
        case 'r': put = '\r'; break;
        case 't': put = '\t'; break;
        case 'b': put = '\b'; break;
        case 'f': put = '\f'; break;
        case '\r':
          // An escaped line end joins two lines and adds no byte; CR LF counts as one line end.
          if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
          none = true;
          break;
        case '\n': none = true; break;
        default:
          // Takes up to three octal digits: \1012 gives 'A' (octal 101 is 65) followed by a plain
          // '2'. Values above 255 keep their low eight bits.
          if (e >= '0' && e <= '7') {
            int v = e - '0';
            for (int k = 0; k < 2 && pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '7'; ++k) {
              v = v * 8 + (data_[pos_++] - '0');
            }
            put = static_cast<char>(v & 0xFF);
          } else {
            put = e;
          }
      }
      if (keep && !none) out->push_back(put);
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return true;
    } else if (c == '\r') {
      // An unescaped CR or CR LF is stored as a single LF.
      if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
      c = '\n';
    }
    if (keep) out->push_back(c);
  }
  error_what_ = "unterminated string";
  return false;
}

bool Lexer::read_hex(bool keep, std::string* out) {
  ++pos_;  // <
  // -1 means no first digit is waiting for its partner.
  int high = -1;
  while (pos_ < data_.size()) {
    unsigned char c = static_cast<unsigned char>(data_[pos_++]);
    if (c == '>') {
      // A missing last digit counts as 0, so <4A7> gives bytes 4A 70.
      if (high >= 0 && keep) out->push_back(static_cast<char>(high << 4));
      return true;
    }
    if (is_space(c)) continue;
    int v = hex_value(c);
    if (v < 0) {
      error_what_ = "invalid character in hexadecimal string";
      return false;
    }
    if (high < 0) {
      high = v;
    } else {
      if (keep) out->push_back(static_cast<char>((high << 4) | v));
      high = -1;
    }
  }
  error_what_ = "unterminated hexadecimal string";
  return false;
}

// Reads up to the next white space or delimiter, so a lone slash gives an empty name. #42 becomes
// 'B'; a # without two hex digits after it stays as written.
void Lexer::read_name(bool keep, std::string* out) {
  ++pos_;  // /
  while (pos_ < data_.size() && is_regular(static_cast<unsigned char>(data_[pos_]))) {
    char c = data_[pos_++];
    if (c == '#' && pos_ + 1 < data_.size()) {
      int h = hex_value(static_cast<unsigned char>(data_[pos_]));
      int l = hex_value(static_cast<unsigned char>(data_[pos_ + 1]));
      if (h >= 0 && l >= 0) {
        if (keep) out->push_back(static_cast<char>((h << 4) | l));
        pos_ += 2;
        continue;
      }
    }
    if (keep) out->push_back(c);
  }
}

// Reads one token, but for an array or dictionary only its opening mark; the caller must then run
// read_value. The readers get keep only together with a value, so they never write through a null
// pointer.
Lexer::Token Lexer::token(bool keep, Value* value) {
  skip_space();
  if (pos_ >= data_.size()) return Token::End;
  unsigned char c = static_cast<unsigned char>(data_[pos_]);
  // Operand slots are reused, so bytes and items from an earlier operation must be cleared.
  if (value) {
    value->bytes.clear();
    value->items.clear();
  }
  switch (c) {
    case '(':
      if (value) value->kind = Value::Kind::String;
      return read_literal(keep && value, value ? &value->bytes : nullptr) ? Token::String : Token::Bad;
    case '<':
      // The double bracket has to be tested first, or a dictionary would be read as a hex string.
      if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '<') {
        pos_ += 2;
        return Token::DictOpen;
      }
      if (value) value->kind = Value::Kind::String;
      return read_hex(keep && value, value ? &value->bytes : nullptr) ? Token::String : Token::Bad;
    case '>':
      if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '>') {
        pos_ += 2;
        return Token::DictClose;
      }
      // The cursor stays on the stray character, so the reported offset points at it.
      error_what_ = "unexpected >";
      return Token::Bad;
    case '[': ++pos_; return Token::ArrayOpen;
    case ']': ++pos_; return Token::ArrayClose;
    case '{':
    case '}':
      ++pos_;
      if (value) value->kind = Value::Kind::Other;
      return Token::Brace;
    case ')':
      error_what_ = "unexpected )";
      return Token::Bad;
    case '/':
      if (value) value->kind = Value::Kind::Name;
      read_name(keep && value, value ? &value->bytes : nullptr);
      return Token::Name;
    default:
      break;
  }
  // White space, comments and delimiters are dealt with above, so a word has at least one byte and
  // the cursor moves on. Callers use these bounds to get its text back.
  word_begin_ = pos_;
  while (pos_ < data_.size() && is_regular(static_cast<unsigned char>(data_[pos_]))) ++pos_;
  word_end_ = pos_;
  std::string_view word = data_.substr(word_begin_, word_end_ - word_begin_);
  if (parse_number(word, keep ? value : nullptr)) {
    return Token::Number;
  }
  return Token::Word;
}

// Runs from just after the opening mark to its matching close. Dictionary contents are tokenised
// and their nesting checked, but they are not stored.
bool Lexer::read_value(Token first, bool keep, Value* value, std::optional<LexError>& error) {
  // Arrays and dictionaries nest; an explicit stack keeps hostile nesting off the call stack.
  struct Frame {
    Value* value;
    bool dictionary;
  };
  std::vector<Frame> stack;
  Value scratch;
  auto open = [&](Value* v, bool dictionary) {
    if (v) {
      v->kind = dictionary ? Value::Kind::Dictionary : Value::Kind::Array;
      v->items.clear();
      v->bytes.clear();
    }
    stack.push_back({v, dictionary});
  };
  open(value, first == Token::DictOpen);
  while (!stack.empty()) {
    // 256 open levels are allowed; the 257th is an error.
    if (stack.size() > max_nesting) {
      error = LexError{pos_, "objects nested too deeply"};
      return false;
    }
    Frame& top = stack.back();
    Value* slot = nullptr;
    if (keep && top.value && !top.dictionary) {
      // Growing items may move its elements, but only the innermost container grows and none of
      // its elements is on the stack, so the stored pointers stay valid.
      top.value->items.emplace_back();
      slot = &top.value->items.back();
    }
    Token t = token(keep && slot, slot ? slot : &scratch);
    switch (t) {
      case Token::End:
        error = LexError{pos_, "unexpected end of content inside an array or dictionary"};
        return false;
      case Token::Bad:
        error = LexError{pos_, error_what_};
        return false;
      case Token::ArrayClose:
      case Token::DictClose:
        if ((t == Token::DictClose) != top.dictionary) {
          error = LexError{pos_, "mismatched array or dictionary end"};
          return false;
        }
        // The slot was added before the token was known; a closing mark is not an element, so it
        // is taken out again.
        if (slot) top.value->items.pop_back();
        stack.pop_back();
        break;
      case Token::ArrayOpen:
      case Token::DictOpen:
        // The push may reallocate the stack, so top must not be used after this call.
        open(slot, t == Token::DictOpen);
        break;
      case Token::Word: {
        std::string_view word = data_.substr(word_begin_, word_end_ - word_begin_);
        if (slot) {
          // Inside a container an unknown word becomes an element of kind Other and does not end
          // the operation.
          slot->kind = word == "null" ? Value::Kind::Null
                       : (word == "true" || word == "false") ? Value::Kind::Boolean
                                                              : Value::Kind::Other;
          slot->number = word == "true" ? 1 : 0;
        }
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// Image data has no length here, so its end is searched for: EI counts only after white space and
// before white space, a delimiter or the end of data. In "xEI2 EI Q" the first EI is rejected and
// the second accepted. EI is consumed too, so it is never reported as an operation of its own.
bool Lexer::skip_inline_image() {
  if (pos_ < data_.size() && is_space(static_cast<unsigned char>(data_[pos_]))) ++pos_;
  while (pos_ + 1 < data_.size()) {
    std::size_t at = data_.find("EI", pos_);
    if (at == std::string_view::npos) break;
    bool before = at == 0 || is_space(static_cast<unsigned char>(data_[at - 1]));
    bool after = at + 2 >= data_.size() || is_space(static_cast<unsigned char>(data_[at + 2])) ||
                 is_delimiter(static_cast<unsigned char>(data_[at + 2]));
    pos_ = at + 2;
    if (before && after) return true;
  }
  pos_ = data_.size();
  return false;
}

bool Lexer::next(Operation& operation, bool keep, std::optional<LexError>& error) {
  operation.stored = 0;
  operation.count = 0;
  operation.extra_all_numbers = true;
  Value scratch;
  while (true) {
    Value* slot = nullptr;
    if (keep && operation.stored < Operation::stored_limit) {
      // operands only grows, up to the limit, so its buffers can be reused; entries past stored
      // are left over from earlier operations.
      if (operation.operands.size() <= operation.stored) operation.operands.emplace_back();
      slot = &operation.operands[operation.stored];
    }
    Value* target = slot ? slot : &scratch;
    Token t = token(keep, target);
    switch (t) {
      case Token::End:
        // false without an error means a normal end. Operands with no operator after them are
        // dropped.
        return false;
      case Token::Bad:
        error = LexError{pos_, error_what_};
        return false;
      case Token::ArrayClose:
      case Token::DictClose:
        error = LexError{pos_, "unexpected end of array or dictionary"};
        return false;
      case Token::ArrayOpen:
      case Token::DictOpen:
        if (!read_value(t, keep, target, error)) return false;
        break;
      case Token::Word: {
        std::string_view word = data_.substr(word_begin_, word_end_ - word_begin_);
        // These three words are operands, so the loop goes on; any other word ends the operation.
        if (word == "true" || word == "false" || word == "null") {
          target->kind = word == "null" ? Value::Kind::Null : Value::Kind::Boolean;
          target->number = word == "true" ? 1 : 0;
          break;
        }
        operation.op = word;
        // The raw image bytes must be skipped before the next token, or they would be read as
        // syntax.
        if (word == "ID" && !skip_inline_image()) {
          error = LexError{pos_, "inline image without EI"};
          return false;
        }
        return true;
      }
      default:
        break;
    }
    // With 70 numbers and keep true, stored ends at 64 and count at 70, and extra_all_numbers
    // stays true. With keep false there is no slot, so the flag covers all the operands.
    if (slot) {
      ++operation.stored;
    } else if (t != Token::Number) {
      operation.extra_all_numbers = false;
    }
    ++operation.count;
  }
}

Count count_operations(std::string_view data, std::uint64_t limit) {
  Count count;
  Lexer lexer(data);
  Operation operation;
  while (lexer.next(operation, false, count.error)) {
    // Once the limit is passed the count stands at limit + 1: limit 2 on five operations gives 3.
    // An error further on is then not seen.
    if (++count.operations > limit) break;
  }
  return count;
}

}  // namespace quorvel::pagelift::content
