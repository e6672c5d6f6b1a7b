#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/office/formatting/text_budget.hpp"
#include "formats/office/formatting/vocabulary.hpp"
#include "formats/office/formatting/word_properties.hpp"
#include "formats/office/formatting/word_styles.hpp"

namespace quorvel::comparison::document::formatting {

// Follows the paragraphs and runs of one Word text part and resolves their formatting against the
// document's styles: defaults, then the paragraph style's chain, then the character style's, then
// the run's own properties.
class WordTracker final : public Tracker {
 public:
  WordTracker(const WordStyles& styles, TextPool& pool, TextBudget& budget) noexcept
      : styles_(styles), pool_(pool), budget_(budget) {}

  void start(std::string_view tag, std::string_view local, std::span<const std::string_view> open) override;
  void end(std::string_view local) override;
  RunFormat run_format() override;
  ParagraphFormat paragraph() override;

 private:
  struct Key {
    std::optional<SharedText> paragraph_style;
    RunProperties run;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };

  const WordStyles& styles_;
  TextPool& pool_;
  TextBudget& budget_;
  std::vector<ParagraphProperties> paragraphs_;
  std::vector<RunProperties> runs_;
  std::unordered_map<Key, RunFormat, KeyHash> run_formats_;
};

}  // namespace quorvel::comparison::document::formatting
