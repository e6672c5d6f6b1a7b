/*
 * Reads JSON text into a tree that keeps byte positions, then uses that tree to find numbers whose
 * written form must be kept. The parser goes down the text recursively, and its methods share one
 * position and one set of failure fields: a method that returns false has already recorded why,
 * and document() turns that record into a Failure. The token rules for gaps, strings and numbers
 * come from the syntax functions. The walk at the end follows the tree and an already read value
 * side by side, taking the spelling from the text and the place from the path walked.
 */
#include "comparison/json/outline.hpp"

#include <unordered_map>

#include "comparison/json/internal/spelling_rule.hpp"
#include "encodings/utf8.hpp"

namespace quorvel::comparison::json::syntax {

std::size_t Node::start() const noexcept {
  return std::visit([](const auto& n) { return n.start; }, form);
}

std::size_t Node::end() const noexcept {
  return std::visit([](const auto& n) { return n.end; }, form);
}

namespace {

// Positions are offsets into the whole text, even when reading starts later, because `start` only
// moves pos_ and does not cut text_.
class OutlineParser {
 public:
  explicit OutlineParser(std::string_view text, std::size_t start) : text_(text), pos_(start) {}

  std::expected<Node, Failure> document() {
    skip_gap();
    Node root;
    if (!value(root, 0)) return failure();
    skip_gap();
    if (pos_ != text_.size()) {
      fail_ = pos_;
      return failure();
    }
    return root;
  }

 private:
  // A refusal for depth carries no position, although fail() has recorded the bracket's; a missing
  // position is what marks that case.
  std::unexpected<Failure> failure() const {
    return std::unexpected(Failure{too_deep_ ? std::nullopt : std::optional<std::size_t>(fail_), invalid_utf8_});
  }
  bool fail() {
    fail_ = pos_;
    return false;
  }
  bool at_end() const noexcept { return pos_ >= text_.size(); }
  // The outline does not report comments, so the flag gap_end sets is dropped.
  void skip_gap() {
    bool comment_seen = false;
    pos_ = gap_end(text_, pos_, comment_seen);
  }

  bool value(Node& out, std::size_t depth) {
    if (at_end()) return fail();
    const char c = text_[pos_];
    if (c == '"') {
      Scalar s;
      s.start = pos_;
      std::string decoded;
      if (!string(decoded)) return false;
      s.value = value::Value(std::move(decoded));
      s.end = pos_;
      out.form = std::move(s);
      return true;
    }
    if (c == '[' || c == '{') {
      // The root has depth 0, so containers at depths 0 to depth_limit - 1 are read and the next
      // one is refused. This also bounds the recursion between value() and container().
      if (depth >= depth_limit) {
        too_deep_ = true;
        return fail();
      }
      Container container;
      if (!this->container(container, depth)) return false;
      out.form = std::move(container);
      return true;
    }
    return scalar(out);
  }

  bool string(std::string& out) {
    const std::size_t open = pos_;
    const auto end = string_end(text_, open);
    // The reader checks UTF-8 as it scans, so bytes that are not UTF-8 fail before the end does.
    const std::string_view scanned = text_.substr(open, end ? *end - open : std::string_view::npos);
    if (const std::size_t valid = encodings::valid_utf8_prefix(scanned); valid < scanned.size()) {
      invalid_utf8_ = true;
      pos_ = open + valid;
      return fail();
    }
    if (!end) {
      // A string without a closing quote fails at the end of the text, not at its opening quote.
      pos_ = text_.size();
      return fail();
    }
    pos_ = *end;
    auto decoded = string_value(text_.substr(open, *end - open));
    if (!decoded) {
      // The string is closed but cannot be decoded. pos_ has already passed it, so fail_ is set by
      // hand to the opening quote.
      fail_ = open;
      return false;
    }
    out = std::move(*decoded);
    return true;
  }

  bool scalar(Node& out) {
    Scalar s;
    s.start = pos_;
    while (pos_ < text_.size() && is_scalar_byte(text_[pos_])) ++pos_;
    s.end = pos_;
    const std::string_view run = text_.substr(s.start, s.end - s.start);
    if (run == "true" || run == "false") {
      s.value = value::Value(run[0] == 't');
    } else if (run == "null") {
      s.value = value::Value();
    } else if (auto number = number_value(run)) {
      s.value = value::Value(*number);
    } else {
      // pos_ stands after the run here, so a refused `NaN` at offset 5 is reported at 8. An empty
      // run, as for a stray comma, is reported at the stray byte itself.
      return fail();
    }
    out.form = std::move(s);
    return true;
  }

