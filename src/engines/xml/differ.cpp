/*
 * Walks two element trees in step and records where they differ, and separately scans raw text for
 * markup the trees leave out. For a pair of elements, element compares names, then attributes,
 * then children; children aligns the two lists and calls element again for paired child elements.
 * Entries are recorded through push, which drops them once the list is full, and the loops over
 * children stop early for the same reason. The whitespace setting is held in preserve_space_
 * during the descent and put back on the way up. The scan and its notes share no state with the
 * walk.
 */
#include "engines/xml/differ.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "formats/xml/document.hpp"
#include "engines/xml/alignment.hpp"
#include "engines/xml/measures.hpp"

namespace quorvel::comparison::xml {

namespace {

using domain::DifferenceType;

value::Value text_value(std::string_view text) { return value::Value(std::string(text)); }

// A missing field and one that is not an object both give null, so callers have a single case for
// an element without attributes.
const value::Node* attributes_of(const value::Node& element) {
  const auto* attributes = element.get("attributes");
  return attributes && attributes->is_object() ? attributes : nullptr;
}

// The element's own xml:space setting: preserve or not, or none.
std::optional<bool> space_setting(const value::Node& element) {
  const auto* attributes = attributes_of(element);
  if (!attributes) return std::nullopt;
  const auto* setting = attributes->get(xml_space);
  // The second spelling is consulted only when the first is absent.
  if (!setting) setting = attributes->get(xml_space_qualified);
  if (!setting || !setting->is_string()) return std::nullopt;
  // Any other string gives false, not none, so a setting such as "default" ends a preserve
  // inherited from an outer element.
  return setting->as_string() == "preserve";
}

// With base "$" and index 2 this gives "$.content[2]".
std::string content_path(std::string_view base, std::size_t index) { return fmt::format("{}.content[{}]", base, index); }

// The steps of these children as values; long lists make their texts on the thread pool, where
// each waits on its child's key in cold memory.
value::Array step_values(const Steps& steps, std::span<const std::size_t> indexes, const NamespacePrefixes& prefixes) {
  // Sized in advance so that each range writes only its own slots; ranges can then run at the same
  // time without locking, and the order of indexes is kept.
  std::vector<std::string> texts(indexes.size());
  const auto make = [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) texts[k] = steps.step(indexes[k], prefixes);
  };
  walk_list(indexes.size(), make);
  value::Array values;
  values.reserve(texts.size());
  for (auto& text : texts) values.emplace_back(std::move(text));
  return values;
}

// Whether each pair of children is alike, each within its own budget; long lists are checked on
// the thread pool.
std::vector<Alike> likeness(std::span<const value::Node> left, std::span<const value::Node> right,
                            const std::vector<IndexPair>& pairs) {
  std::vector<Alike> alike(pairs.size());
  const auto check = [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      // The budget is renewed for every pair. A large pair therefore cannot use up what later
      // pairs need, and the answers do not depend on how the list was split into ranges.
      std::uint64_t budget = alike_budget;
      alike[k] = alike_within(left[pairs[k].first], right[pairs[k].second], budget);
    }
  };
  walk_list(pairs.size(), check);
  return alike;
}

// A cursor that finds the first place of a byte at or after a position, remembering its last
// answer so that no stretch of the text is searched twice.
class RememberedFind {
 public:
  RememberedFind(std::string_view text, char c) : text_(text), c_(c) {}
  std::size_t from(std::size_t start) {
    // The last answer holds if the new start is not before the old one and the byte found is not
    // before the new start. For ']' in "a]b]", a search from 0 finds 1; asking from 1 reuses it,
    // while asking from 2 searches again and finds 3. A remembered "not found" holds for every
    // later start.
    if (searched_ && (found_ == std::string_view::npos || found_ >= start) && start >= start_) return found_;
    start_ = start;
    found_ = text_.find(c_, start);
    searched_ = true;
    return found_;
  }

