/*
 * Builds one node tree for each document of a YAML text from the parser's events, replacing
 * aliases by fresh copies of what they name. While an anchored node is read its events are
 * recorded on a tape, and an alias plays them again through the same building code. Nodes and
 * replayed bytes can be charged to budgets of the caller, which bounds what nested aliases can
 * grow to. Repeated keys are refused or collected, depending on a per-thread setting. A separate
 * pass over a finished tree turns floats that kept their spelling into exact numbers.
 */
#include "formats/yaml/building.hpp"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <span>
#include <unordered_map>

#include "formats/yaml/events.hpp"
#include "formats/yaml/scalars.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/spelling_rule.hpp"

namespace quorvel::comparison::yaml {

// While this holds a list, a repeated key is noted in it and building goes on; while it is empty,
// such a key is an error. Being per thread, a list set on one thread has no effect on texts built
// on another.
thread_local std::optional<RepeatedKeys> DUPLICATE_KEYS;

namespace {

constexpr std::string_view standard_prefix = "tag:yaml.org,2002:";
constexpr std::string_view repetition_error = "repetition limit exceeded";
constexpr std::string_view recursion_error = "recursion limit exceeded";
constexpr std::string_view duplicate_error = "duplicate entry with key {}";
constexpr std::string_view empty_tag_error = "empty YAML tag is not allowed";
constexpr std::string_view invalid_value_error = "invalid value: {}, expected {} at line {} column {}";
constexpr std::string_view undefined_alias_error = "found undefined alias {} at line {} column {}";
// Mappings of more entries than this find repeated keys through a hash index.
constexpr std::size_t linear_key_search = 16;

// Declared ahead because the two types need each other: an anchor points to its tape, and a tape
// keeps anchors for the aliases on it.
struct Tape;

// The events of an anchored node: its place on a tape of recorded events.
struct Anchored {
  std::shared_ptr<const Tape> tape;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Events recorded while an anchored node is read; aliases inside keep what they named then.
struct Tape {
  std::vector<Event> events;
  // Keyed by the alias event's index in `events`. The target is stored rather than looked up by
  // name at replay, since the same anchor name may have been given to another node by then.
  std::unordered_map<std::size_t, Anchored> aliases;
};

// A live event, or one replayed from a tape (not copied: a long scalar may be replayed often).
struct Pulled {
  Event live;
  // Points into a tape's event vector. It stays valid because nothing is recorded while a replay
  // is running, so that vector doesn't grow.
  const Event* replayed = nullptr;
  const Anchored* alias = nullptr;

  const Event& event() const noexcept { return replayed ? *replayed : live; }
  // A scalar's text: moved out of a live event, copied from a replayed one.
  std::string take_value() { return replayed ? replayed->value : std::move(live.value); }
};

using Built = std::expected<Node, std::string>;

// Reads one text from start to end. An error anywhere travels straight up and ends the build, so
// the counters and stacks need not be restored on those paths.
class Builder {
 public:
  // With a budget, every node delivered is charged to it; without one, nothing is counted.
  Builder(EventReader& reader, const AliasBudget& budget, bool count_only, value::Arena* memory)
      : reader_(reader), budget_(budget.nodes), byte_budget_(budget.bytes), count_only_(count_only), memory_(memory) {}
  // An alias recorded on the tape of the anchor it names holds that tape: the cycles go with the
  // aliases, which nothing needs once the documents are built.
  ~Builder() {
    // In "&a [&b x, *b]" both anchors share one tape, and the recorded *b holds that same tape,
    // which would keep itself alive for good. The list holds weak pointers so that it doesn't
    // prolong any tape's life itself.
    for (const std::weak_ptr<Tape>& made : tapes_)
      if (const std::shared_ptr<Tape> tape = made.lock()) tape->aliases.clear();
  }
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  std::expected<std::vector<Node>, std::string> documents() {
    auto built = read_documents();
    // A refused repeated key stands unless counting the rest of the text fails first, as a
    // count of the whole text before building would.
    if (built && deferred_) return std::unexpected(std::move(*deferred_));
    return built;
  }

