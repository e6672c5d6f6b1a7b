/*
 * Builds the rows that show two texts side by side, each row naming a left line, a right line or
 * both. The constructor makes a KeyedSide per text and then takes one of two paths. With line
 * order ignored, unordered_rows writes the rows directly; otherwise an edit script, taken from a
 * kept alignment or computed anew, goes through aligned_rows and RowBuilder. Scripts and keys
 * count only compared lines, and each side's `kept` list turns such a position into a line number.
 */
#include "engines/text/text_rows.hpp"

#include <algorithm>
#include <span>
#include <string>

#include "core/text_numbers/alike_pairs.hpp"
#include "core/text_numbers/number.hpp"
#include "core/text_numbers/unordered.hpp"
#include "core/text_rules/text_rules.hpp"

namespace quorvel::comparison::text {

namespace {

constexpr std::size_t NO_LINE = TextRow::NO_LINE;

// Appends rows, each first preceded by ignored rows for the lines skipped before it.
class RowBuilder {
 public:
  // Only a reference is held, so the vector must outlive the builder.
  explicit RowBuilder(std::vector<TextRow>& rows) : rows_(rows) {}

  // Lines must arrive in rising order on each side, because the next expected line is set straight
  // to the one after the line given.
  void pair(RowKind kind, std::size_t left, std::size_t right) {
    flush_ignored(left != NO_LINE ? left : next_left_, right != NO_LINE ? right : next_right_);
    rows_.push_back({left, right, kind});
    if (left != NO_LINE) next_left_ = left + 1;
    if (right != NO_LINE) next_right_ = right + 1;
  }

  // The lines skipped up to these ends, paired index by index as ignored rows.
  void flush_ignored(std::size_t left_end, std::size_t right_end) {
    // An end at or before the next line counts as 0 instead of wrapping around.
    const std::size_t left_count = left_end > next_left_ ? left_end - next_left_ : 0;
    const std::size_t right_count = right_end > next_right_ ? right_end - next_right_ : 0;
    // The shorter side runs out first: 3 skipped left lines and 1 right line give three rows, the
    // last two with a left line only.
    for (std::size_t k = 0; k < std::max(left_count, right_count); ++k) {
      rows_.push_back({k < left_count ? next_left_ + k : NO_LINE, k < right_count ? next_right_ + k : NO_LINE,
                       RowKind::Ignored});
    }
    next_left_ = std::max(next_left_, left_end);
    next_right_ = std::max(next_right_, right_end);
  }

