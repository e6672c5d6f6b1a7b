/*
 * Runs a whole structured comparison and assembles its result. The two roots are walked on a
 * worker from "$" at depth 0, the list is capped and numbered, and then warnings, reading notes,
 * summary and rule notes are added before the documents move into the result. From a finished
 * result, side_texts writes both documents as indented JSON, along with flags on how their numbers
 * and member names must be read.
 */
#include "engines/structured/comparison_entry.hpp"

#include <fmt/format.h>

#include "engines/structured/rule_notes.hpp"
#include "engines/structured/worker_thread.hpp"
#include "base/value/group_digits.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/tree_bridge.hpp"

namespace quorvel::comparison::structured {

namespace {

using domain::DifferenceSeverity;
using domain::DifferenceType;

constexpr std::uint64_t largest_index = 4'294'967'295;

// A member name that reads like an array index: decimal, no sign, no leading zero, at most 2^32 - 1.
bool index_like(std::string_view name) {
  // Ten digits are enough for 4294967295, and the longest accepted text, 9999999999, fits easily
  // in 64 bits, so the loop cannot overflow. "0" passes, "01" does not, and 4294967296 fails only
  // at the final comparison.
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

void append_indent(std::string& out, std::size_t level) { out.append(2 * level, ' '); }

// Indented JSON of a node: recorded spellings are written as they are, and the reading flags are
// set on the way.
void append_pretty(const value::Node& v, const ExactNumbers& table, std::size_t level, std::string& out,
                   domain::PageReading& reading) {
  switch (v.kind()) {
    case value::Kind::Number:
      // A recorded spelling returns before the range check below, so it does not set
      // exact_numbers_needed itself. side_texts sets that flag beforehand for documents with
      // spelled numbers.
      if (const std::string_view spelling = table.spelling(v); !spelling.empty()) {
        out += spelling;
        return;
      }
      if (beyond_safe_integer(v.as_number())) reading.exact_numbers_needed = true;
      value::append_json_number(out, v.as_number());
      return;
    case value::Kind::Array: {
      if (v.size() == 0) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const value::Node& item : v.items()) {
        // Each item opens its own line, with the comma written before the line break, so none
        // trails the last item. The closing bracket goes back to this node's own level.
        out += first ? "\n" : ",\n";
        first = false;
        append_indent(out, level + 1);
        append_pretty(item, table, level + 1, out, reading);
      }
      out += '\n';
      append_indent(out, level);
      out += ']';
      return;
    }
    case value::Kind::Object: {
      if (v.size() == 0) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [name, member] : v.fields()) {
        out += first ? "\n" : ",\n";
        first = false;
        append_indent(out, level + 1);
        // The flag only ever goes from false to true, so once a name has set it the remaining
        // names need no test.
        if (!reading.index_like_keys && index_like(name)) reading.index_like_keys = true;
        value::append_json_string(out, name);
        out += ": ";
        append_pretty(member, table, level + 1, out, reading);
      }
      out += '\n';
      append_indent(out, level);
      out += '}';
      return;
    }
    default: value::append_compact_json(out, v); return;
  }
}

}  // namespace

// `level` is the depth of the node itself. Its first line gets no indent, since the caller is
// already at the right column; members go one level deeper. Both flags in `reading` are only
// raised here, so the caller provides their starting values.
void write_pretty(const value::Node& v, const ExactNumbers& table, std::size_t level, std::string& out,
                  domain::PageReading& reading) {
  append_pretty(v, table, level, out, reading);
}

std::expected<Differences, errors::AppError> compare_values_exactly(const value::Node& left, const value::Node& right,
                                                                   const domain::StructuredCompareOptions& options,
                                                                   const ExactNumbers& table) {
  const Context context{options, table};
  auto walked = run_on_worker([&] {
    Differences differences;
    walk(left, right, "$", context, differences, 0);
    return differences;
  });
  if (!walked) return walked;
  Differences& differences = *walked;
  // The walk may overshoot the cap, so the surplus is cut and one warning takes its place at the
  // end: a capped list holds difference_cap + 1 records, while one of exactly difference_cap gets
  // no warning. Material severity makes summary_of count it as unverified.
  if (differences.size() > difference_cap) {
    differences.resize(difference_cap);
    domain::StructuredDifference cap;
    cap.path = "$";
    cap.difference_type = DifferenceType::Warning;
    cap.severity = DifferenceSeverity::Material;
    const std::string grouped = value::group_digits(difference_cap);
    cap.description = fmt::format(cap_warning_template, grouped, grouped);
    differences.push_back(std::move(cap));
  }
  // Numbering comes after the cut, so each id equals the record's position. append_reading_notes
  // continues the sequence from the list's size.
  for (std::size_t i = 0; i < differences.size(); ++i) differences[i].id = i;
  return walked;
}

