#include "formats/yaml/tree_reading.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/yaml/block_events.hpp"
#include "formats/yaml/events.hpp"
#include "formats/yaml/node.hpp"
#include "formats/yaml/pre_passes.hpp"
#include "formats/yaml/reading.hpp"
#include "formats/yaml/scalars.hpp"
#include "base/value/spelling_rule.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::yaml {

namespace tree_road {

using Spellings = value::SpellingTable;
using SharedSpellings = std::shared_ptr<const Spellings>;

// Mappings of more entries than this find repeated and merged keys through a hash set.
constexpr std::size_t linear_name_search = 16;

// A node read apart from where it is used (an anchored node, or the value of a "<<" key), with
// what using it again costs: the nodes and scalar bytes a replay would deliver, and how deep it
// nests. Its spellings are relative to it.
struct Detached {
  value::Node node;
  SharedSpellings spellings;
  std::uint64_t nodes = 0;
  std::uint64_t bytes = 0;
  std::size_t depth = 0;
};

struct Step {
  bool index = false;
  std::size_t at = 0;
  // The key, copied unless its text stays valid as long as the reading.
  std::string key;
  std::string_view kept;
  bool copied = true;

  std::string_view key_text() const { return copied ? std::string_view(key) : kept; }
};

// Where values go: a builder, the spellings met under its root, and the path to the value being
// read (steps kept for reuse; the first `used` are live).
struct Frame {
  value::TreeBuilder* builder = nullptr;
  Spellings spellings;
  std::vector<Step> steps;
  std::size_t used = 0;

  void push_key(std::string_view key, bool stays) {
    if (used == steps.size()) steps.emplace_back();
    Step& step = steps[used];
    step.index = false;
    step.copied = !stays;
    if (stays) step.kept = key;
    else step.key.assign(key);
    ++used;
  }
  void push_index() {
    if (used == steps.size()) steps.emplace_back();
    steps[used].index = true;
    steps[used].at = 0;
    ++used;
  }
  std::string pointer() const {
    std::string out;
    for (std::size_t i = 0; i < used; ++i)
      out = steps[i].index ? value::pointer_step(out, std::to_string(steps[i].at)) : value::pointer_step(out, steps[i].key_text());
    return out;
  }
};

// The names of one open mapping, looked up linearly while few, then through a set of the
// builder's own (stable) name texts.
class Names {
 public:
  bool contains(const value::TreeBuilder& builder, std::string_view name) {
    const auto members = builder.open_members();
    if (index_.empty() && members.size() < linear_name_search) {
      for (const value::Field& f : members)
        if (f.name() == name) return true;
      return false;
    }
    if (index_.empty())
      for (const value::Field& f : members) index_.insert(f.name());
    return index_.contains(name);
  }
  // After a member was added.
  void added(const value::TreeBuilder& builder) {
    if (!index_.empty()) index_.insert(builder.open_members().back().name());
  }

 private:
  std::unordered_set<std::string_view> index_;
};

bool may_resolve(char c) {
  return c == '~' || c == 'n' || c == 'N' || c == 't' || c == 'T' || c == 'f' || c == 'F' || c == '+' || c == '-' ||
         c == '.' || (c >= '0' && c <= '9');
}

bool is_end(const EventView& ev) {
  return ev.type == Event::Type::SequenceEnd || ev.type == Event::Type::MappingEnd;
}

// Whether a pointer lies at or under another.
bool under(std::string_view pointer, std::string_view base) {
  return pointer.starts_with(base) && (pointer.size() == base.size() || pointer[base.size()] == '/');
}

// Whether the texts of an event source's events stay valid as long as the text read: the block
// form's are views of the text, libyaml's are freed with the event.
template <typename Events>
constexpr bool texts_stay = false;
template <>
constexpr bool texts_stay<BlockEventReader> = true;

// Reads from libyaml's events (`EventReader`) or the block form's (`BlockEventReader`).
template <typename Events>
class Reader {
 public:
  Reader(std::string_view text, const TreeRoad& road) : text_(text), events_(text), road_(road) {}

