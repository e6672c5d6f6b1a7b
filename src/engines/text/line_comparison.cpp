/*
 * Compares two texts line by line and builds the result: the listed differences, a summary, notes
 * and an optional syntax analysis. Both sides are prepared, their compared lines are aligned or
 * paired regardless of order, and OperationWalk carries the operations into a Report that limits
 * what is listed. compare_lines holds this whole path; the entry functions after it compile the
 * rules and choose its switches. The cancel check is asked between the steps, and a stop ends the
 * run as Canceled. The last steps depend on their order, since the result is filled by moving out
 * of the report and the sides.
 */
#include "engines/text/line_comparison.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "engines/text/line_alignment.hpp"
#include "engines/text/sync_points.hpp"
#include "engines/text/syntax_analysis.hpp"
#include "engines/text/within_tolerance.hpp"
#include "core/text_numbers/alike_pairs.hpp"
#include "core/text_numbers/matching.hpp"
#include "core/text_numbers/unordered.hpp"
#include "base/threads/scoped_thread.hpp"
#include "base/value/group_digits.hpp"

namespace quorvel::comparison::text {

using domain::LineChangeType;
using domain::LineEnding;
using errors::AppError;

namespace {

// notes_of fills the placeholders in this order: the listing limit, then the total found.
constexpr auto SHOWING_FIRST = "Showing the first {} of {} line differences";
constexpr auto LINED_UP_BY_POSITION =
    "The files differ in too many places to line up every line, so some lines are paired by their position rather "
    "than their content";
constexpr auto PAIRED_LESS_WELL =
    "Too many lines differ only in their numbers to check every pairing within the number tolerance, so a few may be "
    "paired less well than they could be";
constexpr auto ONE_BYTE_ORDER_MARK =
    "Only the {} file starts with a byte-order mark; it is kept when saving and is not compared as text";
constexpr auto NO_NEWLINE_LEFT = "No newline at end of the left file";
constexpr auto NO_NEWLINE_RIGHT = "No newline at end of the right file";
// The error text for an outcome that compare_keeping_alignment does not expect, as it passes
// never_cancel, but still has to turn into a value.
constexpr auto NEVER_CANCELED = "a comparison that is never canceled completes";
// A replacement shows at most this many more lines of its longer side than its shorter side has
// as candidates for changed lines; the rest are removed or added lines.
constexpr std::size_t REPLACEMENT_SURPLUS = 9;
// Below this many bytes of both texts together a side is prepared in less time than a thread takes
// to start and be scheduled on a busy machine, so both are prepared on the calling thread: a batch
// of many small pairs otherwise spends most of its time waiting for those threads.
constexpr std::size_t PREPARE_BESIDE_FROM = std::size_t{256} * 1024;

TextLineCount line_count(const Side& side) {
  // A side without lines counts as ending in a line break. The empty test comes first because
  // back() on an empty vector is undefined.
  return {side.lines.size(), side.lines.empty() || side.lines.back().ending != LineEnding::None};
}

// The views live in `texts` and `wordings`, which the caller keeps.
LinesWithNumbers with_numbers(const Side& side, std::vector<std::string_view>& texts,
                              std::vector<std::string_view>& wordings) {
  texts = side.all_values();
  // The wordings become views of strings the side owns, so the side must outlive the result as
  // well.
  wordings.assign(side.values_without_numbers.begin(), side.values_without_numbers.end());
  return {texts, wordings, side.numbers};
}

std::vector<text_numbers::LineNumbersView> number_views(const std::vector<PendingLine>& lines) {
  std::vector<text_numbers::LineNumbersView> views;
  views.reserve(lines.size());
  // Each view borrows from its PendingLine and is void once the lines are erased or moved;
  // take_out_alike is done with the views before it erases.
  for (const PendingLine& line : lines) views.push_back({line.wording, line.numbers});
  return views;
}

// Walks the operations of an alignment into the report.
class OperationWalk {
 public:
  // Keeps references, so all five arguments must outlive the walk.
  OperationWalk(Report& report, const Side& left, const Side& right, const text_rules::TextRules& rules,
                const CancelCheck& cancel)
      : report_(report), left_(left), right_(right), rules_(rules), cancel_(cancel) {}

