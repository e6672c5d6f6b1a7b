#include "formats/xml/document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include "formats/xml/entities.hpp"
#include "formats/xml/mixed_content.hpp"
#include "formats/xml/pull/attributes.hpp"
#include "formats/xml/pull/reader.hpp"
#include "formats/xml/reading_errors.hpp"
#include "formats/xml/value_form.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/value/arena.hpp"
#include "base/value/group_digits.hpp"

namespace quorvel::comparison::xml {

namespace {

using errors::AppError;
using pull::EventKind;

// "<?xm" in EBCDIC is the bytes 4C 6F A7 94; read in an ASCII-based encoding they become "Lo" and
// characters past ASCII, a start no XML text has.
bool looks_like_ebcdic(std::string_view text) {
  if (text.starts_with(encodings::utf8_byte_order_mark)) text.remove_prefix(encodings::utf8_byte_order_mark.size());
  return text.size() > 2 && text.starts_with("Lo") && static_cast<unsigned char>(text[2]) >= 0x80;
}

AppError invalid(std::string message) { return AppError::with_text(AppError::Kind::InvalidXml, std::move(message)); }

// Raw bytes read as UTF-8: the same view when they are UTF-8 (`known` when the whole text is), else
// a copy with replacements.
std::string_view as_utf8(std::string_view raw, std::string& storage, bool known) {
  if (known || encodings::is_valid_utf8(raw)) return raw;
  storage = encodings::lossy_utf8(raw);
  return storage;
}

// An attribute value as written when normalizing would change nothing in it.
bool plain_attribute_value(std::string_view raw, bool known_utf8) noexcept {
  for (const char c : raw) {
    if (c == '&' || c == '\t' || c == '\n' || c == '\r') return false;
  }
  return known_utf8 || encodings::is_valid_utf8(raw);
}

// The character data of the innermost open element since its last child element (texts, CDATA
// and references merge): a view of the input while it is one piece, else gathered here.
class TextRun {
 public:
  // `lasting`: the piece is a view of the input, alive as long as the reading.
  void append(std::string_view piece, bool lasting) {
    if (piece.empty()) return;
    if (!gathered_ && view_.empty() && lasting) {
      view_ = piece;
      return;
    }
    if (!gathered_) {
      buffer_.assign(view_);
      gathered_ = true;
    }
    buffer_ += piece;
  }
  std::string_view text() const noexcept { return gathered_ ? std::string_view(buffer_) : view_; }
  // The text is a view of the input.
  bool lasting() const noexcept { return !gathered_; }
  void clear() noexcept {
    view_ = {};
    buffer_.clear();
    gathered_ = false;
  }

 private:
  std::string_view view_;
  std::string buffer_;
  bool gathered_ = false;
};

// An attribute of the tag being read, by canonical name, with its decoded value; each a view of
// the input where reading changed nothing, else of the reader's held texts. A namespaced name is
// held as its namespace name (the scope's own string) and its local part, and written out whole
// only into the tree: an element may have millions of attributes, each of whose names would
// otherwise repeat the namespace name in the tag's scratch.
struct TagAttribute {
  const std::string* space = nullptr;
  std::string_view local;  // the whole canonical name when there is no namespace name
  std::string_view value_view;