  bool container(Container& c, std::size_t depth) {
    const char close = text_[pos_] == '[' ? ']' : '}';
    c.kind = close == ']' ? Container::Kind::Array : Container::Kind::Object;
    c.start = pos_++;
    while (true) {
      skip_gap();
      if (at_end()) return fail();
      if (text_[pos_] == close) break;
      Child child;
      child.start = pos_;
      if (c.kind == Container::Kind::Object) {
        if (text_[pos_] != '"') return fail();
        std::string name;
        if (!string(name)) return false;
        child.name = std::move(name);
        skip_gap();
        if (at_end() || text_[pos_] != ':') return fail();
        ++pos_;
        skip_gap();
      }
      if (!value(child.node, depth + 1)) return false;
      skip_gap();
      if (at_end()) return fail();
      // The separator is the offset of the comma or, for a last child without one, of the closing
      // bracket.
      child.separator = pos_;
      if (text_[pos_] == ',') {
        child.has_comma = true;
        ++pos_;
        c.children.push_back(std::move(child));
        skip_gap();
        // The bracket is left unread: the next turn of the loop finds it and ends the container.
        if (!at_end() && text_[pos_] == close) c.trailing_comma = true;
        continue;
      }
      if (text_[pos_] != close) return fail();
      c.children.push_back(std::move(child));
      break;
    }
    ++pos_;
    c.end = pos_;
    finish(c);
    return true;
  }

  // Divides the inside of the container among its children once all separators are known. In `[1,
  // 2]` the regions start at 1 and 3, just after the bracket and the comma, and content_end is 5,
  // the end of the `2`. In `[1, 2,]` content_end is 6, so the trailing comma counts as content.
  static void finish(Container& c) {
    if (c.children.empty()) {
      c.content_end = c.start + 1;
      return;
    }
    const Child& last = c.children.back();
    c.content_end = last.has_comma ? last.separator + 1 : last.node.end();
    std::size_t region = c.start + 1;
    for (Child& child : c.children) {
      child.region_start = region;
      region = child.separator + 1;
    }
  }

  std::string_view text_;
  std::size_t pos_;
  // Has meaning only once a method has returned false.
  std::size_t fail_ = 0;
  bool too_deep_ = false;
  bool invalid_utf8_ = false;
};

}  // namespace

std::expected<Node, Failure> outline(std::string_view text, std::size_t start) { return OutlineParser(text, start).document(); }

}  // namespace quorvel::comparison::json::syntax

namespace quorvel::comparison::json {

namespace {
using encodings::utf8_byte_order_mark;
}

// Where the outline and the value differ in kind, that branch adds nothing to the table.
void spellings_at(const syntax::Node& node, std::string_view text, const value::Value& v, const Place& place,
                  structured::SpellingTable& table) {
  if (const syntax::Scalar* s = node.scalar()) {
    const number::Number* n = v.if_number();
    if (!n) return;
    const std::string_view spelling = text.substr(s->start, s->end - s->start);
    if (rounded(spelling, *n)) table.push_back({place.pointer(), std::string(spelling)});
    return;
  }
  const syntax::Container& c = *node.container();
  if (const value::Array* items = v.if_array(); items && c.kind == syntax::Container::Kind::Array) {
    const std::size_t count = std::min(items->size(), c.children.size());
    for (std::size_t i = 0; i < count; ++i) spellings_at(c.children[i].node, text, (*items)[i], Place::item(i, place), table);
    return;
  }
  const value::Object* members = v.if_object();
  if (!members || c.kind != syntax::Container::Kind::Object || c.children.empty()) return;
  // For a repeated name the last child wins, as in the reader: in `{"a":1,"a":2}` only the second
  // child is compared with the member. The keys are views of names held by c.children, which stays
  // unchanged while the map lives.
  std::unordered_map<std::string_view, std::size_t> last_child;
  for (std::size_t i = 0; i < c.children.size(); ++i) last_child[*c.children[i].name] = i;
  for (std::size_t i = 0; i < c.children.size(); ++i) {
    const std::string& name = *c.children[i].name;
    const value::Value* member = members->get(name);
    if (!member || last_child[name] != i) continue;
    spellings_at(c.children[i].node, text, *member, Place::member(name, place), table);
  }
}

structured::SpellingTable document_spellings(std::string_view text, const value::Value& v) {
  // The byte order mark is stepped over, not cut off, so that the outline's offsets still fit
  // `text`. Text that cannot be outlined gives an empty table.
  const std::size_t start = text.starts_with(utf8_byte_order_mark) ? utf8_byte_order_mark.size() : 0;
  structured::SpellingTable table;
  auto root = syntax::outline(text, start);
  if (root) spellings_at(*root, text, v, Place::root(), table);
  return table;
}

}  // namespace quorvel::comparison::json