  // False when canceled.
  bool walk(const EditOperation& op) {
    const std::size_t ls = op.left_start;
    const std::size_t rs = op.right_start;
    switch (op.kind) {
      // The walk keeps no running position and relies on the starts in each operation, so a script
      // may leave equal stretches out, as that of unordered_operations does.
      case EditKind::Equal: return true;
      case EditKind::Delete: return removed_run(ls, ls + op.left_length, right_.insert_position_at(rs));
      case EditKind::Insert: return added_run(rs, rs + op.right_length, left_.insert_position_at(ls));
      case EditKind::Replace: break;
    }
    // A replacement with an empty side is treated as a plain run, because replacement() finds the
    // last line of a side with length - 1, which would point before the side's first line here.
    if (op.right_length == 0) return removed_run(ls, ls + op.left_length, right_.insert_position_at(rs));
    if (op.left_length == 0) return added_run(rs, rs + op.right_length, left_.insert_position_at(ls));
    return replacement(op);
  }

 private:
  bool removed_run(std::size_t first, std::size_t end, std::size_t insert_position) {
    return run(left_, LineChangeType::Removed, first, end, insert_position);
  }
  bool added_run(std::size_t first, std::size_t end, std::size_t insert_position) {
    return run(right_, LineChangeType::Added, first, end, insert_position);
  }

  // Lines of one side only, in chunks; once the list is full they are only counted.
  bool run(const Side& side, LineChangeType type, std::size_t first, std::size_t end, std::size_t insert_position) {
    // The lower bound of 1 keeps the loop moving when the limit is 0.
    const std::size_t chunk = std::max<std::size_t>(report_.limits.hunk_chunk, 1);
    for (std::size_t start = first; start < end; start += chunk) {
      const std::size_t stop = std::min(end, start + chunk);
      // Asked again for each chunk, since the list can fill up in the middle of a run. With a
      // chunk of 100, a run of 250 lines is cut into 100, 100 and 50; chunks that come after the
      // list is full are counted without building their lines.
      if (report_.full()) {
        report_.count_left_out(type, stop - start);
        continue;
      }
      std::optional<std::vector<PendingLine>> lines = side.pending_lines(start, stop, insert_position, cancel_);
      // An empty optional is passed up as false, which compare_lines turns into Canceled.
      if (!lines) return false;
      std::vector<PendingLine> none;
      // hunk takes the removed lines first and the added lines second, so the empty list changes
      // places with the type.
      if (type == LineChangeType::Removed) {
        report_.hunk(*lines, none, rules_.options(), cancel_);
      } else {
        report_.hunk(none, *lines, rules_.options(), cancel_);
      }
    }
    return true;
  }

