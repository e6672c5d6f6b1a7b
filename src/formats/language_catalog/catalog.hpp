#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorvel::language_catalog {

// A file-name pattern; it matches when any of the tests it carries matches.
struct NamePattern {
  std::optional<std::string> exact;
  std::optional<std::string> prefix;
  std::optional<std::string> suffix;
  std::string language;

  bool matches(std::string_view lower_name) const noexcept;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
template <typename V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

struct Catalog {
  std::vector<NamePattern> patterns;
  TextMap<std::string> file_names;
  TextMap<std::string> extensions;
  TextMap<std::vector<std::string>> terminal_aliases;
  // Every language the four tables name, for membership tests.
  std::unordered_set<std::string, TextHash, std::equal_to<>> languages;
};

// Reads a catalog document; the refusal says what is missing or malformed.
std::expected<Catalog, std::string> read_catalog(std::string_view document);

// The catalog, built once on first use; the views that the lookups return live as long as the process.
const Catalog& catalog();

// Whether the name is one of the catalog's language identifiers (byte for byte, no case folding).
bool is_known_language(std::string_view name);

// The language of a lower-case extension given without its dot.
std::optional<std::string_view> language_for_extension(std::string_view extension);

// The grammar names the terminal highlighter tries for a language, in order.
std::optional<std::span<const std::string>> terminal_aliases(std::string_view language);

}  // namespace quorvel::language_catalog
