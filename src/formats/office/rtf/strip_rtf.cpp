/*
 * Turns RTF bytes into plain text in one forward pass. strip_rtf() builds a Scanner, whose step()
 * handles one token or run of text at a time; braces open and close groups, whose state decides
 * whether text is written and in which encoding. Headers, footers, notes, comments and field
 * instructions are first written to the same text as the body, then cut out into side texts when
 * their group closes. result() has to follow run(), since it joins the finished body with those
 * side texts.
 */
#include "formats/office/rtf/strip_rtf.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "formats/office/rtf/rtf_text.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::document {

using encodings::WhatwgEncoding;

namespace {

// The state of one open group. Runs of equal states share one entry of the stack, so that a
// file of nothing but opening braces stays small.
struct Group {
  // Set on the group whose closing brace cuts out the captured text; inner groups do not inherit
  // it.
  bool capture = false;
  std::size_t capture_start = 0;
  std::int64_t uc = 1;
  // None means that the document's code page applies.
  std::optional<WhatwgEncoding> font;
  bool skip = false;
  // Kept apart from `skip` because \plain and \deleted0 can end it within the group.
  bool deleted = false;
  // Inherited by inner groups, so a capture word inside a capture does not start a second one.
  bool capturing = false;
  friend bool operator==(const Group&, const Group&) = default;
};

// The counts of the runs add up to depth_. The first entry stands for the text outside all braces
// and must stay, or top() would have nothing to return.
class GroupStack {
 public:
  GroupStack() { runs_.push_back({Group{}, 1}); }

  std::size_t depth() const noexcept { return depth_; }
  const Group& top() const noexcept { return runs_.back().group; }

  // The innermost group, alone in its run so that it may change.
  Group& mutable_top() {
    Run& run = runs_.back();
    if (run.count > 1) {
      // Splits the innermost group off: a run of 3 becomes a run of 2 and a run of 1, so the outer
      // groups keep their state.
      --run.count;
      runs_.push_back({run.group, 1});
    }
    // Taken from the vector again, since adding a run may have moved its entries. The reference
    // holds until the next open() or close().
    return runs_.back().group;
  }

  void open() {
    Group inner = top();
    // If an inner group kept the capture, its closing brace would cut the text too early.
    inner.capture = false;
    inner.capture_start = 0;
    if (runs_.back().group == inner) {
      ++runs_.back().count;
    } else {
      runs_.push_back({inner, 1});
    }
    ++depth_;
  }

  // Returns a copy because the run may be removed. The caller checks that depth() is above 1.
  Group close() {
    Group closed = top();
    if (--runs_.back().count == 0) runs_.pop_back();
    --depth_;
    return closed;
  }

