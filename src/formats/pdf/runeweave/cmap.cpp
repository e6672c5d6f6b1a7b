/*
 * Turns the bytes of a CMap into a flat list of values and reads the code space and CID ranges out
 * of it. parse first runs check_nesting over the raw bytes, because Parser descends recursively
 * and would otherwise go as deep as the input asks. read_byte_mapping then walks the list: a count
 * stands before each begin operator and its operands follow it. The first malformed or oversized
 * block fails the whole mapping, so no partial result is returned. The UTF-16BE helpers are
 * separate from that walk and bring Unicode literals of differing lengths into one form.
 */
#include "formats/pdf/runeweave/cmap.hpp"

#include <charconv>
#include <optional>

namespace quorvel::runeweave {

namespace {

bool is_white(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0 || c == '\f'; }
// Narrower than is_white, which also takes zero bytes and form feeds. This set applies after a
// value, the wider one inside hex strings and after an opening bracket.
bool is_content_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool is_operator_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*' || c == '\'' || c == '"';
}
// The number sign is excluded so that name() can decode it as an escape. Bytes from 0x80 up are
// allowed and are checked as UTF-8 only for dictionary keys.
bool is_name_byte(unsigned char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '\f':
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}':
    case '/': case '%': case '#':
      return false;
    default:
      return true;
  }
}

// One pass without recursion that counts unclosed brackets, dictionaries and parentheses together.
// Parser::segments takes no depth of its own, so this count is what bounds its recursion. Closers
// are not matched by kind, and a surplus one leaves the count at zero; judging the syntax is left
// to the parser.
std::optional<ParseFailure> check_nesting(std::string_view in) {
  std::size_t open = 0;
  std::size_t string_depth = 0;
  auto raise = [&](std::size_t at) -> std::optional<ParseFailure> {
    // Exactly max_nesting open levels are accepted; the next opener fails with its position.
    if (open >= max_nesting) return ParseFailure{"CMap nesting exceeds the safety limit", at};
    ++open;
    return std::nullopt;
  };
  auto lower = [&] {
    if (open > 0) --open;
  };
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    // Inside a string, brackets and percent signs are plain text, so this branch must come before
    // the others.
    if (string_depth > 0) {
      if (c == '(') {
        if (auto f = raise(i)) return f;
        ++string_depth;
      } else if (c == ')') {
        lower();
        --string_depth;
      } else if (c == '\\') {
        // Skips the escaped byte, so that an escaped parenthesis neither opens nor closes a level.
        ++i;
      }
      continue;
    }
    if (c == '%') {
      while (i + 1 < in.size() && in[i + 1] != '\r' && in[i + 1] != '\n') ++i;
    } else if (c == '[') {
      if (auto f = raise(i)) return f;
    } else if (c == '<' && i + 1 < in.size() && in[i + 1] == '<') {
      // Steps over the second sign so that three in a row count as one dictionary opener and not
      // as two overlapping ones.
      ++i;
      if (auto f = raise(i)) return f;
    } else if (c == '(') {
      if (auto f = raise(i)) return f;
      string_depth = 1;
    } else if (c == ']') {
      lower();
    } else if (c == '>' && i + 1 < in.size() && in[i + 1] == '>') {
      ++i;
      lower();
    }
  }
  return std::nullopt;
}

