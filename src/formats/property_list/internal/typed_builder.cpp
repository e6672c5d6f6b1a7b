/*
 * Builds a tree of typed values from begin, key, value and end calls, keeping each value's own
 * type instead of converting it. Open containers wait on a stack of frames, and each finished
 * value goes through put(), which stores it in the innermost one or as the root. In a dictionary
 * key() must come before each value, since it picks the slot that put() fills.
 */
#include "formats/property_list/internal/typed_builder.hpp"

namespace quorvel::comparison::property_list::internal {

void TypedBuilder::begin(TypedValue::Kind kind) {
  Frame frame;
  frame.value.kind = kind;
  frames_.push_back(std::move(frame));
}

bool TypedBuilder::key(std::string_view text) {
  if (frames_.empty()) return false;
  Frame& frame = frames_.back();
  // A repeated key leaves the map as it is and yields its first slot: keys a, b, a give slots 0,
  // 1, 0.
  auto [place, added] = frame.places.try_emplace(std::string(text), frame.value.items.size());
  frame.slot = place->second;
  if (added) frame.pending = std::string(text);
  return !added;
}

void TypedBuilder::end() {
  if (frames_.empty()) return;
  // Taken out before the frame is popped, so that put() finds the enclosing container on top.
  TypedValue done = std::move(frames_.back().value);
  frames_.pop_back();
  put(std::move(done));
}

void TypedBuilder::put(TypedValue value) {
  if (frames_.empty()) {
    root_ = std::move(value);
    return;
  }
  Frame& frame = frames_.back();
  TypedValue& container = frame.value;
  if (container.kind == TypedValue::Kind::dictionary) {
    // A slot below the size means a repeated key: the value is replaced and no name added, so keys
    // and items stay the same length.
    if (frame.slot < container.items.size()) {
      container.items[frame.slot] = std::move(value);
      return;
    }
    container.keys.push_back(std::move(frame.pending));
  }
  container.items.push_back(std::move(value));
}

void TypedBuilder::boolean(bool b) {
  TypedValue value;
  value.kind = TypedValue::Kind::boolean;
  value.boolean = b;
  put(std::move(value));
}

void TypedBuilder::integer(std::uint64_t bits, bool negative) {
  TypedValue value;
  value.kind = TypedValue::Kind::integer;
  value.bits = bits;
  value.negative = negative;
  put(std::move(value));
}

void TypedBuilder::uid(std::uint64_t number) {
  TypedValue value;
  value.kind = TypedValue::Kind::uid;
  value.bits = number;
  put(std::move(value));
}

void TypedBuilder::real(double r) {
  TypedValue value;
  value.kind = TypedValue::Kind::real;
  value.number = r;
  put(std::move(value));
}

void TypedBuilder::date(double seconds) {
  TypedValue value;
  value.kind = TypedValue::Kind::date;
  value.number = seconds;
  put(std::move(value));
}

void TypedBuilder::data(std::string_view bytes) {
  TypedValue value;
  value.kind = TypedValue::Kind::data;
  // Only the length is kept, not the bytes.
  value.bits = bytes.size();
  put(std::move(value));
}

void TypedBuilder::string(std::string_view text) {
  TypedValue value;
  value.text = std::string(text);
  put(std::move(value));
}

}  // namespace quorvel::comparison::property_list::internal
