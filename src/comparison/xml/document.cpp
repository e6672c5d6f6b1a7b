/*
 * Turns the events of a pull reader into an element tree. A start tag puts an element on the stack
 * `open_`, character data goes to the element on top, and an end tag pops it and moves it into its
 * parent, or into `root_` when the stack is empty. Namespace bindings travel with the stack as
 * shared scopes, and names are made canonical as each tag is read. Entities from the doctype are
 * stored before the references that use them arrive. Handlers return an error or nothing, and the
 * first error ends the reading.
 */
#include "comparison/xml/document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "comparison/xml/entities.hpp"
#include "comparison/xml/pull/attributes.hpp"
#include "comparison/xml/pull/reader.hpp"
#include "comparison/xml/reading_errors.hpp"
#include "encodings/text_scan.hpp"
#include "encodings/utf8.hpp"
#include "value/group_digits.hpp"

namespace quorvel::comparison::xml {

namespace {

using errors::AppError;
using pull::EventKind;

// Other Unicode spaces, such as the no-break space, count as content.
bool is_layout_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True for empty text too.
bool only_layout_space(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), is_layout_space);
}

AppError invalid(std::string message) { return AppError::with_text(AppError::Kind::InvalidXml, std::move(message)); }

// Joins neighbouring pieces into one child, so that "a&amp;b", which arrives as text, reference
// and text, is stored as the single text "a&b". Skipping empty text keeps the rule that character
// data is never empty.
void append_text(XmlNode& element, std::string_view text) {
  if (text.empty()) return;
  if (!element.children.empty() && !element.children.back().is_element()) {
    element.children.back().text += text;
    return;
  }
  element.children.push_back(XmlContent{nullptr, std::string(text)});
}

// An element whose end tag has not been read yet; its children collect in `node` until `attach`
// hands it on.
struct OpenElement {
  XmlNode node;
  std::shared_ptr<const Scope> scope;
  // Whether the nearest xml:space setting, on the element or an ancestor, says "preserve".
  bool preserve = false;
};

// A start tag's result before it is put on the stack. An empty string among the declared prefixes
// stands for the default namespace.
struct Built {
  XmlNode node;
  std::shared_ptr<const Scope> scope;
  std::vector<std::string> declared_prefixes;
};

class DocumentReader {
 public:
  // Both views and the reference are kept, so the text, the side and the namespaces must outlive
  // the reader.
  DocumentReader(std::string_view text, std::string_view side, DocumentNamespaces& namespaces)
      : text_(text), side_(side), namespaces_(namespaces), reader_(text) {}

  std::expected<XmlNode, AppError> read() {
    for (;;) {
      auto event = reader_.next();
      if (!event) return std::unexpected(invalid(parser_error(side_, text_, event.error())));
      std::optional<AppError> failure;
      switch (event->kind) {
        case EventKind::start:
        case EventKind::empty:
          failure = element(*event);
          break;
        case EventKind::end:
          failure = end_tag();
          break;
        case EventKind::text:
          failure = character_data(event->content);
          break;
        case EventKind::cdata:
          failure = cdata(event->content);
          break;
        case EventKind::reference:
          failure = reference(*event);
          break;
        case EventKind::doctype:
          failure = doctype(event->content);
          break;
        case EventKind::comment:
        case EventKind::declaration:
        case EventKind::processing_instruction:
          break;
        case EventKind::end_of_input:
          // An unclosed root also leaves `root_` empty, so the stack is checked first to give the
          // more exact message.
          if (!open_.empty()) return std::unexpected(invalid(fmt::format("{} XML contains an unclosed element", side_)));
          if (!root_) return std::unexpected(invalid(fmt::format("{} XML has no root element", side_)));
          // Moves the tree out, so a reader serves for one call.
          return std::move(*root_);
      }
      if (failure) return std::unexpected(std::move(*failure));
    }
  }

 private:
  const Scope& current_scope() const { return open_.empty() ? *document_scope_ : *open_.back().scope; }

  std::optional<AppError> validate_capacity() {
    // Checked before the element is pushed: with 256 elements open, a further one is refused, even
    // an empty element that would never go on the stack.
    if (open_.size() >= max_nesting) {
      return invalid(fmt::format("{} XML exceeds the safe nesting limit of {} elements", side_, max_nesting));
    }
    // Compares the count before adding one, so element 500,000 passes and the next fails.
    if (elements_++ >= max_elements) {
      return invalid(fmt::format("{} XML exceeds the safe limit of {} elements", side_, value::group_digits(max_elements)));
    }
    return std::nullopt;
  }