 private:
  struct Run {
    Group group;
    std::size_t count;
  };
  std::vector<Run> runs_;
  std::size_t depth_ = 1;
};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// An ASCII byte that is text by itself: no brace, backslash or raw line end.
bool is_plain_ascii(char c) {
  return static_cast<unsigned char>(c) < 0x80 && c != '\\' && c != '{' && c != '}' && c != '\n' && c != '\r';
}

std::optional<std::int32_t> read_int32(std::string_view digits) {
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be one number in range: "-12" is read, while "1-2" and "99999999999" give
  // none.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The longest leading run of minus signs and digits, read as a number.
std::optional<std::int32_t> leading_number(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && (text[end] == '-' || is_digit(text[end]))) ++end;
  if (end == 0) return std::nullopt;
  return read_int32(text.substr(0, end));
}

// Maps a font's \fcharset number to a code page, such as 204 to 1251. Other charsets give none,
// which leaves the font to the document's code page.
std::optional<std::int64_t> charset_code_page(std::int32_t charset) {
  switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return std::nullopt;
  }
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class Word : std::uint8_t { Other, Bin, Font, Unicode, Uc, Plain, Deleted, Ansicpg, Skipped, Capture, Break, Row, Tab, Space, Character };

struct WordMeaning {
  Word word = Word::Other;
  int capture_kind = 0;
  char32_t character = 0;
};

// Words are matched whole and with their case. An unknown word comes back as Other, which the
// scanner ignores, so the text after it is still written.
WordMeaning meaning_of(std::string_view word) {
  static constexpr std::array<std::string_view, 17> skipped{
      "info",     "pict",       "object",    "revtbl",     "fonttbl",      "rsidtbl",           "filetbl",
      "colortbl", "xmlnstbl",   "listtable", "generator",  "themedata",    "datastore",         "stylesheet",
      "latentstyles", "listoverridetable", "colorschememapping"};
  static constexpr std::array<std::string_view, 8> header_words{"header", "headerl", "headerr", "headerf",
                                                                "footer", "footerl", "footerr", "footerf"};
  struct Named {
    std::string_view name;
    char32_t character;
  };
  static constexpr std::array<Named, 7> characters{{{"emdash", 0x2014},
                                                    {"endash", 0x2013},
                                                    {"lquote", 0x2018},
                                                    {"rquote", 0x2019},
                                                    {"ldblquote", 0x201C},
                                                    {"rdblquote", 0x201D},
                                                    {"bullet", 0x2022}}};
  if (word == "bin") return {Word::Bin};
  if (word == "f") return {Word::Font};
  if (word == "u") return {Word::Unicode};
  if (word == "uc") return {Word::Uc};
  if (word == "plain") return {Word::Plain};
  if (word == "deleted") return {Word::Deleted};
  if (word == "ansicpg") return {Word::Ansicpg};
  if (std::ranges::find(skipped, word) != skipped.end()) return {Word::Skipped};
  // The capture kind is the index into `sides_`: 0 for headers and footers, 1 for footnotes, 2 for
  // comments, 3 for field instructions. result() relies on the same numbers.
  if (std::ranges::find(header_words, word) != header_words.end()) return {Word::Capture, 0};
  if (word == "footnote") return {Word::Capture, 1};
  if (word == "annotation") return {Word::Capture, 2};
  if (word == "fldinst") return {Word::Capture, 3};
  if (word == "par" || word == "sect" || word == "page" || word == "cell" || word == "nestcell") return {Word::Break};
  if (word == "row" || word == "nestrow") return {Word::Row};
  if (word == "tab") return {Word::Tab};
  if (word == "line" || word == "emspace" || word == "enspace" || word == "qmspace") return {Word::Space};
  for (const Named& named : characters)
    if (word == named.name) return {Word::Character, 0, named.character};
  return {};
}

// Must stay one above the highest capture kind in meaning_of(), as the kind indexes `sides_`
// directly.
constexpr int capture_kinds = 4;

class Scanner {
 public:
  // The font table is read ahead of the scan, which itself skips the table's group. The scanner
  // keeps a view, so the input has to outlive it.
  explicit Scanner(std::string_view input)
      : input_(input), fonts_(rtf_font_encodings(input)), utf8_source_(encodings::is_valid_utf8(input)) {}

  void run() {
    while (pos_ < input_.size()) step();
    text_.finish();
  }

  std::string result();

 private:
  std::string_view input_;
  std::size_t pos_ = 0;
  std::unordered_map<std::int32_t, WhatwgEncoding> fonts_;
  bool utf8_source_;
  WhatwgEncoding code_page_ = WhatwgEncoding::Windows1252;
  GroupStack groups_;
  std::uint64_t fallback_ = 0;
  // The kind of each open capture, pushed when it starts and popped when its group closes.
  std::vector<int> kinds_;
  std::array<std::string, capture_kinds> sides_;
  RtfText text_;

  bool writes() const { return !groups_.top().skip && !groups_.top().deleted; }

  // The font's encoding goes before the document's code page.
  RtfText::ByteKind code_page_kind() const { return {false, groups_.top().font.value_or(code_page_)}; }

  // A plain byte below 0x80, or the character a control symbol stands for.
  void ascii(char c) {
    // The second byte of a double-byte character may look like ASCII. In Shift_JIS, \'83 followed
    // by an escaped backslash is the pair 0x83 0x5C, one character, so the backslash must join the
    // waiting byte.
    if (text_.pending_multibyte()) {
      text_.push_byte(c, text_.pending_kind());
    } else {
      text_.push(static_cast<unsigned char>(c));
    }
  }