  std::optional<TreeReading> read() {
    EventView ev;
    if (!next(ev)) return std::nullopt;
    std::vector<value::Document> documents;
    std::vector<Spellings> spellings;
    while (true) {
      if (!next(ev)) return std::nullopt;
      if (ev.type == Event::Type::StreamEnd) break;
      if (ev.type != Event::Type::DocumentStart) continue;
      anchors_.clear();
      value::TreeBuilder builder;
      frames_.clear();
      frames_.push_back(Frame{&builder, {}, {}, 0});
      if (!next(ev) || !value(ev)) return std::nullopt;
      spellings.push_back(std::move(frames_.back().spellings));
      documents.push_back(builder.finish());
      if (!next(ev)) return std::nullopt;
    }
    if (documents.empty()) return std::nullopt;
    return joined(std::move(documents), std::move(spellings));
  }

 private:
  TreeReading joined(std::vector<value::Document> documents, std::vector<Spellings> spellings) {
    value::TreeBuilder out;
    for (auto& holder : holders_) out.keep(holder->finish());
    TreeReading reading;
    reading.documents = documents.size();
    if (documents.size() == 1) {
      const value::Node root = documents[0].root();
      out.keep(std::move(documents[0]));
      out.node(root);
      reading.spellings = std::move(spellings[0]);
    } else {
      out.begin_array();
      for (std::size_t i = 0; i < documents.size(); ++i) {
        const value::Node root = documents[i].root();
        out.keep(std::move(documents[i]));
        out.node(root);
        const std::string prefix = value::pointer_step("", std::to_string(i));
        for (auto& s : spellings[i]) reading.spellings.push_back({prefix + s.pointer, std::move(s.spelling)});
      }
      out.end();
    }
    reading.value = out.finish();
    return reading;
  }

  bool next(EventView& out) {
    auto ev = events_.next_view();
    if (!ev) return false;
    out = *ev;
    return true;
  }

  Frame& frame() { return frames_.back(); }
  value::TreeBuilder& builder() { return *frames_.back().builder; }

  bool charge() {
    ++nodes_;
    if (!road_.budget.nodes) return true;
    if (*road_.budget.nodes == 0) return false;
    --*road_.budget.nodes;
    return true;
  }

  // An alias costs what replaying its anchored node would.
  bool charge(const Detached& anchor) {
    if (depth_ + anchor.depth > document_depth_limit) return false;
    deepest_ = std::max(deepest_, depth_ + anchor.depth);
    nodes_ += anchor.nodes;
    bytes_ += anchor.bytes;
    if (road_.budget.nodes) {
      if (*road_.budget.nodes < anchor.nodes) return false;
      *road_.budget.nodes -= anchor.nodes;
    }
    if (road_.budget.bytes) {
      if (*road_.budget.bytes < anchor.bytes) return false;
      *road_.budget.bytes -= anchor.bytes;
    }
    return true;
  }

  const Detached* aliased(std::string_view name) {
    auto found = anchors_.find(std::string(name));
    if (found == anchors_.end() || !charge(found->second)) return nullptr;
    return &found->second;
  }

  // The node at `ev`, put where the reading stands.
  bool value(const EventView& ev) {
    if (ev.type == Event::Type::Alias) {
      const Detached* anchor = aliased(ev.anchor);
      if (!anchor) return false;
      place(*anchor);
      return true;
    }
    if (!ev.anchor.empty()) {
      const Detached* anchor = anchored(ev);
      if (!anchor) return false;
      place(*anchor);
      return true;
    }
    return bare(ev);
  }

  void place(const Detached& d) {
    builder().node(d.node);
    if (d.spellings->empty()) return;
    const std::string base = frame().pointer();
    for (const auto& s : *d.spellings) frame().spellings.push_back({base + s.pointer, s.spelling});
  }

  // The node at `ev`, its anchor aside.
  bool bare(const EventView& ev) {
    if (!ev.tag.empty() || !charge()) return false;
    switch (ev.type) {
      case Event::Type::Scalar: return scalar(ev);
      case Event::Type::SequenceStart: return sequence();
      case Event::Type::MappingStart: return mapping();
      default: return false;
    }
  }

