/*
 * Turns a YAML text into parse events one line at a time, giving up at the first line it can't be
 * sure to read. A call for the next event is answered from a queue; when that runs dry, lines are
 * read until one adds events. Each line is first scanned for its end and its bytes, then placed by
 * its indent against a stack of open collections, then split into key and value. A key without a
 * value on its line stays pending until the next line with content, or the text's end, decides its
 * value. The value texts are slices of the input, so the input must outlive them.
 */
#include "formats/yaml/block_events.hpp"

#include <cstdint>
#include <cstring>

namespace quorvel::comparison::yaml {

namespace {

constexpr std::size_t npos = std::string_view::npos;
// Flow collections nested deeper than this on one line are left to libyaml.
constexpr std::size_t flow_depth_limit = 64;
// libyaml looks for a key's ":" no further than 1,024 characters on; longer keys are left to it.
constexpr std::size_t key_length_limit = 1000;

// Multiplying this by a byte value puts that value in all eight bytes of a word: times 0x20 it is
// 0x2020202020202020. With the mask of high bits below, one subtraction or addition tests eight
// characters at once.
constexpr std::uint64_t byte_ones = 0x0101010101010101u;
constexpr std::uint64_t byte_highs = 0x8080808080808080u;

// Bytes under 0x20 wrap round to huge unsigned numbers, so one comparison checks both ends: 0x7E
// gives 0x5E and passes, 0x7F gives 0x5F and fails.
bool printable(char c) { return static_cast<unsigned char>(c) - 0x20u < 0x5Fu; }

// The end of the line at `pos` (its line feed, or the text's end); none when a byte before it is
// not printable ASCII. Tabs, carriage returns, control characters and every other character
// (which libyaml checks for validity, and some of which break lines) are left to libyaml. Eight
// bytes at a time: a word with no byte below 0x20 or above 0x7E holds neither a line feed nor a
// byte refused.
std::optional<std::size_t> printable_line_end(std::string_view text, std::size_t pos) {
  std::size_t i = pos;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    // A byte under 0x20 borrows and gets its high bit set: 0x0A less 0x20 is 0xEA. A borrow can
    // also mark the byte after it, but only once a real hit exists, so the test against zero stays
    // exact.
    const std::uint64_t below = (word - byte_ones * 0x20) & ~word & byte_highs;
    // Adding one lifts 0x7F to 0x80, and or-ing the word itself catches bytes that had the high
    // bit already, 0xFF among them, whose sum wraps to zero.
    const std::uint64_t above = ((word + byte_ones) | word) & byte_highs;
    if ((below | above) != 0) break;
  }
  // Finishes the last few bytes, and also the word that stopped the loop above: it may hold a line
  // feed, which ends the line, or a refused byte, and whichever comes first decides.
  for (; i < text.size(); ++i) {
    if (text[i] == '\n') return i;
    if (!printable(text[i])) return std::nullopt;
  }
  return text.size();
}

bool is_indicator(char c) {
  switch (c) {
    case '-': case '?': case ':': case ',': case '[': case ']': case '{': case '}': case '#': case '&': case '*':
    case '!': case '|': case '>': case '\'': case '"': case '%': case '@': case '`': return true;
    default: return false;
  }
}

bool ends_flow_plain(char c) { return c == ',' || c == ']' || c == '}'; }

// Whether a plain scalar may begin at `s` (not empty): no indicator, or "-" before a character
// that is no space (and, in a flow collection, no flow indicator either).
bool plain_starts(std::string_view s, bool flow) {
  if (!is_indicator(s[0])) return true;
  // A lone "-" or "- " is a sequence entry, not text. The other indicators are refused whatever
  // follows, so "?x" and ":x" are left to libyaml too.
  if (s[0] != '-' || s.size() < 2 || s[1] == ' ') return false;
  return !flow || !(is_indicator(s[1]) && s[1] != '-');
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::size_t skip_spaces(std::string_view s, std::size_t at) {
  while (at < s.size() && s[at] == ' ') ++at;
  return at;
}

// Nothing but spaces and a comment after `at`.
bool only_comment_after(std::string_view s, std::size_t at) {
  const std::size_t next = skip_spaces(s, at);
  // The "#" needs a space before it: after a closing quote, " # c" is a comment, while "#y" makes
  // the line declined.
  return next == s.size() || (s[next] == '#' && next > at);
}

// How a plain scalar of a block ends: at ": " (or a ":" ending the line), at " #", or at the line's end.
enum class PlainEnd { Colon, Comment, Line };

// The leftmost match wins, so "k #c: v" ends as a comment at the "#" and has no key. In "x:y" and
// "c#not" neither mark counts, and the scalar runs on.
PlainEnd block_plain_end(std::string_view s, std::size_t& end) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ':' && (i + 1 == s.size() || s[i + 1] == ' ')) {
      end = i;
      return PlainEnd::Colon;
    }
    if (s[i] == '#' && i > 0 && s[i - 1] == ' ') {
      end = i;
      return PlainEnd::Comment;
    }
  }
  end = s.size();
  return PlainEnd::Line;
}