  void step();
  void close_group();
  void hex_escape();
  void control_symbol(char symbol);
  void control_word();
};

void Scanner::step() {
  const char c = input_[pos_];
  if (c == '{' || c == '}') {
    ++pos_;
    fallback_ = 0;
    if (c == '{') {
      groups_.open();
    } else if (groups_.depth() > 1) {
      close_group();
    }
    return;
  }
  // Raw line ends are not text in RTF, and they do not use up a fallback unit either.
  if (c == '\n' || c == '\r') {
    ++pos_;
    return;
  }
  if (c == '\\') {
    if (pos_ + 1 == input_.size()) {
      ++pos_;
      return;
    }
    const char next = input_[pos_ + 1];
    if (next == '\'') return hex_escape();
    if (is_letter(next)) return control_word();
    pos_ += 2;
    return control_symbol(next);
  }
  // Runs need no fallback to count and no waiting double-byte lead, since either would give the
  // next bytes another meaning.
  if (fallback_ == 0 && writes() && static_cast<unsigned char>(c) < 0x80 && !text_.pending_multibyte()) {
    // Plain ASCII text goes over in runs.
    std::size_t end = pos_ + 1;
    while (end < input_.size() && is_plain_ascii(input_[end])) ++end;
    text_.push_ascii(input_.substr(pos_, end - pos_));
    pos_ = end;
    return;
  }
  ++pos_;
  if (fallback_ > 0) {
    --fallback_;
    return;
  }
  if (!writes()) return;
  if (static_cast<unsigned char>(c) >= 0x80) {
    // Raw high bytes follow the input as a whole: if it is valid UTF-8 they are read as such,
    // whatever the font says. Hex escapes use the code page instead.
    text_.push_byte(c, utf8_source_ ? RtfText::ByteKind{true, WhatwgEncoding::Utf8} : code_page_kind());
  } else {
    ascii(c);
  }
}

void Scanner::close_group() {
  const Group closed = groups_.close();
  if (!closed.capture) return;
  // Waiting bytes belong to the captured text and must be in it before it is measured.
  text_.flush_bytes();
  const int kind = kinds_.empty() ? 0 : kinds_.back();
  if (!kinds_.empty()) kinds_.pop_back();
  std::string& text = text_.text();
  const std::size_t start = std::min(closed.capture_start, text.size());
  const std::string_view captured = encodings::trim_unicode_white_space(std::string_view(text).substr(start));
  if (!captured.empty()) {
    // The captured view points into the body text, so it is copied before resize() below cuts that
    // text off. The line end keeps two captures of one kind apart.
    sides_[kind].append(captured);
    sides_[kind].push_back('\n');
  }
  text.resize(start);
}

void Scanner::hex_escape() {
  const std::string_view digits = input_.substr(pos_ + 2, 2);
  // Four bytes are passed even when the digits turn out not to be hexadecimal; near the end of the
  // input the step is cut short.
  pos_ = std::min(pos_ + 4, input_.size());
  // A whole escape counts as one fallback unit.
  if (fallback_ > 0) {
    --fallback_;
    return;
  }
  if (!writes() || digits.size() < 2) return;
  const int high = hex_value(digits[0]);
  const int low = hex_value(digits[1]);
  if (high < 0 || low < 0) return;
  // \'e9 gives 14 * 16 + 9 = 233, which is é in windows-1252. The byte waits in case a second one
  // completes it.
  text_.push_byte(static_cast<char>(high * 16 + low), code_page_kind());
}

void Scanner::control_symbol(char symbol) {
  const bool line_end = symbol == '\n' || symbol == '\r';
  // An escaped CR LF is one line break, not two.
  if (symbol == '\r' && pos_ < input_.size() && input_[pos_] == '\n') ++pos_;
  // An escaped line end is written as a break even while a fallback is being passed over, and does
  // not count towards it.
  if (fallback_ > 0 && !line_end) {
    --fallback_;
    return;
  }
  if (line_end) {
    if (writes()) text_.push('\n');
  } else if (symbol == '*') {
    // \* marks a group that readers may ignore if they do not know it. \annotation and \fldinst
    // lift the mark again.
    groups_.mutable_top().skip = true;
  } else if (symbol == '\\' || symbol == '{' || symbol == '}') {
    if (writes()) ascii(symbol);
  } else if (symbol == '_' || symbol == '~') {
    if (writes()) text_.push(symbol == '_' ? U'-' : U' ');
  }
}

void Scanner::control_word() {
  std::size_t end = pos_ + 1;
  while (end < input_.size() && is_letter(input_[end])) ++end;
  const std::string_view word = input_.substr(pos_ + 1, end - pos_ - 1);
  std::optional<std::int32_t> parameter;
  // A minus sign belongs to the word when a digit follows; otherwise it stays in the input as
  // text.
  std::size_t digits = end + (end < input_.size() && input_[end] == '-' ? 1 : 0);
  std::size_t digits_end = digits;
  while (digits_end < input_.size() && is_digit(input_[digits_end])) ++digits_end;
  if (digits_end > digits) {
    // A number out of range counts as no parameter, but its digits are still consumed.
    parameter = read_int32(input_.substr(end, digits_end - end));
    end = digits_end;
  }
  // One blank ends the word and is part of it; a second blank would be text.
  if (end < input_.size() && input_[end] == ' ') ++end;
  pos_ = end;

  const WordMeaning meaning = meaning_of(word);
  // Handled before the fallback check because the raw data must be jumped over in either case: its
  // bytes may look like braces or backslashes. The word and its data count as one fallback unit.
  if (meaning.word == Word::Bin) {
    const std::uint64_t skip = parameter && *parameter > 0 ? static_cast<std::uint64_t>(*parameter) : 0;
    pos_ += static_cast<std::size_t>(std::min<std::uint64_t>(skip, input_.size() - pos_));
    if (fallback_ > 0) --fallback_;
    return;
  }
  if (fallback_ > 0) {
    --fallback_;
    return;
  }
  switch (meaning.word) {
    case Word::Font: {
      std::optional<WhatwgEncoding> font;
      if (parameter) {
        auto found = fonts_.find(*parameter);
        if (found != fonts_.end()) font = found->second;
      }
      // Comparing first avoids splitting a run of equal groups when nothing changes; the cases
      // below do the same.
      if (groups_.top().font != font) groups_.mutable_top().font = font;
      break;
    }
    case Word::Unicode:
      // RTF writes units above 32767 as negative numbers: -10179 + 65536 = 55357, which is 0xD83D,
      // the first half of a pair.
      if (writes() && parameter) text_.push_utf16(*parameter < 0 ? std::int64_t{*parameter} + 65536 : *parameter);
      // Set even when nothing is written, so that the substitute characters are counted in hidden
      // text too.
      fallback_ = parameter ? static_cast<std::uint64_t>(groups_.top().uc) : 0;
      break;
    case Word::Uc: {
      // Without a number the count is 1, and a negative one becomes 0.
      const std::int64_t uc = parameter ? std::max<std::int64_t>(*parameter, 0) : 1;
      if (groups_.top().uc != uc) groups_.mutable_top().uc = uc;
      break;
    }
    case Word::Plain:
      if (groups_.top().deleted) groups_.mutable_top().deleted = false;
      break;
    case Word::Deleted: {
      // \deleted and \deleted1 switch it on, \deleted0 off.
      const bool deleted = !(parameter && *parameter == 0);
      if (groups_.top().deleted != deleted) groups_.mutable_top().deleted = deleted;
      break;
    }
    case Word::Ansicpg:
      text_.flush_bytes();
      code_page_ = rtf_code_page(parameter.value_or(1252));
      break;
    case Word::Skipped:
      if (!groups_.top().skip) groups_.mutable_top().skip = true;
      break;
    case Word::Capture:
      // Bytes that came before the capture must be in the text before its start is taken, or they
      // would be cut out with it.
      text_.flush_bytes();
      // Within a capture, a further capture word changes nothing, and its text goes to the outer
      // one.
      if (!groups_.top().capturing) {
        Group& group = groups_.mutable_top();
        group.capture = true;
        group.capturing = true;
        group.capture_start = text_.text().size();
        kinds_.push_back(meaning.capture_kind);
        // A starred comment or field instruction is captured, not dropped.
        if (meaning.capture_kind >= 2) group.skip = false;
      }
      break;
    case Word::Break:
      if (writes()) text_.push('\n');
      break;
    case Word::Row:
      if (writes()) {
        // The check below looks at the last character, so waiting bytes have to be decoded first.
        // A row whose last cell already ended the line gets no second line end.
        text_.flush_bytes();
        if (!text_.text().empty() && !text_.text().ends_with('\n')) text_.push('\n');
      }
      break;
    case Word::Tab:
      if (writes()) text_.push('\t');
      break;
    case Word::Space:
      if (writes()) text_.push(' ');
      break;
    case Word::Character:
      if (writes()) text_.push(meaning.character);
      break;
    default:
      break;
  }
}

// Each trimmed, non-empty line of a side text.
template <typename Each>
void for_each_line(std::string_view text, Each each) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = encodings::trim_unicode_white_space(text.substr(start, end - start));
    if (!line.empty()) each(line);
    start = end + 1;
  }
}

