#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/office/formatting/list_number.hpp"
#include "formats/office/formatting/shared_text.hpp"
#include "formats/office/formatting/text_budget.hpp"
#include "formats/office/formatting/vocabulary.hpp"
#include "formats/office/formatting/word_properties.hpp"

// The formatting a Word document keeps out of its text: the style part (document defaults and
// styles that inherit from each other), the numbering part (list definitions) and the theme's two
// fonts, read once per document.
namespace quorvel::comparison::document::formatting {

struct WordStyle {
  // The display name (its "name" child).
  std::optional<SharedText> name;
  // The id of the style it inherits from.
  std::optional<SharedText> based_on;
  ParagraphProperties paragraph;
  RunProperties run;
};

// Longest inheritance chain followed.
inline constexpr std::size_t STYLE_CHAIN_LIMIT = 32;

// The numbering instances of a document with their abstract definitions. A level's marker is
// made the first time a paragraph asks for it, once per definition level and start values, and
// shared by every paragraph (and every instance) that shows it.
class WordNumbering {
 public:
  // What the numbering part states of one level of an abstract definition.
  struct Stated {
    std::optional<SharedText> num_fmt;
    std::optional<SharedText> lvl_text;
    std::optional<std::uint32_t> start;
    // The levels (0 to 8) its level text refers to, one bit each.
    std::uint16_t referenced = 0;
  };

  // The level of the instance, when the instance and its definition have it. The budget counts
  // every marker made; when it runs out the marker is left out and the budget says so.
  std::optional<ListLevel> level(const SharedText& num_id, std::uint8_t level, TextBudget& budget) const;

  // Filled by the numbering part's reader.
  std::unordered_map<SharedText, SharedText, SharedTextHash> instances;
  std::unordered_map<SharedText, std::map<std::uint8_t, Stated>, SharedTextHash> abstracts;
  std::unordered_map<SharedText, std::map<std::uint8_t, std::uint32_t>, SharedTextHash> overrides;

  // Works out which levels each level text refers to.
  void settle();

 private:
  struct MarkerKey {
    const void* abstract = nullptr;
    std::uint8_t level = 0;
    std::array<std::uint32_t, 9> starts{};
    friend bool operator==(const MarkerKey&, const MarkerKey&) = default;
  };
  struct MarkerKeyHash {
    std::size_t operator()(const MarkerKey& key) const noexcept;
  };
  mutable std::unordered_map<MarkerKey, std::optional<SharedText>, MarkerKeyHash> markers_;
  mutable TextPool marker_pool_;
};

// A Word document's styles, numbering and theme fonts.
struct WordStyles {
  std::optional<SharedText> default_paragraph_style;
  RunProperties run_defaults;
  ParagraphProperties paragraph_defaults;
  Theme theme;
  std::unordered_map<SharedText, WordStyle, SharedTextHash> styles;
  WordNumbering numbering;

  // Reads "word/styles.xml", "word/numbering.xml" and "word/theme" from the style parts, those
  // present, in that order. Never fails.
  static WordStyles read(const std::map<std::string, std::string>& style_parts, TextPool& pool);
  void read_styles(std::string_view part, TextPool& pool);
  void read_numbering(std::string_view part, TextPool& pool);
  void read_theme(std::string_view part, TextPool& pool);

  // The style with that id and its ancestors, farthest first; at most STYLE_CHAIN_LIMIT, ending
  // at a cycle or a missing style.
  std::vector<const WordStyle*> chain(const SharedText& id) const;

  // The name a paragraph of that style shows: the style's name, else its id, with its first
  // character in upper case. Worked out once per style.
  SharedText shown_name(const SharedText& id) const;

 private:
  mutable std::unordered_map<SharedText, SharedText, SharedTextHash> shown_names_;
  mutable TextPool shown_pool_;
};

}  // namespace quorvel::comparison::document::formatting
