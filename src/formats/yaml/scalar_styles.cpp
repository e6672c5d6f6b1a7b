/*
 * Walks the events of a YAML text once and records whether the scalars accepted by a filter were
 * written plain. A stack of frames, one per open collection, yields the JSON Pointer of each
 * scalar: place_of reads the position from the top frame and advance_parent moves it on after each
 * finished node. Lookups go by place first and fall back on how the same text was written
 * elsewhere.
 */
#include "formats/yaml/scalar_styles.hpp"

#include <vector>

#include "formats/yaml/events.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::yaml {

namespace {

// Stands for the key of an entry whose key is a collection or an alias.
const std::string complex_key_marker = std::string(1, '\0') + "complex";

// For a mapping, pending_key is empty while a key is expected and set while its value is;
// next_index counts only in sequences.
struct Frame {
  bool sequence;
  std::string pointer;
  std::size_t next_index = 0;
  std::optional<std::string> pending_key;
};

struct Place {
  std::string pointer;
  bool key;
};

// A key is placed at the pointer of its mapping, a value at its own pointer; at the root both
// start from the empty pointer.
Place place_of(const std::vector<Frame>& frames) {
  if (frames.empty()) return {"", false};
  const Frame& top = frames.back();
  if (top.sequence) return {value::pointer_step(top.pointer, std::to_string(top.next_index)), false};
  if (!top.pending_key) return {top.pointer, true};
  return {value::pointer_step(top.pointer, *top.pending_key), false};
}

// Must run once for every finished node, accepted by the filter or not, or later keys and values
// would change roles. The text is null for collections and aliases.
void advance_parent(std::vector<Frame>& frames, const std::string* scalar_text) {
  if (frames.empty()) return;
  Frame& top = frames.back();
  if (top.sequence) {
    ++top.next_index;
  } else if (top.pending_key) {
    top.pending_key.reset();
  } else {
    top.pending_key = scalar_text ? *scalar_text : complex_key_marker;
  }
}

}  // namespace

ScalarStyles ScalarStyles::read(std::string_view text, const std::function<bool(std::string_view)>& filter) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  ScalarStyles styles;
  std::vector<Frame> frames;
  std::size_t starts = 0;
  std::size_t document = 0;
  EventReader reader(text);
  while (true) {
    auto ev = reader.next();
    if (!ev) return styles;
    switch (ev->type) {
      case Event::Type::StreamEnd: return styles;
      case Event::Type::DocumentStart:
        frames.clear();
        document = starts++;
        break;
      case Event::Type::Scalar: {
        Place place = place_of(frames);
        // Scalars inside a complex key, or below one, have no usable pointer and are left out,
        // also from texts.
        if (filter(ev->value) && place.pointer.find(complex_key_marker) == std::string::npos) {
          const bool plain = ev->style == ScalarStyle::Plain && ev->tag.empty();
          auto& flags = styles.texts[ev->value];
          (plain ? flags.first : flags.second) = true;
          if (place.key) styles.keys[{document, place.pointer, ev->value}] = plain;
          else styles.values[{document, place.pointer}] = plain;
        }
        advance_parent(frames, &ev->value);
        break;
      }
      case Event::Type::SequenceStart:
      case Event::Type::MappingStart: {
        Place place = place_of(frames);
        // A collection used as a key starts from the marker, so everything inside it carries the
        // marker in its pointer.
        frames.push_back(Frame{ev->type == Event::Type::SequenceStart, place.key ? complex_key_marker : place.pointer, 0,
                               std::nullopt});
        break;
      }
      case Event::Type::SequenceEnd:
      case Event::Type::MappingEnd:
        // The closed frame goes first, so that the step is made in its parent.
        if (!frames.empty()) frames.pop_back();
        advance_parent(frames, nullptr);
        break;
      case Event::Type::Alias: advance_parent(frames, nullptr); break;
      default: break;
    }
  }
}

bool ScalarStyles::value_plain(std::size_t document, const std::string& pointer, std::string_view text) const {
  if (auto found = values.find({document, pointer}); found != values.end()) return found->second;
  return written_plain(std::nullopt, text);
}

bool ScalarStyles::written_plain(std::optional<bool> recorded, std::string_view text) const {
  if (recorded) return *recorded;
  auto found = texts.find(std::string(text));
  // A text seen both plain and quoted is ambiguous and counts as not plain.
  return found != texts.end() && found->second.first && !found->second.second;
}

}  // namespace quorvel::comparison::yaml