  std::optional<std::string_view> entity(std::string_view name) const {
    const auto found = entities_.readable.find(std::string(name));
    if (found == entities_.readable.end()) return std::nullopt;
    return found->second;
  }

  std::expected<std::string, AppError> attribute_value(std::string_view raw) const {
    auto value = pull::normalize_attribute_value(raw, [this](std::string_view name) { return entity(name); });
    if (!value) return std::unexpected(invalid(value_error(side_, text_, raw, value.error())));
    return std::move(*value);
  }

  std::expected<Built, AppError> node_from_start(const pull::Event& event) {
    const auto tag_content = event.begin + 1;
    const Scope& parent = current_scope();
    std::vector<pull::Attribute> attributes;
    std::shared_ptr<Scope> own;
    std::vector<std::string> declared;
    // Declarations are gathered before any name is resolved, because a prefix may be used ahead of
    // its declaration in the same tag, as in <p:a p:x="1" xmlns:p="u">. Other attributes wait in
    // `attributes` until the scope is complete.
    pull::Attributes walk(event.content);
    while (auto next = walk.next()) {
      if (!*next) return std::unexpected(invalid(attribute_error(side_, text_, tag_content, next->error())));
      const auto& attribute = **next;
      const auto name = encodings::lossy_utf8(attribute.name);
      std::optional<std::string> prefix;
      if (name == "xmlns") prefix = std::string();
      else if (name.starts_with("xmlns:")) prefix = name.substr(6);
      if (!prefix) {
        attributes.push_back(attribute);
        continue;
      }
      auto value = attribute_value(attribute.value);
      if (!value) return std::unexpected(std::move(value.error()));
      // The parent's bindings are copied at the first declaration; an element that declares
      // nothing shares its parent's scope. The copy keeps these bindings from reaching siblings.
      if (!own) own = std::make_shared<Scope>(parent);
      (*own)[*prefix] = std::move(*value);
      // The prefix is moved away here, so its binding has to be stored first.
      declared.push_back(std::move(*prefix));
    }
    std::shared_ptr<const Scope> scope = own ? std::shared_ptr<const Scope>(own) : shared_current();
    Built built{XmlNode{canonical_name(encodings::lossy_utf8(event.name), *scope, NameRole::element), {}, {}}, scope,
                std::move(declared)};
    auto& pairs = built.node.attributes;
    pairs.reserve(attributes.size());
    for (const auto& attribute : attributes) {
      auto value = attribute_value(attribute.value);
      if (!value) return std::unexpected(std::move(value.error()));
      pairs.emplace_back(canonical_name(encodings::lossy_utf8(attribute.name), *scope, NameRole::attribute),
                         std::move(*value));
    }
    // Sorting gives the order the node promises and also puts equal canonical names side by side,
    // so comparing neighbours finds every repeat. With p and q both bound to "u", p:x and q:x both
    // become "{u}x" and are refused.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < pairs.size(); ++i) {
      if (pairs[i].first != pairs[i - 1].first) continue;
      const std::string_view canonical = pairs[i].first;
      // Splits "{u}x" at the brace into the local name "x" and the namespace "u" for the message.
      const auto close = canonical.find('}');
      const auto local = close == std::string_view::npos ? canonical : canonical.substr(close + 1);
      const auto space = close == std::string_view::npos || canonical.empty() ? std::string_view()
                                                                               : canonical.substr(1, close - 1);
      return std::unexpected(invalid(
          fmt::format("{} XML gives the element <{}> the attribute {} of the namespace {} twice, under two prefixes",
                      side_, encodings::lossy_utf8(event.name), local, space)));
    }
    return built;
  }

  std::shared_ptr<const Scope> shared_current() const {
    return open_.empty() ? document_scope_ : open_.back().scope;
  }

  // Only the element's own declarations can be new: inherited ones were recorded with their
  // element.
  void record(const Built& built) {
    auto prefixes = built.declared_prefixes;
    std::sort(prefixes.begin(), prefixes.end());
    for (const auto& prefix : prefixes) {
      // The lookup cannot miss, as `node_from_start` put each declared prefix into this scope.
      const auto& name = built.scope->find(prefix)->second;
      // An empty name, as in xmlns="", takes a binding away and names no namespace.
      if (name.empty()) continue;
      namespaces_.prefix_by_namespace.try_emplace(name, prefix);
      namespaces_.namespace_by_prefix.try_emplace(prefix, name);
    }
  }

  // The attribute has two possible names: "xml:space" as written when no declaration binds the xml
  // prefix, and the "{namespace}space" form when the document declares it. A value other than
  // "preserve" counts as not preserving.
  bool preserves_space(const XmlNode& node) const {
    static const std::string qualified = fmt::format("{{{}}}space", xml_namespace);
    for (const auto& [name, value] : node.attributes) {
      if (name == "xml:space") return value == "preserve";
    }
    for (const auto& [name, value] : node.attributes) {
      if (name == qualified) return value == "preserve";
    }
    return !open_.empty() && open_.back().preserve;
  }

  bool sets_space(const XmlNode& node) const {
    static const std::string qualified = fmt::format("{{{}}}space", xml_namespace);
    return std::any_of(node.attributes.begin(), node.attributes.end(),
                       [](const auto& a) { return a.first == "xml:space" || a.first == qualified; });
  }

  std::optional<AppError> element(const pull::Event& event) {
    if (auto failure = validate_capacity()) return failure;
    auto built = node_from_start(event);
    if (!built) return std::move(built.error());
    // Has to run before the scope is moved into the stack entry below.
    record(*built);
    // An element's own setting overrides the inherited one, so xml:space="default" inside a
    // preserving element turns preserving off again.
    const bool preserve = sets_space(built->node) ? preserves_space(built->node)
                                                  : (!open_.empty() && open_.back().preserve);
    OpenElement opened{std::move(built->node), std::move(built->scope), preserve};
    if (event.kind == EventKind::start) {
      open_.push_back(std::move(opened));
      return std::nullopt;
    }
    // An empty element has no end tag to wait for, so it is attached without going on the stack.
    return attach(std::move(opened));
  }

  std::optional<AppError> end_tag() {
    if (open_.empty()) return invalid(fmt::format("{} XML has an unmatched closing element", side_));
    // Popped before attaching, because `attach` takes the top of the stack to be the parent.
    OpenElement closed = std::move(open_.back());
    open_.pop_back();
    return attach(std::move(closed));
  }

  std::optional<AppError> attach(OpenElement closed) {
    auto& children = closed.node.children;
    // Whitespace is treated as layout when the element has no other text of its own: <a> <b/> </a>
    // loses both spaces, while <a>x <b/> </a> keeps all its text. This waits for the end of the
    // element because a later piece of text can still make it mixed.
    if (!closed.preserve) {
      const bool mixed = std::any_of(children.begin(), children.end(),
                                     [](const XmlContent& c) { return !c.is_element() && !only_layout_space(c.text); });
      if (!mixed) std::erase_if(children, [](const XmlContent& c) { return !c.is_element(); });
    }
    if (!open_.empty()) {
      open_.back().node.children.push_back(XmlContent{std::make_unique<XmlNode>(std::move(closed.node)), {}});
      return std::nullopt;
    }
    // A second root is noticed when it closes, after its content has been read.
    if (root_) return invalid(fmt::format("{} XML contains more than one root element", side_));
    root_ = std::move(closed.node);
    return std::nullopt;
  }

  std::optional<AppError> outside_root() const {
    return invalid(fmt::format("{} XML contains text outside the root element", side_));
  }

  std::optional<AppError> character_data(std::string_view raw) {
    const auto text = pull::decode(raw);
    if (!text) return invalid(fmt::format("{} XML: {}", side_, text.error().description()));
    // Whitespace before or after the root is allowed and dropped; anything else there is an error.
    if (open_.empty()) return only_layout_space(*text) ? std::nullopt : outside_root();
    append_text(open_.back().node, normalize_line_breaks(*text));
    return std::nullopt;
  }

  std::optional<AppError> cdata(std::string_view raw) {
    // Unlike plain text, a CDATA section outside the root is refused even when it holds just
    // whitespace.
    if (open_.empty()) return outside_root();
    append_text(open_.back().node, normalize_line_breaks(encodings::lossy_utf8(raw)));
    return std::nullopt;
  }

  std::optional<AppError> reference(const pull::Event& event) {
    if (open_.empty()) return outside_root();
    const auto name = pull::decode(event.content);
    if (!name) return invalid(fmt::format("{} XML: {}", side_, name.error().description()));
    auto& element = open_.back().node;
    // Predefined entities and character references are tried before declared ones, so a doctype
    // cannot change what &amp; means.
    if (const auto predefined = pull::predefined_entity(*name)) {
      append_text(element, std::string_view(&*predefined, 1));
      return std::nullopt;
    }
    if (const auto character = pull::character_reference(*name)) {
      std::string bytes;
      encodings::append_utf8(bytes, *character);
      append_text(element, bytes);
      return std::nullopt;
    }
    if (const auto replacement = entity(*name)) {
      // Added as character data and not parsed again, so a replacement cannot bring in elements.
      append_text(element, *replacement);
      return std::nullopt;
    }
    // Readable entities have already returned above, so a name found here was declared without a
    // usable replacement. Keeping it apart from an undeclared name gives each case its own
    // message.
    if (entities_.declared_names.contains(std::string(*name))) {
      return invalid(fmt::format(
          "{} XML uses the entity &{};, which it declares as markup, as other entities, or as an outside file; such "
          "entities are not read, for safety",
          side_, *name));
    }
    if (name->starts_with('#')) {
      return invalid(message_at(side_, text_, event.begin,
                                "a character reference is not the number of a character, as &#65; and &#x41; are"));
    }
    return invalid(message_at(side_, text_, event.begin, fmt::format("the entity &{}; is not declared", *name)));
  }

  std::optional<AppError> doctype(std::string_view content) {
    auto declarations = entity_declarations(content);
    bool readable = false;
    for (const auto& entity : declarations) {
      // Names are recorded even without a replacement, so that `reference` can tell an unreadable
      // entity from an undeclared one.
      entities_.declared_names.insert(entity.name);
      readable = readable || entity.replacement.has_value();
    }
    if (!readable) return std::nullopt;
    // Counting covers the whole text, so it is put off until a readable entity exists and is then
    // kept.
    if (!counts_) counts_.emplace(text_);
    // The size is estimated before any replacement is stored, so a document that would grow too
    // large is refused without being expanded. The limit of 67,108,864 bytes is the 64 MB of the
    // message, at 1024 * 1024 bytes each.
    if (expansion_estimate(declarations, *counts_) > max_expanded_bytes) {
      return invalid(fmt::format("{} XML exceeds the safe limit of {} MB with its entities expanded", side_,
                                 max_expanded_megabytes));
    }
    for (auto& entity : declarations) {
      if (entity.replacement) entities_.readable[entity.name] = std::move(*entity.replacement);
    }
    return std::nullopt;
  }

  std::string_view text_;
  std::string_view side_;
  DocumentNamespaces& namespaces_;
  pull::Reader reader_;
  // Outermost element first; the last one receives the character data and is the parent of the
  // next element.
  std::vector<OpenElement> open_;
  // Empty but never null, so the root has a scope to copy or share like any other element.
  std::shared_ptr<const Scope> document_scope_ = std::make_shared<const Scope>();
  std::size_t elements_ = 0;
  std::optional<XmlNode> root_;
  Entities entities_;
  std::optional<ReferenceCounts> counts_;
};

}  // namespace

