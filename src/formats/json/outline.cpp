/*
 * Parses JSONC text into a tree that records where each value, separator and region lies, and
 * walks such a tree beside a read value to collect the spellings of rounded numbers. The parser
 * recurses over one shared tokenizer, so each call must consume exactly the tokens of its own
 * value. A failure travels up as false, and its reason is taken from the tokenizer at the top.
 * Offsets count from the beginning of the whole text, even when parsing starts later.
 */
#include "formats/json/outline.hpp"

#include <unordered_map>

#include "formats/json/internal/spelling_rule.hpp"
#include "formats/json/tokenizer.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::json::syntax {

std::size_t Node::start() const noexcept {
  return std::visit([](const auto& n) { return n.start; }, form);
}

std::size_t Node::end() const noexcept {
  return std::visit([](const auto& n) { return n.end; }, form);
}

namespace {

class OutlineParser {
 public:
  explicit OutlineParser(std::string_view text, std::size_t start) : text_(text), tokens_(text, start) {}

  // The root must be followed directly by the end of the text. The order of the two tests matters,
  // since the second takes the next token.
  std::expected<Node, Failure> document() {
    Node root;
    if (!node(tokens_.next(), root) || tokens_.next().kind != TokenKind::End) return std::unexpected(tokens_.failure());
    return root;
  }

 private:
  // Takes a token already fetched: a scalar consumes nothing more, while a container reads on
  // through its closing bracket. A token that cannot begin a value gives false.
  bool node(const Token& token, Node& out) {
    Scalar s;
    s.start = token.start;
    s.end = token.end;
    switch (token.kind) {
      case TokenKind::String: {
        std::string decoded;
        if (!tokens_.decode(token, decoded)) return false;
        s.value = value::Value(std::move(decoded));
        break;
      }
      case TokenKind::Number: s.value = value::Value(number_of(text_.substr(s.start, s.end - s.start), token.flag)); break;
      case TokenKind::True: s.value = value::Value(true); break;
      case TokenKind::False: s.value = value::Value(false); break;
      case TokenKind::Null: break;
      case TokenKind::ArrayOpen:
      case TokenKind::ObjectOpen: {
        Container c;
        if (!container(token, c)) return false;
        out.form = std::move(c);
        return true;
      }
      default: return false;
    }
    out.form = std::move(s);
    return true;
  }

  bool container(const Token& open, Container& c) {
    const bool object = open.kind == TokenKind::ObjectOpen;
    const TokenKind close = object ? TokenKind::ObjectClose : TokenKind::ArrayClose;
    c.kind = object ? Container::Kind::Object : Container::Kind::Array;
    c.start = open.start;
    for (Token token = tokens_.next();; token = tokens_.next()) {
      if (token.kind == TokenKind::Failed) return false;
      if (!c.children.empty()) {
        // What follows a child tells its separator: the comma before the token, or the closing bracket.
        Child& previous = c.children.back();
        // In "[1, 2]" the token 2 carries the comma at offset 2, which becomes the separator of
        // the first child. The second child has no comma, so its separator is the bracket at
        // offset 5.
        previous.has_comma = token.comma != no_comma;
        previous.separator = previous.has_comma ? token.comma : token.start;
      }
      if (token.kind == close) {
        c.trailing_comma = token.comma != no_comma;
        c.end = token.end;
        break;
      }
      Child child;
      child.start = token.start;
      // The token in hand is the member's name, so the child starts there and the value's token
      // has to be fetched before the value is read.
      if (object) {
        std::string name;
        if (!tokens_.decode(token, name)) return false;
        child.name = std::move(name);
        token = tokens_.next();
      }
      if (!node(token, child.node)) return false;
      c.children.push_back(std::move(child));
    }
    finish(c);
    return true;
  }

  // Needs the separator of every child, so it runs only once the closing bracket has set the last
  // one. Regions join without gaps: in "[1, 2]" they start at offsets 1 and 3, and the space
  // before the 2 belongs to its region. The content ends at 5 there, but past the comma, at 6, in
  // "[1, 2,]".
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
  Tokenizer<Dialect::Jsonc> tokens_;
};

}  // namespace

std::expected<Node, Failure> outline(std::string_view text, std::size_t start) { return OutlineParser(text, start).document(); }

}  // namespace quorvel::comparison::json::syntax

namespace quorvel::comparison::json {

namespace {
using encodings::utf8_byte_order_mark;
}

// Walks node and value in step; where their kinds disagree, nothing is added for that branch.
void spellings_at(const syntax::Node& node, std::string_view text, const value::Value& v, const Place& place,
                  value::SpellingTable& table) {
  if (const syntax::Scalar* s = node.scalar()) {
    const value::Number* n = v.if_number();
    if (!n) return;
    const std::string_view spelling = text.substr(s->start, s->end - s->start);
    if (rounded(spelling, *n)) table.push_back({place.pointer(), std::string(spelling)});
    return;
  }
  const syntax::Container& c = *node.container();
  if (const value::Array* items = v.if_array(); items && c.kind == syntax::Container::Kind::Array) {
    const std::size_t count = std::min(items->size(), c.children.size());
    // The temporary place outlives the recursive call that borrows it, and the table keeps only
    // rendered strings.
    for (std::size_t i = 0; i < count; ++i) spellings_at(c.children[i].node, text, (*items)[i], Place::item(i, place), table);
    return;
  }
  const value::Object* members = v.if_object();
  if (!members || c.kind != syntax::Container::Kind::Object || c.children.empty()) return;
  // The value holds one member per name, the last one read. For {"a": 1, "a": 2} the map gives
  // index 1, so the first child is skipped and its spelling is not reported for the other's value.
  // The keys are views of the children's names, which stay unchanged during the walk.
  std::unordered_map<std::string_view, std::size_t> last_child;
  for (std::size_t i = 0; i < c.children.size(); ++i) last_child[*c.children[i].name] = i;
  for (std::size_t i = 0; i < c.children.size(); ++i) {
    const std::string& name = *c.children[i].name;
    const value::Value* member = members->get(name);
    if (!member || last_child[name] != i) continue;
    spellings_at(c.children[i].node, text, *member, Place::member(name, place), table);
  }
}

// The mark is skipped by offset and not cut off, because the nodes' offsets are used to slice this
// same text. Malformed text gives an empty table.
value::SpellingTable document_spellings(std::string_view text, const value::Value& v) {
  const std::size_t start = text.starts_with(utf8_byte_order_mark) ? utf8_byte_order_mark.size() : 0;
  value::SpellingTable table;
  auto root = syntax::outline(text, start);
  if (root) spellings_at(*root, text, v, Place::root(), table);
  return table;
}

}  // namespace quorvel::comparison::json