 private:
  std::expected<std::vector<Node>, std::string> read_documents() {
    std::vector<Node> out;
    // Takes the start of the stream, which carries nothing needed here.
    auto start = live();
    if (!start) return std::unexpected(start.error());
    while (true) {
      auto ev = live();
      if (!ev) return std::unexpected(ev.error());
      if (ev->type == Event::Type::StreamEnd) break;
      if (ev->type != Event::Type::DocumentStart) continue;
      // Anchors belong to one document; an alias can't name a node of an earlier one.
      anchors_.clear();
      auto first = pull();
      if (!first) return std::unexpected(first.error());
      auto node = build(std::move(*first));
      if (!node) return std::unexpected(node.error());
      if (!count_only_) out.push_back(std::move(*node));
      auto end = live();
      if (!end) return std::unexpected(end.error());
    }
    return out;
  }

  std::expected<Event, std::string> live() {
    auto ev = reader_.next();
    if (!ev) return std::unexpected(ev.error().text());
    return std::move(*ev);
  }

  // The next event, from the innermost replay if there is one, otherwise from the parser. Code
  // that builds nodes goes through here and so works the same for both.
  std::expected<Pulled, std::string> pull() {
    if (!replays_.empty()) {
      Replay& top = replays_.back();
      const std::size_t at = top.pos++;
      Pulled p{{}, &top.tape->events[at], nullptr};
      // The entry is there for each alias on a tape, because a live alias is recorded together
      // with its target.
      if (p.replayed->type == Event::Type::Alias) p.alias = &top.tape->aliases.at(at);
      return p;
    }
    auto ev = live();
    if (!ev) return std::unexpected(ev.error());
    return Pulled{std::move(*ev), nullptr, nullptr};
  }

  void record(const Event& ev, const Anchored* alias) {
    tape_->events.push_back(ev);
    if (alias) tape_->aliases.emplace(tape_->events.size() - 1, *alias);
  }

  std::expected<void, std::string> charge() {
    if (!budget_) return {};
    // Tested before counting down, so a budget of 3 allows exactly 3 nodes: enough for "[a, b]",
    // which is the sequence and its two scalars.
    if (*budget_ == 0) return std::unexpected(std::string(repetition_error));
    --*budget_;
    return {};
  }

  // A replayed scalar is a new copy of its text: its bytes are charged too.
  std::expected<void, std::string> charge_bytes(std::size_t bytes) {
    if (!byte_budget_) return {};
    // Compared first because the counter is unsigned and would wrap round if more were taken from
    // it than is left.
    if (*byte_budget_ < bytes) return std::unexpected(std::string(repetition_error));
    *byte_budget_ -= bytes;
    return {};
  }

  // Builds the one node that starts with the given event, pulling further events for its children.
  // An alias isn't charged itself, but the nodes it replays are, each time it is used.
  Built build(Pulled pulled) {
    const Event& ev = pulled.event();
    const bool is_live = !pulled.replayed;
    if (ev.type == Event::Type::Alias) {
      const Anchored* target = pulled.alias;
      if (is_live) {
        auto found = anchors_.find(ev.anchor);
        if (found == anchors_.end())
          return std::unexpected(fmt::format(undefined_alias_error, ev.anchor, ev.start.line, ev.start.column));
        target = &found->second;
        // The alias goes on the tape as a single event, not as the events it stands for, so tapes
        // stay small even when aliases nest.
        if (recording_ > 0) record(ev, target);
      }
      Anchored held = *target;  // the map may change while the alias is rebuilt
      // The replay needs no end position: building one node takes exactly that node's events,
      // after which the replay is removed and reading goes on where it was.
      replays_.push_back(Replay{held.tape, held.begin});
      auto first = pull();
      Built node = first ? build(std::move(*first)) : Built(std::unexpected(first.error()));
      replays_.pop_back();
      return node;
    }
    std::size_t anchor_begin = 0;
    // Anchors met in a replay are not registered again; only the live reading of a node sets what
    // its name means.
    const bool anchored = is_live && !ev.anchor.empty();
    if (is_live) {
      if (anchored) {
        // The outermost anchored node starts the tape, and anchors inside it share that tape.
        // `recording_` counts how many such nodes are open.
        if (recording_ == 0) {
          tape_ = std::make_shared<Tape>();
          tapes_.push_back(tape_);
        }
        anchor_begin = tape_->events.size();
        ++recording_;
      }
      if (recording_ > 0) record(ev, nullptr);
    }
    if (auto charged = charge(); !charged) return std::unexpected(charged.error());
    if (!is_live && ev.type == Event::Type::Scalar)
      if (auto charged = charge_bytes(ev.value.size()); !charged) return std::unexpected(charged.error());
    std::string anchor = anchored ? ev.anchor : std::string();
    Built node = ev.type == Event::Type::Scalar ? scalar(pulled) : collection(ev, is_live);
    if (anchored && node) {
      // Set only after the node is complete, so an alias inside its own anchor doesn't find it.
      // For "&a [&b x, y]" the tape has four events: b covers 1 up to 2 and a covers 0 up to 4. A
      // later anchor of the same name replaces this one.
      anchors_[anchor] = Anchored{tape_, anchor_begin, tape_->events.size()};
      // The tape itself lives on through the anchors that point to it.
      if (--recording_ == 0) tape_.reset();
    }
    return node;
  }

