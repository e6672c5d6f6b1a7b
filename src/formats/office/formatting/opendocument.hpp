#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/office/formatting/list_number.hpp"
#include "formats/office/formatting/shared_text.hpp"
#include "formats/office/formatting/text_budget.hpp"
#include "formats/office/formatting/vocabulary.hpp"

// The styles of an OpenDocument text ("styles.xml" and "content.xml") and the tracker that
// resolves the formatting of its paragraphs, spans and lists while a part is walked.
namespace quorvel::comparison::document::formatting {

// One style, filed under its key: its family, "/", its name ("paragraph/Text_20_body").
struct OpenDocumentStyle {
  std::optional<SharedText> parent;
  std::optional<SharedText> display_name;
  RunProperties run;
  bool automatic = false;
  std::optional<std::uint8_t> alignment;
  // What a paragraph of this style shows as its style: the display name, else the name decoded
  // from the key; worked out once for the styles that are not automatic.
  std::optional<SharedText> shown;
};

// One numbered level of a list style.
struct OpenDocumentNumbering {
  SharedText format;
  SharedText prefix;
  SharedText suffix;
  std::uint32_t start = 1;
  std::uint8_t display_levels = 1;
};

// Font names declared by a document, to their families.
using FontDeclarations = std::unordered_map<std::string, SharedText>;

struct OpenDocumentStyles {
  using StyleMap = std::unordered_map<SharedText, OpenDocumentStyle, SharedTextHash>;

  RunProperties defaults;
  std::optional<std::uint8_t> default_alignment;
  StyleMap common;
  // Of "content.xml" (0) and of "styles.xml" (1): both may use the same names.
  std::array<StyleMap, 2> automatic;
  std::unordered_map<SharedText, std::map<std::uint8_t, ListLevel>, SharedTextHash> lists;
  std::unordered_map<SharedText, std::map<std::uint8_t, OpenDocumentNumbering>, SharedTextHash> numbering;

  // Reads both parts (those present); the list markers made count against the budget, which says
  // so when they do not fit. Never fails.
  static OpenDocumentStyles read(std::optional<std::string_view> content, std::optional<std::string_view> styles,
                                 TextPool& pool, TextBudget& budget);
  // One part's style pass.
  void read_part(std::string_view part, bool styles_part, const FontDeclarations& fonts, TextPool& pool);

  // The style and its ancestors, farthest first; at most 32, ending at a repeated key.
  std::vector<const OpenDocumentStyle*> chain(std::size_t automatic_index, const SharedText& key) const;
};

// Applies the attributes of one "text-properties" element.
void apply_opendocument(RunProperties& properties, std::string_view tag, const FontDeclarations& fonts, TextPool& pool);
// An OpenDocument font size: a percentage, or a length in pt, in, cm, mm or pc.
std::optional<FontSize> opendocument_size(std::string_view text);
// The first family of a font family list, without quotes.
std::string unquoted(std::string_view text);
// A style's name from its key: the part after the first "/", each "_hex_" escape decoded.
std::string decoded_style_name(std::string_view key);

class OpenDocumentTracker final : public Tracker {
 public:
  OpenDocumentTracker(const OpenDocumentStyles& styles, bool styles_part, TextPool& pool, TextBudget& budget);

  void start(std::string_view tag, std::string_view local, std::span<const std::string_view> open) override;
  void end(std::string_view local) override;
  RunFormat run_format() override;
  ParagraphFormat paragraph() override;

 private:
  struct Paragraph {
    std::optional<SharedText> style;
    std::optional<ListItem> list;
  };
  // The stack of open spans as one number: each node is a span entry over its parent's node.
  struct SpanNode {
    std::uint32_t parent = 0;
    std::optional<SharedText> key;
  };
  struct NodeKey {
    std::uint32_t parent = 0;
    std::optional<SharedText> key;
    friend bool operator==(const NodeKey&, const NodeKey&) = default;
  };
  struct NodeKeyHash {
    std::size_t operator()(const NodeKey& key) const noexcept;
  };
  struct FormatKey {
    std::optional<SharedText> paragraph_style;
    std::uint32_t spans = 0;
    friend bool operator==(const FormatKey&, const FormatKey&) = default;
  };
  struct FormatKeyHash {
    std::size_t operator()(const FormatKey& key) const noexcept;
  };

  void overlay_chain(RunProperties& properties, const SharedText& key);

  const OpenDocumentStyles& styles_;
  std::size_t automatic_index_;
  TextPool& pool_;
  TextBudget& budget_;
  std::vector<Paragraph> paragraphs_;
  // The node of each open span, innermost last; node 0 is no span at all.
  std::vector<std::uint32_t> spans_;
  std::vector<SpanNode> nodes_;
  std::unordered_map<NodeKey, std::uint32_t, NodeKeyHash> node_ids_;
  std::vector<std::optional<SharedText>> lists_;
  // Positions in lists_ of the entries that name a style, outermost first.
  std::vector<std::size_t> named_lists_;
  std::unordered_map<FormatKey, RunFormat, FormatKeyHash> run_formats_;
};

}  // namespace quorvel::comparison::document::formatting