  // Builds the node at `ev` on the holder of this level, apart from the value being read.
  std::optional<Detached> detached(const EventView& ev) {
    const std::size_t level = frames_.size() - 1;
    while (holders_.size() <= level) {
      holders_.push_back(std::make_unique<value::TreeBuilder>());
      holders_.back()->begin_object();
    }
    value::TreeBuilder& holder = *holders_[level];
    // Distinct names keep the holder's index from piling every member into one slot.
    holder.name(std::to_string(held_++));
    const std::uint64_t nodes_before = nodes_;
    const std::uint64_t bytes_before = bytes_;
    const std::size_t depth_before = depth_;
    const std::size_t deepest_before = deepest_;
    deepest_ = depth_;
    frames_.push_back(Frame{&holder, {}, {}, 0});
    const bool read = bare(ev);
    auto spellings = std::make_shared<const Spellings>(std::move(frames_.back().spellings));
    frames_.pop_back();
    const std::size_t reach = deepest_ - depth_before;
    deepest_ = std::max(deepest_before, deepest_);
    if (!read) return std::nullopt;
    return Detached{holder.open_members().back().value, std::move(spellings), nodes_ - nodes_before,
                    bytes_ - bytes_before, reach};
  }

  const Detached* anchored(const EventView& ev) {
    std::string name(ev.anchor);
    auto built = detached(ev);
    if (!built) return nullptr;
    Detached& slot = anchors_[std::move(name)];
    slot = std::move(*built);
    return &slot;
  }

  bool scalar(const EventView& ev) {
    bytes_ += ev.value.size();
    const std::string_view text = ev.value;
    if (ev.style != ScalarStyle::Plain || (!text.empty() && !may_resolve(text[0]))) return string(text);
    const std::optional<Node> resolved = resolve_plain_other(text);
    if (!resolved) return string(text);
    const Node& node = *resolved;
    switch (node.kind) {
      case Node::Kind::Null: builder().null(); return true;
      case Node::Kind::Boolean: builder().boolean(node.boolean); return true;
      case Node::Kind::Unsigned: builder().number(value::Number::from_u64(node.unsigned_value)); return true;
      case Node::Kind::Signed: builder().number(value::Number::from_i64(node.signed_value)); return true;
      case Node::Kind::Double: return number(node);
      case Node::Kind::String: return string(node.text);
      case Node::Kind::Tagged: {
        const auto spelling = exact_spelling(node);
        return spelling && exact(*spelling);
      }
      default: return false;
    }
  }

  bool long_numbers() {
    if (!road_.long_numbers) road_.long_numbers = yaml::long_numbers(text_);
    return *road_.long_numbers;
  }

  bool string(std::string_view text) {
    if (overflowing_float(text) && long_numbers()) return false;
    builder().string(text);
    return true;
  }

  // A double whose written digits say more than it holds keeps them, as the re-read would.
  bool number(const Node& node) {
    const double d = node.double_value;
    if (!std::isfinite(d)) return false;
    if (!node.text.empty() && standard_double(node.text) && value::rounded(node.text, *value::Number::from_f64(d)) &&
        long_numbers())
      return exact(node.text);
    builder().number(*value::Number::from_f64(d));
    return true;
  }

  bool exact(std::string_view spelling) {
    frame().spellings.push_back({frame().pointer(), std::string(spelling)});
    double d = standard_double(spelling).value_or(0.0);
    if (std::isinf(d)) d = std::copysign(std::numeric_limits<double>::max(), d);
    builder().number(*value::Number::from_f64(d));
    return true;
  }

  bool open() {
    if (++depth_ > document_depth_limit) return false;
    deepest_ = std::max(deepest_, depth_);
    return true;
  }

  bool sequence() {
    if (!open()) return false;
    builder().begin_array();
    frame().push_index();
    const std::size_t step = frame().used - 1;
    for (std::size_t i = 0;; ++i) {
      EventView ev;
      if (!next(ev)) return false;
      if (is_end(ev)) break;
      frame().steps[step].at = i;
      if (!value(ev)) return false;
    }
    --frame().used;
    builder().end();
    --depth_;
    return true;
  }

  // The text of the key at `ev`; a key that is not a string needs the nodes. The text may be a
  // view of the event, valid until the next one is read.
  bool key(const EventView& ev, std::string_view& text) {
    const Detached* anchor = nullptr;
    if (ev.type == Event::Type::Alias) anchor = aliased(ev.anchor);
    else if (ev.type == Event::Type::Scalar && !ev.anchor.empty()) anchor = anchored(ev);
    if (anchor) {
      if (!anchor->node.is_string()) return false;
      text = anchor->node.as_string();
      return true;
    }
    if (ev.type != Event::Type::Scalar || !ev.anchor.empty() || !ev.tag.empty() || !charge()) return false;
    bytes_ += ev.value.size();
    const bool plain = ev.style == ScalarStyle::Plain;
    if (plain && (ev.value.empty() || may_resolve(ev.value[0]))) {
      // A plain scalar that resolves to anything but a string is no key text.
      if (resolve_plain_other(ev.value)) return false;
    }
    text = ev.value;
    return true;
  }