// The quoted scalar at `at` (its quote), without escapes, closed on the line; `at` moves past it.
std::optional<std::string_view> quoted(std::string_view s, std::size_t& at) {
  const char quote = s[at];
  const std::size_t close = s.find(quote, at + 1);
  if (close == npos) return std::nullopt;
  const std::string_view inside = s.substr(at + 1, close - at - 1);
  // With a backslash inside, the quote found may itself be escaped, so the end of the scalar is
  // not known here and the text is declined.
  if (quote == '"' && inside.find('\\') != npos) return std::nullopt;
  // A doubled single quote stands for one quote character, which a view of the text can't express.
  // In 'it''s' the first closing quote is followed by another, so it is declined; a plain ''
  // passes as an empty scalar.
  if (quote == '\'' && close + 1 < s.size() && s[close + 1] == '\'') return std::nullopt;
  at = close + 1;
  return inside;
}

ScalarStyle style_of(char quote) { return quote == '"' ? ScalarStyle::DoubleQuoted : ScalarStyle::SingleQuoted; }

// A key of a block mapping at the start of `s`, with where its value begins.
struct Key {
  std::string_view text;
  ScalarStyle style = ScalarStyle::Plain;
  std::size_t value_at = 0;
};

// What a piece of a line starts with: a key and its colon, a value with no key before it, or
// something this reader doesn't take.
enum class KeyRead { Key, Value, Declined };

// Fills `key` only when it returns Key. `s` must not be empty and must start at its first
// character that is no space, since the offsets in `key` count from there.
KeyRead read_key(std::string_view s, Key& key) {
  if (s[0] == '"' || s[0] == '\'') {
    std::size_t at = 0;
    const auto text = quoted(s, at);
    if (!text) return KeyRead::Declined;
    const std::size_t colon = skip_spaces(s, at);
    if (colon == s.size() || (s[colon] == '#' && colon > at)) return KeyRead::Value;
    // After a quoted key the colon must be followed by a space or the line's end. For "'q' : 1"
    // the quote ends at 3, the colon is at 4 and the value is looked for from 5.
    if (s[colon] != ':' || (colon + 1 < s.size() && s[colon + 1] != ' ') || colon > key_length_limit)
      return KeyRead::Declined;
    key = Key{*text, style_of(s[0]), colon + 1};
    return KeyRead::Key;
  }
  // A flow collection is taken as a value here. If it turns out to be a key, as in "[k]: v", the
  // text left after its bracket makes the caller decline.
  if (s[0] == '[' || s[0] == '{') return KeyRead::Value;
  if (!plain_starts(s, false)) return KeyRead::Declined;
  std::size_t end = 0;
  if (block_plain_end(s, end) != PlainEnd::Colon) return KeyRead::Value;
  if (end > key_length_limit) return KeyRead::Declined;
  key = Key{trim_end(s.substr(0, end)), ScalarStyle::Plain, end + 1};
  return KeyRead::Key;
}

}  // namespace

std::optional<EventView> BlockEventReader::next_view() {
  // Declining is final. Events of earlier lines may be out already, so a caller that gets none
  // must drop them and read the whole text again with the other reader.
  if (declined_) return std::nullopt;
  if (head_ == queue_.size()) {
    queue_.clear();
    head_ = 0;
    if (!refill()) {
      declined_ = true;
      return std::nullopt;
    }
  }
  // An event is copied out, because the queue is cleared and refilled once it has been used up.
  return queue_[head_++];
}

void BlockEventReader::push(Event::Type type, std::string_view value, ScalarStyle style) {
  EventView& e = queue_.emplace_back();
  e.type = type;
  e.style = style;
  e.value = value;
}

void BlockEventReader::open(bool sequence, std::size_t indent, bool at_key_indent) {
  push(sequence ? Event::Type::SequenceStart : Event::Type::MappingStart);
  levels_.push_back(Level{sequence, indent, at_key_indent});
}

