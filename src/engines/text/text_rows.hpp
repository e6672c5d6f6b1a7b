#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engines/text/keyed_side.hpp"
#include "engines/text/kept_alignment.hpp"
#include "formats/domain/text_options.hpp"

namespace quorvel::comparison::text_rules {
struct TextRules;
}

namespace quorvel::comparison::text {

// What a row of two lined-up texts shows; the kinds from Changed on are changes.
enum class RowKind : std::uint8_t {
  Unchanged = 0,  // equal keys, or lines paired as equal within the tolerance or out of order
  Ignored = 1,    // lines the comparison does not see
  Changed = 2,    // a left line paired with a right line inside a replaced block
  Removed = 3,    // a left line without partner
  Added = 4,      // a right line without partner
};

constexpr bool is_change(RowKind kind) noexcept { return kind >= RowKind::Changed; }

// One row: the index (from 0) of its left line, of its right line, or of both, and its kind.
struct TextRow {
  static constexpr std::size_t NO_LINE = static_cast<std::size_t>(-1);

  std::size_t left = NO_LINE;
  std::size_t right = NO_LINE;
  RowKind kind = RowKind::Unchanged;

  bool has_left() const noexcept { return left != NO_LINE; }
  bool has_right() const noexcept { return right != NO_LINE; }

  friend bool operator==(const TextRow&, const TextRow&) = default;
};

// Two texts lined up line by line as the comparison under the options pairs them, every line in
// one row: the rows a two-sided report draws and a patch walks, so that both pair lines alike.
// Lines in order follow the edit script (at the sync points; lines alike within a number tolerance
// equal); with the line order ignored, the rows follow the left text and each right line without
// partner stands before the left line after its predecessor's partner. Options whose rules do not
// compile are applied without rules. `kept`, the comparison's own alignment of these texts, is
// read instead of lining the lines up again where it is the same alignment.
class TextRows {
 public:
  TextRows(std::string_view left, std::string_view right, const domain::TextCompareOptions& options,
           std::optional<std::string_view> language, const KeptAlignment* kept = nullptr);
  TextRows(const TextRows&) = delete;
  TextRows& operator=(const TextRows&) = delete;
  ~TextRows();

  // The sides: lines after a leading byte order mark, and the lines that take part.
  const KeyedSide& left() const noexcept { return *left_; }
  const KeyedSide& right() const noexcept { return *right_; }
  const std::vector<TextRow>& rows() const noexcept { return rows_; }
  const domain::TextCompareOptions& options() const noexcept { return options_; }

 private:
  domain::TextCompareOptions options_;
  std::unique_ptr<text_rules::TextRules> rules_;
  std::unique_ptr<KeyedSide> left_;
  std::unique_ptr<KeyedSide> right_;
  std::vector<TextRow> rows_;
};

}  // namespace quorvel::comparison::text
