/*
 * Finds, reads and orders the parts of an Office package by following its relationship files. One
 * group of functions works on the archive: it names the main part, reads a part as text and maps
 * relationship identifiers to targets. The other works on a part list already read: it drops
 * headers and footers that the body does not reference, gives each part a sort key, and puts
 * slides in presentation order. Slide ordering is a stable sort that leaves unlisted parts in
 * their existing order, so any sorting by key has to come first. Missing pieces mostly give an
 * empty result or an unchanged list, not an error.
 */
#include "formats/office/package.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "formats/office/xml_text.hpp"
#include "formats/xml/pull/reader.hpp"
#include "formats/archive/zip/archive.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::document {

namespace {

// Folds A to Z only and compares other bytes exactly, so the result does not depend on the locale
// and multi-byte UTF-8 names are left alone.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Matches the name as written, prefix included, and returns the first hit. The pointer leads into
// `list` and is valid only as long as that list.
const std::string* attribute(const XmlAttributeList& list, std::string_view key) {
  for (const auto& [name, value] : list)
    if (name == key) return &value;
  return nullptr;
}

}  // namespace

// A name that is not valid UTF-8 comes back with replacements, so it may differ from the raw name
// in the archive. `index` must be below the number of entries.
std::string entry_name(const zip::Archive& package, std::size_t index) {
  const std::string& raw = package.entries()[index].name;
  return encodings::is_valid_utf8(raw) ? raw : encodings::lossy_utf8(raw);
}

// Returns nothing when the package names no usable main part, which leaves the choice to the
// caller; an error means that the relationships were there but reading them failed. The name
// returned keeps the spelling of the Target, which may differ in case from the entry it matched.
std::expected<std::optional<std::string>, errors::AppError> office_main_part(const zip::Archive& package) {
  const auto index = package.find("_rels/.rels");
  if (!index || !package.check_readable(*index)) return std::nullopt;
  auto bytes = package.read(*index, PACKAGE_RELATIONSHIPS_LIMIT);
  if (!bytes) return std::unexpected(errors::AppError::io(errors::IoError::of_class(errors::IoClass::Other, bytes.error())));
  const std::string text = encodings::lossy_utf8(*bytes);
  std::optional<std::string> target;
  for (const XmlAttributeList& list : xml_elements_attributes(text, "Relationship")) {
    const std::string* type = attribute(list, "Type");
    // Comparing just the end of the type accepts both the transitional and the strict namespace of
    // the format. The first match decides, even if it turns out to have no Target.
    if (type == nullptr || !type->ends_with("/officeDocument")) continue;
    const std::string* written = attribute(list, "Target");
    if (written == nullptr) return std::nullopt;
    target = *written;
    break;
  }
  if (!target) return std::nullopt;
  // Targets here are relative to the package root, while entry names have no leading slash:
  // "/word/document.xml" and "./word/document.xml" both become "word/document.xml". `name` is a
  // view into `target`.
  std::string_view name = *target;
  while (name.starts_with('/')) name.remove_prefix(1);
  while (name.starts_with("./")) name.remove_prefix(2);
  if (name.empty()) return std::nullopt;
  for (std::size_t i = 0; i < package.entries().size(); ++i)
    if (equal_ignoring_ascii_case(entry_name(package, i), name)) return std::string(name);
  return std::nullopt;
}

// Resolves a target against the folder `base`: "ppt/slides" with "../media/a.png" gives
// "ppt/media/a.png". A target with a leading slash starts from the package root and ignores
// `base`. The pieces are views into both arguments and are copied only when joined.
std::string resolve_part_path(std::string_view base, std::string_view target) {
  std::vector<std::string_view> components;
  auto split = [](std::string_view text, auto&& each) {
    while (true) {
      const auto slash = text.find('/');
      each(text.substr(0, slash));
      if (slash == std::string_view::npos) return;
      text.remove_prefix(slash + 1);
    }
  };
  if (!target.starts_with('/'))
    split(base, [&](std::string_view piece) {
      if (!piece.empty()) components.push_back(piece);
    });
  split(target, [&](std::string_view piece) {
    if (piece.empty() || piece == ".") return;
    if (piece == "..") {
      // At the root, ".." has nothing to remove and is ignored, so a result cannot climb out of
      // the package.
      if (!components.empty()) components.pop_back();
      return;
    }
    components.push_back(piece);
  });
  std::string out;
  for (const std::string_view piece : components) {
    if (!out.empty()) out += '/';
    out += piece;
  }
  return out;
}