// Takes the target from a field instruction: HYPERLINK "a b" gives a b, and without quotes the
// target ends at the first white space. Other fields give an empty view, which result() leaves
// out.
std::string_view link_target(std::string_view instruction) {
  constexpr std::string_view keyword = "HYPERLINK";
  if (!instruction.starts_with(keyword)) return {};
  const std::string_view rest = encodings::trim_unicode_white_space_start(instruction.substr(keyword.size()));
  if (rest.starts_with('"')) {
    const std::size_t close = rest.find('"', 1);
    // Without a closing quote the rest of the line is the target.
    return rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  }
  std::size_t end = 0;
  while (end < rest.size()) {
    std::size_t next = end;
    // Steps by code points, since white space outside ASCII takes several bytes in UTF-8.
    if (encodings::is_unicode_white_space(encodings::next_code_point(rest, next))) break;
    end = next;
  }
  return rest.substr(0, end);
}

std::string Scanner::result() {
  std::string comments;
  for_each_line(sides_[2], [&](std::string_view line) {
    comments.append("[comment] ").append(line).push_back('\n');
  });
  std::string links;
  for_each_line(sides_[3], [&](std::string_view line) {
    const std::string_view target = link_target(line);
    if (!target.empty()) links.append("[link] ").append(target).push_back('\n');
  });
  std::string out(encodings::trim_unicode_white_space(text_.text()));
  // After the body come headers and footers, footnotes, comments and links, each starting on a new
  // line. Empty sections add nothing.
  for (std::string_view section : {std::string_view(sides_[0]), std::string_view(sides_[1]), std::string_view(comments),
                                   std::string_view(links)}) {
    section = encodings::trim_unicode_white_space(section);
    if (section.empty()) continue;
    out.push_back('\n');
    out.append(section);
  }
  // With an empty body the text would begin with the line end put before the first section, so it
  // is trimmed once more.
  return std::string(encodings::trim_unicode_white_space(out));
}

}  // namespace