  // Without a tag, only plain text is resolved to a type; quoted text stays a string. A tag
  // starting with "!" wraps the value resolved that way, and a few standard tags force a type.
  Built scalar(Pulled& pulled) {
    const Event& ev = pulled.event();
    const std::string& tag = ev.tag;
    const bool plain = ev.style == ScalarStyle::Plain;
    if (tag.empty()) return plain ? resolve_plain(ev.value) : Node::string(pulled.take_value());
    if (tag[0] == '!') {
      // The tag text loses its "!" except when that is all there is: "!t" becomes "t" and "!"
      // stays "!".
      std::string text = tag == "!" ? tag : tag.substr(1);
      if (text.empty()) return std::unexpected(std::string(empty_tag_error));
      Node inner = plain ? resolve_plain(ev.value) : Node::string(pulled.take_value());
      return Node::tagged(std::move(text), std::move(inner));
    }
    if (tag.starts_with(standard_prefix)) {
      const std::string_view name = std::string_view(tag).substr(standard_prefix.size());
      std::optional<Node> resolved;
      std::string_view expected;
      // `expected` is set whether or not the text resolves, so below it tells a known type that
      // didn't fit, which is an error, from a name not in this list.
      if (name == "bool") resolved = resolve_bool(ev.value), expected = "a boolean";
      else if (name == "int") resolved = resolve_integer(ev.value), expected = "an integer";
      else if (name == "float") resolved = resolve_float(ev.value), expected = "a float";
      else if (name == "null") resolved = resolve_null(ev.value), expected = "null";
      if (!expected.empty()) {
        if (resolved) return std::move(*resolved);
        return std::unexpected(
            fmt::format(invalid_value_error, value::json_string(ev.value), expected, ev.start.line, ev.start.column));
      }
    }
    // Any other tag makes a string, even of plain text: a standard "str" tag on 1 gives the string
    // "1".
    return Node::string(pulled.take_value());
  }

  Built collection(const Event& ev, bool is_live) {
    const bool sequence = ev.type == Event::Type::SequenceStart;
    // Counts the open collections, replayed ones included, so aliases can't nest deeper than
    // written collections may.
    if (++depth_ > document_depth_limit) return std::unexpected(std::string(recursion_error));
    Built node = sequence ? sequence_items(is_live) : mapping_entries(is_live);
    --depth_;
    // Only tags starting with "!" are kept on collections; a standard tag on one has no effect.
    if (node && ev.tag.size() > 0 && ev.tag[0] == '!') {
      std::string text = ev.tag == "!" ? ev.tag : ev.tag.substr(1);
      if (text.empty()) return std::unexpected(std::string(empty_tag_error));
      return Node::tagged(std::move(text), std::move(*node));
    }
    return node;
  }

  // The end event of a collection read live while recording belongs on the tape.
  void note_end(const Pulled& p, bool is_live) {
    if (is_live && recording_ > 0) record(p.event(), nullptr);
  }

  // Children are taken whole by `build`, so an end event seen by the collection's own loop is that
  // collection's end.
  static bool is_end(const Event& ev) {
    return ev.type == Event::Type::SequenceEnd || ev.type == Event::Type::MappingEnd;
  }