void BlockEventReader::close() {
  push(levels_.back().sequence ? Event::Type::SequenceEnd : Event::Type::MappingEnd);
  levels_.pop_back();
}

bool BlockEventReader::refill() {
  if (phase_ == Phase::Start) {
    push(Event::Type::StreamStart);
    push(Event::Type::DocumentStart);
    phase_ = Phase::Body;
    return true;
  }
  // The end of the stream has been given by now; further calls repeat it instead of failing.
  if (phase_ == Phase::Done) {
    push(Event::Type::StreamEnd);
    return true;
  }
  while (queue_.empty()) {
    if (pos_ >= text_.size()) {
      // A text with only blank lines and comments never opened a root collection, and is declined.
      if (!began_) return false;
      // A key still waiting at the end of the text has an empty value. It must come before the
      // closing events, or its mapping would end on a key.
      if (pending_) push(Event::Type::Scalar);
      pending_.reset();
      while (!levels_.empty()) close();
      push(Event::Type::DocumentEnd);
      push(Event::Type::StreamEnd);
      phase_ = Phase::Done;
      return true;
    }
    const std::optional<std::size_t> end = printable_line_end(text_, pos_);
    if (!end) return false;
    const std::string_view whole = text_.substr(pos_, *end - pos_);
    // When the last line has no line feed this lands one past the text's size, which is why the
    // end test above is ">=".
    pos_ = *end + 1;
    const std::size_t indent = whole.find_first_not_of(' ');
    if (indent == npos || whole[indent] == '#') continue;
    if (!line(whole.substr(indent), indent)) return false;
  }
  return true;
}

// Places one line, whose content is not empty and starts with no space. First the pending key gets
// its value, then deeper collections are closed, then the line must fit the innermost one left.
bool BlockEventReader::line(std::string_view content, std::size_t indent) {
  const bool is_entry = content[0] == '-' && (content.size() == 1 || content[1] == ' ');
  // Only at column 0 are these document markers. Without this test "--- a: 1" would pass as a key
  // named "--- a".
  if (indent == 0 && (content.starts_with("---") || content.starts_with("...")) &&
      (content.size() == 3 || content[3] == ' '))
    return false;
  if (pending_) {
    const std::size_t owner = *pending_;
    pending_.reset();
    // A deeper line starts the key's value. "- x" at the key's own indent does so too, and the
    // sequence is marked as such. Any other line means the key had no value: in "a:\nb: 2" the key
    // a gets an empty scalar.
    if (indent > owner) open(is_entry, indent, false);
    else if (indent == owner && is_entry) open(true, indent, true);
    else push(Event::Type::Scalar);
  }
  while (!levels_.empty()) {
    const Level& top = levels_.back();
    // A sequence at its key's indent can't be closed by indent alone. In "a:\n- x\nb: 1" the line
    // of b is at 0 like the sequence, and ends it only because it is no entry; the mapping at 0
    // stays open.
    if (top.indent <= indent && !(top.at_key_indent && top.indent == indent && !is_entry)) break;
    close();
  }
  if (levels_.empty()) {
    // Everything was closed by a line left of the root, as in "  a: 1\nb: 2"; a second root is not
    // read.
    if (began_) return false;
    began_ = true;
    open(is_entry, indent, false);
  }
  const Level& top = levels_.back();
  // The line must start exactly at the open collection's column and be of its kind. This also
  // catches scalars continued on a deeper line, such as "a: b\n  continued", where 2 meets an open
  // level at 0.
  if (top.indent != indent || top.sequence != is_entry) return false;
  return is_entry ? entry(content, indent) : member(content, indent);
}

bool BlockEventReader::entry(std::string_view content, std::size_t indent) {
  const std::size_t at = skip_spaces(content, 1);
  const std::string_view rest = content.substr(at);
  if (rest.empty() || rest[0] == '#' || (rest[0] == '-' && (rest.size() == 1 || rest[1] == ' '))) return false;
  Key key;
  switch (read_key(rest, key)) {
    case KeyRead::Declined: return false;
    case KeyRead::Value: return block_value(rest);
    case KeyRead::Key: break;
  }
  // The mapping's column is that of its first key after the dash. For "-   d: 3" at indent 0 that
  // is 4, so "    e: 4" on the next line joins it.
  open(false, indent + at, false);
  return member(rest, indent + at);
}

