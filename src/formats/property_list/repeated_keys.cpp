/*
 * Finds keys repeated within a dict by one pass over the XML text, apart from the conversion to
 * data. A stack holds the open elements: a key's text waits in its dict until the next element
 * takes it and derives its path from it. When that element closes, its byte range is stored under
 * the key, and an existing range there yields a warning quoting the earlier value. Malformed XML
 * ends the pass quietly, keeping the warnings found so far.
 */
#include "formats/property_list/repeated_keys.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "formats/property_list/internal/xml_text.hpp"
#include "formats/xml/pull/attributes.hpp"
#include "formats/xml/pull/reader.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::property_list {

namespace {

namespace pull = comparison::xml::pull;

constexpr auto DUPLICATE_KEY = "{} plist contains a duplicate key at {}; the last value is used";

using Range = std::pair<std::size_t, std::size_t>;

// One element open during the scan.
struct Open {
  std::optional<std::string> path;  // none for the plist element
  bool dict = false;
  // A dict's keys, each with the byte range of its value's XML text.
  std::unordered_map<std::string, Range> keys;
  // Set by a key element and taken by the next element in the same dict.
  std::optional<std::string> pending_key;
  std::size_t counter = 0;
  // The key this element stands under, when its parent is a dict.
  std::optional<std::string> key;
  std::size_t start = 0;
};

struct Scan {
  std::string_view text;
  std::string_view label;
  std::vector<Open> open;
  std::vector<data::PathWarning> found;

  // Must run before the new element is pushed, since it takes the top of the stack as the parent.
  // It also uses up the parent's counter or pending key: the first child of an array at $.list
  // gets $.list[0].
  std::optional<std::string> path_for(std::string_view name, std::optional<std::string>& key) {
    if (name == internal::ROOT_ELEMENT) return std::nullopt;
    if (open.empty() || !open.back().path) return std::string("$");
    Open& parent = open.back();
    if (!parent.dict) return value::item_path(*parent.path, parent.counter++);
    if (!parent.pending_key) return parent.path;
    key = std::move(parent.pending_key);
    // A moved-from optional still counts as filled, so without this the next element would take an
    // emptied key.
    parent.pending_key.reset();
    return value::object_path(*parent.path, *key);
  }

  void close(std::size_t end) {
    // Popped before the key check, so that the top of the stack is then the parent dict.
    Open element = std::move(open.back());
    open.pop_back();
    if (!element.key || open.empty() || !open.back().dict) return;
    const Range range{element.start, end};
    // An existing entry is left unchanged, so `at` still gives the range of the value being
    // replaced.
    auto [at, added] = open.back().keys.try_emplace(*element.key, range);
    if (added) return;
    const std::string_view earlier = text.substr(at->second.first, at->second.second - at->second.first);
    found.push_back(duplicate_key_warning(element.path.value_or("$"), earlier, label));
    // A third value is then compared with the second: values 1, 2, 3 warn about 1 and then 2.
    at->second = range;
  }

  // A key element's text, decoded; none when the scan must stop.
  std::optional<std::string> key_text(pull::Reader& reader, const pull::Event& event) {
    if (event.kind == pull::EventKind::empty) return std::string();
    // Has to consume the closing key tag as well; otherwise `run` would see that end and close the
    // dict.
    auto raw = reader.read_to_end();
    if (!raw) return std::nullopt;
    auto decoded = pull::unescape(*raw);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
  }

  void run() {
    pull::Reader reader(text);
    while (true) {
      auto event = reader.next();
      if (!event || event->kind == pull::EventKind::end_of_input) return;
      const bool start = event->kind == pull::EventKind::start;
      const bool empty = event->kind == pull::EventKind::empty;
      if (event->kind == pull::EventKind::end) {
        if (!open.empty()) close(event->end);
        continue;
      }
      if (!start && !empty) continue;
      if (event->name == "key") {
        auto key = key_text(reader, *event);
        if (!key) return;
        if (!open.empty() && open.back().dict) open.back().pending_key = std::move(*key);
        continue;
      }
      Open element;
      element.path = path_for(event->name, element.key);
      element.dict = event->name == "dict";
      element.start = event->begin;
      open.push_back(std::move(element));
      // An empty element has no end event of its own, so it is closed here.
      if (empty) close(event->end);
    }
  }
};

}  // namespace

data::PathWarning duplicate_key_warning(std::string path, std::string_view earlier, std::string_view label) {
  // The path is copied here and formatted below before it is moved into the result.
  std::string grouping = path;
  grouping += '\0';
  grouping += earlier;
  std::string message = fmt::format(DUPLICATE_KEY, label, path);
  return {std::move(path), warnings::SourceWarning::paired(std::move(message), std::move(grouping))};
}

std::vector<data::PathWarning> repeated_keys(std::string_view text, std::string_view label) {
  Scan scan{text, label, {}, {}};
  scan.run();
  return std::move(scan.found);
}

}  // namespace quorvel::comparison::property_list
