/*
 * Turns a YAML text into a stream of events by pulling them one at a time from libyaml. The
 * constructor hands the text to the parser; next_view then frees the event held before, parses one
 * more and shows it through views into libyaml's own buffers, while next copies those texts into
 * an event the caller owns. A refusal or the stream's end is remembered, and later calls answer
 * from that without touching the parser again.
 */
#include "formats/yaml/events.hpp"

#include <fmt/format.h>
#include <yaml.h>

namespace quorvel::comparison::yaml {

std::string ReaderError::text() const {
  std::string out = fmt::format("{} at line {} column {}", problem, problem_mark.line, problem_mark.column);
  if (!context.empty()) {
    out += ", ";
    out += context;
    if (context_mark) out += fmt::format(" at line {} column {}", context_mark->line, context_mark->column);
  }
  return out;
}

// The parser may be deleted only when ready is set, and the held event only while holding is set.
struct EventReader::Impl {
  yaml_parser_t parser{};
  bool ready = false;
  std::optional<ReaderError> failed;
  bool ended = false;
  // The event the last view shows, freed when the next is read.
  yaml_event_t held{};
  bool holding = false;

  void release() {
    if (holding) yaml_event_delete(&held);
    holding = false;
  }
};

namespace {

// libyaml counts lines and columns from 0, so its 0, 0 becomes 1, 1 here.
Mark mark_of(const yaml_mark_t& m) { return Mark{m.line + 1, m.column + 1}; }

// libyaml gives a null pointer for an absent anchor or tag, which becomes an empty view.
std::string_view view_of(const yaml_char_t* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

ReaderError error_of(const yaml_parser_t& parser) {
  ReaderError e;
  // libyaml sets no problem text when an allocation fails, so a null problem is worded here.
  e.problem = parser.problem ? parser.problem : "the YAML reader ran out of memory";
  if (parser.error == YAML_READER_ERROR) {
    // The reader of characters names a byte offset, not a line; the last place reached stands in.
    e.problem_mark = mark_of(parser.mark);
    return e;
  }
  e.problem_mark = mark_of(parser.problem_mark);
  if (parser.context) {
    e.context = parser.context;
    e.context_mark = mark_of(parser.context_mark);
  }
  return e;
}

ScalarStyle style_of(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::Folded;
    default: return ScalarStyle::Plain;
  }
}

// The result points into raw, so raw must stay undeleted as long as the view is used.
EventView viewed(const yaml_event_t& raw) {
  EventView e;
  e.start = mark_of(raw.start_mark);
  switch (raw.type) {
    case YAML_STREAM_START_EVENT: e.type = Event::Type::StreamStart; break;
    case YAML_DOCUMENT_START_EVENT: e.type = Event::Type::DocumentStart; break;
    case YAML_DOCUMENT_END_EVENT: e.type = Event::Type::DocumentEnd; break;
    case YAML_ALIAS_EVENT:
      e.type = Event::Type::Alias;
      e.anchor = view_of(raw.data.alias.anchor);
      break;
    case YAML_SCALAR_EVENT:
      e.type = Event::Type::Scalar;
      e.anchor = view_of(raw.data.scalar.anchor);
      e.tag = view_of(raw.data.scalar.tag);
      // The length is taken from the event, since an escape such as \0 may put a zero byte inside
      // the value.
      e.value = std::string_view(reinterpret_cast<const char*>(raw.data.scalar.value), raw.data.scalar.length);
      e.style = style_of(raw.data.scalar.style);
      break;
    case YAML_SEQUENCE_START_EVENT:
      e.type = Event::Type::SequenceStart;
      e.anchor = view_of(raw.data.sequence_start.anchor);
      e.tag = view_of(raw.data.sequence_start.tag);
      break;
    case YAML_SEQUENCE_END_EVENT: e.type = Event::Type::SequenceEnd; break;
    case YAML_MAPPING_START_EVENT:
      e.type = Event::Type::MappingStart;
      e.anchor = view_of(raw.data.mapping_start.anchor);
      e.tag = view_of(raw.data.mapping_start.tag);
      break;
    case YAML_MAPPING_END_EVENT: e.type = Event::Type::MappingEnd; break;
    default: e.type = Event::Type::StreamEnd; break;
  }
  return e;
}

}  // namespace

EventReader::EventReader(std::string_view text) : impl_(std::make_unique<Impl>()) {
  if (!yaml_parser_initialize(&impl_->parser)) {
    impl_->failed = ReaderError{"the YAML reader could not start", {}, {}, {}};
    return;
  }
  impl_->ready = true;
  // libyaml keeps a pointer to the text instead of copying it, so the text must outlive the
  // reader.
  yaml_parser_set_input_string(&impl_->parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  yaml_parser_set_encoding(&impl_->parser, YAML_UTF8_ENCODING);
}

EventReader::~EventReader() {
  impl_->release();
  if (impl_->ready) yaml_parser_delete(&impl_->parser);
}

std::expected<EventView, ReaderError> EventReader::next_view() {
  // Freeing comes before every return below, so even a call that only repeats an end or a refusal
  // ends the life of earlier views.
  impl_->release();
  if (impl_->failed) return std::unexpected(*impl_->failed);
  if (impl_->ended) return EventView{};
  if (!yaml_parser_parse(&impl_->parser, &impl_->held)) {
    // The flag holding stays false here, so no event is freed after a failed parse.
    impl_->failed = error_of(impl_->parser);
    return std::unexpected(*impl_->failed);
  }
  impl_->holding = true;
  EventView e = viewed(impl_->held);
  if (e.type == Event::Type::StreamEnd) impl_->ended = true;
  return e;
}

// The strings are copied before the next call to next_view can free what the view points at.
std::expected<Event, ReaderError> EventReader::next() {
  auto view = next_view();
  if (!view) return std::unexpected(std::move(view.error()));
  Event e;
  e.type = view->type;
  e.style = view->style;
  e.anchor = view->anchor;
  e.tag = view->tag;
  e.value = view->value;
  e.start = view->start;
  return e;
}

}  // namespace quorvel::comparison::yaml