  // The canonical name, a view of `local` or of `storage`.
  std::string_view name(std::string& storage) const {
    if (space == nullptr) return local;
    storage.clear();
    storage.reserve(space->size() + local.size() + 2);
    storage += '{';
    storage += *space;
    storage += '}';
    storage += local;
    return storage;
  }
  bool named(std::string_view canonical) const noexcept {
    if (space == nullptr) return local == canonical;
    return canonical.size() == space->size() + local.size() + 2 && canonical.front() == '{' &&
           canonical.substr(1, space->size()) == *space && canonical[space->size() + 1] == '}' &&
           canonical.substr(space->size() + 2) == local;
  }
  std::string_view value() const noexcept { return value_view; }
};

// The order of the canonical names; only names of two namespaces, or of one and none, are written out.
int compare_names(const TagAttribute& a, const TagAttribute& b) {
  const bool same_space = a.space == b.space || (a.space != nullptr && b.space != nullptr && *a.space == *b.space);
  if (same_space) return a.local.compare(b.local);
  thread_local std::string left_name;
  thread_local std::string right_name;
  return a.name(left_name).compare(b.name(right_name));
}

// The element's own xml:space setting, from its attributes (their names are unique): preserve or
// not, or none.
std::optional<bool> space_setting(const std::vector<TagAttribute>& attributes) {
  for (const auto& attribute : attributes) {
    if (attribute.named(xml_space)) return attribute.value() == "preserve";
  }
  for (const auto& attribute : attributes) {
    if (attribute.named(xml_space_qualified)) return attribute.value() == "preserve";
  }
  return std::nullopt;
}

const Scope document_scope;

struct OpenElement {
  const Scope* scope = &document_scope;
  // The scope of an element that declares prefixes; its descendants share it.
  std::unique_ptr<Scope> own_scope;
  // Whether the nearest xml:space setting, on the element or an ancestor, says "preserve".
  bool preserve = false;
  // Whether its texts are kept: under "preserve", or once some character data of it was more
  // than layout.
  bool keeps_text = false;
  // Items of its content list written so far.
  std::size_t items = 0;
  // Where its waiting runs start in the reader's lists of them.
  std::size_t waiting_from = 0;
  std::size_t held_from = 0;
};

// A run of layout whitespace of an element not known to be mixed yet: its text, at an offset of
// the input or of the texts the reader holds, and the place its text item takes if the element
// turns out mixed. Large containers have one per child, so it is kept small.
struct WaitingRun {
  std::size_t offset;
  std::size_t size;
  std::uint32_t place;
  bool held;
};

// A place counts the element's children, which are fewer than the elements of a document.
static_assert(max_elements < std::numeric_limits<std::uint32_t>::max());

class DocumentReader {
 public:
  DocumentReader(std::string_view text, std::string_view side, DocumentNamespaces& namespaces, RootForm form)
      : text_(text), side_(side), namespaces_(namespaces), form_(form), reader_(text),
        utf8_(encodings::is_valid_utf8(text)) {}

  std::expected<value::Document, AppError> read() {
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
          return finish();
      }
      if (failure) return std::unexpected(std::move(*failure));
    }
  }

 private:
  const Scope& current_scope() const { return open_.empty() ? document_scope : *open_.back().scope; }

  std::optional<AppError> validate_capacity() {
    if (open_.size() >= max_nesting) {
      return invalid(fmt::format("{} XML exceeds the safe nesting limit of {} elements", side_, max_nesting));
    }
    if (elements_++ >= max_elements) {
      return invalid(fmt::format("{} XML exceeds the safe limit of {} elements", side_, value::group_digits(max_elements)));
    }
    return std::nullopt;
  }

  AppError unread_entity(std::string_view name) const {
    return invalid(fmt::format(
        "{} XML uses the entity &{};, which it declares as markup, as other entities, or as an outside file; such "
        "entities are not read, for safety",
        side_, encodings::lossy_utf8(name)));
  }

  std::optional<std::string_view> entity(std::string_view name) const {
    const auto found = entities_.readable.find(std::string(name));
    if (found == entities_.readable.end()) return std::nullopt;
    return found->second;
  }

  std::expected<std::string, AppError> normalized_value(std::string_view raw) const {
    auto value = pull::normalize_attribute_value(raw, [this](std::string_view name) { return entity(name); });
    if (!value) {
      // An entity the document declares but that is not read is refused as in text, not called
      // undeclared.
      const pull::ValueError& error = value.error();
      if (error.kind == pull::ValueErrorKind::unknown_entity && entities_.declared_names.contains(std::string(error.name)))
        return std::unexpected(unread_entity(error.name));
      return std::unexpected(invalid(value_error(side_, text_, raw, error)));
    }
    return std::move(*value);
  }

