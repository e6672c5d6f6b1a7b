/*
 * Runs the pull tokenizer once over a text and records, element by element, whether real character
 * data stands directly inside. Each start or empty event claims the next index of the result,
 * while a stack of open indices tells which element a text, CDATA or reference belongs to. Doctype
 * events fill the entity table by which later references are judged, so events must be handled in
 * reading order.
 */
#include "comparison/xml/mixed_content.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "comparison/xml/entities.hpp"
#include "comparison/xml/pull/attributes.hpp"
#include "comparison/xml/pull/reader.hpp"

namespace quorvel::comparison::xml {

namespace {

using pull::EventKind;

// Whether a reference stands for layout whitespace only. References the reading refuses may
// answer anything: the reading fails before the answer counts.
bool layout_reference(std::string_view name, const std::unordered_map<std::string, std::string>& entities) {
  // The predefined entities stand for markup characters and quotes, none of which is whitespace.
  if (pull::predefined_entity(name)) return false;
  if (const auto character = pull::character_reference(name)) {
    return *character == U' ' || *character == U'\t' || *character == U'\n' || *character == U'\r';
  }
  const auto found = entities.find(std::string(name));
  // An undeclared name counts as real content.
  return found != entities.end() && only_layout_space(found->second);
}

}  // namespace

bool only_layout_space(std::string_view text) noexcept { return std::all_of(text.begin(), text.end(), pull::is_xml_space); }

std::vector<bool> mixed_elements(std::string_view text, std::size_t limit) {
  pull::Reader reader(text);
  std::vector<bool> mixed;
  std::vector<std::size_t> open;
  // Replacement texts as the reading keeps them: a later declaration of a name wins.
  std::unordered_map<std::string, std::string> entities;
  // Marks the innermost open element alone; data outside the root finds the stack empty and is
  // ignored.
  const auto mark = [&] {
    if (!open.empty()) mixed[open.back()] = true;
  };
  for (;;) {
    const auto event = reader.next();
    if (!event) return mixed;
    switch (event->kind) {
      case EventKind::start:
      case EventKind::empty:
        if (mixed.size() >= limit) return mixed;
        // An empty element takes its slot but is not pushed, since nothing can stand inside it:
        // with an empty b inside a, followed by the text x, the x marks index 0 (a), not 1 (b).
        if (event->kind == EventKind::start) open.push_back(mixed.size());
        mixed.push_back(false);
        break;
      case EventKind::end:
        if (!open.empty()) open.pop_back();
        break;
      case EventKind::text:
      case EventKind::cdata:
        if (!only_layout_space(event->content)) mark();
        break;
      case EventKind::reference:
        if (!layout_reference(event->content, entities)) mark();
        break;
      case EventKind::doctype:
        for (auto& entity : entity_declarations(event->content)) {
          if (entity.replacement) entities[entity.name] = std::move(*entity.replacement);
        }
        break;
      case EventKind::comment:
      case EventKind::declaration:
      case EventKind::processing_instruction:
        break;
      case EventKind::end_of_input:
        return mixed;
    }
  }
}

}  // namespace quorvel::comparison::xml