  // The entries a "<<" value brings into a mapping when merge keys are applied.
  static std::size_t merged_room(const Node& source) {
    // Counts nodes, keys and values apart: a mapping of two entries needs room for four. It is
    // only a size to reserve, so too large a figure does no harm.
    if (source.kind == Node::Kind::Mapping) return source.items.size();
    if (source.kind != Node::Kind::Sequence) return 0;
    std::size_t room = 0;
    for (const Node& item : source.items)
      if (item.kind == Node::Kind::Mapping) room += item.items.size();
    return room;
  }

  // The children gathered since `mark`, moved into a vector of their exact size (and room for
  // what merging will add), so that no collection grows by copies while it is read.
  Items gathered(std::size_t mark, bool mapping) {
    // `scratch_` works as a stack. If the outer collection has gathered two nodes when an inner
    // one opens, the inner mark is 2; its nodes from there on are moved out and the stack is cut
    // back to 2 before the inner node is added.
    std::size_t room = scratch_.size() - mark;
    if (mapping)
      for (std::size_t at = mark; at < scratch_.size(); at += 2)
        if (scratch_[at].kind == Node::Kind::String && scratch_[at].text == "<<") room += merged_room(scratch_[at + 1]);
    Items items{ItemAllocator<Node>(memory_)};
    items.reserve(room);
    items.insert(items.end(), std::make_move_iterator(scratch_.begin() + static_cast<std::ptrdiff_t>(mark)),
                 std::make_move_iterator(scratch_.end()));
    scratch_.resize(mark);
    return items;
  }

  Built sequence_items(bool is_live) {
    const std::size_t mark = scratch_.size();
    while (true) {
      auto p = pull();
      if (!p) return std::unexpected(p.error());
      if (is_end(p->event())) {
        note_end(*p, is_live);
        // When counting, an empty node stands in for the result. Nodes left in `scratch_` from
        // before counting began are not looked at again.
        if (count_only_) return Node::sequence();
        return Node::sequence(gathered(mark, false));
      }
      auto item = build(std::move(*p));
      if (!item) return item;
      if (!count_only_) scratch_.push_back(std::move(*item));
    }
  }

  Built mapping_entries(bool is_live) {
    const std::size_t mark = scratch_.size();
    // Maps a key's hash to its entry number, counted from the start of this mapping. It stays
    // empty while the mapping is small.
    std::unordered_multimap<std::size_t, std::size_t> index;
    while (true) {
      auto p = pull();
      if (!p) return std::unexpected(p.error());
      if (is_end(p->event())) {
        note_end(*p, is_live);
        if (count_only_) return Node::mapping();
        return Node::mapping(gathered(mark, true));
      }
      auto key = build(std::move(*p));
      if (!key) return key;
      std::optional<std::size_t> earlier;
      if (!count_only_) {
        // Taken anew for each key, because building a key or value can make `scratch_` reallocate.
        const std::span<const Node> entries(scratch_.data() + mark, scratch_.size() - mark);
        earlier = find_key(entries, index, *key);
        if (earlier) {
          if (DUPLICATE_KEYS) {
            // Notes the value about to be replaced, so it must run before the new one is stored
            // below.
            DUPLICATE_KEYS->emplace_back(key_text(*key), yaml_text(entries[2 * *earlier + 1]));
          } else {
            std::string refusal = fmt::format(duplicate_error, key_text(*key));
            // Without a node budget the error is returned at once. With one, the rest of the text
            // is still counted, and since keys are no longer compared from then on, the first
            // repeated key is the one reported.
            if (!budget_) return std::unexpected(std::move(refusal));
            deferred_ = std::move(refusal);
            count_only_ = true;
          }
        }
      }
      auto p_value = pull();
      if (!p_value) return std::unexpected(p_value.error());
      auto value = build(std::move(*p_value));
      if (!value) return value;
      if (count_only_) continue;
      if (earlier) {
        // The later value takes the earlier one's place, and the key keeps its position: {a: 1, b:
        // 2, a: 3} becomes {a: 3, b: 2}.
        scratch_[mark + 2 * *earlier + 1] = std::move(*value);
        continue;
      }
      const std::size_t entry_count = (scratch_.size() - mark) / 2;
      // The 17th entry finds 16 stored, indexes all of them and then itself. From then on each new
      // entry must be added, since a lookup trusts the index alone once it isn't empty. The key is
      // hashed before it is moved away.
      if (entry_count >= linear_key_search) {
        if (index.empty())
          for (std::size_t i = 0; i < entry_count; ++i) index.emplace(hash_of(scratch_[mark + 2 * i]), i);
        index.emplace(hash_of(*key), entry_count);
      }
      scratch_.push_back(std::move(*key));
      scratch_.push_back(std::move(*value));
    }
  }