// Recursive descent with ordered choice: an alternative that fails restores the position.
class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

  // Reads until no further value fits and keeps what it has, so unreadable bytes after the first
  // value are not an error. Only an input without a single value fails, and then at position 0.
  std::expected<Values, ParseFailure> top() {
    Values out;
    while (true) {
      std::size_t start = pos_;
      // value() has already consumed the space behind the previous value, so a comment that
      // follows it starts right here.
      while (comment()) {
      }
      content_space();
      auto v = value(0);
      if (!v) {
        pos_ = start;
        break;
      }
      out.push_back(std::move(*v));
    }
    if (out.empty()) return std::unexpected(ParseFailure{"no value", pos_});
    return out;
  }

 private:
  bool at_end() const { return pos_ >= in_.size(); }
  // Does no bounds check; callers test at_end() or has() first.
  unsigned char peek(std::size_t ahead = 0) const { return static_cast<unsigned char>(in_[pos_ + ahead]); }
  bool has(std::size_t n) const { return pos_ + n <= in_.size(); }

  void white() {
    while (!at_end() && is_white(peek())) ++pos_;
  }
  void content_space() {
    while (!at_end() && is_content_space(peek())) ++pos_;
  }
  bool eol() {
    // The pair is tried first so that it counts as one line end; otherwise its line feed would be
    // left behind as a character of the string after an escaped line break.
    if (has(2) && peek() == '\r' && peek(1) == '\n') {
      pos_ += 2;
      return true;
    }
    if (!at_end() && (peek() == '\n' || peek() == '\r')) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool comment() {
    std::size_t start = pos_;
    if (at_end() || peek() != '%') return false;
    ++pos_;
    while (!at_end() && peek() != '\r' && peek() != '\n') ++pos_;
    // A comment needs its line end. One cut off by the end of the input is given back, and top()
    // stops there.
    if (!eol()) {
      pos_ = start;
      return false;
    }
    return true;
  }

  // Consumes the space behind the value, which lets array() and dictionary() look for their
  // closing bracket straight away.
  std::optional<Value> value(std::size_t depth) {
    if (depth > max_nesting) return std::nullopt;
    auto v = bare_value(depth);
    if (v) content_space();
    return v;
  }

  // The order matters: true and false come before op(), which would take them as operators, and
  // integer() comes before number(), which would take whole numbers as text and leave block_count
  // without its integer.
  std::optional<Value> bare_value(std::size_t depth) {
    if (at_end()) return std::nullopt;
    if (in_.substr(pos_).starts_with("true")) {
      pos_ += 4;
      return Value{true};
    }
    if (in_.substr(pos_).starts_with("false")) {
      pos_ += 5;
      return Value{false};
    }
    if (auto v = integer()) return v;
    if (auto v = number()) return v;
    if (auto v = name()) return Value{std::move(*v)};
    if (auto v = op()) return v;
    if (auto v = literal()) return Value{Str{std::move(*v)}};
    if (auto v = dictionary(depth)) return v;
    if (auto v = hex_string()) return Value{Str{std::move(*v)}};
    if (auto v = array(depth)) return v;
    return std::nullopt;
  }

  // Returns the length including the sign, or 0 when no digit follows, so a lone sign is no
  // number.
  std::size_t sign_and_digits(std::size_t at) const {
    std::size_t i = at;
    if (i < in_.size() && (in_[i] == '+' || in_[i] == '-')) ++i;
    std::size_t digits = i;
    while (i < in_.size() && is_digit(static_cast<unsigned char>(in_[i]))) ++i;
    return i == digits ? 0 : i - at;
  }

  std::optional<Value> integer() {
    std::size_t n = sign_and_digits(pos_);
    if (n == 0) return std::nullopt;
    std::string_view text = in_.substr(pos_, n);
    // std::from_chars accepts a minus but no plus. For "+16" the text becomes "16", while n stays
    // 3 so that the sign is consumed too.
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    pos_ += n;
    return Value{value};
  }

  // Reached once integer() has declined: either the digits overflow 64 bits or the token starts
  // with a point, as in "-.5". The characters are kept unconverted, so no precision is lost.
  std::optional<Value> number() {
    std::size_t n = sign_and_digits(pos_);
    if (n == 0) {
      std::size_t i = pos_;
      if (i < in_.size() && (in_[i] == '+' || in_[i] == '-')) ++i;
      if (i >= in_.size() || in_[i] != '.') return std::nullopt;
      std::size_t digits = ++i;
      while (i < in_.size() && is_digit(static_cast<unsigned char>(in_[i]))) ++i;
      if (i == digits) return std::nullopt;
      n = i - pos_;
    }
    Value v{Number{std::string(in_.substr(pos_, n))}};
    pos_ += n;
    return v;
  }

  // A slash alone gives an empty name. "#41" decodes to 0x41, the letter A; a number sign without
  // two hex digits ends the name and stays unread.
  std::optional<Name> name() {
    if (at_end() || peek() != '/') return std::nullopt;
    ++pos_;
    std::string bytes;
    while (!at_end()) {
      unsigned char c = peek();
      if (is_name_byte(c)) {
        bytes.push_back(static_cast<char>(c));
        ++pos_;
      } else if (c == '#' && has(3) && hex_value(peek(1)) >= 0 && hex_value(peek(2)) >= 0) {
        bytes.push_back(static_cast<char>(hex_value(peek(1)) * 16 + hex_value(peek(2))));
        pos_ += 3;
      } else {
        break;
      }
    }
    return Name{std::move(bytes)};
  }

  std::optional<Value> op() {
    std::size_t start = pos_;
    while (!at_end() && is_operator_byte(peek())) ++pos_;
    if (pos_ == start) return std::nullopt;
    return Value{Operator{std::string(in_.substr(start, pos_ - start))}};
  }

  // Segments up to the closing parenthesis, which is consumed; false when unterminated.
  bool segments(std::string& out) {
    while (!at_end()) {
      unsigned char c = peek();
      if (c == ')') {
        ++pos_;
        return true;
      }
      if (c == '(') {
        // Balanced inner parentheses belong to the text, so "(a (b) c)" yields "a (b) c".
        ++pos_;
        out.push_back('(');
        if (!segments(out)) return false;
        out.push_back(')');
      } else if (c == '\\') {
        ++pos_;
        escape(out);
      } else {
        out.push_back(static_cast<char>(c));
        ++pos_;
      }
    }
    return false;
  }

  void escape(std::string& out) {
    if (at_end()) return;
    unsigned char c = peek();
    switch (c) {
      case '\\': case '(': case ')':
        out.push_back(static_cast<char>(c));
        ++pos_;
        return;
      case 'n': out.push_back('\n'); ++pos_; return;
      case 'r': out.push_back('\r'); ++pos_; return;
      case 't': out.push_back('\t'); ++pos_; return;
      case 'b': out.push_back('\b'); ++pos_; return;
      case 'f': out.push_back('\f'); ++pos_; return;
      default: break;
    }
    // Takes up to three octal digits: \101 is 65, the letter A. A value above 255 consumes
    // nothing, so \400, which is 256, loses its backslash and leaves "400" as text.
    if (c >= '0' && c <= '7') {
      unsigned value = 0;
      std::size_t n = 0;
      while (n < 3 && has(n + 1) && peek(n) >= '0' && peek(n) <= '7') {
        value = value * 8 + (peek(n) - '0');
        ++n;
      }
      if (value <= 255) {
        out.push_back(static_cast<char>(value));
        pos_ += n;
      }
      return;
    }
    // A backslash before a line end joins the lines. Before another byte nothing is consumed here,
    // so just the backslash disappears and segments() adds the byte as it is.
    eol();
  }

  std::optional<std::string> literal() {
    if (at_end() || peek() != '(') return std::nullopt;
    std::size_t start = pos_;
    ++pos_;
    std::string out;
    if (!segments(out)) {
      pos_ = start;
      return std::nullopt;
    }
    return out;
  }

  std::optional<Value> dictionary(std::size_t depth) {
    if (!has(2) || peek() != '<' || peek(1) != '<') return std::nullopt;
    std::size_t start = pos_;
    pos_ += 2;
    white();
    Dictionary entries;
    while (true) {
      std::size_t entry_start = pos_;
      auto key = name();
      if (!key) break;
      white();
      auto v = value(depth + 1);
      // A key without a value goes back unread; the closing signs are then missing at this place
      // and the whole dictionary fails.
      if (!v) {
        pos_ = entry_start;
        break;
      }
      // For a repeated key the last value wins.
      entries.insert_or_assign(valid_text(key->bytes), std::move(*v));
    }
    if (!has(2) || peek() != '>' || peek(1) != '>') {
      pos_ = start;
      return std::nullopt;
    }
    pos_ += 2;
    return Value{std::move(entries)};
  }

  std::optional<std::string> hex_string() {
    if (at_end() || peek() != '<') return std::nullopt;
    std::size_t start = pos_;
    ++pos_;
    std::string digits;
    while (true) {
      std::size_t before = pos_;
      white();
      if (!at_end() && hex_value(peek()) >= 0) {
        // Stores the digit's value from 0 to 15 and not its character, which is why the padding
        // below is a plain 0.
        digits.push_back(static_cast<char>(hex_value(peek())));
        ++pos_;
      } else {
        pos_ = before;
        break;
      }
    }
    white();
    if (at_end() || peek() != '>') {
      pos_ = start;
      return std::nullopt;
    }
    ++pos_;
    // Five digits are padded in front, so <1F600> gives 01 F6 00, three bytes that
    // normalize_unicode_literal reads as one scalar. Other odd lengths get the missing last digit
    // as zero: <123> gives 12 30.
    if (digits.size() == 5) {
      digits.insert(digits.begin(), 0);
    } else if (digits.size() % 2 == 1) {
      digits.push_back(0);
    }
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) bytes.push_back(static_cast<char>(digits[i] * 16 + digits[i + 1]));
    return bytes;
  }

  std::optional<Value> array(std::size_t depth) {
    if (at_end() || peek() != '[') return std::nullopt;
    std::size_t start = pos_;
    ++pos_;
    white();
    Values items;
    while (auto v = value(depth + 1)) items.push_back(std::move(*v));
    if (at_end() || peek() != ']') {
      pos_ = start;
      return std::nullopt;
    }
    ++pos_;
    return Value{std::move(items)};
  }

  // Key names as text, invalid UTF-8 replaced by U+FFFD.
  static std::string valid_text(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      // The high bits of the lead byte give the sequence length; 0 marks a byte that cannot start
      // one, such as a stray continuation byte.
      std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
      bool ok = len > 0 && i + len <= bytes.size();
      std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      for (std::size_t k = 1; ok && k < len; ++k) {
        unsigned char d = static_cast<unsigned char>(bytes[i + k]);
        if ((d & 0xC0) != 0x80) ok = false;
        cp = (cp << 6) | (d & 0x3F);
      }
      if (ok) {
        // Refuses overlong forms, surrogates and values above U+10FFFF. C0 80, for example,
        // decodes to 0 in two bytes, where one would do.
        ok = !(len == 2 && cp < 0x80) && !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
             !(cp >= 0xD800 && cp <= 0xDFFF);
      }
      if (ok) {
        out.append(bytes.substr(i, len));
        i += len;
      } else {
        // Moves on by one byte and not by the expected length, so a valid byte behind a broken
        // lead survives: C3 41 becomes U+FFFD followed by A.
        out.append("\xEF\xBF\xBD");
        ++i;
      }
    }
    return out;
  }

  // Views the caller's bytes without owning them, so they must outlive the parser.
  std::string_view in_;
  std::size_t pos_ = 0;
};