std::string canonical_name(std::string_view name, const Scope& scope, NameRole role) {
  const auto colon = name.find(':');
  const auto prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
  const auto local = colon == std::string_view::npos ? name : name.substr(colon + 1);
  // A name without a prefix takes the default namespace when it is an element but not when it is
  // an attribute: with the default bound to "u", element a becomes "{u}a" and attribute a stays
  // "a".
  if (!scope.empty() && (!prefix.empty() || role == NameRole::element)) {
    const auto bound = scope.find(prefix);
    if (bound != scope.end()) {
      // A binding to the empty name means no namespace, so just the local part is left.
      if (bound->second.empty()) return std::string(local);
      std::string out;
      out.reserve(bound->second.size() + local.size() + 2);
      out += '{';
      out += bound->second;
      out += '}';
      out += local;
      return out;
    }
  }
  // Reached when no binding applies; an unbound prefix stays in the name, as in "p:a".
  return std::string(name);
}

std::string normalize_line_breaks(std::string_view text) { return encodings::with_line_feeds(text); }

std::expected<XmlNode, errors::AppError> parse_document(std::string_view text, std::string_view side,
                                                        DocumentNamespaces& namespaces) {
  // The UTF-8 byte order mark is three bytes long. It is cut before the reader is made, so
  // positions count from the character after it.
  if (text.size() > 2 && text.starts_with(encodings::utf8_byte_order_mark)) text.remove_prefix(3);
  return DocumentReader(text, side, namespaces).read();
}

}  // namespace quorvel::comparison::xml