  bool mapping() {
    if (!open()) return false;
    builder().begin_object();
    std::optional<Detached> merged;
    Names names;
    while (true) {
      EventView ev;
      if (!next(ev)) return false;
      if (is_end(ev)) break;
      std::string_view name;
      if (!key(ev, name)) return false;
      if (road_.merges && name == "<<") {
        if (merged || !next(ev)) return false;
        if (ev.type == Event::Type::Alias || !ev.anchor.empty()) {
          const Detached* anchor = ev.type == Event::Type::Alias ? aliased(ev.anchor) : anchored(ev);
          if (!anchor) return false;
          merged = *anchor;
        } else {
          merged = detached(ev);
          if (!merged) return false;
        }
        continue;
      }
      if (names.contains(builder(), name)) return false;
      builder().name(name);
      frame().push_key(name, texts_stay<Events>);
      if (!next(ev) || !value(ev)) return false;
      --frame().used;
      names.added(builder());
    }
    if (merged && !merge(*merged, names)) return false;
    builder().end();
    --depth_;
    return true;
  }

  // The entries of a "<<" value that the mapping does not hold yet, after its own, in order:
  // a mapping's, or each mapping's of a sequence.
  bool merge(const Detached& source, Names& names) {
    std::size_t cursor = 0;
    if (source.node.is_object()) return merge_from(source.node, "", *source.spellings, cursor, names);
    if (!source.node.is_array()) return false;
    for (std::size_t i = 0; i < source.node.items().size(); ++i) {
      const value::Node& item = source.node.items()[i];
      if (!item.is_object()) return false;
      if (!merge_from(item, value::pointer_step("", std::to_string(i)), *source.spellings, cursor, names)) return false;
    }
    return cursor == source.spellings->size();
  }

  // The source's spellings run in the order of its members, so one cursor walks them.
  bool merge_from(const value::Node& source, const std::string& prefix, const Spellings& spellings,
                  std::size_t& cursor, Names& names) {
    const std::string base = frame().pointer();
    for (const value::Field& field : source.fields()) {
      const std::string step = value::pointer_step("", field.name());
      const std::string at = prefix + step;
      const bool taken = !names.contains(builder(), field.name());
      for (; cursor < spellings.size() && under(spellings[cursor].pointer, at); ++cursor)
        if (taken)
          frame().spellings.push_back(
              {base + step + spellings[cursor].pointer.substr(at.size()), spellings[cursor].spelling});
      if (!taken) continue;
      builder().name(field.name());
      builder().node(field.value);
      names.added(builder());
    }
    return prefix.empty() ? cursor == spellings.size() : true;
  }

  std::string_view text_;
  Events events_;
  TreeRoad road_;
  std::vector<Frame> frames_;
  // One builder per level of detached nodes, each holding them as members of one open object.
  std::vector<std::unique_ptr<value::TreeBuilder>> holders_;
  std::uint64_t held_ = 0;
  std::unordered_map<std::string, Detached> anchors_;
  // Nodes and scalar bytes delivered so far, replays included.
  std::uint64_t nodes_ = 0;
  std::uint64_t bytes_ = 0;
  std::size_t depth_ = 0;
  // The deepest nesting reached since the innermost detached node began.
  std::size_t deepest_ = 0;
};

}  // namespace tree_road

std::optional<TreeReading> read_tree(std::string_view text, const TreeRoad& road) {
  // The block form's events are libyaml's for a text it reads to the end. A line it declines may
  // change what the lines before it meant (a scalar continued), so a text it declines, and a
  // reading that fails, are read again from the start with libyaml.
  const std::optional<std::uint64_t> nodes = road.budget.nodes ? std::optional(*road.budget.nodes) : std::nullopt;
  const std::optional<std::uint64_t> bytes = road.budget.bytes ? std::optional(*road.budget.bytes) : std::nullopt;
  {
    tree_road::Reader<BlockEventReader> reader(text, road);
    auto read = reader.read();
    if (read) return read;
  }
  if (nodes) *road.budget.nodes = *nodes;
  if (bytes) *road.budget.bytes = *bytes;
  tree_road::Reader<EventReader> reader(text, road);
  return reader.read();
}

}  // namespace quorvel::comparison::yaml