// A missing, unreadable, oversized or non-UTF-8 part gives the same empty result, so callers
// cannot tell these apart. The stated size is tested first to avoid a needless read, and the limit
// is passed to the read as well.
std::optional<std::string> zip_text(const zip::Archive& package, std::string_view name) {
  const auto index = package.find(name);
  if (!index || !package.check_readable(*index)) return std::nullopt;
  if (package.entries()[*index].uncompressed_size > PART_LIMIT) return std::nullopt;
  auto bytes = package.read(*index, PART_LIMIT);
  if (!bytes || !encodings::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// Looks in the _rels folder beside the part: "ppt/slides/slide1.xml" leads to
// "ppt/slides/_rels/slide1.xml.rels", and "a.xml" at the root to "_rels/a.xml.rels". Each
// identifier maps to its type and its resolved target.
Relationships part_relationships(const zip::Archive& package, std::string_view part) {
  const auto slash = part.rfind('/');
  std::string folder;
  std::string relationship_part;
  if (slash != std::string_view::npos && slash > 0) {
    folder = std::string(part.substr(0, slash));
    relationship_part = folder + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
  } else {
    relationship_part = "_rels/" + std::string(slash == std::string_view::npos ? part : part.substr(slash + 1)) + ".rels";
  }
  Relationships map;
  const auto text = zip_text(package, relationship_part);
  if (!text) return map;
  xml::pull::Reader reader(*text);
  for (;;) {
    auto event = reader.next();
    // Malformed XML ends the loop like the end of the input, keeping the relationships gathered so
    // far.
    if (!event || event->kind == xml::pull::EventKind::end_of_input) return map;
    if (event->kind != xml::pull::EventKind::start && event->kind != xml::pull::EventKind::empty) continue;
    if (local_name(event->name) != "Relationship") continue;
    auto id = local_attribute(event->content, "Id");
    auto target = local_attribute(event->content, "Target");
    auto type = local_attribute(event->content, "Type");
    if (!id || !target || !type) continue;
    const auto mode = local_attribute(event->content, "TargetMode");
    // An external target is an address, not a part, and stays as written; resolving it would put
    // the folder in front and collapse its double slash.
    std::string resolved = mode && equal_ignoring_ascii_case(*mode, "External") ? std::move(*target)
                                                                               : resolve_part_path(folder, *target);
    map.insert_or_assign(std::move(*id), std::pair{std::move(*type), std::move(resolved)});
  }
}

// Without relationships or word/document.xml there is nothing to judge by, and the list stays as
// it is. With both, a body that references no header or footer loses them all.
void retain_named_headers(PartList& parts, const std::optional<std::string>& relationships) {
  if (!relationships || parts.empty()) return;
  const auto document = std::find_if(parts.begin(), parts.end(), [](const auto& p) { return p.first == "word/document.xml"; });
  if (document == parts.end()) return;
  std::unordered_map<std::string, std::string> targets;
  for (const XmlAttributeList& list : xml_elements_attributes(*relationships, "Relationship")) {
    const std::string* type = attribute(list, "Type");
    if (type == nullptr || !(type->ends_with("/header") || type->ends_with("/footer"))) continue;
    const std::string* id = attribute(list, "Id");
    const std::string* target = attribute(list, "Target");
    if (id != nullptr && target != nullptr) targets.insert_or_assign(*id, resolve_part_path("word", *target));
  }
  std::unordered_set<std::string> used;
  for (const std::string_view element : {"headerReference", "footerReference"}) {
    for (const XmlAttributeList& list : xml_elements_attributes(document->second, element)) {
      for (const auto& [key, value] : list) {
        // The prefix bound to the relationships namespace may vary, so any "…:id" attribute
        // counts. The first one settles the reference, whether or not it leads to a known target.
        if (!key.ends_with(":id")) continue;
        if (const auto found = targets.find(value); found != targets.end()) used.insert(found->second);
        break;
      }
    }
  }
  // `used` owns its strings, so erasing parts cannot disturb it; `document` may be invalid from
  // here on. Parts under other names are kept.
  std::erase_if(parts, [&](const auto& part) {
    const std::string& name = part.first;
    if (!name.starts_with("word/header") && !name.starts_with("word/footer")) return false;
    return !used.contains(name);
  });
}

// The number sets "slide2.xml" before "slide10.xml", which the name alone would reverse. A docx
// part without a group of its own shares group 1 with the headers; in a pptx every part has group
// 1.
PartSortKey office_part_sort_key(std::string_view part, std::string_view format) {
  std::uint8_t group = 1;
  if (format == "docx") {
    if (part == "word/document.xml")
      group = 0;
    else if (part.starts_with("word/header"))
      group = 1;
    else if (part.starts_with("word/footer"))
      group = 2;
    else if (part == "word/footnotes.xml")
      group = 3;
    else if (part == "word/endnotes.xml")
      group = 4;
    else if (part == "word/comments.xml")
      group = 5;
  } else if ((format == "odt" && part == "content.xml") || (format == "xlsx" && part == "xl/sharedStrings.xml")) {
    group = 0;
  }
  std::uint32_t number = 0;
  const auto first = part.find_first_of("0123456789");
  if (first != std::string_view::npos) {
    std::uint64_t value = 0;
    bool fits = true;
    for (std::size_t i = first; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
      value = value * 10 + static_cast<std::uint64_t>(part[i] - '0');
      // The test after each digit keeps the 64-bit value far from overflow. 4294967295 still fits;
      // 4294967296 gives 0, the same as a name without digits.
      if (value > std::numeric_limits<std::uint32_t>::max()) fits = false, value = 0;
      if (!fits) break;
    }
    number = fits ? static_cast<std::uint32_t>(value) : 0;
  }
  return {group, number, std::string(part)};
}

// Slide file names need not follow the running order, which stands in the sldId list of
// ppt/presentation.xml. That part serves only this purpose and leaves the list even when no
// relationships are given.
void order_slides_as_presented(PartList& parts, const std::optional<std::string>& relationships) {
  const auto presentation =
      std::find_if(parts.begin(), parts.end(), [](const auto& p) { return p.first == "ppt/presentation.xml"; });
  if (presentation == parts.end()) return;
  // The text has to be moved out first, since the erase destroys the part that holds it.
  const std::string presentation_text = std::move(presentation->second);
  parts.erase(presentation);
  if (!relationships) return;
  std::unordered_map<std::string, std::string> slides;
  for (const XmlAttributeList& list : xml_elements_attributes(*relationships, "Relationship")) {
    const std::string* id = attribute(list, "Id");
    if (id == nullptr) continue;
    const std::string* target = attribute(list, "Target");
    if (target == nullptr) continue;
    std::string path;
    if (target->starts_with('/')) {
      path = target->substr(1);
    } else {
      std::string_view rest = *target;
      while (rest.starts_with("./")) rest.remove_prefix(2);
      path = "ppt/" + std::string(rest);
    }
    slides.insert_or_assign(*id, std::move(path));
  }
  std::vector<std::string> order;
  for (const XmlAttributeList& list : xml_elements_attributes(presentation_text, "sldId")) {
    for (const auto& [key, value] : list) {
      // A sldId also has a plain "id", a number that is no relationship identifier; requiring the
      // colon passes over it.
      if (key.size() <= 2 || !key.ends_with(":id")) continue;
      if (const auto found = slides.find(value); found != slides.end()) order.push_back(found->second);
      break;
    }
  }
  if (order.empty()) return;
  // The keys are views into `order`, which must not change from here on. try_emplace keeps the
  // first place of a slide listed twice: a, b, a gives a = 0 and b = 1.
  std::unordered_map<std::string_view, std::size_t> first_place;
  for (std::size_t i = 0; i < order.size(); ++i) first_place.try_emplace(order[i], i);
  auto position = [&](const std::string& name) {
    const auto found = first_place.find(name);
    // Parts that the presentation does not list share the place after the last slide, and the
    // stable sort keeps them in their earlier order.
    return found == first_place.end() ? order.size() : found->second;
  };
  std::stable_sort(parts.begin(), parts.end(), [&](const auto& a, const auto& b) { return position(a.first) < position(b.first); });
}

}  // namespace quorvel::comparison::document