  bool replacement(const EditOperation& op) {
    const std::size_t ls = op.left_start;
    const std::size_t rs = op.right_start;
    std::size_t removed_count = op.left_length;
    std::size_t added_count = op.right_length;
    // Without a tolerance, the longer side beyond the shorter side's count + 9 is reported plainly,
    // after the last line of the other side.
    std::size_t removed_rest = 0;
    std::size_t added_rest = 0;
    // With a tolerance the whole of both sides stays in, since a line in the surplus may be the
    // partner that differs just in its numbers.
    if (!rules_.tolerance) {
      // For 30 removed and 5 added lines, 5 + 9 = 14 removed lines stay candidates and the other
      // 16 become a plain run. The 9 is added to the shorter side, because subtracting from an
      // unsigned count could wrap around.
      if (added_count + REPLACEMENT_SURPLUS < removed_count) {
        removed_rest = removed_count - (added_count + REPLACEMENT_SURPLUS);
        removed_count -= removed_rest;
      } else if (removed_count + REPLACEMENT_SURPLUS < added_count) {
        added_rest = added_count - (removed_count + REPLACEMENT_SURPLUS);
        added_count -= added_rest;
      }
    }
    std::optional<std::vector<PendingLine>> removed =
        left_.pending_lines(ls, ls + removed_count, right_.insert_position_at(rs), cancel_);
    if (!removed) return false;
    std::optional<std::vector<PendingLine>> added =
        right_.pending_lines(rs, rs + added_count, left_.insert_position_at(ls), cancel_);
    if (!added) return false;
    // The alike lines have to go before the hunk is reported, or they would be passed on as
    // differences.
    if (rules_.tolerance) take_out_alike(*removed, *added);
    report_.hunk(*removed, *added, rules_.options(), cancel_);
    if (removed_rest > 0) {
      // line_of counts from 0: if the last right line of the operation has index 7, the rest is
      // placed at 8. The whole right side is used, so the rest follows the hunk just reported.
      const std::size_t after = right_.line_of(rs + op.right_length - 1) + 1;
      return removed_run(ls + removed_count, ls + op.left_length, after);
    }
    if (added_rest > 0) {
      const std::size_t after = left_.line_of(ls + op.left_length - 1) + 1;
      return added_run(rs + added_count, rs + op.right_length, after);
    }
    return true;
  }

  // Lines that differ only in numbers within the tolerance are no difference.
  void take_out_alike(std::vector<PendingLine>& removed, std::vector<PendingLine>& added) const {
    // The pairs hold indices into these two vectors, not line numbers, so both vectors must stay
    // unchanged until the marks below are set.
    const auto pairs = text_numbers::alike_pairs(number_views(removed), number_views(added), *rules_.tolerance);
    if (pairs.empty()) return;
    std::vector<bool> removed_alike(removed.size(), false);
    std::vector<bool> added_alike(added.size(), false);
    for (const auto& [l, r] : pairs) {
      removed_alike[l] = true;
      added_alike[r] = true;
    }
    const auto keep_unpaired = [](std::vector<PendingLine>& lines, const std::vector<bool>& alike) {
      // The counter runs beside the elements and depends on the predicate being asked once for
      // each line, in order. It is captured by reference, so copies of the predicate made by the
      // algorithm share it.
      std::size_t k = 0;
      std::erase_if(lines, [&](const PendingLine&) { return alike[k++]; });
    };
    keep_unpaired(removed, removed_alike);
    keep_unpaired(added, added_alike);
  }

