/*
 * Turns a strict JSON document into lookup tables: patterns, file names and extensions that lead
 * to languages, and languages that lead to terminal grammar names. read_catalog checks the
 * document's overall shape, then gives each table to a reader that returns it whole or a refusal.
 * build applies it to the shipped document, and catalog() keeps the result in a static that the
 * lookups share. Nothing here folds case, so callers must pass text already in the case of the
 * keys.
 */
#include "formats/language_catalog/catalog.hpp"

#include <cstdio>
#include <expected>

#include "formats/json/syntax.hpp"
#include "formats/language_catalog/internal/catalog_document.hpp"

namespace quorvel::language_catalog {
namespace {

using value::Value;

// Why the document was refused; only tests see it, since the shipped document is fixed.
using Refusal = std::string;

// Absent and null both succeed with an empty optional, and only a value of another type is
// refused. Callers must therefore test the outer expected before looking at the optional inside.
std::expected<std::optional<std::string>, Refusal> optional_text(const Value& object, std::string_view name) {
  const Value* v = object.get(name);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) return std::unexpected(Refusal(name) + " is not a string");
  return v->as_string();
}

std::expected<std::vector<NamePattern>, Refusal> read_patterns(const Value& list) {
  if (!list.is_array()) return std::unexpected("patterns is not an array");
  std::vector<NamePattern> out;
  for (const Value& item : list.as_array()) {
    if (!item.is_object()) return std::unexpected("a pattern is not an object");
    NamePattern p;
    // The list takes its element type from the first pair, which is why only that one is spelled
    // out.
    for (auto [field, name] : {std::pair{&p.exact, "exact"}, {&p.prefix, "prefix"}, {&p.suffix, "suffix"}}) {
      auto text = optional_text(item, name);
      if (!text) return std::unexpected(text.error());
      *field = std::move(*text);
    }
    // The language is mandatory, so null is refused here although it is accepted for the three
    // tests. A pattern with a language but no test is read without complaint and matches nothing.
    const Value* language = item.get("language");
    if (language == nullptr || !language->is_string()) return std::unexpected("a pattern has no language");
    p.language = language->as_string();
    out.push_back(std::move(p));
  }
  return out;
}

std::expected<TextMap<std::string>, Refusal> read_text_map(const Value& object, std::string_view name) {
  if (!object.is_object()) return std::unexpected(Refusal(name) + " is not an object");
  TextMap<std::string> out;
  for (const auto& [key, v] : object.as_object()) {
    if (!v.is_string()) return std::unexpected(Refusal(name) + " holds a value that is not a string");
    // emplace would silently keep the first of two equal keys, so this relies on read_catalog
    // refusing duplicates before any table is read.
    out.emplace(key, v.as_string());
  }
  return out;
}

// Keeps each list in document order, since the order is the order of preference. An empty list is
// accepted, and terminal_aliases then returns an empty span, not nullopt.
std::expected<TextMap<std::vector<std::string>>, Refusal> read_aliases(const Value& object) {
  if (!object.is_object()) return std::unexpected("terminalAliases is not an object");
  TextMap<std::vector<std::string>> out;
  for (const auto& [key, v] : object.as_object()) {
    if (!v.is_array()) return std::unexpected("terminalAliases holds a value that is not a list");
    std::vector<std::string> names;
    for (const Value& item : v.as_array()) {
      if (!item.is_string()) return std::unexpected("terminalAliases holds a name that is not a string");
      names.push_back(item.as_string());
    }
    out.emplace(key, std::move(names));
  }
  return out;
}

}  // namespace

std::expected<Catalog, std::string> read_catalog(std::string_view document) {
  auto read = comparison::json::syntax::read_value(document);
  if (!read || read->lenient) return std::unexpected("the document is not strict JSON");
  if (!read->duplicates.empty()) return std::unexpected("the document names " + read->duplicates.front().path + " twice");
  const Value* root = &read->value;
  if (!root->is_object()) return std::unexpected("the document is not a JSON object");
  // This check lets the get calls below be dereferenced. A member that is present but null passes
  // here and is refused by its reader for its type; members other than these four are ignored.
  for (std::string_view member : {"patterns", "fileNames", "extensions", "terminalAliases"})
    if (root->get(member) == nullptr) return std::unexpected(std::string("the document has no ") + std::string(member));
  Catalog c;
  auto patterns = read_patterns(*root->get("patterns"));
  auto file_names = read_text_map(*root->get("fileNames"), "fileNames");
  auto extensions = read_text_map(*root->get("extensions"), "extensions");
  auto aliases = read_aliases(*root->get("terminalAliases"));
  // All four tables have been read by now, so with several bad ones the refusal names the first in
  // this order.
  if (!patterns) return std::unexpected(patterns.error());
  if (!file_names) return std::unexpected(file_names.error());
  if (!extensions) return std::unexpected(extensions.error());
  if (!aliases) return std::unexpected(aliases.error());
  c.patterns = std::move(*patterns);
  c.file_names = std::move(*file_names);
  c.extensions = std::move(*extensions);
  c.terminal_aliases = std::move(*aliases);
  // The set folds repeats: "dockerfile." and "containerfile." both add dockerfile, which is stored
  // once. In the alias table the language is the key, not the value.
  for (const auto& p : c.patterns) c.languages.insert(p.language);
  for (const auto& [_, language] : c.file_names) c.languages.insert(language);
  for (const auto& [_, language] : c.extensions) c.languages.insert(language);
  for (const auto& [language, _] : c.terminal_aliases) c.languages.insert(language);
  return c;
}

namespace {

Catalog build() {
  // The shipped document is fixed, so a refusal is a build defect that the tests catch. Should a
  // damaged build ever run, it says so once and goes on without language names (languages are
  // then told by content alone) rather than stop every comparison.
  auto c = read_catalog(catalog_document);
  if (c) return std::move(*c);
  std::fprintf(stderr, "Quorvel: the built-in language catalog could not be read (%s)\n", c.error().c_str());
  // With every table empty, is_known_language answers false and the other lookups nullopt, so they
  // need no special case.
  return Catalog{};
}

}  // namespace

// A test that is absent is skipped, never counted as a match. With exact ".env" and prefix
// ".env.", the names ".env" and ".env.local" match but ".envrc" does not.
bool NamePattern::matches(std::string_view lower_name) const noexcept {
  return (exact && lower_name == *exact) || (prefix && lower_name.starts_with(*prefix)) ||
         (suffix && lower_name.ends_with(*suffix));
}

// The language guarantees that a local static is initialised once even when threads race to it. An
// empty catalog from a failed build is kept too, so reading is not tried again.
const Catalog& catalog() {
  static const Catalog built = build();
  return built;
}

bool is_known_language(std::string_view name) { return catalog().languages.contains(name); }

std::optional<std::string_view> language_for_extension(std::string_view extension) {
  const auto& map = catalog().extensions;
  // TextHash and equal_to<> are transparent, so find takes the view without building a string.
  if (auto it = map.find(extension); it != map.end()) return std::string_view(it->second);
  return std::nullopt;
}

// A nullopt does not mean the language is unknown: markdown is in the catalog but has no alias
// entry.
std::optional<std::span<const std::string>> terminal_aliases(std::string_view language) {
  const auto& map = catalog().terminal_aliases;
  if (auto it = map.find(language); it != map.end()) return std::span<const std::string>(it->second);
  return std::nullopt;
}

}  // namespace quorvel::language_catalog
