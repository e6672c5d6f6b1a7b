/*
 * Splits XML into a sequence of events whose contents are views of the input, and checks on the
 * way that tags nest. The next event is chosen by the byte at the current position; start tags
 * push their name on a stack of open elements and end tags must match its top. Over a stream the
 * same parsing runs on a window: an event that may be cut off by the window's end is dropped, more
 * bytes are read, and it is parsed again from its start. Positions inside the window become stream
 * offsets just before an event or error is handed out. A failure is kept and repeated by later
 * calls.
 */
#include "formats/xml/pull/reader.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace quorvel::comparison::xml::pull {

namespace {

// Expects "<!" in the first two bytes, which it skips unchecked. Lowercase ASCII letters are
// raised before comparing, so "<!doctype" matches too.
bool starts_with_doctype(std::string_view rest) noexcept {
  constexpr std::string_view word = "DOCTYPE";
  if (rest.size() < 2 + word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = rest[2 + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

// How far a plain walk goes before a library search takes over: names, values and cell texts are
// mostly shorter, and for them the call costs more than the walk.
constexpr std::size_t SHORT_WALK = 24;

// The first `c` at or after `from`, or npos.
std::size_t find_byte(std::string_view input, std::size_t from, char c) noexcept {
  // Callers pass a start no greater than the input's size; the walk then covers at most 24 bytes,
  // and the search below takes up exactly where it stopped.
  const std::size_t near = std::min(input.size(), from + SHORT_WALK);
  for (std::size_t i = from; i < near; ++i) {
    if (input[i] == c) return i;
  }
  if (near >= input.size()) return std::string_view::npos;
  const void* found = std::memchr(input.data() + near, c, input.size() - near);
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - input.data()) : std::string_view::npos;
}

// The first byte at or after `from` that ends character data ("<" or "&").
std::size_t text_stop(std::string_view input, std::size_t from) noexcept {
  if (from >= input.size()) return input.size();
  const std::size_t near = std::min(input.size(), from + SHORT_WALK);
  for (; from < near; ++from) {
    if (input[from] == '<' || input[from] == '&') return from;
  }
  if (from >= input.size()) return input.size();
  // Two library searches beat a loop over each byte: texts run long between markup.
  const char* begin = input.data() + from;
  const char* end = input.data() + input.size();
  const auto* tag = static_cast<const char*>(std::memchr(begin, '<', static_cast<std::size_t>(end - begin)));
  const char* limit = tag ? tag : end;
  // The second search stops at the "<" already found, since a later "&" cannot be the first stop.
  // With "<" 100 bytes on, only those 100 bytes are looked at again.
  const auto* reference = static_cast<const char*>(std::memchr(begin, '&', static_cast<std::size_t>(limit - begin)));
  return static_cast<std::size_t>((reference ? reference : limit) - input.data());
}

// Whether two names are alike; names are short, and a walk over them beats the library call.
bool same_name(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  if (a.size() > SHORT_WALK) return a == b;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

std::string_view trim_right(std::string_view text) noexcept {
  while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_left(std::string_view text) noexcept {
  while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
  return text;
}

std::string quoted(std::string_view text) { return "`" + std::string(text) + "`"; }

// The version check of an XML declaration's content (after "xml").
std::optional<ErrorKind> declaration_problem(std::string_view rest, std::string_view& found) noexcept {
  // Gives none when the version is accepted. The first name is put in `found` only if it is not
  // "version": for ` encoding="UTF-8"` that is "encoding". What follows the version's closing
  // quotation mark is not examined.
  rest = trim_left(rest);
  if (rest.empty()) return ErrorKind::declaration_without_version;
  std::size_t name_end = 0;
  while (name_end < rest.size() && !is_xml_space(rest[name_end]) && rest[name_end] != '=') ++name_end;
  const auto name = rest.substr(0, name_end);
  if (name != "version") {
    found = name;
    return ErrorKind::declaration_not_starting_with_version;
  }
  rest = trim_left(rest.substr(name_end));
  if (rest.empty() || rest.front() != '=') return ErrorKind::unknown_version;
  rest = trim_left(rest.substr(1));
  if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return ErrorKind::unknown_version;
  // The closing mark must be the same character as the opening one. For "1.0" in quotation marks
  // it is at index 4, so the version is the 3 bytes from index 1.
  const auto close = rest.find(rest.front(), 1);
  if (close == std::string_view::npos) return ErrorKind::unknown_version;
  const auto version = rest.substr(1, close - 1);
  if (version != "1.0" && version != "1.1") return ErrorKind::unknown_version;
  return std::nullopt;
}

}  // namespace

// The name runs to the first space or "/", so "br/" gives "br". It is empty when the tag starts
// with either of them, which start_tag turns into an error.
std::string_view tag_name(std::string_view tag) noexcept {
  std::size_t end = 0;
  while (end < tag.size() && !is_xml_space(tag[end]) && tag[end] != '/') ++end;
  return tag.substr(0, end);
}

std::string Error::description() const {
  switch (kind) {
    case ErrorKind::unknown_markup:
      return "syntax error: unknown or missed symbol in markup";
    case ErrorKind::unclosed_processing_instruction:
      return "syntax error: processing instruction not closed: `?>` not found before end of input";
    case ErrorKind::unclosed_declaration:
      return "syntax error: XML declaration not closed: `?>` not found before end of input";
    case ErrorKind::unclosed_comment:
      return "syntax error: comment not closed: `-->` not found before end of input";
    case ErrorKind::unclosed_doctype:
      return "syntax error: DOCTYPE not closed: `>` not found before end of input";
    case ErrorKind::unclosed_cdata:
      return "syntax error: CDATA not closed: `]]>` not found before end of input";
    case ErrorKind::unclosed_tag:
      return "syntax error: tag not closed: `>` not found before end of input";
    case ErrorKind::unclosed_single_quoted_value:
      return "syntax error: attribute value not closed: `'` not found before end of input";
    case ErrorKind::unclosed_double_quoted_value:
      return "syntax error: attribute value not closed: `\"` not found before end of input";
    case ErrorKind::tag_without_name:
      return "syntax error: a tag does not begin with a name";
    case ErrorKind::declaration_without_version:
      return "ill-formed document: an XML declaration does not contain `version` attribute";
    case ErrorKind::declaration_not_starting_with_version:
      return "ill-formed document: an XML declaration must start with `version` attribute, but in starts with " +
             quoted(found);
    case ErrorKind::unknown_version:
      return "ill-formed document: unknown XML version: either 1.0 or 1.1 is expected";
    case ErrorKind::doctype_without_name:
      return "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type";
    case ErrorKind::unclosed_element:
      return "ill-formed document: start tag not closed: `</" + std::string(expected) + ">` not found before end of input";
    case ErrorKind::unmatched_end_tag:
      return "ill-formed document: the end tag `</" + std::string(found) + ">` closes no open element";
    case ErrorKind::mismatched_end_tag:
      return "ill-formed document: expected `</" + std::string(expected) + ">`, but `</" + std::string(found) +
             ">` was found";
    case ErrorKind::unclosed_reference:
      return "ill-formed document: a reference is not closed by `;`";
  }
  // Reached only by a kind outside the enumeration; with no default case, a compiler can warn when
  // a new kind lacks its text.
  return "syntax error";
}

// Makes the failure lasting: later calls of next() return the stored error. Over a stream the
// position given here still counts from the window's front, and next() either adds the base or
// withdraws the failure to read more.
std::expected<Event, Error> Reader::fail(ErrorKind kind, std::size_t position, std::string_view expected,
                                         std::string_view found) {
  failed_ = true;
  error_position_ = position;
  error_ = Error{kind, position, expected, found};
  return std::unexpected(error_);
}

// Nothing is read yet. The first call of next() finds an empty input, takes that for the window's
// end and refills. The minimum size also keeps the window above zero, without which doubling it
// would never make it grow.
Reader::Reader(Source source, std::size_t window)
    : source_(std::move(source)), window_(std::max<std::size_t>(window, 16)), exhausted_(false) {}

// Tells whether more bytes could turn this error into an event. A "true" may still be a real
// error, such as a reference stopped by a space; next() then tries again with more input and
// reports it once the source is exhausted.
bool Reader::window_failure(const Error& error) const noexcept {
  switch (error.kind) {
    case ErrorKind::unclosed_processing_instruction:
    case ErrorKind::unclosed_declaration:
    case ErrorKind::unclosed_comment:
    case ErrorKind::unclosed_doctype:
    case ErrorKind::unclosed_cdata:
    case ErrorKind::unclosed_tag:
    case ErrorKind::unclosed_single_quoted_value:
    case ErrorKind::unclosed_double_quoted_value:
    case ErrorKind::unclosed_element:
    case ErrorKind::unclosed_reference:
      return true;
    // In a window of 16 bytes, markup at 7 has its nine bytes and the error stands; at 10 it does
    // not, and more must be read.
    case ErrorKind::unknown_markup:
      // "<!" is told from "<!--", "<![CDATA[" and "<!DOCTYPE" by at most nine bytes.
      return error.position + 9 > input_.size();
    default:
      return false;
  }
}

// The bytes from the event being read on move to the window's front, and more are read after
// them; the names of open elements are copied first, as their bytes may leave the window.
void Reader::refill() {
  std::size_t total = 0;
  for (const std::string_view name : open_) total += name.size();
  // Sized once for all names, so the views set below are not moved by growth. The old buffer stays
  // alive during the copying, because names from an earlier refill still point into it.
  std::vector<char> names(total);
  std::size_t at = 0;
  for (std::string_view& name : open_) {
    std::copy(name.begin(), name.end(), names.begin() + static_cast<std::ptrdiff_t>(at));
    name = std::string_view(names.data() + at, name.size());
    at += name.size();
  }
  // Moving the vector hands over its buffer, so the views just set stay valid.
  names_ = std::move(names);
  // A pinned start holds back bytes already parsed, for read_to_end. Without one, position 12 in a
  // full window of 16 keeps 4 bytes, raises the base by 12 and leaves room for 12 more. Views of
  // earlier events do not survive this move.
  const std::size_t from = pinned_ ? std::min(*pinned_ - base_, position_) : position_;
  const std::size_t kept = filled_ - from;
  std::memmove(window_.data(), window_.data() + from, kept);
  base_ += from;
  position_ -= from;
  filled_ = kept;
  // Full even after the move means the kept bytes take up the whole window, so only a larger one
  // can make progress.
  if (filled_ == window_.size()) window_.resize(window_.size() * 2);
  while (filled_ < window_.size()) {
    const std::size_t n = source_(std::span<char>(window_.data() + filled_, window_.size() - filled_));
    if (n == 0) {
      exhausted_ = true;
      break;
    }
    // The count is capped at the space offered, so `filled_` cannot pass the window's end. Short
    // reads are fine: the loop goes on until the window is full or the source gives 0.
    filled_ += std::min(n, window_.size() - filled_);
  }
  input_ = std::string_view(window_.data(), filled_);
}

// Without a source the whole input is present and one parse is final. With one, a result that
// touches the window's end is provisional: text ending there may go on in the next bytes, and an
// empty rest may not be the end of the document.
std::expected<Event, Error> Reader::next() {
  if (!source_) return next_in_window();
  if (failed_) return std::unexpected(error_);
  for (;;) {
    auto event = next_in_window();
    const bool at_window_end = event ? event->kind == EventKind::end_of_input ||
                                           (event->kind == EventKind::text && event->end == input_.size())
                                     : window_failure(event.error());
    if (at_window_end && !exhausted_) {
      // Withdraws the failure that fail() recorded. The parsers move the position and change the
      // open elements only after their last check, so a failed attempt leaves nothing else to
      // undo.
      failed_ = false;
      if (event) position_ = event->begin;  // text read again, with what follows it
      refill();
      continue;
    }
    if (!event) {
      // The base is added to the stored error once; later calls return it through the check at the
      // top.
      error_.position += base_;
      error_position_ = error_.position;
      return std::unexpected(error_);
    }
    event->begin += base_;
    event->end += base_;
    return event;
  }
}

std::expected<Event, Error> Reader::next_in_window() {
  if (failed_) return std::unexpected(error_);
  const auto size = input_.size();
  if (position_ >= size) {
    // The innermost open element is the one reported. With none open, the position stays put and
    // further calls give the end again.
    if (!open_.empty()) return fail(ErrorKind::unclosed_element, size, open_.back());
    return Event{EventKind::end_of_input, {}, {}, size, size};
  }
  const char c = input_[position_];
  if (c == '<') return markup();
  if (c == '&') return reference();
  return character_data();
}

// Called on a byte that is neither "<" nor "&", so the text is never empty. "ab&amp;c" becomes
// text 0 to 2, a reference 2 to 7 and text 7 to 8.
std::expected<Event, Error> Reader::character_data() {
  const auto begin = position_;
  const auto stop = text_stop(input_, begin);
  position_ = stop;
  return Event{EventKind::text, input_.substr(begin, stop - begin), {}, begin, stop};
}

std::expected<Event, Error> Reader::reference() {
  const auto at = position_;
  auto end = at + 1;
  while (end < input_.size()) {
    const char c = input_[end];
    if (c == ';' || c == '<' || c == '&' || is_xml_space(c)) break;
    ++end;
  }
  // A space, "<" or "&" before the ";" ends the search, so a bare "&" in running text fails at its
  // own position. The name itself is passed on unresolved.
  if (end >= input_.size() || input_[end] != ';') return fail(ErrorKind::unclosed_reference, at);
  position_ = end + 1;
  return Event{EventKind::reference, input_.substr(at + 1, end - at - 1), {}, at, end + 1};
}

std::expected<Event, Error> Reader::markup() {
  const auto at = position_;
  if (at + 1 >= input_.size()) return fail(ErrorKind::unclosed_tag, at);
  switch (input_[at + 1]) {
    case '!':
      return bang(at);
    case '?':
      return question(at);
    case '/':
      return end_tag(at);
    default:
      return start_tag(at);
  }
}

std::expected<Event, Error> Reader::bang(std::size_t at) {
  const auto rest = input_.substr(at);
  if (rest.starts_with("<!--")) {
    // The search begins after the opening four bytes, so the dashes of "<!-->" cannot serve as its
    // close as well. For "<!--x-->" the close is at 5 and the content is the one byte at 4.
    const auto close = input_.find("-->", at + 4);
    if (close == std::string_view::npos) return fail(ErrorKind::unclosed_comment, at);
    position_ = close + 3;
    return Event{EventKind::comment, input_.substr(at + 4, close - at - 4), {}, at, position_};
  }
  if (rest.starts_with("<![CDATA[")) {
    const auto close = input_.find("]]>", at + 9);
    if (close == std::string_view::npos) return fail(ErrorKind::unclosed_cdata, at);
    position_ = close + 3;
    return Event{EventKind::cdata, input_.substr(at + 9, close - at - 9), {}, at, position_};
  }
  if (starts_with_doctype(rest)) return doctype(at);
  return fail(ErrorKind::unknown_markup, at);
}

// The declaration ends at the first ">" outside quotation marks and outside the internal subset;
// inside the subset, comments and processing instructions are stepped over whole so that an
// apostrophe in them opens nothing.
std::expected<Event, Error> Reader::doctype(std::size_t at) {
  const auto size = input_.size();
  auto p = at + 9;
  bool subset = false;
  while (p < size) {
    const char c = input_[p];
    // Tested before anything else, inside the subset too, so a "]" or ">" in a quoted entity value
    // ends nothing.
    if (c == '"' || c == '\'') {
      const auto close = input_.find(c, p + 1);
      if (close == std::string_view::npos) return fail(ErrorKind::unclosed_doctype, at);
      p = close + 1;
      continue;
    }
    if (subset) {
      // Inside the subset a ">" merely ends an inner declaration and is passed over; only after
      // this "]" can it end the whole.
      if (c == ']') {
        subset = false;
      } else if (c == '<' && input_.substr(p).starts_with("<!--")) {
        const auto close = input_.find("-->", p + 4);
        if (close == std::string_view::npos) return fail(ErrorKind::unclosed_doctype, at);
        p = close + 3;
        continue;
      } else if (c == '<' && input_.substr(p).starts_with("<?")) {
        const auto close = input_.find("?>", p + 2);
        if (close == std::string_view::npos) return fail(ErrorKind::unclosed_doctype, at);
        p = close + 2;
        continue;
      }
    } else if (c == '[') {
      subset = true;
    } else if (c == '>') {
      break;
    }
    ++p;
  }
  if (p >= size) return fail(ErrorKind::unclosed_doctype, at);
  const auto content = input_.substr(at + 9, p - at - 9);
  const auto named = trim_left(content);
  if (named.empty() || named.front() == '[') return fail(ErrorKind::doctype_without_name, at);
  position_ = p + 1;
  return Event{EventKind::doctype, content, {}, at, position_};
}

std::expected<Event, Error> Reader::question(std::size_t at) {
  const auto close = input_.find("?>", at + 2);
  const auto after_mark = input_.substr(at + 2);
  // Decided before the close is checked, because it selects the error. "xml" must stand alone:
  // "<?xml-stylesheet" is a processing instruction, while "<?xml?>" is a declaration and fails for
  // want of a version.
  const bool declaration =
      after_mark.starts_with("xml") && (after_mark.size() == 3 || is_xml_space(after_mark[3]) ||
                                        after_mark.substr(3).starts_with("?>"));
  if (close == std::string_view::npos) {
    return fail(declaration ? ErrorKind::unclosed_declaration : ErrorKind::unclosed_processing_instruction, at);
  }
  const auto content = input_.substr(at + 2, close - at - 2);
  if (declaration) {
    std::string_view found;
    if (const auto problem = declaration_problem(content.substr(3), found)) return fail(*problem, at, {}, found);
  }
  position_ = close + 2;
  return Event{declaration ? EventKind::declaration : EventKind::processing_instruction, content, {}, at, position_};
}

std::expected<Event, Error> Reader::end_tag(std::size_t at) {
  const auto close = find_byte(input_, at + 2, '>');
  if (close == std::string_view::npos) return fail(ErrorKind::unclosed_tag, at);
  const auto name = trim_right(input_.substr(at + 2, close - at - 2));
  // Space after the name is trimmed and allowed, as in "</a >", but space before it is an error.
  if (name.empty() || is_xml_space(name.front())) return fail(ErrorKind::tag_without_name, at);
  if (open_.empty()) return fail(ErrorKind::unmatched_end_tag, at, {}, name);
  if (!same_name(open_.back(), name)) return fail(ErrorKind::mismatched_end_tag, at, open_.back(), name);
  open_.pop_back();
  position_ = close + 1;
  return Event{EventKind::end, name, name, at, position_};
}

// A tag ends at the first ">" outside quotation marks, so a ">" inside an attribute value is
// value, and a quotation mark that never closes is reported as such.
std::expected<Event, Error> Reader::start_tag(std::size_t at) {
  const auto size = input_.size();
  const char* data = input_.data();
  auto p = at + 1;
  while (p < size) {
    const char c = data[p];
    if (c == '>') break;
    if (c == '"' || c == '\'') {
      // Jumps to the matching mark, so the other kind of quotation mark inside a value is plain
      // text.
      const std::size_t close = find_byte(input_, p + 1, c);
      if (close == std::string_view::npos) {
        return fail(c == '"' ? ErrorKind::unclosed_double_quoted_value : ErrorKind::unclosed_single_quoted_value, at);
      }
      p = close + 1;
      continue;
    }
    ++p;
  }
  if (p >= size) return fail(ErrorKind::unclosed_tag, at);
  auto content = input_.substr(at + 1, p - at - 1);
  const bool empty = content.ends_with('/');
  if (empty) content.remove_suffix(1);
  const auto name = tag_name(content);
  if (name.empty()) return fail(ErrorKind::tag_without_name, at);
  // An empty tag yields a single event and no end event, so pushing its name would leave it open
  // for good. The name is a view of the input, which is why refill() copies open names before
  // moving bytes.
  if (!empty) open_.push_back(name);
  position_ = p + 1;
  return Event{empty ? EventKind::empty : EventKind::start, content, name, at, position_};
}

// Meant to be called right after a start event: consumes everything through that element's end tag
// and returns the raw bytes between. For "<a>x<b/>y</a>" that is "x<b/>y", from 3 to 9. With no
// element open it reads nothing. Over a stream the view lasts until the window is next refilled.
std::expected<std::string_view, Error> Reader::read_to_end() {
  if (open_.empty()) return std::string_view{};
  const auto depth = open_.size();
  // A stream offset: over a stream, the window keeps every byte from here on until the end.
  const auto begin = base_ + position_;
  pinned_ = begin;
  for (;;) {
    auto event = next();
    if (!event) {
      pinned_.reset();
      return std::unexpected(event.error());
    }
    // Inner elements bring the stack back to `depth` at the lowest, so falling one below it marks
    // the end tag of the element itself.
    if (event->kind == EventKind::end && open_.size() == depth - 1) {
      pinned_.reset();
      // The base may have moved during the loop, so the window offset is worked out only now. Both
      // event and start are stream offsets, and their difference needs no correction.
      return input_.substr(begin - base_, event->begin - begin);
    }
    if (event->kind == EventKind::end_of_input) {
      pinned_.reset();
      return input_.substr(begin - base_);
    }
  }
}

}  // namespace quorvel::comparison::xml::pull
