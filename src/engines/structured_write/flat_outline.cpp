/*
 * Reads a JSON or JSONC text in one pass into a flat array of records, then answers questions
 * about names and scalars from those records. The reader pulls tokens, keeps the open containers
 * on a stack and completes a record's separator, end and subtree size only when later tokens show
 * them. Only strings and names with escapes are decoded and stored; the rest are views into the
 * caller's text, which must therefore outlive the outline.
 */
#include "engines/structured_write/flat_outline.hpp"

#include "formats/json/tokenizer.hpp"

namespace quorvel::comparison::structured_write {

namespace {

namespace syntax = json::syntax;

// Below this size each offset stays under 0xffffffff, which `none` takes for itself.
constexpr std::size_t FLAT_TEXT_LIMIT = 0xffffffffu;

// A container whose closing bracket has not been read yet; the innermost one is at the back of the
// stack.
struct fo_Open {
  std::uint32_t index;
  std::uint32_t last = FlatOutline::none;  // its latest child
};

}  // namespace

std::optional<FlatOutline> FlatOutline::read(std::string_view text, std::size_t start) {
  if (text.size() >= FLAT_TEXT_LIMIT) return std::nullopt;
  FlatOutline out;
  out.text_ = text;
  // Every value but the root follows a comma or stands first in a container, so this many records
  // are room enough, and the array never moves as it fills.
  std::size_t room = 1;
  for (std::size_t at = start; at < text.size(); ++at) {
    const char c = text[at];
    room += c == ',' || c == '[' || c == '{';
  }
  out.nodes_.reserve(room);
  syntax::Tokenizer<syntax::Dialect::Jsonc> tokens(text, start);
  std::vector<fo_Open> open;
  std::string scratch;
  // Adds the value that `token` starts; false where the text does not read.
  auto add = [&](const syntax::Token& token, std::uint32_t key_start, std::uint32_t name) {
    Node node;
    node.start = static_cast<std::uint32_t>(token.start);
    node.end = static_cast<std::uint32_t>(token.end);
    node.key_start = key_start == none ? node.start : key_start;
    node.name = name;
    const auto index = static_cast<std::uint32_t>(out.nodes_.size());
    switch (token.kind) {
      case syntax::TokenKind::String:
        node.kind = Kind::String;
        if (token.flag) {
          if (!tokens.decode(token, scratch)) return false;
          node.flags |= escaped_flag;
          out.decoded_strings_.emplace(index, std::move(scratch));
          // A moved-from string has an unspecified content, so it is emptied before the next
          // decode.
          scratch.clear();
        }
        break;
      case syntax::TokenKind::Number:
        node.kind = Kind::Number;
        if (token.flag) node.flags |= integral_flag;
        break;
      case syntax::TokenKind::True: node.kind = Kind::True; break;
      case syntax::TokenKind::False: node.kind = Kind::False; break;
      case syntax::TokenKind::Null: node.kind = Kind::Null; break;
      case syntax::TokenKind::ArrayOpen: node.kind = Kind::Array; break;
      case syntax::TokenKind::ObjectOpen: node.kind = Kind::Object; break;
      default: return false;
    }
    if (!open.empty()) {
      ++out.nodes_[open.back().index].count;
      open.back().last = index;
    }
    out.nodes_.push_back(node);
    if (node.kind == Kind::Array || node.kind == Kind::Object) open.push_back({index});
    return true;
  };
  if (!add(tokens.next(), none, none)) return std::nullopt;
  while (!open.empty()) {
    syntax::Token token = tokens.next();
    if (token.kind == syntax::TokenKind::Failed) return std::nullopt;
    fo_Open& top = open.back();
    // The token after a child tells where its separator is: in `[1 ]` no comma follows the 1, so
    // its separator is 3, the offset of the bracket.
    if (top.last != none) {
      Node& previous = out.nodes_[top.last];
      if (token.comma != syntax::no_comma) previous.flags |= has_comma_flag;
      previous.separator = static_cast<std::uint32_t>(token.comma != syntax::no_comma ? token.comma : token.start);
    }
    // This reference is used only before `add` appends the next record.
    Node& container = out.nodes_[top.index];
    if (token.kind == syntax::TokenKind::ArrayClose || token.kind == syntax::TokenKind::ObjectClose) {
      if (token.comma != syntax::no_comma) container.flags |= trailing_comma_flag;
      container.end = static_cast<std::uint32_t>(token.end);
      // Everything appended since the container belongs to it: for `[1,2]` the root has index 0
      // and the array holds 3 records, so its subtree is 3.
      container.subtree = static_cast<std::uint32_t>(out.nodes_.size()) - top.index;
      open.pop_back();
      continue;
    }
    const auto key_start = static_cast<std::uint32_t>(token.start);
    std::uint32_t name = none;
    if (container.kind == Kind::Object) {
      if (token.kind != syntax::TokenKind::Name) return std::nullopt;
      if (token.flag) {
        if (!tokens.decode(token, scratch)) return std::nullopt;
        name = decoded_bit | static_cast<std::uint32_t>(out.decoded_names_.size());
        out.decoded_names_.push_back(std::move(scratch));
        scratch.clear();
      } else {
        // The token's length less its two quotes: `"ab"` spans 4 bytes and gives 2.
        name = static_cast<std::uint32_t>(token.end - token.start - 2);
      }
      token = tokens.next();
    }
    if (!add(token, key_start, name)) return std::nullopt;
  }
  // A second value or a stray bracket after the root refuses the text.
  if (tokens.next().kind != syntax::TokenKind::End) return std::nullopt;
  return out;
}

// Items and the root have no name and give an empty view. A decoded name is a view into this
// outline, so it must not be used after the outline is gone.
std::string_view FlatOutline::name(std::uint32_t i) const noexcept {
  const Node& node = nodes_[i];
  if (node.name == none) return {};
  if (node.name & decoded_bit) return decoded_names_[node.name & ~decoded_bit];
  return text_.substr(node.key_start + 1, node.name);
}

std::string_view FlatOutline::string_value(std::uint32_t i) const noexcept {
  const Node& node = nodes_[i];
  if (node.flags & escaped_flag) return decoded_strings_.at(i);
  return text_.substr(node.start + 1, node.end - node.start - 2);
}

double FlatOutline::number_value(std::uint32_t i) const noexcept {
  return json::syntax::number_of(span(i), (nodes_[i].flags & integral_flag) != 0).as_f64();
}

std::vector<std::uint32_t> FlatOutline::children(std::uint32_t i) const {
  std::vector<std::uint32_t> out;
  out.reserve(nodes_[i].count);
  // The count ends the walk, because the index after the last child belongs to some other record
  // or to none.
  for (std::uint32_t c = first_child(i), k = 0; k < nodes_[i].count; ++k, c = next_sibling(c)) out.push_back(c);
  return out;
}

}  // namespace quorvel::comparison::structured_write