  // The tag's attributes into `attributes_` (canonical names, decoded values) in name order, and
  // the element's name into `name_`, under the scope `own` gets when the tag declares prefixes.
  // Two walks over the tag: the first checks it and reads the namespace declarations, which the
  // names of the second need; so no copy of the attributes is kept between them.
  std::optional<AppError> read_tag(const pull::Event& event, std::unique_ptr<Scope>& own) {
    const auto tag_content = event.begin + 1;
    const Scope& parent = current_scope();
    attributes_.clear();
    if (tag_texts_.reserved() > kept_tag_text_bytes) tag_texts_ = value::Arena();
    declared_.clear();
    std::size_t count = 0;
    {
      pull::Attributes walk(event.content);
      while (auto next = walk.next()) {
        if (!*next) return invalid(attribute_error(side_, text_, tag_content, next->error()));
        const auto& attribute = **next;
        std::string lossy;
        const auto name = as_utf8(attribute.name, lossy, utf8_);
        std::optional<std::string_view> prefix;
        if (name == "xmlns") prefix = std::string_view();
        else if (name.starts_with("xmlns:")) prefix = name.substr(6);
        if (!prefix) {
          ++count;
          continue;
        }
        auto value = normalized_value(attribute.value);
        if (!value) return std::move(value.error());
        if (!own) own = std::make_unique<Scope>(parent);
        (*own)[std::string(*prefix)] = std::move(*value);
        declared_.emplace_back(*prefix);
      }
    }
    const Scope& scope = own ? *own : parent;
    name_ = canonical(event.name, scope, NameRole::element, name_storage_);
    attributes_.reserve(count);
    pull::Attributes again(event.content, false);
    while (auto next = again.next()) {
      if (!*next) break;
      const auto& raw = **next;
      std::string lossy;
      const auto raw_name = as_utf8(raw.name, lossy, utf8_);
      if (raw_name == "xmlns" || raw_name.starts_with("xmlns:")) continue;
      TagAttribute attribute;
      if (plain_attribute_value(raw.value, utf8_)) {
        attribute.value_view = raw.value;
      } else {
        auto value = normalized_value(raw.value);
        if (!value) return std::move(value.error());
        attribute.value_view = tag_texts_.store(*value);
      }
      split_name(raw.name, scope, attribute);
      attributes_.push_back(attribute);
    }
    std::sort(attributes_.begin(), attributes_.end(),
              [](const auto& a, const auto& b) { return compare_names(a, b) < 0; });
    for (std::size_t i = 1; i < attributes_.size(); ++i) {
      if (compare_names(attributes_[i], attributes_[i - 1]) != 0) continue;
      const std::string_view canonical = attributes_[i].name(name_scratch_);
      const auto close = canonical.find('}');
      const auto local = close == std::string_view::npos ? canonical : canonical.substr(close + 1);
      const auto space = close == std::string_view::npos || canonical.empty() ? std::string_view()
                                                                               : canonical.substr(1, close - 1);
      return invalid(
          fmt::format("{} XML gives the element <{}> the attribute {} of the namespace {} twice, under two prefixes",
                      side_, encodings::lossy_utf8(event.name), local, space));
    }
    record(scope);
    return std::nullopt;
  }

  // The canonical name of a raw name (read as UTF-8, with replacements), a view of the input or of
  // `storage`.
  std::string_view canonical(std::string_view raw, const Scope& scope, NameRole role, std::string& storage) const {
    storage.clear();
    if (utf8_ || encodings::is_valid_utf8(raw)) return canonical_name(raw, scope, role, storage);
    storage = canonical_name(encodings::lossy_utf8(raw), scope, role);
    return storage;
  }

  // An attribute's canonical name as its namespace name and local part, as canonical() gives it.
  void split_name(std::string_view raw, const Scope& scope, TagAttribute& attribute) {
    attribute.space = nullptr;
    if (!utf8_ && !encodings::is_valid_utf8(raw)) {
      attribute.local = tag_texts_.store(canonical(raw, scope, NameRole::attribute, name_scratch_));
      return;
    }
    const auto colon = raw.find(':');
    attribute.local = raw;
    if (colon == std::string_view::npos || colon == 0 || scope.empty()) return;
    const auto bound = scope.find(raw.substr(0, colon));
    if (bound == scope.end()) return;
    attribute.local = raw.substr(colon + 1);
    if (!bound->second.empty()) attribute.space = &bound->second;
  }

  // Only the element's own declarations can be new: inherited ones were recorded with their
  // element.
  void record(const Scope& scope) {
    std::sort(declared_.begin(), declared_.end());
    for (const auto& prefix : declared_) {
      const auto& name = scope.find(prefix)->second;
      if (name.empty()) continue;
      namespaces_.prefix_by_namespace.try_emplace(name, prefix);
      namespaces_.namespace_by_prefix.try_emplace(prefix, name);
    }
  }