std::expected<SideTexts, errors::AppError> side_texts(const domain::StructuredComparisonResult& result) {
  const value::Node& left = result.left_document.root();
  const value::Node& right = result.right_document.root();
  // The table is built from the documents and spellings the result now owns, and both writers
  // below share it.
  const ExactNumbers table = exact_numbers_at(left, result.left_spellings, right, result.right_spellings);
  auto write = [&](const value::Node& v, bool spelled) {
    std::pair<std::string, domain::PageReading> out;
    // Set before writing, because append_pretty leaves the flag alone for numbers that have a
    // recorded spelling.
    out.second.exact_numbers_needed = spelled;
    write_pretty(v, table, 0, out.first, out.second);
    return out;
  };
  auto both = side_by_side(
      [&] { return write(left, !result.left_spellings.empty() || result.left_document.has_spelled_numbers()); },
      [&] { return write(right, !result.right_spellings.empty() || result.right_document.has_spelled_numbers()); });
  if (!both) return std::unexpected(std::move(both.error()));
  return SideTexts{std::move(both->first.first), std::move(both->second.first), both->first.second,
                   both->second.second};
}

// A reordered array counts as one change, whatever its length. A material warning is counted twice
// on purpose of the fields: once among the warnings and once as unverified.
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
        if (d.severity == DifferenceSeverity::Material) ++s.unverified_warnings;
        break;
    }
  }
  return s;
}

// Each note goes both into the records, at the root path, and into the list of warning texts. Only
// a material note also counts as unverified in the summary.
void append_reading_notes(const std::vector<warnings::ClassifiedWarning>& notes, Differences& differences,
                          std::vector<std::string>& warnings) {
  for (const auto& note : notes) {
    domain::StructuredDifference d;
    d.id = differences.size();
    d.path = "$";
    d.difference_type = DifferenceType::Warning;
    d.severity = note.material ? DifferenceSeverity::Material : DifferenceSeverity::Warning;
    d.description = note.message;
    differences.push_back(std::move(d));
    warnings.push_back(note.message);
  }
}

std::expected<domain::StructuredComparisonResult, errors::AppError> result_from_documents(
    value::Document left, value::Document right, const std::vector<warnings::ClassifiedWarning>& reading_notes,
    const domain::StructuredCompareOptions& options, value::SpellingTable left_spellings,
    value::SpellingTable right_spellings) {
  const ExactNumbers table = exact_numbers_at(left.root(), left_spellings, right.root(), right_spellings);
  auto walked = compare_values_exactly(left.root(), right.root(), options, table);
  if (!walked) return std::unexpected(std::move(walked.error()));
  domain::StructuredComparisonResult result;
  result.differences = std::move(*walked);
  // The order matters here. Warnings are taken from the walk's records before the notes are
  // appended, since append_reading_notes adds its own texts; the summary follows so that it counts
  // the notes too. The rule check reads both roots, so it has to run before the documents are
  // moved.
  result.warnings = comparison_warnings(result.differences);
  append_reading_notes(reading_notes, result.differences, result.warnings);
  result.summary = summary_of(result.differences);
  result.notes = rules_matching_nothing(options, left.root(), right.root());
  result.left_document = std::move(left);
  result.right_document = std::move(right);
  result.left_spellings = std::move(left_spellings);
  result.right_spellings = std::move(right_spellings);
  return result;
}

std::expected<domain::StructuredComparisonResult, errors::AppError> result_from_values(
    const value::Value& left, const value::Value& right, const std::vector<std::string>& notes) {
  std::vector<warnings::ClassifiedWarning> reading_notes;
  // Notes passed this way are all marked as not material, so they raise the warning count but not
  // the unverified one.
  for (const auto& note : notes) reading_notes.push_back({note, false});
  return result_from_documents(value::from_value(left), value::from_value(right), reading_notes, {}, {}, {});
}

// Failure can arrive in two ways: as an error held in `result`, which is passed on unchanged, or
// as an exception out of run_on_worker, which becomes a native error. The second handler covers
// thrown objects not derived from std::exception, which have no message to quote.
std::expected<domain::StructuredComparisonResult, errors::AppError> compare_on_worker(
    const std::function<std::expected<domain::StructuredComparisonResult, errors::AppError>()>& job) {
  constexpr std::string_view unexpected_stop = "The comparison stopped unexpectedly: {}";
  try {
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