  Report& report_;
  const Side& left_;
  const Side& right_;
  const text_rules::TextRules& rules_;
  const CancelCheck& cancel_;
};

std::vector<std::string> notes_of(const Report& report, bool alignment_cut, bool pairing_cut,
                                  const text_rules::TextRules& rules) {
  std::vector<std::string> notes;
  const domain::ComparisonSummary& s = report.summary;
  // The total that the first note prints beside the listing limit.
  const std::uint64_t found = s.added + s.removed + s.changed + s.type_changes + s.moved;
  if (report.left_out > 0) {
    notes.push_back(fmt::format(SHOWING_FIRST, value::group_digits(report.limits.listed_differences), value::group_digits(found)));
  }
  // These notes explain how the differences came about, so they are left out when none was found.
  if (found > 0) {
    if (alignment_cut) notes.emplace_back(LINED_UP_BY_POSITION);
    if (pairing_cut) notes.emplace_back(PAIRED_LESS_WELL);
    if (rules.comment_note) notes.push_back(*rules.comment_note);
  }
  return notes;
}

LineComparisonOutcome canceled() { return Canceled{}; }

// Whether the side's last line takes part without a line break: the comparison then compares it
// with an ending it lends it.
bool compares_unterminated_line(const Side& side) {
  // The count is tested first, because count - 1 would wrap around at 0.
  const std::size_t count = side.compared_count();
  return count != 0 && side.line_of(count - 1) + 1 == side.lines.size() && side.lines.back().ending == LineEnding::None;
}

bool alignment_keepable(const Side& left, const Side& right, const domain::TextCompareOptions& options,
                        const ReplacedBytes& replaced) {
  // Operations that ignore line order are no alignment that runs forward on both sides.
  // keyed_script_from turns down ignored line order and unterminated last lines too, so a change
  // to one of the two checks has to be weighed against the other.
  return !options.ignore_line_order && replaced.left.empty() && replaced.right.empty() &&
         !compares_unterminated_line(left) && !compares_unterminated_line(right);
}

}  // namespace

std::optional<domain::LineDifference> final_newline_difference(const Side& left, const Side& right,
                                                               const domain::TextCompareOptions& options) {
  // With one of these switches on, a lone difference in the last line break is not reported.
  if (options.ignore_whitespace || options.ignore_all_whitespace || options.ignore_blank_lines) return std::nullopt;
  const auto last_compared = [](const Side& side) {
    // This also protects the calls of back() below: a side with a compared line has at least one
    // line.
    return side.compared_count() != 0 && side.line_of(side.compared_count() - 1) + 1 == side.lines.size();
  };
  if (!last_compared(left) || !last_compared(right)) return std::nullopt;
  const SourceLine& left_last = left.lines.back();
  const SourceLine& right_last = right.lines.back();
  const bool left_missing = left_last.ending == LineEnding::None;
  const bool right_missing = right_last.ending == LineEnding::None;
  if (left_missing == right_missing) return std::nullopt;
  domain::LineDifference record;
  record.change_type = LineChangeType::Changed;
  // The number of lines is also the number of the last line, counted from 1.
  record.left_line = left.lines.size();
  record.right_line = right.lines.size();
  record.summary = left_missing ? NO_NEWLINE_LEFT : NO_NEWLINE_RIGHT;
  record.left_preview = final_newline_preview(options.ignore_line_order, left_last);
  record.right_preview = final_newline_preview(options.ignore_line_order, right_last);
  record.line_ending = domain::LineEndingDifference{left_last.ending, right_last.ending};
  record.end_of_file = true;
  return record;
}

EditScript unordered_operations(const Side& left, const Side& right, const text_rules::TextRules& rules) {
  const auto lines_of = [&](const Side& side) {
    std::vector<text_numbers::UnorderedLine> lines(side.compared_count());
    for (std::size_t p = 0; p < lines.size(); ++p) {
      lines[p].text = side.value(p);
      // Wording and numbers are needed beside the text just for pairing within a tolerance. They
      // are read at the same compared position as the value.
      if (rules.tolerance) {
        lines[p].wording = side.values_without_numbers[p];
        lines[p].numbers = side.numbers[p];
      }
    }
    return lines;
  };
  const std::vector<text_numbers::Partner> partners =
      text_numbers::unordered_partners(lines_of(left), lines_of(right), rules.tolerance);

  // The largest std::size_t serves as the mark for no partner; 0 would not do, as it is a valid
  // position.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> left_partner_of(right.compared_count(), none);
  for (std::size_t i = 0; i < partners.size(); ++i) {
    // Turns the pairing around, so that the insertion loop can look up partners from the right
    // side.
    if (partners[i].kind != text_numbers::PartnerKind::None) left_partner_of[partners[i].right] = i;
  }
  // Each operation with the position it sorts by; left lines come before insertions at a tie.
  std::vector<std::pair<std::size_t, EditOperation>> keyed;
  std::size_t right_start = 0;
  for (std::size_t i = 0; i < partners.size(); ++i) {
    const text_numbers::Partner& partner = partners[i];
    switch (partner.kind) {
      case text_numbers::PartnerKind::None:
        // A deletion is placed behind the right partner of the nearest paired line before it on
        // the left, or at 0 when there is none.
        keyed.emplace_back(i, EditOperation::deletion(i, 1, right_start));
        break;
      case text_numbers::PartnerKind::WithinTolerance:
        // The pair goes out as a one-to-one replacement, and the walk then passes it through
        // take_out_alike. An exact pair gives no operation and just moves right_start.
        keyed.emplace_back(i, EditOperation::replacement(i, 1, partner.right, 1));
        right_start = partner.right + 1;
        break;
      case text_numbers::PartnerKind::Exact:
        right_start = partner.right + 1;
        break;
    }
  }
  std::size_t left_start = 0;
  for (std::size_t j = 0; j < left_partner_of.size(); ++j) {
    if (left_partner_of[j] == none) {
      // The mirror of the deletions: an insertion is placed behind the left partner of the nearest
      // paired line before it on the right.
      keyed.emplace_back(j, EditOperation::insertion(left_start, j, 1));
    } else {
      left_start = left_partner_of[j] + 1;
    }
  }
  // Deletions and replacements sort by left position, insertions by right position. For left A, B,
  // C and right C, X, A, both the deletion of B and the insertion of X have position 1. The
  // deletion was added first, and the stable sort keeps it in front.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  EditScript operations;
  operations.reserve(keyed.size());
  for (const auto& entry : keyed) operations.push_back(entry.second);
  return operations;
}

LineComparisonOutcome compare_lines(std::string_view left_text, std::string_view right_text,
                                    const text_rules::TextRules& rules, std::optional<std::string_view> language,
                                    bool report_final_newline, const CancelCheck& cancel, const LineLimits& limits,
                                    const ReplacedBytes& replaced, std::optional<KeptAlignment>* kept) {
  const domain::TextCompareOptions& options = rules.options();
  // The right side is prepared beside the left one when that reads nothing shared but options
  // and the texts are large enough to gain by it; here, when no thread can be had.
  std::optional<Side> right_beside;
  // Declared after right_beside and so destroyed before it on an early return, which matters
  // because the thread's function writes right_beside through a reference.
  threads::ScopedThread preparing;
  if (Side::reads_only_options(rules) && left_text.size() + right_text.size() >= PREPARE_BESIDE_FROM) {
    auto started = threads::ScopedThread::start(
        {"prepare-lines"}, [&] { right_beside.emplace(Side::prepare(right_text, left_text, rules, replaced.right, limits.compared_texts)); });
    if (started) preparing = std::move(*started);
  }
  Side left = Side::prepare(left_text, right_text, rules, replaced.left, limits.compared_texts);
  if (cancel()) return canceled();
  // The join has to come before right_beside is looked at, since the other thread fills it. An
  // error from the join ends the comparison.
  if (auto prepared = preparing.join(); !prepared) return std::move(prepared.error());
  Side right = right_beside ? std::move(*right_beside) : Side::prepare(right_text, left_text, rules, replaced.right, limits.compared_texts);
  // Checked before the anchors are computed, so wrong sync points end as InvalidSyncPoint and are
  // not aligned.
  if (auto problem = check_sync_points(options.sync_points, SyncLineCounts{line_count(left), line_count(right)})) {
    return AppError::with_text(AppError::Kind::InvalidSyncPoint, std::move(*problem));
  }
  if (cancel()) return canceled();

  // The user's sync points speak of lines, the alignment of compared positions; the kept lines of
  // each side translate between them.
  const std::vector<Anchor> sync_anchors =
      options.sync_points.empty() ? std::vector<Anchor>{}
                                  : anchors(options.sync_points, left.kept_lines(), right.kept_lines());
  // Cleared right before the alignment, because the flag belongs to the thread and may still be
  // set from an earlier comparison.
  ALIGNMENT_CUT_SHORT = false;
  EditScript operations;
  // The alignment is kept as the walked script itself, unless a tolerance pairs lines after it.
  const bool keep = kept != nullptr && alignment_keepable(left, right, options, replaced);
  // The same condition as in keyed_script and keyed_script_from. They have to agree, or a script
  // drawn again from the kept alignment would not match this one.
  const bool within_tolerance = rules.tolerance && options.sync_points.empty();
  if (options.ignore_line_order) {
    operations = unordered_operations(left, right, rules);
  } else {
    // Both sides go into one table, so that equal values get the same identity and can be compared
    // by it.
    TextInternTable table(left.compared_count() + right.compared_count());
    const std::vector<LineId> left_ids = intern(left.compared_count(), [&](std::size_t p) { return left.value(p); }, table);
    const std::vector<LineId> right_ids =
        intern(right.compared_count(), [&](std::size_t p) { return right.value(p); }, table);
    std::optional<EditScript> aligned = align_ids(left_ids, right_ids, sync_anchors, cancel);
    if (!aligned) return canceled();
    if (keep) {
      // With a tolerance the script is copied as it is before the tolerance pass, since
      // keyed_script_from runs that pass itself. Without one, the operations stay empty for now
      // and are moved in after the walk, which saves the copy. A stop in between leaves kept
      // without its operations, so it may be used just together with a finished result.
      kept->emplace(KeptAlignment{within_tolerance ? *aligned : EditScript{}, options, rules.comment_language,
                                  left.compared_count(), right.compared_count()});
    }
    operations = std::move(*aligned);
    if (within_tolerance) {
      // These four vectors own the views handed to changes_within_tolerance and must live until it
      // returns.
      std::vector<std::string_view> left_texts;
      std::vector<std::string_view> right_texts;
      std::vector<std::string_view> left_wordings;
      std::vector<std::string_view> right_wordings;
      operations = changes_within_tolerance(operations, with_numbers(left, left_texts, left_wordings),
                                            with_numbers(right, right_texts, right_wordings), *rules.tolerance);
    }
  }
  // Copied at once, so that a later alignment on this thread cannot change what the notes say.
  const bool alignment_cut = ALIGNMENT_CUT_SHORT;
  const bool pairing_cut = options.ignore_line_order && text_numbers::PAIRING_CUT_SHORT;

  Report report(limits);
  OperationWalk walk(report, left, right, rules, cancel);
  for (const EditOperation& op : operations) {
    // Asked before each operation, which also catches a stop during an alignment without anchors,
    // where align_ids still returns a script.
    if (cancel() || !walk.walk(op)) return canceled();
  }
  // The walk is over, so the script can be moved out instead of copied.
  if (keep && !within_tolerance) (*kept)->operations = std::move(operations);
  operations = {};
  if (cancel()) return canceled();
  if (report_final_newline) {
    // Pushed after the walk, as it concerns the end of the files, and before the notes and the
    // summary are taken, so that both can include it.
    if (auto record = final_newline_difference(left, right, options)) report.push(std::move(*record));
  }

  std::vector<std::string> notes = notes_of(report, alignment_cut, pairing_cut, rules);
  const bool one_mark = left.byte_order_mark != right.byte_order_mark;
  // This note has to be the last one. notes_and_counted_warnings cuts as many notes off the end as
  // the summary counts warnings, so a note added after it would be taken for the warning.
  if (one_mark) notes.push_back(fmt::format(ONE_BYTE_ORDER_MARK, left.byte_order_mark ? "left" : "right"));
  if (cancel()) return canceled();

  domain::ComparisonSummary summary = report.summary;
  if (one_mark) summary.warnings = 1;

  std::optional<domain::SyntaxAnalysis> analysis;
  if (language) {
    // Runs while the differences and both sides are still whole; the moves below empty them.
    analysis = syntax_analysis(*language, left, right, report.differences, rules, cancel, limits);
    if (cancel()) return canceled();
  }

  domain::TextComparisonResult result;
  result.differences = std::move(report.differences);
  result.left_text = std::move(left.compared_text);
  result.right_text = std::move(right.compared_text);
  result.notes = std::move(notes);
  result.syntax = std::move(analysis);
  result.comment_language = rules.comment_language;
  result.summary = summary;
  return result;
}

std::expected<domain::TextComparisonResult, AppError> compare_without_analysis(
    std::string_view left_text, std::string_view right_text, const domain::TextCompareOptions& options,
    std::optional<std::string_view> language, const ReplacedBytes& replaced) {
  auto compared = compare_keeping_alignment(left_text, right_text, options, language, replaced);
  if (!compared) return std::unexpected(std::move(compared.error()));
  return std::move(compared->result);
}

std::expected<AlignedComparison, AppError> compare_keeping_alignment(
    std::string_view left_text, std::string_view right_text, const domain::TextCompareOptions& options,
    std::optional<std::string_view> language, const ReplacedBytes& replaced) {
  // A language set in the options goes before the one the caller passes.
  const std::optional<std::string_view> comments_language =
      options.language ? std::optional<std::string_view>(*options.language) : language;
  std::expected<text_rules::TextRules, AppError> rules = text_rules::TextRules::compile(options, comments_language);
  if (!rules) return std::unexpected(std::move(rules.error()));
  // Byte-equal texts have every line equal under any rule, so nothing is aligned; sync points are
  // still checked and lines paired regardless of order still go the whole way. Texts equal only
  // by their U+FFFD are not equal.
  const bool same_replacements = std::ranges::equal(replaced.left, replaced.right);
  if (left_text == right_text && same_replacements && options.sync_points.empty() && !options.ignore_line_order) {
    // This result carries no kept alignment. The comment language is still filled in, as it would
    // be after a full comparison.
    AlignedComparison equal;
    equal.result.comment_language = rules->comment_language;
    return equal;
  }
  std::optional<KeptAlignment> kept;
  // No language is passed for the analysis, so result.syntax stays empty; the comment language has
  // already gone into the rules. The final line break is reported.
  LineComparisonOutcome outcome =
      compare_lines(left_text, right_text, *rules, std::nullopt, true, never_cancel(), LineLimits{}, replaced, &kept);
  if (auto* result = std::get_if<domain::TextComparisonResult>(&outcome))
    return AlignedComparison{std::move(*result), std::move(kept)};
  // A failed comparison, such as one with wrong sync points, is handed on as the error; the
  // alignment is dropped with it.
  if (auto* error = std::get_if<AppError>(&outcome)) return std::unexpected(std::move(*error));
  return std::unexpected(AppError::native(NEVER_CANCELED));
}

LineComparisonOutcome compare_extracted_cancellable(std::string_view left_text, std::string_view right_text,
                                                    const domain::TextCompareOptions& options,
                                                    const CancelCheck& cancel, const LineLimits& limits) {
  std::expected<text_rules::TextRules, AppError> rules = text_rules::TextRules::compile(options, options.language);
  if (!rules) return std::move(rules.error());
  // Unlike the other entry points here, this one passes false for the final line break, so a
  // missing one gives no record of its own. It also runs no syntax analysis.
  return compare_lines(left_text, right_text, *rules, std::nullopt, false, cancel, limits);
}

LineComparisonOutcome compare_with_language_cancellable(std::string_view left_text, std::string_view right_text,
                                                        const domain::TextCompareOptions& options) {
  std::expected<text_rules::TextRules, AppError> rules = text_rules::TextRules::compile(options, options.language);
  if (!rules) return std::move(rules.error());
  // The language from the options is used twice: for compiling the rules and for the syntax
  // analysis. Without one the analysis is skipped.
  return compare_lines(left_text, right_text, *rules, options.language, true, never_cancel());
}

NotesAndWarnings notes_and_counted_warnings(const domain::TextComparisonResult& result) {
  // The smaller number keeps the split inside the list, even if the summary counts more warnings
  // than there are notes.
  const std::size_t counted = std::min<std::uint64_t>(result.summary.warnings, result.notes.size());
  // With 3 notes and 1 warning, the first 2 are returned as notes and the last one as the warning.
  const auto split = result.notes.end() - static_cast<std::ptrdiff_t>(counted);
  return {std::vector<std::string>(result.notes.begin(), split), std::vector<std::string>(split, result.notes.end())};
}

}  // namespace quorvel::comparison::text