  std::optional<AppError> element(const pull::Event& event) {
    if (auto failure = validate_capacity()) return failure;
    std::unique_ptr<Scope> own;
    if (auto failure = read_tag(event, own)) return failure;
    OpenElement opened;
    opened.scope = own ? own.get() : &current_scope();
    opened.own_scope = std::move(own);
    const auto setting = space_setting(attributes_);
    opened.preserve = setting ? *setting : (!open_.empty() && open_.back().preserve);
    opened.keeps_text = opened.preserve;

    const bool item = !open_.empty();
    if (item) {
      flush_text();
      ++open_.back().items;
    } else if (root_read_) {
      // A second root: read on for the errors inside it, then refuse it where it closes.
      out_ = &discarded_;
    }
    opened.waiting_from = waiting_.size();
    opened.held_from = held_.size();
    begin_element_value(*out_, name_, item);
    for (const auto& attribute : attributes_)
      attribute_value(*out_, attribute.name(name_scratch_), attribute.value());
    // The tree holds its own copies now: a tag of very many attributes does not keep its scratch
    // while the tree takes its room.
    if (attributes_.capacity() > kept_tag_scratch) {
      std::vector<TagAttribute>().swap(attributes_);
      tag_texts_ = value::Arena();
    }
    begin_content(*out_);
    if (event.kind == EventKind::start) {
      open_.push_back(std::move(opened));
      return std::nullopt;
    }
    return close();
  }

  std::optional<AppError> end_tag() {
    if (open_.empty()) return invalid(fmt::format("{} XML has an unmatched closing element", side_));
    flush_text();
    forget_waiting_runs(open_.back());
    open_.pop_back();
    return close();
  }

  // Closes the element just read to its end; its texts are written already.
  std::optional<AppError> close() {
    if (!open_.empty()) {
      end_element_value(*out_, true);
      return std::nullopt;
    }
    if (root_read_) return invalid(fmt::format("{} XML contains more than one root element", side_));
    root_read_ = true;
    end_element_value(*out_, false, form_ == RootForm::document);
    return std::nullopt;
  }

  std::expected<value::Document, AppError> finish() {
    if (!open_.empty()) return std::unexpected(invalid(fmt::format("{} XML contains an unclosed element", side_)));
    if (!root_read_) return std::unexpected(invalid(fmt::format("{} XML has no root element", side_)));
    if (form_ == RootForm::document) end_document_value(builder_, namespaces_.namespace_by_prefix);
    return builder_.finish();
  }

  // The run of the innermost open element ends: a text item when its texts are kept, else a run
  // that waits (it holds layout whitespace only).
  void flush_text() {
    const auto text = run_.text();
    auto& open = open_.back();
    if (!text.empty()) {
      if (open.keeps_text) {
        text_item(*out_, text);
        ++open.items;
      } else if (run_.lasting()) {
        waiting_.push_back(WaitingRun{static_cast<std::size_t>(text.data() - text_.data()), text.size(),
                                      static_cast<std::uint32_t>(open.items), false});
      } else {
        waiting_.push_back(WaitingRun{held_.size(), text.size(), static_cast<std::uint32_t>(open.items), true});
        held_ += text;
      }
    }
    run_.clear();
  }

  void forget_waiting_runs(const OpenElement& open) {
    waiting_.resize(open.waiting_from);
    held_.resize(open.held_from);
  }

  // Some character data of the innermost open element is more than layout: from now on its texts
  // are kept, and the runs that waited take their places among the items written since.
  void keep_texts() {
    auto& open = open_.back();
    open.keeps_text = true;
    const auto waiting = std::span(waiting_).subspan(open.waiting_from);
    if (waiting.empty()) return;
    places_.clear();
    for (const auto& run : waiting) {
      text_item(*out_, (run.held ? std::string_view(held_) : text_).substr(run.offset, run.size));
      places_.push_back(run.place + places_.size());
    }
    out_->place_last(places_);
    open.items += waiting.size();
    forget_waiting_runs(open);
  }

  // Character data for the innermost open element, as it stands; `layout`: as written, it holds
  // only layout whitespace. Which elements are mixed is found as they are read: until then their
  // runs wait beside the content list.
  void append_text(std::string_view text, bool lasting, bool layout) {
    if (!layout && !open_.back().keeps_text) keep_texts();
    run_.append(text, lasting);
  }

  // Text and CDATA with their line breaks normalized; what references stand for is kept as it is.
  void append_written_text(std::string_view text, bool lasting, bool layout) {
    if (text.find('\r') == std::string_view::npos) {
      append_text(text, lasting, layout);
    } else {
      append_text(encodings::with_line_feeds(text), false, layout);
    }
  }

  // A piece of the text as UTF-8; the tokenizer cuts pieces at ASCII bytes only, so every piece
  // of a text that is UTF-8 is too.
  std::expected<std::string_view, pull::DecodeError> decoded(std::string_view raw) const noexcept {
    if (utf8_) return raw;
    return pull::decode(raw);
  }