// Gives null both past the end and for another kind of value, so a block cut short fails with the
// same message as a wrong operand.
const Str* as_str(const Values& values, std::size_t i) {
  return i < values.size() ? std::get_if<Str>(&values[i].kind) : nullptr;
}

// The count before a begin… operator: a non-negative Integer at most the mapping limit.
std::expected<std::size_t, std::string> block_count(const Values& values, std::size_t i, std::string_view op) {
  // An operator at index 0 has no value before it and is treated like one with a wrong count.
  const std::int64_t* n = i > 0 ? std::get_if<std::int64_t>(&values[i - 1].kind) : nullptr;
  if (n == nullptr || *n < 0) return std::unexpected(std::string(op) + " expected int");
  if (static_cast<std::uint64_t>(*n) > max_mappings) {
    return std::unexpected(std::string("CMap mapping count exceeds the safety limit"));
  }
  return static_cast<std::size_t>(*n);
}

}  // namespace

// One two-byte code space in which each code is its own CID: 0x0041 maps to 0x41.
ByteMapping ByteMapping::identity() { return ByteMapping{{{2, 0x0000, 0xFFFF}}, {{0x0000, 0xFFFF, 0}}}; }

std::expected<Values, ParseFailure> parse(std::string_view bytes) {
  if (auto failure = check_nesting(bytes)) return std::unexpected(std::move(*failure));
  return Parser(bytes).top();
}