  // `entries` alternate keys and values.
  static std::optional<std::size_t> find_key(std::span<const Node> entries,
                                             const std::unordered_multimap<std::size_t, std::size_t>& index,
                                             const Node& key) {
    if (index.empty()) {
      for (std::size_t i = 0; 2 * i < entries.size(); ++i)
        if (entries[2 * i] == key) return i;
      return std::nullopt;
    }
    auto [from, to] = index.equal_range(hash_of(key));
    // Different keys can share a hash, so each candidate is still compared.
    for (auto it = from; it != to; ++it)
      if (entries[2 * it->second] == key) return it->second;
    return std::nullopt;
  }

  struct Replay {
    // Holds the tape for as long as the replay runs, whatever happens to the anchor.
    std::shared_ptr<const Tape> tape;
    std::size_t pos;
  };

  EventReader& reader_;
  std::uint64_t* budget_;
  std::uint64_t* byte_budget_;
  // Counting alone keeps no node: the alias guard on its own, or the rest of a text after a
  // repeated key that is refused.
  bool count_only_;
  // The error for a repeated key, kept until the rest of the text has been counted.
  std::optional<std::string> deferred_;
  value::Arena* memory_;
  std::unordered_map<std::string, Anchored> anchors_;
  std::shared_ptr<Tape> tape_;
  std::vector<std::weak_ptr<Tape>> tapes_;
  std::size_t recording_ = 0;
  std::vector<Replay> replays_;
  // The children of the open collections, innermost last.
  std::vector<Node> scratch_;
  std::size_t depth_ = 0;
};

}  // namespace

std::uint64_t replay_byte_limit(std::size_t text_size) noexcept {
  // The first factor is widened so that the product is computed in 64 bits.
  return std::uint64_t{replay_bytes_per_text_byte} * text_size + replay_bytes_floor;
}

std::expected<std::vector<Node>, std::string> build_documents(std::string_view text, const AliasBudget& budget,
                                                             value::Arena* memory) {
  EventReader reader(text);
  Builder builder(reader, budget, false, memory);
  return builder.documents();
}

// Repeated keys are not looked for here. `budget` is counted down in place, so afterwards it holds
// what the text left unused.
std::expected<void, std::string> count_nodes(std::string_view text, std::uint64_t& budget) {
  EventReader reader(text);
  Builder builder(reader, AliasBudget{&budget, nullptr}, true, nullptr);
  auto counted = builder.documents();
  if (!counted) return std::unexpected(std::move(counted.error()));
  return {};
}

// Changes the tree in place and reaches mapping keys as well as values, since both are in `items`.
// Nodes of other kinds are left as they are.
void reread_spellings(Node& node) {
  switch (node.kind) {
    case Node::Kind::Double: {
      if (node.text.empty()) return;
      const std::string spelling = std::move(node.text);
      // A string that was moved from may still hold text, so it is emptied explicitly; on the
      // early returns below the node remains a plain double without a spelling.
      node.text.clear();
      if (!standard_double(spelling)) return;
      // The check for a finite value must come first, as the conversion to a number is
      // dereferenced without a test. An infinite or NaN value skips the rounding check.
      if (std::isfinite(node.double_value) && !value::rounded(spelling, *value::Number::from_f64(node.double_value))) return;
      node = exact_number(spelling);
      return;
    }
    case Node::Kind::Tagged:
      if (exact_spelling(node)) return;
      [[fallthrough]];
    case Node::Kind::Sequence:
    case Node::Kind::Mapping:
      for (Node& item : node.items) reread_spellings(item);
      return;
    default: return;
  }
}

}  // namespace quorvel::comparison::yaml
