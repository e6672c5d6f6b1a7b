/*
 * Compares two spreadsheet texts from start to finish. It compiles the text rules, reads both
 * sides at once into sheets, pairs the sheets and compares the rows of each pair, by keys, after
 * aligning shifted columns, or as they stand. One tally and one set of warnings run through all
 * the pairs, so the limit on listed differences holds for the whole comparison. At the end the
 * notes, warnings and counts go into the result, the cells are freed, and only then are the two
 * texts written out.
 */
#include "engines/spreadsheet/sheet_comparison.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>

#include "engines/spreadsheet/column_shift.hpp"
#include "engines/spreadsheet/previews.hpp"
#include "engines/spreadsheet/reading.hpp"
#include "engines/spreadsheet/row_comparison.hpp"
#include "engines/spreadsheet/sheet_keys.hpp"
#include "engines/spreadsheet/sheet_pairing.hpp"
#include "core/text_rules/text_rules.hpp"
#include "formats/warnings/classify.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/threads/scoped_thread.hpp"
#include "base/value/group_digits.hpp"

namespace quorvel::comparison::document::spreadsheet {

namespace {

constexpr std::string_view COLUMN_RULES_NOTE =
    "Ignored character columns apply to lines of text, not to spreadsheet cells, so they were not used";
constexpr std::string_view SHOWING_NOTE = "Showing the first {} of {} spreadsheet differences";

// A disabled rule or one with an empty pattern would have no effect anyway, so it does not call
// for the note.
bool usable_column_rule(const domain::TextIgnoreRule& rule) {
  return rule.enabled && rule.kind == domain::TextIgnoreRuleKind::Columns && !rule.pattern.empty();
}

}  // namespace

std::expected<SheetComparison, errors::AppError> compare(std::string_view left_text, std::string_view right_text,
                                                         const domain::TextCompareOptions& options,
                                                         bool compare_formulas, const std::atomic<bool>& cancel) {
  std::vector<std::string> notes;
  // 1. Character columns mean nothing to cells.
  domain::TextCompareOptions without_columns;
  // Points to the caller's options unless column rules have to go; only then is a copy made. The
  // erase takes out the disabled column rules as well.
  const domain::TextCompareOptions* used = &options;
  if (std::any_of(options.ignore_rules.begin(), options.ignore_rules.end(), usable_column_rule)) {
    without_columns = options;
    std::erase_if(without_columns.ignore_rules,
                  [](const domain::TextIgnoreRule& rule) { return rule.kind == domain::TextIgnoreRuleKind::Columns; });
    used = &without_columns;
    notes.emplace_back(COLUMN_RULES_NOTE);
  }
  // 2. Rules.
  auto rules = text_rules::TextRules::compile(*used, std::nullopt);
  if (!rules) return std::unexpected(std::move(rules.error()));

  // 3. Both sides read at once, the right one on a scoped thread.
  const CancelledCheck cancelled = [&cancel] { return cancel.load(); };
  // Written by the thread's body, so it may be read only after the join.
  std::optional<std::expected<SheetsRead, errors::AppError>> right_read;
  auto thread = threads::ScopedThread::start({}, [&] { right_read = read(right_text, *rules, compare_formulas, cancelled); });
  if (!thread) return std::unexpected(std::move(thread.error()));
  auto left_read = read(left_text, *rules, compare_formulas, cancelled);
  // The join comes before either side's error is looked at, because the thread works on locals of
  // this function by reference. If both sides fail, the left error is the one returned.
  if (auto joined = thread->join(); !joined) return std::unexpected(std::move(joined.error()));
  if (!left_read) return std::unexpected(std::move(left_read.error()));
  if (!right_read) return std::unexpected(errors::cancelled_error());  // a joined body always read
  if (!*right_read) return std::unexpected(std::move(right_read->error()));
  std::vector<Sheet>& left = left_read->sheets;
  std::vector<Sheet>& right = (*right_read)->sheets;

  // 4–5. Pairs.
  DifferenceTally tally;
  SideWarnings warnings;
  std::set<std::string> compared_names;
  const RowOptions row_options{compare_formulas, rules->tolerance};
  SheetComparison comparison;
  // The ends of the latest sheets seen on each side. A sheet that exists on one side only is
  // placed at the other side's end, or at 0 when no sheet came before it.
  std::size_t left_end = 0;
  std::size_t right_end = 0;
  for (const SheetPair& pair : pair_sheets(left, right)) {
    if (cancel.load()) return std::unexpected(errors::cancelled_error());
    if (pair.kind == SheetPair::Kind::LeftOnly) {
      comparison.sheets.push_back(one_sided(left[pair.left], false, right_end, compare_formulas, tally));
      left_end = Sheet::end(left[pair.left]);
      continue;
    }
    if (pair.kind == SheetPair::Kind::RightOnly) {
      comparison.sheets.push_back(one_sided(right[pair.right], true, left_end, compare_formulas, tally));
      right_end = Sheet::end(right[pair.right]);
      continue;
    }
    const Sheet& l = left[pair.left];
    const Sheet& r = right[pair.right];
    // Both names are noted, so a key entry that uses either name of a renamed sheet is not
    // reported as unused.
    compared_names.insert(l.name);
    compared_names.insert(r.name);
    std::optional<SheetKeys> keys;
    // Without an entry for these two names the keys stay unset, and the rows are matched by
    // content.
    if (const auto* texts = pair_key_texts(used->sheet_keys, l.name, r.name)) keys = sheet_keys(l, r, *texts, notes);
    if (l.name != r.name) report_rename(l, r, tally);
    // Starts as an error only because it needs some value; each branch below assigns it.
    std::expected<domain::SpreadsheetSheetRows, errors::AppError> record = std::unexpected(errors::cancelled_error());
    bool realigned = false;
    if (keys) {
      record = compare_rows(l, r, keys, row_options, tally, warnings, cancel);
    } else {
      // Column shifts are looked for only without keys. The aligned sheets must live until
      // finish_aligned has worked on the record made from them.
      std::optional<AlignedSheets> aligned;
      if (const auto shift = column_shift(l.rows, r.rows)) aligned = aligned_sheets(l, r, *shift, *rules, tally);
      if (aligned) {
        realigned = true;
        record = compare_rows(aligned->left, aligned->right, std::nullopt, row_options, tally, warnings, cancel);
        if (record) finish_aligned(*record, *aligned);
      } else {
        record = compare_rows(l, r, std::nullopt, row_options, tally, warnings, cancel);
      }
    }
    if (!record) return std::unexpected(std::move(record.error()));
    // A shift that was aligned away needs no note.
    if (!realigned) shift_notes(l, r, notes);
    if (!keys) reordered_key_column(l, r, notes);
    comparison.sheets.push_back(std::move(*record));
    // The ends are taken from the sheets as read, not from aligned ones, so later insertion points
    // fit the original lines.
    left_end = Sheet::end(l);
    right_end = Sheet::end(r);
  }
  // 6. Key entries naming no compared sheet.
  note_unused_keys(used->sheet_keys, compared_names, notes);

  // 7–8. Messages, summary and result.
  domain::TextComparisonResult& result = comparison.result;
  // This has to run before the differences are moved out of the tally, as it reads their number:
  // 100 listed and 50 left out show as the first 100 of 150.
  if (tally.left_out > 0)
    result.notes.push_back(fmt::format(fmt::runtime(SHOWING_NOTE), value::group_digits(tally.differences.size()),
                                       value::group_digits(tally.differences.size() + tally.left_out)));
  for (std::string& note : notes) result.notes.push_back(std::move(note));
  const std::vector<warnings::ClassifiedWarning> classified = warnings::classify(warnings);
  std::uint64_t flagged = 0;
  for (const auto& warning : classified) {
    result.notes.push_back(warning.message);
    flagged += warning.material ? 1 : 0;
  }
  result.differences = std::move(tally.differences);
  // The cells go before the lines are written out, so that both are never held at once; each
  // step does the right side on a scoped thread while this one does the left.
  const auto both_sides = [](const auto& left_step, const auto& right_step) -> std::expected<void, errors::AppError> {
    auto other = threads::ScopedThread::start({}, right_step);
    left_step();
    // If no thread could be started, the right step runs here after the left one, so the work is
    // slower but still done.
    if (!other) {
      right_step();
      return {};
    }
    return other->join();
  };
  // Swapping with an empty vector gives the memory back, which clear() would not do. From here on
  // left and right are empty.
  if (auto freed = both_sides([&] { std::vector<Sheet>().swap(left); }, [&] { std::vector<Sheet>().swap(right); });
      !freed)
    return std::unexpected(std::move(freed.error()));
  const auto lines_of = [](std::string_view text, SheetsRead& read) {
    // The compared text is moved out of the reading, so this may be called once for each side.
    return read.as_written ? written_lines(text) : std::move(read.compared_text);
  };
  if (auto written = both_sides([&] { result.left_text = lines_of(left_text, *left_read); },
                                [&] { result.right_text = lines_of(right_text, **right_read); });
      !written)
    return std::unexpected(std::move(written.error()));
  domain::ComparisonSummary& summary = result.summary;
  // The counts come from the tally and not from the listed differences, so they can exceed the
  // length of the list.
  summary.added = tally.added;
  summary.removed = tally.removed;
  summary.changed = tally.changed;
  summary.warnings = classified.size();
  summary.unverified_warnings = flagged;
  // Only material warnings add to the total: three added rows, one changed row and two warnings,
  // one of them material, make 5.
  summary.total = tally.added + tally.removed + tally.changed + std::min<std::uint64_t>(classified.size(), flagged);
  return comparison;
}

}  // namespace quorvel::comparison::document::spreadsheet