// Expects a Unicode scalar, as normalize_unicode_literal has checked. For U+1F600, 0xF600 >> 10 is
// 0x3D, giving D83D, and the low ten bits are 0x200, giving DE00.
std::string utf16be_of(std::uint32_t v) {
  std::string out;
  auto unit = [&](std::uint32_t u) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  };
  if (v < 0x10000) {
    unit(v);
  } else {
    unit(0xD800 | ((v - 0x10000) >> 10));
    // Needs no subtraction, since 0x10000 has no bits among the lowest ten.
    unit(0xDC00 | (v & 0x3FF));
  }
  return out;
}

bool is_well_formed_utf16be(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t u = (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
    // A high surrogate steps over its partner below, so a low one met here stands alone.
    if (u >= 0xDC00 && u <= 0xDFFF) return false;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return false;
      std::uint32_t low = (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      i += 2;
    }
  }
  return true;
}

std::expected<std::string, std::string> normalize_unicode_literal(std::string_view bytes) {
  std::size_t n = bytes.size();
  // One or three bytes are a bare scalar value, not UTF-16: 41 becomes 00 41. Three bytes reach
  // 0xFFFFFF, hence the upper bound. Even lengths pass through unchanged once their surrogates
  // pair up; no bytes at all, or five and more in an odd number, are refused.
  if (n == 1 || n == 3) {
    std::uint32_t v = 0;
    for (unsigned char c : bytes) v = (v << 8) | c;
    if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return std::unexpected(std::string("invalid Unicode scalar"));
    return utf16be_of(v);
  }
  if (n == 0 || n % 2 == 1) return std::unexpected(std::string("bad length of Unicode hexstring"));
  if (!is_well_formed_utf16be(bytes)) return std::unexpected(std::string("invalid UTF-16BE mapping"));
  return std::string(bytes);
}