 private:
  std::vector<TextRow>& rows_;
  // The first line of each side that has no row yet.
  std::size_t next_left_ = 0;
  std::size_t next_right_ = 0;
};

std::vector<std::string_view> row_key_views(const std::vector<std::string>& keys) { return {keys.begin(), keys.end()}; }

// The pairs (left offset, right offset) of a replaced block whose lines are alike within the
// tolerance, ascending on both sides.
std::vector<std::pair<std::size_t, std::size_t>> numbers_alike_pairs(const KeyedSide& left, const KeyedSide& right,
                                                                     const EditOperation& block, double tolerance) {
  // Reads the keys of the block, so make_keys must have run on both sides before this is called.
  const auto taken_out = [](const KeyedSide& side, std::size_t start, std::size_t length) {
    std::vector<text_numbers::LineWithNumbers> lines;
    lines.reserve(length);
    for (std::size_t i = 0; i < length; ++i) lines.push_back(text_numbers::numbers_taken_out(side.keys[start + i]));
    return lines;
  };
  const auto views = [](const std::vector<text_numbers::LineWithNumbers>& lines) {
    std::vector<text_numbers::LineNumbersView> out;
    out.reserve(lines.size());
    for (const auto& line : lines) out.push_back({line.wording, line.numbers});
    return out;
  };
  const auto left_lines = taken_out(left, block.left_start, block.left_length);
  const auto right_lines = taken_out(right, block.right_start, block.right_length);
  // The offsets count from the start of the block, not from the start of the key lists.
  return text_numbers::alike_pairs(views(left_lines), views(right_lines), tolerance);
}

// The pending lines of a block drawn side by side: row k holds the k-th left and the k-th right.
void pending_block_rows(RowBuilder& rows, const KeyedSide& left, const KeyedSide& right, const EditOperation& block,
                  std::size_t& left_at, std::size_t left_end, std::size_t& right_at, std::size_t right_end) {
  // The ends must not lie before the current offsets, or the unsigned difference wraps; pairs
  // ascending on both sides ensure this.
  const std::size_t left_count = left_end - left_at;
  const std::size_t right_count = right_end - right_at;
  for (std::size_t k = 0; k < std::max(left_count, right_count); ++k) {
    const std::size_t l = k < left_count ? left.kept[block.left_start + left_at + k] : NO_LINE;
    const std::size_t r = k < right_count ? right.kept[block.right_start + right_at + k] : NO_LINE;
    // k stays below the larger count, so at least one side has a line, and a missing left line
    // always means an added right one.
    const RowKind kind = l != NO_LINE && r != NO_LINE ? RowKind::Changed
                         : l != NO_LINE              ? RowKind::Removed
                                                     : RowKind::Added;
    rows.pair(kind, l, r);
  }
  // The offsets belong to the caller and now stand at the ends, so the same lines are not drawn
  // again.
  left_at = left_end;
  right_at = right_end;
}

void aligned_rows(RowBuilder& rows, const KeyedSide& left, const KeyedSide& right, const EditScript& script,
                  std::optional<double> tolerance) {
  for (const EditOperation& operation : script) {
    if (operation.kind == EditKind::Equal) {
      for (std::size_t k = 0; k < operation.left_length; ++k)
        rows.pair(RowKind::Unchanged, left.kept[operation.left_start + k], right.kept[operation.right_start + k]);
      continue;
    }
    std::size_t left_at = 0;
    std::size_t right_at = 0;
    // Only a replacement has lines on both sides that could be alike apart from their numbers.
    if (operation.kind == EditKind::Replace && tolerance) {
      for (const auto& [l, r] : numbers_alike_pairs(left, right, operation, *tolerance)) {
        // Lines before each alike pair are drawn first. For 3 left and 2 right lines with the pair
        // (1, 0), left 0 is removed, left 1 with right 0 is unchanged, and left 2 with right 1 is
        // changed by the call after the loop.
        pending_block_rows(rows, left, right, operation, left_at, l, right_at, r);
        rows.pair(RowKind::Unchanged, left.kept[operation.left_start + l], right.kept[operation.right_start + r]);
        left_at = l + 1;
        right_at = r + 1;
      }
    }
    // Without alike pairs this draws the whole operation, which is also how deletions and
    // insertions get their rows.
    pending_block_rows(rows, left, right, operation, left_at, operation.left_length, right_at, operation.right_length);
  }
  // Lines skipped after the last compared one have no later row to bring them out, so they are
  // flushed here.
  rows.flush_ignored(left.lines.size(), right.lines.size());
}

// Lines matched regardless of order: the rows follow the left lines; each right line without a
// partner stands just before the left line after the partner of the right line before it.
void unordered_rows(std::vector<TextRow>& out, const KeyedSide& left, const KeyedSide& right,
                    std::optional<double> tolerance) {
  const std::vector<std::string_view> left_keys = row_key_views(left.keys);
  const std::vector<std::string_view> right_keys = row_key_views(right.keys);
  text_numbers::NumbersOfLines left_numbers;
  text_numbers::NumbersOfLines right_numbers;
  // Without a tolerance these lists stay empty, which is why the lambda below reads them only
  // under the same condition.
  if (tolerance) {
    left_numbers = text_numbers::numbers_taken_out_of_all(left_keys);
    right_numbers = text_numbers::numbers_taken_out_of_all(right_keys);
  }
  const auto unordered_lines = [&](const std::vector<std::string_view>& keys,
                                   const text_numbers::NumbersOfLines& numbers) {
    std::vector<text_numbers::UnorderedLine> lines(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      lines[i].text = keys[i];
      if (tolerance) lines[i] = {keys[i], numbers.wordings[i], numbers.numbers[i]};
    }
    return lines;
  };
  const auto partners = text_numbers::unordered_partners(unordered_lines(left_keys, left_numbers),
                                                         unordered_lines(right_keys, right_numbers), tolerance);

  // Turns the partner list around, from left key to right key into right key to left key; NO_LINE
  // marks a right key without a partner.
  std::vector<std::size_t> partner_of_right(right_keys.size(), NO_LINE);
  for (std::size_t s = 0; s < partners.size(); ++s)
    if (partners[s].kind != text_numbers::PartnerKind::None) partner_of_right[partners[s].right] = s;
  // Slot i collects the right lines to show before left key i, and the extra last slot those that
  // come after every left key.
  std::vector<std::vector<std::size_t>> slots(left_keys.size() + 1);
  std::size_t running = 0;
  for (std::size_t j = 0; j < right_keys.size(); ++j) {
    if (partner_of_right[j] != NO_LINE)
      running = std::max(running, partner_of_right[j] + 1);
    else
      slots[running].push_back(right.kept[j]);
  }
  std::size_t key = 0;
  // Goes over all left lines, while key moves on only at compared ones; a line that is not the
  // next kept one becomes an ignored row.
  for (std::size_t line = 0; line < left.lines.size(); ++line) {
    if (key >= left.kept.size() || left.kept[key] != line) {
      out.push_back({line, NO_LINE, RowKind::Ignored});
      continue;
    }
    // These go out before the left line's own row, as the slot stands in front of this key.
    for (const std::size_t added : slots[key]) out.push_back({NO_LINE, added, RowKind::Added});
    if (partners[key].kind != text_numbers::PartnerKind::None)
      out.push_back({line, right.kept[partners[key].right], RowKind::Unchanged});
    else
      out.push_back({line, NO_LINE, RowKind::Removed});
    ++key;
  }
  // With no left keys at all this is slot 0 and holds every compared right line.
  for (const std::size_t added : slots[left_keys.size()]) out.push_back({NO_LINE, added, RowKind::Added});
}

// Gives null when the options do not compile to rules, so the constructor tests the pointer before
// it reads the tolerance.
std::unique_ptr<text_rules::TextRules> row_rules(const domain::TextCompareOptions& options,
                                                      std::optional<std::string_view> language) {
  auto compiled = text_rules::TextRules::compile(options, language);
  if (!compiled) return nullptr;
  return std::make_unique<text_rules::TextRules>(std::move(*compiled));
}

}  // namespace

// Members are initialised in the order they are declared, and rules_ is built from options_, so
// options_ must be declared first.
TextRows::TextRows(std::string_view left, std::string_view right, const domain::TextCompareOptions& options,
                   std::optional<std::string_view> language, const KeptAlignment* kept)
    : options_(options), rules_(row_rules(options_, language)) {
  const text_rules::TextRules* rules = rules_.get();
  left_ = std::make_unique<KeyedSide>(left, rules);
  right_ = std::make_unique<KeyedSide>(right, rules);
  const bool normalized = options_.normalize_line_endings;
  const std::optional<double> tolerance = rules != nullptr ? rules->tolerance : std::nullopt;
  const std::size_t most_lines = std::max(left_->lines.size(), right_->lines.size());
  // A first guess at the row count, to save reallocations: 1600 lines reserve room for 1700 rows.
  // More rows than that still fit, as the vector grows.
  rows_.reserve(most_lines + most_lines / 16);

  std::optional<EditScript> script;
  // A script pairs lines in rising order on both sides, so a kept one cannot serve a match that
  // ignores order.
  if (kept != nullptr && !options_.ignore_line_order)
    script = keyed_script_from(*kept, *left_, *right_, rules, normalized);
  if (!script) {
    // A last line without a break differs from one with a break unless the options blur lines.
    const bool blurred = options_.ignore_whitespace || options_.ignore_all_whitespace || options_.ignore_line_order ||
                         options_.ignore_blank_lines;
    // Both last lines must also take part in the comparison; if either was left out, the strict
    // form is not used.
    const bool strict = !blurred && left_->last_line_kept() && right_->last_line_kept();
    left_->make_keys(normalized, strict);
    right_->make_keys(normalized, strict);
    if (options_.ignore_line_order) {
      unordered_rows(rows_, *left_, *right_, tolerance);
      // unordered_rows has already written the ignored and trailing rows, and there is no script
      // to draw.
      return;
    }
    script = keyed_script(*left_, *right_, rules);
  } else if (tolerance && left_->keys.size() != left_->values.size()) {
    // The kept script's sides have no keys yet; the alike pairs of replaced blocks read them.
    left_->make_keys(normalized, false);
    // The script is already settled here and these keys serve only to compare numbers inside
    // replaced blocks, so strict is off.
    right_->make_keys(normalized, false);
  }
  RowBuilder builder(rows_);
  aligned_rows(builder, *left_, *right_, *script, tolerance);
}

// Defined here, where the types held by unique_ptr are complete, as deleting them requires.
TextRows::~TextRows() = default;

}  // namespace quorvel::comparison::text
