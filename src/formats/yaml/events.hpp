#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::comparison::yaml {

// A place in the text, lines and columns counted from 1.
struct Mark {
  std::size_t line = 1;
  std::size_t column = 1;
};

enum class ScalarStyle { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

// One event of the YAML event reader.
struct Event {
  enum class Type {
    StreamStart,
    StreamEnd,
    DocumentStart,
    DocumentEnd,
    Alias,
    Scalar,
    SequenceStart,
    SequenceEnd,
    MappingStart,
    MappingEnd
  };
  Type type = Type::StreamEnd;
  ScalarStyle style = ScalarStyle::Plain;
  // The anchor a node defines, or the anchor an alias names.
  std::string anchor;
  // The resolved tag; empty when the node has none.
  std::string tag;
  // A scalar's text, quotes removed and escapes resolved.
  std::string value;
  Mark start;
};

// An event as the reader holds it: its texts are views valid until the next event is asked for.
struct EventView {
  Event::Type type = Event::Type::StreamEnd;
  ScalarStyle style = ScalarStyle::Plain;
  std::string_view anchor;
  std::string_view tag;
  std::string_view value;
  Mark start;
};

// A refusal of the event reader: "{problem} at line {} column {}", and, when the reader names what
// it was reading, ", {context} at line {} column {}" (the context begins "while parsing" or "while
// scanning").
struct ReaderError {
  std::string problem;
  Mark problem_mark;
  std::string context;
  std::optional<Mark> context_mark;

  std::string text() const;
};

// The events of one YAML text in order; after the stream's end or a refusal, it gives that again.
class EventReader {
 public:
  explicit EventReader(std::string_view text);
  ~EventReader();
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  std::expected<Event, ReaderError> next();
  // The next event without copies of its texts.
  std::expected<EventView, ReaderError> next_view();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::comparison::yaml