// Reads big-endian, and four bytes just fill the result. Leading zero bytes vanish, 00 and 00 00
// both being 0, which is why codespace entries store their width as well.
std::expected<std::uint32_t, std::string> code_of(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > 4) return std::unexpected(std::string("character code exceeds the supported width"));
  std::uint32_t code = 0;
  for (unsigned char c : bytes) code = (code << 8) | c;
  return code;
}

std::expected<ByteMapping, std::string> read_byte_mapping(std::string_view bytes) {
  // This limit applies before any parsing and is reported with an empty message.
  if (bytes.size() > max_cmap_bytes) return std::unexpected(std::string());
  auto values = parse(bytes);
  if (!values) return std::unexpected(values.error().message);
  if (values->size() > max_tokens) return std::unexpected(std::string("CMap token count exceeds the safety limit"));
  const Values& v = *values;
  ByteMapping out;
  std::size_t i = 0;
  while (i < v.size()) {
    const Operator* op = std::get_if<Operator>(&v[i].kind);
    if (op != nullptr && op->text == "begincodespacerange") {
      auto n = block_count(v, i, op->text);
      if (!n) return std::unexpected(n.error());
      std::size_t at = i + 1;
      for (std::size_t k = 0; k < *n; ++k, at += 2) {
        const Str* low = as_str(v, at);
        const Str* high = as_str(v, at + 1);
        if (low == nullptr || high == nullptr) return std::unexpected(std::string("begincodespacerange expected hexstring"));
        // block_count limits a single block; this check limits the total over all blocks.
        if (out.codespace.size() >= max_mappings) return std::unexpected(std::string("CMap mappings exceed the safety limit"));
        if (low->bytes.size() != high->bytes.size()) return std::unexpected(std::string("codespace range widths do not match"));
        auto first = code_of(low->bytes);
        if (!first) return std::unexpected(first.error());
        // The second code_of cannot fail, because high has the same width as low, which has just
        // passed.
        out.codespace.push_back({static_cast<std::uint32_t>(low->bytes.size()), *first, *code_of(high->bytes)});
      }
      // at now stands on the value behind the last operand, the place of the closing operator,
      // which is stepped over unread.
      i = at + 1;
    } else if (op != nullptr && op->text == "begincidrange") {
      auto n = block_count(v, i, op->text);
      if (!n) return std::unexpected(n.error());
      std::size_t at = i + 1;
      // Each range takes three values: in "1 begincidrange <0000> <00FF> 5" the codes 0 to 255 map
      // to CIDs 5 to 260.
      for (std::size_t k = 0; k < *n; ++k, at += 3) {
        const Str* low = as_str(v, at);
        const Str* high = as_str(v, at + 1);
        if (low == nullptr || high == nullptr) return std::unexpected(std::string("begincidrange expected hexstring"));
        if (low->bytes.size() != high->bytes.size()) return std::unexpected(std::string("CID range widths do not match"));
        auto first = code_of(low->bytes);
        if (!first) return std::unexpected(first.error());
        std::uint32_t last = *code_of(high->bytes);
        // The reversed case comes first, so the subtraction cannot wrap. A range over all 32-bit
        // codes is refused as well, as its 2^32 codes would not fit a 32-bit count.
        if (last < *first || last - *first == 0xFFFFFFFFu) {
          return std::unexpected(std::string("CMap range is reversed or too large"));
        }
        if (last - *first > max_range_span) return std::unexpected(std::string("CMap range exceeds the safety limit"));
        const std::int64_t* cid = at + 2 < v.size() ? std::get_if<std::int64_t>(&v[at + 2].kind) : nullptr;
        if (cid == nullptr || *cid < 0) return std::unexpected(std::string("begincidrange expected non-negative int"));
        // Testing the CID alone first keeps the sum within 64 bits. For two codes, 0xFFFFFFFE is
        // the highest start that passes.
        if (*cid > 0xFFFFFFFFLL || *cid + static_cast<std::int64_t>(last - *first) > 0xFFFFFFFFLL) {
          return std::unexpected(std::string("CID range destination overflows"));
        }
        if (out.cid_ranges.size() >= max_mappings) return std::unexpected(std::string("CMap mappings exceed the safety limit"));
        out.cid_ranges.push_back({*first, last, static_cast<std::uint32_t>(*cid)});
      }
      i = at + 1;
    } else {
      // Other values and operators are passed over one at a time, counts included; block_count
      // looks back for those.
      ++i;
    }
  }
  return out;
}

}  // namespace quorvel::runeweave
