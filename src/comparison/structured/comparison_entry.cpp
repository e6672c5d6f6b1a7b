/*
 * Compares two values and turns the outcome into a result with differences, warnings, a summary
 * and notes, and writes both sides of such a result as indented text. A comparison walks the
 * values on a worker thread, caps and numbers the differences, then appends the reading notes
 * before anything is counted. The same table of recorded number spellings serves the walk and the
 * text writer; it is not stored in the result, so the writer rebuilds it from the values and
 * spellings kept there. Failures come back as errors, and compare_on_worker also turns exceptions
 * into errors.
 */
#include "comparison/structured/comparison_entry.hpp"

#include <fmt/format.h>

#include "comparison/structured/rule_notes.hpp"
#include "comparison/structured/worker_thread.hpp"
#include "value/group_digits.hpp"
#include "value/json_writer.hpp"

namespace quorvel::comparison::structured {

namespace {

using domain::DifferenceSeverity;
using domain::DifferenceType;

constexpr std::uint64_t largest_index = 4'294'967'295;

// A member name that reads like an array index: decimal, no sign, no leading zero, at most 2^32 - 1.
bool index_like(std::string_view name) {
  // Ten digits are enough for 4294967295 and can't overflow the 64-bit sum, so the range check can
  // wait until the end: "4294967295" passes, "4294967296" fails. "0" passes, "00" and "07" do not.
  if (name.empty() || name.size() > 10 || (name.size() > 1 && name[0] == '0')) return false;
  std::uint64_t v = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v <= largest_index;
}

}  // namespace

void write_key(std::string& out, std::string_view text) { value::append_json_string(out, text); }

namespace {

// Recorded spellings are written as they are; the reading flags are set on the way.
class ExactSpellings final : public value::PrettyHooks {
 public:
  ExactSpellings(const ExactNumbers& table, domain::PageReading& reading) : table_(table), reading_(reading) {}

  // Returning true means the number is already in the output; false leaves it to the writer's own
  // formatting. Only numbers without a recorded spelling are tested for size here, because
  // side_texts sets the flag beforehand for a side that has spellings.
  bool write_number(std::string& out, const value::Value& number) override {
    if (const std::string* spelling = table_.spelling(number)) {
      out += *spelling;
      return true;
    }
    if (beyond_safe_integer(number.as_number())) reading_.exact_numbers_needed = true;
    return false;
  }
  void member_name(std::string_view name) override {
    // Once one name has set the flag, the digit scan is skipped for the rest.
    if (!reading_.index_like_keys && index_like(name)) reading_.index_like_keys = true;
  }

