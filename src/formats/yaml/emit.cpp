/*
 * Writes one node tree as a YAML document through libyaml's event emitter. run sends the opening
 * events, lets node recurse over the tree, then closes and flushes; libyaml hands the bytes to
 * em_collect, which appends them to out_. Each step reports failure as false, and run turns the
 * first one into words, taken from own_error_ if this code set it and from the emitter otherwise.
 * An Emitter serves one document, since run ends the stream and moves the text out.
 */
#include "formats/yaml/emit.hpp"

#include <yaml.h>

#include <cmath>
#include <string_view>

#include "formats/yaml/scalars.hpp"

namespace quorvel::comparison::yaml {

namespace {

// Nesting of the emitted document; the reader refuses anything deeper anyway.
constexpr std::size_t EMIT_DEPTH_LIMIT = 4096;

// libyaml reads a return of 1 as success and 0 as a write error.
int em_collect(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

// libyaml's event functions take non-const pointers but copy the text, so it only has to live
// through the call.
yaml_char_t* em_chars(const std::string& text) {
  return reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.c_str()));
}

class Emitter {
 public:
  Emitter() {
    ready_ = yaml_emitter_initialize(&emitter_) != 0;
    if (!ready_) return;
    // The emitter keeps the address of out_, so the object must stay where it is; the deleted copy
    // operations also rule out moves.
    yaml_emitter_set_output(&emitter_, em_collect, &out_);
    // A negative width means no limit, so long scalars are not folded over several lines.
    yaml_emitter_set_width(&emitter_, -1);
    yaml_emitter_set_unicode(&emitter_, 1);
    yaml_emitter_set_indent(&emitter_, 2);
    yaml_emitter_set_break(&emitter_, YAML_LN_BREAK);
  }
  ~Emitter() {
    if (ready_) yaml_emitter_delete(&emitter_);
  }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  std::expected<std::string, std::string> run(const Node& document) {
    if (!ready_) return std::unexpected(std::string("the emitter could not start"));
    yaml_event_t event;
    yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
    if (!emit(event)) return std::unexpected(failure());
    yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
    if (!emit(event)) return std::unexpected(failure());
    if (!node(document, nullptr, 0)) return std::unexpected(failure());
    yaml_document_end_event_initialize(&event, 1);
    if (!emit(event)) return std::unexpected(failure());
    yaml_stream_end_event_initialize(&event);
    // Text may still sit in libyaml's buffer after the last event; out_ is complete only once the
    // flush has succeeded.
    if (!emit(event) || !yaml_emitter_flush(&emitter_)) return std::unexpected(failure());
    return std::move(out_);
  }

 private:
  // libyaml takes over the event's contents even when emitting fails, so callers never delete an
  // event and may fill the same variable again.
  bool emit(yaml_event_t& event) { return yaml_emitter_emit(&emitter_, &event) != 0; }

  std::string failure() const {
    if (!own_error_.empty()) return own_error_;
    if (emitter_.problem) return std::string(emitter_.problem);
    return "the emitter failed";
  }

  bool scalar(const std::string& text, const std::string* tag, yaml_scalar_style_t style) {
    yaml_event_t event;
    // Without a tag both flags are 1, which lets libyaml leave the tag out; with one they are 0,
    // so the tag has to be written.
    const int implicit = tag ? 0 : 1;
    if (!yaml_scalar_event_initialize(&event, nullptr, tag ? em_chars(*tag) : nullptr, em_chars(text),
                                      static_cast<int>(text.size()), implicit, implicit, style))
      return false;
    return emit(event);
  }

  // A plain string must read back as itself; otherwise single quotes, which the emitter turns to
  // double quotes for texts they cannot hold.
  bool string(const std::string& text, const std::string* tag) {
    if (tag) return scalar(text, tag, YAML_ANY_SCALAR_STYLE);
    // If the text "12" resolves to a number, its kind is not String and it gets quotes; a word
    // that resolves to itself stays plain.
    const Node read = resolve_plain(text);
    const bool plain = read.kind == Node::Kind::String && read.text == text;
    return scalar(text, nullptr, plain ? YAML_PLAIN_SCALAR_STYLE : YAML_SINGLE_QUOTED_SCALAR_STYLE);
  }

  bool node(const Node& n, const std::string* tag, std::size_t depth) {
    // The root has depth 0, and a tag counts as a level just as a collection does. Depth 4096
    // still passes.
    if (depth > EMIT_DEPTH_LIMIT) {
      own_error_ = "the document is nested too deeply";
      return false;
    }
    switch (n.kind) {
      case Node::Kind::Null: return scalar("null", tag, YAML_PLAIN_SCALAR_STYLE);
      case Node::Kind::Boolean: return scalar(n.boolean ? "true" : "false", tag, YAML_PLAIN_SCALAR_STYLE);
      case Node::Kind::Unsigned: return scalar(std::to_string(n.unsigned_value), tag, YAML_PLAIN_SCALAR_STYLE);
      case Node::Kind::Signed: return scalar(std::to_string(n.signed_value), tag, YAML_PLAIN_SCALAR_STYLE);
      case Node::Kind::Double: return scalar(render_double(n.double_value), tag, YAML_PLAIN_SCALAR_STYLE);
      case Node::Kind::String: return string(n.text, tag);
      case Node::Kind::Tagged: {
        if (n.items.empty()) {
          own_error_ = "a tag without a value";
          return false;
        }
        // Nested tags cannot be written on one node: the innermost value carries the outer tag.
        const std::string written = n.text == "!" ? n.text : "!" + n.text;
        // written is local but outlives the recursive call that points to it. For tag a around tag
        // b around 3, the outer "!a" is passed on and "!b" is dropped.
        return node(n.items[0], tag ? tag : &written, depth + 1);
      }
      case Node::Kind::Sequence: {
        yaml_event_t event;
        if (!yaml_sequence_start_event_initialize(&event, nullptr, tag ? em_chars(*tag) : nullptr, tag ? 0 : 1,
                                                  YAML_BLOCK_SEQUENCE_STYLE) ||
            !emit(event))
          return false;
        // Items get a null tag, because a tag belongs to the collection's start event alone.
        for (const Node& item : n.items)
          if (!node(item, nullptr, depth + 1)) return false;
        yaml_sequence_end_event_initialize(&event);
        return emit(event);
      }
      case Node::Kind::Mapping: {
        yaml_event_t event;
        if (!yaml_mapping_start_event_initialize(&event, nullptr, tag ? em_chars(*tag) : nullptr, tag ? 0 : 1,
                                                 YAML_BLOCK_MAPPING_STYLE) ||
            !emit(event))
          return false;
        // items holds key, value, key, value in turn. libyaml tells them apart only by that order,
        // so the pairs must be complete.
        for (const Node& item : n.items)
          if (!node(item, nullptr, depth + 1)) return false;
        yaml_mapping_end_event_initialize(&event);
        return emit(event);
      }
    }
    return false;
  }

  yaml_emitter_t emitter_{};
  bool ready_ = false;
  std::string out_;
  std::string own_error_;
};

}  // namespace

std::expected<std::string, std::string> emit_document(const Node& document) {
  Emitter emitter;
  return emitter.run(document);
}

}  // namespace quorvel::comparison::yaml