bool BlockEventReader::member(std::string_view content, std::size_t indent) {
  Key key;
  if (read_key(content, key) != KeyRead::Key) return false;
  push(Event::Type::Scalar, key.text, key.style);
  const std::size_t at = skip_spaces(content, key.value_at);
  if (at == content.size() || content[at] == '#') {
    pending_ = indent;
    return true;
  }
  return block_value(content.substr(at));
}

bool BlockEventReader::block_value(std::string_view rest) {
  if (rest[0] == '"' || rest[0] == '\'') {
    std::size_t at = 0;
    const auto text = quoted(rest, at);
    if (!text || !only_comment_after(rest, at)) return false;
    push(Event::Type::Scalar, *text, style_of(rest[0]));
    return true;
  }
  if (rest[0] == '[' || rest[0] == '{') {
    std::size_t at = 0;
    return flow_node(rest, at, 0) && only_comment_after(rest, at);
  }
  if (!plain_starts(rest, false)) return false;
  std::size_t end = 0;
  // A second ": " on the line, as in "a: b: c", has no reading as a plain value.
  if (block_plain_end(rest, end) == PlainEnd::Colon) return false;
  push(Event::Type::Scalar, trim_end(rest.substr(0, end)));
  return true;
}

// Reads one node at `at`, queues its events and moves `at` just past it, calling itself for
// children. A false return may leave events queued, which are never given out since the text is
// then declined.
bool BlockEventReader::flow_node(std::string_view s, std::size_t& at, std::size_t depth) {
  if (at >= s.size() || depth > flow_depth_limit) return false;
  const char c = s[at];
  if (c == '"' || c == '\'') {
    const auto text = quoted(s, at);
    if (!text) return false;
    push(Event::Type::Scalar, *text, style_of(c));
    return true;
  }
  if (c == '[' || c == '{') {
    const bool sequence = c == '[';
    const char closing = sequence ? ']' : '}';
    push(sequence ? Event::Type::SequenceStart : Event::Type::MappingStart);
    at = skip_spaces(s, at + 1);
    if (at < s.size() && s[at] == closing) {
      ++at;
      push(sequence ? Event::Type::SequenceEnd : Event::Type::MappingEnd);
      return true;
    }
    while (true) {
      if (!sequence) {
        // A key, plain or quoted, then ": ".
        if (at >= s.size()) return false;
        const std::size_t start = at;
        if (s[at] == '"' || s[at] == '\'') {
          const auto text = quoted(s, at);
          if (!text) return false;
          push(Event::Type::Scalar, *text, style_of(s[start]));
        } else {
          if (!plain_starts(s.substr(at), true)) return false;
          // Stops at the first colon whatever follows it; the check after the loop wants a space
          // there, so "{a:b}" and "{a:b: c}" are declined.
          while (at < s.size() && s[at] != ':') {
            const char k = s[at];
            if (ends_flow_plain(k) || k == '[' || k == '{' || k == '#' || k == '?' || k == '\'' || k == '"') return false;
            ++at;
          }
          push(Event::Type::Scalar, trim_end(s.substr(start, at - start)));
        }
        at = skip_spaces(s, at);
        if (at + 1 >= s.size() || s[at] != ':' || s[at + 1] != ' ' || at - start > key_length_limit) return false;
        at = skip_spaces(s, at + 1);
      }
      if (!flow_node(s, at, depth + 1)) return false;
      at = skip_spaces(s, at);
      if (at >= s.size()) return false;
      if (s[at] == closing) {
        ++at;
        push(sequence ? Event::Type::SequenceEnd : Event::Type::MappingEnd);
        return true;
      }
      if (s[at] != ',') return false;
      at = skip_spaces(s, at + 1);
      // A comma must be followed by another item: "[b, ]" is left to libyaml.
      if (at < s.size() && s[at] == closing) return false;
    }
  }
  if (!plain_starts(s.substr(at), true)) return false;
  const std::size_t start = at;
  // Running off the line without a closing bracket still gives a scalar; the collection around it
  // then finds no more text and declines.
  while (at < s.size() && !ends_flow_plain(s[at])) {
    const char k = s[at];
    if (k == '[' || k == '{' || k == ':' || k == '#' || k == '?' || k == '\'' || k == '"') return false;
    ++at;
  }
  push(Event::Type::Scalar, trim_end(s.substr(start, at - start)));
  return true;
}

}  // namespace quorvel::comparison::yaml
