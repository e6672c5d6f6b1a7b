/*
 * Reads names, text and keys out of the XML value form and turns them into path steps, display
 * names and short snippets. The small accessors answer with an empty value or null when a member
 * is missing, so the other functions can use them without checks of their own. Steps gathers the
 * facts of a child list, counts names and keys in its constructor, and later builds steps from
 * those counts. The facts point into the value tree, which has to outlive them.
 */
#include "engines/xml/paths.hpp"

#include <algorithm>

#include "base/value/json_writer.hpp"

namespace quorvel::comparison::xml {

namespace {

// The order is a priority: an element with both a name and an id attribute is keyed by id.
constexpr std::string_view key_names[] = {"id", "key", "name", "code", "ref", "uuid"};
constexpr std::string_view layout_space = " \t\n\r";
// A cut needs the bytes just past the limit to find a character boundary.
constexpr std::size_t snippet_text_reach = snippet_limit + 8;

// An empty name or a byte outside ASCII letters, digits and underscore fails, and json_key then
// uses the bracket form.
bool is_plain_member(std::string_view name) noexcept {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// An edge run: "" at the list's end, " " between items, unchanged without a line feed.
std::string_view edge(std::string_view run, bool at_end) noexcept {
  if (run.find('\n') == std::string_view::npos) return run;
  return at_end ? std::string_view() : std::string_view(" ");
}

}  // namespace

std::string_view name_of(const value::Node& element) noexcept {
  const auto* name = element.get("name");
  return name && name->is_string() ? name->as_string() : std::string_view();
}

std::span<const value::Node> content_of(const value::Node& element) noexcept {
  const auto* content = element.get("content");
  return content && content->is_array() ? content->items() : std::span<const value::Node>();
}

std::string_view text_of(const value::Node& item) noexcept {
  const auto* text = item.get("text");
  return text && text->is_string() ? text->as_string() : std::string_view();
}

// Null for a text item, which is how callers tell the two kinds apart.
const value::Node* element_of(const value::Node& item) noexcept { return item.get("element"); }

namespace {

// The name of the element's key attribute among key_names, with its value; null when none.
const std::string_view* key_name_of(const value::Node& element, std::string_view& value) noexcept {
  const auto* attributes = element.get("attributes");
  if (!attributes || !attributes->is_object()) return nullptr;
  for (const auto& name : key_names) {
    const auto* found = attributes->get(name);
    // An attribute whose value is not a string is passed over and the next key name is tried.
    if (found && found->is_string()) {
      value = found->as_string();
      // Points into the static array, so it stays valid after the call.
      return &name;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> key_attribute(const value::Node& element) noexcept {
  std::string_view value;
  const auto* name = key_name_of(element, value);
  if (!name) return std::nullopt;
  return std::pair{*name, value};
}

std::string display_name(std::string_view canonical, const NamespacePrefixes& prefixes) {
  if (!canonical.starts_with('{')) return std::string(canonical);
  const auto close = canonical.find('}', 1);
  if (close == std::string_view::npos) return std::string(canonical);
  // For {urn:a}item the space is urn:a and the local name is item. With the prefix p the result is
  // p:item; with no prefix or an empty one it is just item.
  const auto space = canonical.substr(1, close - 1);
  const auto local = canonical.substr(close + 1);
  const auto found = prefixes.find(space);
  if (found == prefixes.end() || found->second.empty()) return std::string(local);
  std::string out = found->second;
  out += ':';
  out += local;
  return out;
}

std::string json_key(std::string_view base, std::string_view member) {
  std::string out(base);
  // From the base $ the member a gives $.a, while a-b gives $["a-b"].
  if (is_plain_member(member)) {
    out += '.';
    out += member;
    return out;
  }
  out += '[';
  value::append_json_string(out, member);
  out += ']';
  return out;
}

std::vector<ChildFacts> child_facts(std::span<const value::Node> content) {
  std::vector<ChildFacts> facts(content.size());
  // Writes only the slots of the range it is given, so facts must have its full size beforehand. A
  // text item leaves its slot untouched, which keeps the indexes equal to those of content.
  const auto find = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const auto* element = element_of(content[i]);
      if (!element) continue;
      auto& child = facts[i];
      child.element = element;
      child.name = name_of(*element);
      child.key_name = key_name_of(*element, child.key_value);
    }
  };
  walk_list(content.size(), find);
  return facts;
}

// children_ is made from own_, so own_ has to be filled first.
Steps::Steps(std::span<const value::Node> content) : own_(child_facts(content)), children_(own_) { count_names(); }

Steps::Steps(std::span<const ChildFacts> children) : children_(children) { count_names(); }

std::size_t Steps::KeyedNameHash::operator()(const KeyedName& k) const noexcept {
  const std::hash<std::string_view> hash;
  std::size_t h = hash(std::get<0>(k));
  // Multiplying between the parts makes their order count, so a swapped key name and value
  // normally hash apart.
  h = h * 31 + hash(std::get<1>(k));
  return h * 31 + hash(std::get<2>(k));
}

void Steps::count_names() {
  ordinals_.assign(children_.size(), 0);
  for (std::size_t i = 0; i < children_.size(); ++i) {
    const auto& child = children_[i];
    if (!child.element) continue;
    // Keyed elements count here too: after an a with id 1, a plain a gets ordinal 2 and the step
    // a[2].
    const std::size_t by_name = ++name_counts_[child.name];
    // A keyed element is numbered among siblings sharing its name, key and value, so two a
    // elements with id 1 become a[@id="1"][1] and a[@id="1"][2].
    ordinals_[i] = child.key_name ? ++keyed_counts_[{child.name, *child.key_name, child.key_value}] : by_name;
  }
}

std::string Steps::step(std::size_t index, const NamespacePrefixes& prefixes) const {
  const auto& child = children_[index];
  if (!child.element) return {};
  const auto name = child.name;
  std::string out = display_name(name, prefixes);
  if (const auto key = child.key()) {
    out += "[@";
    out += display_name(key->first, prefixes);
    out += "=\"";
    out += key->second;
    out += "\"]";
    // A key that siblings share does not pick one of them: its ordinal does.
    if (keyed_counts_.at({name, key->first, key->second}) > 1) {
      out += '[';
      out += std::to_string(ordinals_[index]);
      out += ']';
    }
    return out;
  }
  const auto count = name_counts_.find(name);
  // An element without a key that is alone under its name needs no ordinal.
  if (count != name_counts_.end() && count->second > 1) {
    out += '[';
    out += std::to_string(ordinals_[index]);
    out += ']';
  }
  return out;
}

void write_snippet(const value::Node& element, const NamespacePrefixes& prefixes, std::string& out) {
  // Tested only on entry, so a tag already opened still gets closed and out can grow past the
  // limit; cut_snippet makes the final cut.
  if (out.size() >= snippet_limit) return;
  const auto name = display_name(name_of(element), prefixes);
  out += '<';
  out += name;
  if (const auto* attributes = element.get("attributes"); attributes && attributes->is_object()) {
    for (const auto& field : attributes->fields()) {
      out += ' ';
      out += display_name(field.name(), prefixes);
      out += "=\"";
      if (field.value.is_string()) out += field.value.as_string();
      out += '"';
    }
  }
  const auto content = content_of(element);
  if (content.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  for (const auto& item : content) {
    if (const auto* child = element_of(item)) {
      write_snippet(*child, prefixes, out);
    } else if (out.size() < snippet_text_reach) {
      // Text past the reach of the cut would only be cut away again.
      const auto text = text_of(item);
      // The size test above keeps this subtraction from wrapping around.
      out += text.substr(0, snippet_text_reach - out.size());
    }
  }
  out += "</";
  out += name;
  out += '>';
}

std::string cut_snippet(std::string snippet) {
  if (snippet.size() < snippet_limit) return snippet;
  // The loop backs up over UTF-8 continuation bytes so that a character is not split: if the limit
  // falls on the third byte of one, the cut moves back by two. When the size equals the limit, the
  // index reads the string's terminator and nothing is removed.
  std::size_t cut = snippet_limit;
  while (cut > 0 && (static_cast<unsigned char>(snippet[cut]) & 0xC0) == 0x80) --cut;
  snippet.resize(cut);
  // The ellipsis takes three bytes, so the result can be up to three bytes longer than the limit.
  snippet += "\xE2\x80\xA6";
  return snippet;
}

// Collapses only edge space that holds a line feed and leaves inner space alone. A line feed, two
// spaces, "a b", a space and a line feed, as the first but not the last item, gives "a b" followed
// by one space.
std::string_view laid_out(std::string_view text, bool first, bool last, std::string& scratch) {
  const auto begin = text.find_first_not_of(layout_space);
  if (text.empty()) return text;
  if (begin == std::string_view::npos) {
    if (text.find('\n') == std::string_view::npos) return text;
    return (first || last) ? std::string_view() : std::string_view(" ");
  }
  const auto end = text.find_last_not_of(layout_space) + 1;
  const auto leading = text.substr(0, begin);
  const auto trailing = text.substr(end);
  if (leading.find('\n') == std::string_view::npos && trailing.find('\n') == std::string_view::npos) return text;
  // The result is a view of scratch from here on, so it lasts only until scratch changes. The text
  // passed in must not itself be a view of scratch, since clearing would disturb it before it is
  // copied.
  scratch.clear();
  scratch += edge(leading, first);
  scratch += text.substr(begin, end - begin);
  scratch += edge(trailing, last);
  return scratch;
}

// Unlike laid_out, drops edge space with or without a line feed; the result is a view into the
// text given.
std::string_view trimmed(std::string_view text) noexcept {
  const auto begin = text.find_first_not_of(layout_space);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(layout_space) + 1 - begin);
}

}  // namespace quorvel::comparison::xml