 private:
  std::string_view text_;
  char c_;
  bool searched_ = false;
  std::size_t start_ = 0;
  std::size_t found_ = std::string_view::npos;
};

bool starts_doctype(std::string_view rest) {
  // Nine is the two characters of "<!" plus the seven of the word, which keeps the indexing below
  // within the text.
  if (rest.size() < 9 || !rest.starts_with("<!")) return false;
  constexpr std::string_view word = "doctype";
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = rest[2 + i];
    // Only ASCII capitals are lowered, so the word matches in any mix of case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

void XmlDiffer::push(DifferenceType type, std::string path, std::string right_path, std::string display_path, Side left,
                     Side right, std::string description) {
  // The entry is dropped without a signal, so a caller that wants to add to its entry must check
  // that the list grew.
  if (full()) return;
  domain::StructuredDifference entry;
  entry.difference_type = type;
  // The comparison has to come before path is moved into the entry. An entry without a right path
  // has the same path on both sides.
  if (right_path != path) entry.right_path = std::move(right_path);
  entry.path = std::move(path);
  if (left) {
    entry.left_value = std::move(left->first);
    entry.left_type = std::string(left->second);
  }
  if (right) {
    entry.right_value = std::move(right->first);
    entry.right_type = std::string(right->second);
  }
  // A reordering is the only type recorded as Info.
  entry.severity = type == DifferenceType::ArrayReordered ? domain::DifferenceSeverity::Info
                                                          : domain::DifferenceSeverity::Material;
  entry.description = std::move(description);
  entry.display_path = std::move(display_path);
  differences_.push_back(std::move(entry));
}

void XmlDiffer::element(const value::Node& left, const value::Node& right, const Place& place) {
  if (full()) return;
  const auto left_name = name_of(left);
  const auto right_name = name_of(right);
  // Full names are compared, so the same local name in two namespaces counts as a rename, while
  // differing prefixes for one namespace do not.
  if (left_name != right_name) {
    auto shown_left = display_name(left_name);
    auto shown_right = display_name(right_name);
    // Both names can look the same when shown, as with i in urn:1 and in urn:2. The full names are
    // used then, giving "{urn:1}i to {urn:2}i".
    if (shown_left == shown_right) {
      shown_left = std::string(left_name);
      shown_right = std::string(right_name);
    }
    auto description = fmt::format("Element renamed from {} to {}", shown_left, shown_right);
    push(DifferenceType::Changed, place.left_path + ".name", place.right_path + ".name", place.left_display,
         std::pair{text_value(shown_left), "name"}, std::pair{text_value(shown_right), "name"}, std::move(description));
  }
  // A renamed element is still compared inside; the rename does not end the walk here.
  attributes(left, right, place);
  const bool inherited = preserve_space_;
  // The left element's setting decides, and the right one's is used only if the left has none.
  // With neither, the inherited value stays in force.
  if (auto setting = space_setting(left); setting || (setting = space_setting(right))) preserve_space_ = *setting;
  children(left, right, place);
  // Put back so that the setting reaches this element's descendants but not its following
  // siblings.
  preserve_space_ = inherited;
}

void XmlDiffer::attributes(const value::Node& left, const value::Node& right, const Place& place) {
  const auto* a = attributes_of(left);
  const auto* b = attributes_of(right);
  if (!a && !b) return;
  std::vector<std::string_view> names;
  // An element may hold millions of attributes: no list twice their size while it grows.
  names.reserve((a ? a->fields().size() : 0) + (b ? b->fields().size() : 0));
  if (a) {
    for (const auto& field : a->fields()) names.push_back(field.name());
  }
  if (b) {
    for (const auto& field : b->fields()) {
      // Names the left side already gave are skipped, so each name is handled once.
      if (!a || !a->get(field.name())) names.push_back(field.name());
    }
  }
  // Sorting by full name makes the order of entries independent of the order in which the
  // attributes were written.
  std::sort(names.begin(), names.end());
  const auto left_base = place.left_path + ".attributes";
  const auto right_base = place.right_path + ".attributes";
  for (const auto name : names) {
    const auto* l = a ? a->get(name) : nullptr;
    const auto* r = b ? b->get(name) : nullptr;
    // Each name came from at least one side, so l and r are never both null; below, a missing l
    // means added and a missing r means removed.
    if (l && r && *l == *r) continue;
    const auto shown = display_name(name);
    // Both paths are built even when one side lacks the attribute, so the entry also tells where
    // it would stand there.
    auto path = json_key(left_base, name);
    auto right_path = json_key(right_base, name);
    if (l && r) {
      push(DifferenceType::Changed, std::move(path), std::move(right_path), fmt::format("{}/@{}", place.left_display, shown),
           std::pair{value::to_value(*l), "attribute"}, std::pair{value::to_value(*r), "attribute"},
           fmt::format("Attribute {} changed", shown));
    } else if (r) {
      push(DifferenceType::Added, std::move(path), std::move(right_path), fmt::format("{}/@{}", place.right_display, shown),
           std::nullopt, std::pair{value::to_value(*r), "attribute"}, fmt::format("Attribute {} was added", shown));
    } else {
      push(DifferenceType::Removed, std::move(path), std::move(right_path),
           fmt::format("{}/@{}", place.left_display, shown), std::pair{value::to_value(*l), "attribute"}, std::nullopt,
           fmt::format("Attribute {} was removed", shown));
    }
  }
}

// Emits entries in a fixed order: one for a reordering, then those of paired children by left
// index, then removed items, then added ones.
void XmlDiffer::children(const value::Node& left, const value::Node& right, const Place& place) {
  const auto left_items = content_of(left);
  const auto right_items = content_of(right);
  if (left_items.empty() && right_items.empty()) return;
  // The facts are found once per side and shared by the steps, the alignment and the loops below.
  const auto left_facts = child_facts(left_items);
  const auto right_facts = child_facts(right_items);
  const Steps left_steps(left_facts);
  const Steps right_steps(right_facts);
  const auto alignment = align_children(left_items, right_items, left_facts, right_facts);
  if (alignment.moved) {
    std::vector<std::size_t> left_paired;
    std::vector<std::size_t> right_paired;
    left_paired.reserve(alignment.pairs.size());
    right_paired.reserve(alignment.pairs.size());
    for (const auto& [i, j] : alignment.pairs) {
      // Texts are left out, since the entry is about the order of child elements only.
      if (left_facts[i].element) left_paired.push_back(i);
      if (right_facts[j].element) right_paired.push_back(j);
    }
    // The pairs rise by left index, so the left list is already in document order. The right
    // indexes follow the pairs and can jump when something moved: {0, 1} and {1, 0} give 1, 0 and
    // need sorting.
    std::sort(right_paired.begin(), right_paired.end());
    auto left_order = step_values(left_steps, left_paired, prefixes_);
    auto right_order = step_values(right_steps, right_paired, prefixes_);
    const auto before = differences_.size();
    push(DifferenceType::ArrayReordered, place.left_path + ".content", place.right_path + ".content",
         place.left_display + "/*", std::pair{value::Value(std::move(left_order)), "order"},
         std::pair{value::Value(std::move(right_order)), "order"}, "Child elements were reordered");
    // If push dropped the entry, back() would be some earlier difference, and the matched items
    // must not land on that one.
    if (differences_.size() > before) {
      std::vector<std::pair<std::uint64_t, std::uint64_t>> matched;
      matched.reserve(alignment.pairs.size());
      for (const auto& [i, j] : alignment.pairs) matched.emplace_back(i, j);
      differences_.back().matched_items = std::move(matched);
    }
  }
  // All pairs are judged before the loop, so the work can be spread over threads while the entries
  // are still written in order by one.
  const auto alike = likeness(left_items, right_items, alignment.pairs);
  std::string left_scratch;
  std::string right_scratch;
  for (std::size_t k = 0; k < alignment.pairs.size(); ++k) {
    if (full()) return;
    const auto [i, j] = alignment.pairs[k];
    // Only a certain yes skips the pair. Any other answer leads to the full comparison, which may
    // still find nothing to report.
    if (alike[k] == Alike::yes) continue;
    const auto* a = left_facts[i].element;
    const auto* b = right_facts[j].element;
    if (a && b) {
      // The two positions can differ, so each side's path and display step is built from its own
      // index.
      const auto left_path = content_path(place.left_path, i);
      const auto right_path = content_path(place.right_path, j);
      element(*a, *b,
              Place{left_path + ".element", right_path + ".element",
                    fmt::format("{}/{}", place.left_display, left_steps.step(i, prefixes_)),
                    fmt::format("{}/{}", place.right_display, right_steps.step(j, prefixes_))});
      continue;
    }
    auto left_text = text_of(left_items[i]);
    auto right_text = text_of(right_items[j]);
    if (!preserve_space_) {
      // The flags say whether the text is the first or last item of its element. Each side has its
      // own scratch string because both results are needed together for the comparison that
      // follows.
      left_text = laid_out(left_text, i == 0, i + 1 == left_items.size(), left_scratch);
      right_text = laid_out(right_text, j == 0, j + 1 == right_items.size(), right_scratch);
    }
    // Texts that differ only in what the layout step evens out end here without an entry.
    if (left_text == right_text) continue;
    push(DifferenceType::Changed, content_path(place.left_path, i) + ".text",
         content_path(place.right_path, j) + ".text", place.left_display + "/text()",
         std::pair{text_value(left_text), "text"}, std::pair{text_value(right_text), "text"}, "Text changed");
  }
  // Also true for an empty list. The insertion indexes are worked out only when some item is left
  // over.
  const auto all_paired = [](const std::vector<bool>& matched) {
    return std::find(matched.begin(), matched.end(), false) == matched.end();
  };
  if (!all_paired(alignment.left_matched)) {
    // The function is named after the side the items are on, while the indexes it returns are
    // positions on the right.
    const auto right_insertions = left_insertion_indexes(alignment, left_items.size());
    for (std::size_t k = 0; k < left_items.size(); ++k) {
      if (alignment.left_matched[k]) continue;
      if (full()) return;
      unmatched(left_items[k], left_steps.step(k, prefixes_), content_path(place.left_path, k),
                content_path(place.right_path, right_insertions[k]), place.left_display, true);
    }
  }
  if (!all_paired(alignment.right_matched)) {
    // Here the items are on the right and the positions on the left. With the single pair {1, 0},
    // right item 1 gets left position 2.
    const auto left_insertions = right_insertion_indexes(alignment, right_items.size());
    for (std::size_t k = 0; k < right_items.size(); ++k) {
      if (alignment.right_matched[k]) continue;
      if (full()) return;
      unmatched(right_items[k], right_steps.step(k, prefixes_), content_path(place.left_path, left_insertions[k]),
                content_path(place.right_path, k), place.right_display, false);
    }
  }
}

// The paths are always given as left then right, whichever side the item is on; left_side decides
// only the type, the wording and which side receives the value.
void XmlDiffer::unmatched(const value::Node& item, const std::string& step, std::string path, std::string right_path,
                          const std::string& parent_display, bool left_side) {
  if (full()) return;
  const auto type = left_side ? DifferenceType::Removed : DifferenceType::Added;
  const auto verb = left_side ? "removed" : "added";
  if (const auto* element = element_of(item)) {
    std::string snippet;
    write_snippet(*element, prefixes_, snippet);
    Side side = std::pair{text_value(cut_snippet(std::move(snippet))), "element"};
    auto description = fmt::format("Element {} was {}", display_name(name_of(*element)), verb);
    // Exactly one of the two conditions takes the value, so side is moved from once even though it
    // appears twice.
    push(type, std::move(path), std::move(right_path), fmt::format("{}/{}", parent_display, step),
         left_side ? std::move(side) : std::nullopt, left_side ? std::nullopt : std::move(side), std::move(description));
    return;
  }
  // Under preserve the text is shown as it stands, otherwise without the space around it.
  const auto text = preserve_space_ ? text_of(item) : trimmed(text_of(item));
  Side side = std::pair{text_value(text), "text"};
  push(type, std::move(path), std::move(right_path), parent_display + "/text()", left_side ? std::move(side) : std::nullopt,
       left_side ? std::nullopt : std::move(side), fmt::format("Text was {}", verb));
}

// Collects pieces as views into text, which must outlive the result. When a construct has no end,
// the scan stops and returns what it has so far.
UnreadMarkup scan_unread_markup(std::string_view text) {
  UnreadMarkup out;
  // The cursors live across the whole scan so that a text with many doctypes but no bracket ahead
  // is searched to its end once, not once per doctype.
  RememberedFind open_bracket(text, '[');
  RememberedFind close_bracket(text, ']');
  RememberedFind close_angle(text, '>');
  std::size_t pos = 0;
  for (;;) {
    const auto at = text.find('<', pos);
    if (at == std::string_view::npos) return out;
    const auto rest = text.substr(at);
    if (rest.starts_with("<![CDATA[")) {
      const auto close = text.find("]]>", at);
      if (close == std::string_view::npos) return out;
      // Jumping past the end keeps anything inside the section that looks like a comment or an
      // instruction from being collected.
      pos = close + 3;
    } else if (rest.starts_with("<!--")) {
      // The search starts at the '<' itself, so in "<!-->" the closing "-->" is found at offset 2
      // and the five characters form a whole comment.
      const auto close = text.find("-->", at);
      if (close == std::string_view::npos) return out;
      out.comments.push_back(text.substr(at, close + 3 - at));
      pos = close + 3;
    } else if (rest.starts_with("<?")) {
      const auto close = text.find("?>", at);
      if (close == std::string_view::npos) return out;
      // The XML declaration is passed over. The space in the prefix matters: "<?xml-stylesheet"
      // does not match it and is collected.
      if (!rest.starts_with("<?xml ")) out.processing_instructions.push_back(text.substr(at, close + 2 - at));
      pos = close + 2;
    } else if (starts_doctype(rest)) {
      const auto bracket = open_bracket.from(at);
      const auto first_angle = close_angle.from(at);
      std::size_t end = first_angle;
      // A '[' before the first '>' means the declaration has a bracketed part, whose own '>'
      // characters must not end it. In "<!doctype a [<!ENTITY e 'v'>]>" the end is the '>' after
      // the ']'. If there is no ']', the first '>' is taken.
      if (bracket != std::string_view::npos && (first_angle == std::string_view::npos || first_angle > bracket)) {
        const auto closing = close_bracket.from(bracket);
        end = close_angle.from(closing == std::string_view::npos ? at : closing);
      }
      if (end == std::string_view::npos) return out;
      out.document_types.push_back(text.substr(at, end + 1 - at));
      pos = end + 1;
    } else {
      // For any other tag only the '<' is stepped over, and the search for the next one continues
      // inside it.
      pos = at + 1;
    }
  }
}

std::vector<std::string> unread_markup_notes(const UnreadMarkup& left, const UnreadMarkup& right) {
  std::vector<std::string> notes;
  const auto note = [&](const auto& a, const auto& b, std::string_view kind) {
    // The lists are compared item by item in order, so a changed order counts as well as a changed
    // piece.
    if (a != b) {
      notes.push_back(fmt::format(
          "The documents' {} differ; an XML comparison compares elements, attributes, and text, not these", kind));
    }
  };
  // Each kind gives at most one note, in this fixed order, however many pieces differ.
  note(left.processing_instructions, right.processing_instructions, "processing instructions");
  note(left.document_types, right.document_types, "document types");
  note(left.comments, right.comments, "comments");
  return notes;
}

}  // namespace quorvel::comparison::xml