WhatwgEncoding rtf_code_page(std::int64_t code_page) {
  return encodings::code_page_encoding(code_page).value_or(encodings::WhatwgEncoding::Windows1252);
}

std::unordered_map<std::int32_t, WhatwgEncoding> rtf_font_encodings(std::string_view bytes) {
  std::unordered_map<std::int32_t, WhatwgEncoding> fonts;
  if (bytes.size() < 8) return fonts;
  const std::size_t start = bytes.find("\\fonttbl");
  if (start == std::string_view::npos) return fonts;
  std::size_t end = start;
  // The depth starts at 1 because the brace that opens the table stands before \fonttbl.
  for (int depth = 1; end < bytes.size(); ++end) {
    const char c = bytes[end];
    if (c == '\\') {
      // Jumps over the escaped byte, so that \{ and \} do not change the depth. A backslash at the
      // very end carries `end` past the input, which is why the cut below takes the smaller value.
      ++end;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      break;
    }
  }
  const std::string table = encodings::lossy_utf8(bytes.substr(start, std::min(end, bytes.size()) - start));
  std::size_t from = 0;
  while (from <= table.size()) {
    std::size_t to = table.find(';', from);
    if (to == std::string::npos) to = table.size();
    const std::string_view piece = std::string_view(table).substr(from, to - from);
    from = to + 1;
    std::optional<std::int32_t> number;
    // \f also begins words such as \fonttbl and \fnil, which have no digits right after it, so the
    // search goes on to the first one with a number. "\f1\fnil\fcharset204" gives font 1 with
    // charset 204, and so code page 1251.
    for (std::size_t at = piece.find("\\f"); at != std::string_view::npos && !number; at = piece.find("\\f", at + 2))
      number = leading_number(piece.substr(at + 2));
    std::optional<std::int32_t> charset;
    const std::size_t charset_at = piece.find("\\fcharset");
    if (charset_at != std::string_view::npos) charset = leading_number(piece.substr(charset_at + 9));
    // Both numbers are needed; an entry without a charset leaves its font out of the map.
    if (!number || !charset) continue;
    if (auto code_page = charset_code_page(*charset)) fonts[*number] = rtf_code_page(*code_page);
  }
  return fonts;
}

std::string strip_rtf(std::string_view bytes) {
  Scanner scanner(bytes);
  scanner.run();
  return scanner.result();
}

}  // namespace quorvel::comparison::document
