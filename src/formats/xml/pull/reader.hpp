#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Our own XML pull tokenizer. It reads one byte slice front to back, or a stream of bytes through
// a window, and hands out one event at a time; every piece of an event is a view into the input
// (or the window), never a copy. It checks what the
// event stream alone can tell (markup closed, end tags matching, references ended by ";") and
// leaves meaning (entities, namespaces, the tree) to its callers: the element tree, property
// lists, office documents.

namespace quorvel::comparison::xml::pull {

enum class EventKind {
  start,                   // <name attributes>
  end,                     // </name>
  empty,                   // <name attributes/>
  text,                    // character data; never holds a reference
  cdata,                   // <![CDATA[ ... ]]>
  comment,                 // <!-- ... -->
  declaration,             // <?xml ... ?>
  processing_instruction,  // <?target ... ?>
  doctype,                 // <!DOCTYPE ... >, internal subset included
  reference,               // &name; or &#...; in character data
  end_of_input,
};

struct Event {
  EventKind kind = EventKind::end_of_input;
  // start, empty: the tag between "<" and ">" (or "/>"), name and attributes;
  // end: the name; text: the bytes; cdata, comment: what lies between the delimiters;
  // declaration, processing_instruction: what lies between "<?" and "?>";
  // doctype: what lies between "<!DOCTYPE" and the closing ">";
  // reference: the name between "&" and ";".
  std::string_view content;
  // Start and end tags: the raw element name.
  std::string_view name;
  // The byte range of the whole event in the input.
  std::size_t begin = 0;
  std::size_t end = 0;
};

enum class ErrorKind {
  // syntax
  unknown_markup,               // "<!" followed by neither "--", "[CDATA[" nor "DOCTYPE"
  unclosed_processing_instruction,
  unclosed_declaration,
  unclosed_comment,
  unclosed_doctype,
  unclosed_cdata,
  unclosed_tag,
  unclosed_single_quoted_value,
  unclosed_double_quoted_value,
  tag_without_name,
  // ill-formed
  declaration_without_version,
  declaration_not_starting_with_version,  // found: the first name in the declaration
  unknown_version,
  doctype_without_name,
  unclosed_element,             // expected: the innermost open element at end of input
  unmatched_end_tag,            // found: the end tag's name
  mismatched_end_tag,           // expected: the open element; found: the end tag's name
  unclosed_reference,           // position: the "&"
};

struct Error {
  ErrorKind kind = ErrorKind::unknown_markup;
  std::size_t position = 0;
  std::string_view expected;
  std::string_view found;

  // The tokenizer's own description: "syntax error: ..." or "ill-formed document: ...".
  std::string description() const;
};

class Reader {
 public:
  // Writes the next bytes of a stream into the buffer and says how many; 0 at its end.
  using Source = std::function<std::size_t(std::span<char>)>;
  static constexpr std::size_t DEFAULT_WINDOW = 262'144;

  explicit Reader(std::string_view input) noexcept : input_(input) {}
  // Reads a stream through a window that holds at least the event being read: the events,
  // errors and positions are those of the whole stream read as one slice, but views stay valid
  // only until the next call. The window grows for an event longer than itself.
  explicit Reader(Source source, std::size_t window = DEFAULT_WINDOW);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  Reader(Reader&&) noexcept = default;
  Reader& operator=(Reader&&) noexcept = default;

  // The next event; after end_of_input or an error, the same again.
  std::expected<Event, Error> next();

  // The byte offset just after the last event read.
  std::size_t position() const noexcept { return base_ + position_; }
  // Where the last error was found (0 before any error).
  std::size_t error_position() const noexcept { return error_position_; }
  // The input; over a stream, the bytes in the window.
  std::string_view input() const noexcept { return input_; }
  // Elements opened and not yet closed, outermost first (raw names, views into the input).
  const std::vector<std::string_view>& open_elements() const noexcept { return open_; }

  // After a start event: reads through the matching end tag and returns the raw bytes between
  // the start tag and that end tag (markup and references as written).
  std::expected<std::string_view, Error> read_to_end();

 private:
  std::expected<Event, Error> next_in_window();
  // Whether a failure may come from the window's end rather than from the stream.
  bool window_failure(const Error& error) const noexcept;
  void refill();
  std::expected<Event, Error> fail(ErrorKind kind, std::size_t position, std::string_view expected = {},
                                   std::string_view found = {});
  std::expected<Event, Error> markup();
  std::expected<Event, Error> bang(std::size_t at);
  std::expected<Event, Error> question(std::size_t at);
  std::expected<Event, Error> end_tag(std::size_t at);
  std::expected<Event, Error> start_tag(std::size_t at);
  std::expected<Event, Error> doctype(std::size_t at);
  std::expected<Event, Error> character_data();
  std::expected<Event, Error> reference();

  std::string_view input_;
  std::size_t position_ = 0;
  std::size_t error_position_ = 0;
  std::vector<std::string_view> open_;
  bool failed_ = false;
  Error error_;
  // Over a stream: the window, how much of it holds bytes, the stream offset of its start, the
  // names of open elements whose bytes left the window, and where read_to_end started.
  Source source_;
  std::vector<char> window_;
  std::size_t filled_ = 0;
  std::size_t base_ = 0;
  bool exhausted_ = true;
  std::vector<char> names_;
  std::optional<std::size_t> pinned_;
};

// The raw name of a start or empty tag's content: up to the first whitespace or "/".
std::string_view tag_name(std::string_view tag) noexcept;

// Space, tab, line feed or carriage return; inline, as scans call it for each byte.
constexpr bool is_xml_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace quorvel::comparison::xml::pull