  std::optional<AppError> outside_root() const {
    if (looks_like_ebcdic(text_))
      return invalid(fmt::format("{} XML seems to be written in EBCDIC, which is read only when named; name its code "
                                 "page with --encoding, such as --encoding IBM037",
                                 side_));
    return invalid(fmt::format("{} XML contains text outside the root element", side_));
  }

  std::optional<AppError> character_data(std::string_view raw) {
    const auto text = decoded(raw);
    if (!text) return invalid(fmt::format("{} XML: {}", side_, text.error().description()));
    const bool layout = only_layout_space(raw);
    if (open_.empty()) return layout ? std::nullopt : outside_root();
    append_written_text(*text, true, layout);
    return std::nullopt;
  }

  std::optional<AppError> cdata(std::string_view raw) {
    if (open_.empty()) return outside_root();
    std::string lossy;
    const auto text = as_utf8(raw, lossy, utf8_);
    append_written_text(text, text.data() == raw.data(), only_layout_space(raw));
    return std::nullopt;
  }

  std::optional<AppError> reference(const pull::Event& event) {
    if (open_.empty()) return outside_root();
    const auto name = decoded(event.content);
    if (!name) return invalid(fmt::format("{} XML: {}", side_, name.error().description()));
    if (const auto predefined = pull::predefined_entity(*name)) {
      append_text(std::string_view(&*predefined, 1), false, false);
      return std::nullopt;
    }
    if (const auto character = pull::character_reference(*name)) {
      std::string bytes;
      encodings::append_utf8(bytes, *character);
      append_text(bytes, false, only_layout_space(bytes));
      return std::nullopt;
    }
    if (const auto replacement = entity(*name)) {
      append_text(*replacement, false, only_layout_space(*replacement));
      return std::nullopt;
    }
    if (entities_.declared_names.contains(std::string(*name))) return unread_entity(*name);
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
      entities_.declared_names.insert(entity.name);
      readable = readable || entity.replacement.has_value();
    }
    if (!readable) return std::nullopt;
    if (!counts_) counts_.emplace(text_);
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
  RootForm form_;
  pull::Reader reader_;
  // The whole text is UTF-8, so no piece of it needs checking.
  bool utf8_;
  value::TreeBuilder builder_;
  value::TreeBuilder discarded_;
  value::TreeBuilder* out_ = &builder_;
  std::vector<OpenElement> open_;
  TextRun run_;
  // The waiting runs of the open elements, outermost first, and the texts of those not in view.
  std::vector<WaitingRun> waiting_;
  std::string held_;
  std::vector<std::size_t> places_;
  std::size_t elements_ = 0;
  bool root_read_ = false;
  Entities entities_;
  std::optional<ReferenceCounts> counts_;
  // Scratch of the tag being read.
  std::vector<TagAttribute> attributes_;
  static constexpr std::size_t kept_tag_scratch = 4096;
  // Decoded values and namespaced names of the tag being read, packed: a tag may have millions.
  // Tags after tags add to it until it holds this much.
  value::Arena tag_texts_;
  static constexpr std::size_t kept_tag_text_bytes = std::size_t{1} << 20;
  std::string name_scratch_;
  std::vector<std::string> declared_;
  std::string_view name_;
  std::string name_storage_;
};

}  // namespace

std::string_view canonical_name(std::string_view name, const Scope& scope, NameRole role, std::string& storage) {
  const auto colon = name.find(':');
  const auto prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
  const auto local = colon == std::string_view::npos ? name : name.substr(colon + 1);
  if (!scope.empty() && (!prefix.empty() || role == NameRole::element)) {
    const auto bound = scope.find(prefix);
    if (bound != scope.end()) {
      if (bound->second.empty()) return local;
      storage.clear();
      storage.reserve(bound->second.size() + local.size() + 2);
      storage += '{';
      storage += bound->second;
      storage += '}';
      storage += local;
      return storage;
    }
  }
  return name;
}

std::string canonical_name(std::string_view name, const Scope& scope, NameRole role) {
  std::string storage;
  return std::string(canonical_name(name, scope, role, storage));
}


std::expected<value::Document, errors::AppError> parse_document(std::string_view text, std::string_view side,
                                                                DocumentNamespaces& namespaces, RootForm form) {
  if (text.size() > 2 && text.starts_with(encodings::utf8_byte_order_mark)) text.remove_prefix(3);
  return DocumentReader(text, side, namespaces, form).read();
}

}  // namespace quorvel::comparison::xml