 private:
  const ExactNumbers& table_;
  domain::PageReading& reading_;
};

}  // namespace

void write_pretty(const value::Value& v, const ExactNumbers& table, std::size_t level, std::string& out,
                  domain::PageReading& reading) {
  ExactSpellings hooks(table, reading);
  value::append_pretty_json(out, v, level, hooks);
}

std::expected<Differences, errors::AppError> compare_values_exactly(const value::Value& left, const value::Value& right,
                                                                   const domain::StructuredCompareOptions& options,
                                                                   const ExactNumbers& table) {
  const Context context{options, table};
  // The lambda captures by reference, which holds because run_on_worker joins the thread before it
  // returns. An exception from the walk is raised again here, on the calling thread.
  auto walked = run_on_worker([&] {
    Differences differences;
    walk(left, right, "$", context, differences, 0);
    return differences;
  });
  if (!walked) return walked;
  Differences& differences = *walked;
  if (differences.size() > difference_cap) {
    // The cut list gets one extra entry, so a capped result holds difference_cap + 1 differences.
    // The entry is Material, which makes summary_of count it in the total as well as among the
    // warnings.
    differences.resize(difference_cap);
    domain::StructuredDifference cap;
    cap.path = "$";
    cap.difference_type = DifferenceType::Warning;
    cap.severity = DifferenceSeverity::Material;
    const std::string grouped = value::group_digits(difference_cap);
    cap.description = fmt::format(cap_warning_template, grouped, grouped);
    differences.push_back(std::move(cap));
  }
  // Ids equal positions and are given after the cut, so they run from 0 without gaps, the cap
  // warning included. append_reading_notes relies on this to continue the numbering.
  for (std::size_t i = 0; i < differences.size(); ++i) differences[i].id = i;
  return walked;
}

std::expected<SideTexts, errors::AppError> side_texts(const domain::StructuredComparisonResult& result) {
  const ExactNumbers table =
      exact_numbers_at(result.left_value, result.left_spellings, result.right_value, result.right_spellings);
  auto write = [&](const value::Value& v, bool spelled) {
    std::pair<std::string, domain::PageReading> out;
    // A side with recorded spellings starts with the flag set; otherwise it starts false and the
    // writer's hooks may still raise it.
    out.second.exact_numbers_needed = spelled;
    write_pretty(v, table, 0, out.first, out.second);
    return out;
  };
  // The left side is written on the calling thread and the right one on a new worker, so the
  // caller's own stack must hold the nesting of the left value. Both share the table read-only and
  // fill separate outputs.
  auto both = side_by_side([&] { return write(result.left_value, !result.left_spellings.empty()); },
                           [&] { return write(result.right_value, !result.right_spellings.empty()); });
  if (!both) return std::unexpected(std::move(both.error()));
  return SideTexts{std::move(both->first.first), std::move(both->second.first), both->first.second,
                   both->second.second};
}

domain::ComparisonSummary summary_of(const Differences& differences) {
  domain::ComparisonSummary s;
  for (const auto& d : differences) {
    switch (d.difference_type) {
      case DifferenceType::Added: ++s.added; break;
      case DifferenceType::Removed: ++s.removed; break;
      case DifferenceType::Changed:
      case DifferenceType::ArrayReordered: ++s.changed; break;
      case DifferenceType::TypeChanged: ++s.type_changes; break;
      case DifferenceType::Warning:
        ++s.warnings;
        // A Material warning is counted twice on purpose: in warnings and in unverified_warnings,
        // and only the latter enters the total.
        if (d.severity == DifferenceSeverity::Material) ++s.unverified_warnings;
        break;
    }
  }
  // Two added, one reordered array and three warnings, one of them Material, give 2 + 1 + 1 = 4.
  s.total = s.added + s.removed + s.changed + s.type_changes + s.unverified_warnings;
  return s;
}

void append_reading_notes(const std::vector<warnings::ClassifiedWarning>& notes, Differences& differences,
                          std::vector<std::string>& warnings) {
  for (const auto& note : notes) {
    domain::StructuredDifference d;
    // Taken before the push, the size is the position the new entry will have.
    d.id = differences.size();
    d.path = "$";
    d.difference_type = DifferenceType::Warning;
    d.severity = note.material ? DifferenceSeverity::Material : DifferenceSeverity::Warning;
    d.description = note.message;
    differences.push_back(std::move(d));
    warnings.push_back(note.message);
  }
}

std::expected<domain::StructuredComparisonResult, errors::AppError> result_from_values_exactly(
    value::Value left, value::Value right, const std::vector<warnings::ClassifiedWarning>& reading_notes,
    const domain::StructuredCompareOptions& options, const value::SpellingTable& left_spellings,
    const value::SpellingTable& right_spellings) {
  const ExactNumbers table = exact_numbers_at(left, left_spellings, right, right_spellings);
  auto walked = compare_values_exactly(left, right, options, table);
  if (!walked) return std::unexpected(std::move(walked.error()));
  domain::StructuredComparisonResult result;
  result.differences = std::move(*walked);
  result.warnings = comparison_warnings(result.differences);
  // The order matters: the notes add their own text to the warnings, so the warnings of the walk
  // are collected first, and the summary comes last so that material notes reach its total.
  append_reading_notes(reading_notes, result.differences, result.warnings);
  result.summary = summary_of(result.differences);
  // Needs both values, so it must run before they are moved into the result.
  result.notes = rules_matching_nothing(options, left, right);
  result.left_value = std::move(left);
  result.right_value = std::move(right);
  result.left_spellings = left_spellings;
  result.right_spellings = right_spellings;
  return result;
}

std::expected<domain::StructuredComparisonResult, errors::AppError> result_from_values(
    value::Value left, value::Value right, const std::vector<std::string>& notes) {
  std::vector<warnings::ClassifiedWarning> reading_notes;
  // Plain notes are never material: they show up as warnings but leave the total unchanged.
  for (const auto& note : notes) reading_notes.push_back({note, false});
  return result_from_values_exactly(std::move(left), std::move(right), reading_notes, {}, {}, {});
}

std::expected<domain::StructuredComparisonResult, errors::AppError> compare_on_worker(
    const std::function<std::expected<domain::StructuredComparisonResult, errors::AppError>()>& job) {
  constexpr std::string_view unexpected_stop = "The comparison stopped unexpectedly: {}";
  try {
    // Two layers of errors are unwrapped: the outer one says the thread could not be started, the
    // inner one is the job's own and is returned as it is.
    auto result = run_on_worker(job);
    if (!result) return std::unexpected(std::move(result.error()));
    return std::move(*result);
  } catch (const std::exception& e) {
    return std::unexpected(errors::AppError::native(fmt::format(unexpected_stop, e.what())));
  } catch (...) {
    return std::unexpected(errors::AppError::native(fmt::format(unexpected_stop, "an unknown failure")));
  }
}

}  // namespace quorvel::comparison::structured
