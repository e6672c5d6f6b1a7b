/*
 * Compares two structured documents that may be in different formats and builds one result of
 * differences, warnings, summary and notes. compare_inputs hands two JSON or two YAML texts to
 * their own engines; other pairs are read side by side on a worker and go on to compare_readings.
 * There the values are walked first, and then changes of kind that the walk did not report, such
 * as a TOML date against an equal string, are worked out from the kinds tables and put in place.
 * The result takes over the parsed documents at the very end, because the steps before it refer
 * into them.
 */
#include "engines/data/comparison.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "engines/data/document_reading.hpp"
#include "engines/data/places.hpp"
#include "engines/json/comparison.hpp"
#include "engines/yaml/comparison.hpp"
#include "engines/structured/comparison_entry.hpp"
#include "engines/structured/paths.hpp"
#include "engines/structured/rule_notes.hpp"
#include "engines/structured/source_warnings.hpp"
#include "engines/structured/text_index.hpp"
#include "engines/structured/worker_thread.hpp"
#include "base/value/tree_bridge.hpp"

namespace quorvel::comparison::data {

namespace {

using domain::StructuredDifference;

constexpr auto FORMATS_NOTE = "The left source is {} and the right source is {}; only their data is compared";
constexpr auto TYPE_CHANGED = "Value type changed from {} to {}";

// The kind name of a value as its side knows it: the format's own name, else one from the tree.
std::string_view kind_name(std::optional<std::string_view> named, const value::Node* v) {
  // A name from the kinds table wins. Without one a number is named by how it is stored, and
  // anything else, a missing node included, counts as "string".
  if (named) return *named;
  if (v != nullptr && v->is_number()) return v->as_number().is_f64() ? "float" : "integer";
  return "string";
}

// The paths whose kinds the two tables could name differently. Both tables list the kinds of
// alike documents in the same order, so they are walked side by side: a path every one of whose
// entries stands at the same place, with the same kind, on both sides has the same last kind.
std::vector<std::string_view> differing_kind_paths(const KindsTable& left, const KindsTable& right) {
  std::vector<std::string_view> paths;
  // For left (a integer, b date) and right (a integer, b string), the shared first entry is
  // skipped and b alone is returned. An entry present on one side shifts those after it, which may
  // list more paths than needed but misses none. The views point into the tables, which must
  // outlive the result.
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (left[i] == right[i]) continue;
    paths.emplace_back(left[i].first);
    paths.emplace_back(right[i].first);
  }
  // Entries past the end of the shorter table have no partner, so their paths are taken without a
  // comparison.
  for (const KindsTable* longer : {&left, &right}) {
    for (std::size_t i = common; i < longer->size(); ++i) paths.emplace_back((*longer)[i].first);
  }
  // Sorting brings equal paths together, which unique needs to drop repeats, and gives last_kinds
  // the order it expects.
  std::ranges::sort(paths);
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

// The last kind a table names for each of the paths (sorted, distinct).
std::vector<std::optional<std::string_view>> last_kinds(const KindsTable& table, const structured::TextList& paths,
                                                        const structured::TextIndex& index) {
  std::vector<std::optional<std::string_view>> kinds(paths.size());
  // A path may be listed more than once; later entries overwrite earlier ones, so the last kind
  // stays. Paths outside the list are passed over, and those the table does not name stay empty.
  for (const auto& [path, kind] : table) {
    if (const auto at = index.find(path, paths)) kinds[*at] = kind;
  }
  return kinds;
}

// Maps the differing names of one kind to a single name, so that float against real, or datetime
// against date, is no change.
std::string_view canonical_kind(std::string_view kind) {
  if (kind == "float") return "real";
  if (kind == "datetime") return "date";
  return kind;
}

bool numeric(std::string_view kind) { return kind == "real" || kind == "float" || kind == "integer"; }

// A difference between integer and real counts when both sides are of these formats; with any
// other format on one side it is ignored.
bool counts_number_kinds(DataFormat format) { return format == DataFormat::Toml || format == DataFormat::Plist; }

// Whether a string of the string side's format stands against a date or data value as a change.
bool string_against(DataFormat string_side, std::string_view other) {
  const std::string_view canonical = canonical_kind(other);
  // A plist string differs from a date and from data, a TOML string from a date alone. Strings of
  // other formats stand against neither.
  if (string_side == DataFormat::Plist) return canonical == "date" || canonical == "data";
  return string_side == DataFormat::Toml && canonical == "date";
}

// Numbers are settled first, so the later tests see none. TOML float against plist integer is a
// change, while JSON against TOML is not, and a number against another kind is no change of this
// sort. For a string the rule depends on the format of the side that holds it, hence the swapped
// arguments for the right.
bool kinds_differ(std::string_view left, std::string_view right, FormatPair formats) {
  if (numeric(left) && numeric(right))
    return counts_number_kinds(formats.left) && counts_number_kinds(formats.right) &&
           canonical_kind(left) != canonical_kind(right);
  if (numeric(left) || numeric(right)) return false;
  if (left == "string") return string_against(formats.left, right);
  if (right == "string") return string_against(formats.right, left);
  return canonical_kind(left) != canonical_kind(right);
}

// Strings must be equal, but for numbers it is enough that both are numbers. Other values, and
// paths that one side lacks, give false, so a true result also means that both pointers can be
// read.
bool alike_values(const value::Node* left, const value::Node* right) {
  if (left == nullptr || right == nullptr) return false;
  if (left->is_string() && right->is_string()) return left->as_string() == right->as_string();
  return left->is_number() && right->is_number();
}

// Finds paths whose values are alike but whose kinds differ. The narrowing steps come first, so
// documents without kinds, or with the same kinds throughout, return before an index is built or a
// node looked up.
std::vector<StructuredDifference> type_changes(const Reading& left, const Reading& right, FormatPair formats,
                                               const domain::StructuredCompareOptions& options,
                                               const structured::Differences& found) {
  std::vector<StructuredDifference> changes;
  if (left.kinds.empty() && right.kinds.empty()) return changes;
  const std::vector<std::string_view> paths = differing_kind_paths(left.kinds, right.kinds);
  if (paths.empty()) return changes;
  // The list repeats the paths in the same order, so a position found through the index is also
  // the position in paths, and the kinds at i belong to the path at i.
  structured::TextList listed;
  listed.reserve(paths.size());
  for (const std::string_view path : paths) listed.push_back(path);
  const structured::TextIndex index(listed);
  const auto left_kinds = last_kinds(left.kinds, listed, index);
  const auto right_kinds = last_kinds(right.kinds, listed, index);
  // The set views the paths of the found differences, which must stay unchanged until this
  // function returns.
  std::set<std::string_view> reported;
  for (const auto& d : found) reported.insert(d.path);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string_view path = paths[i];
    const value::Node* left_value = value_at(left.parsed.document.root(), path);
    const value::Node* right_value = value_at(right.parsed.document.root(), path);
    const std::string_view left_kind = kind_name(left_kinds[i], left_value);
    const std::string_view right_kind = kind_name(right_kinds[i], right_value);
    // The cheap comparison of kinds comes before the ignore rules, so rules are matched just for
    // paths that would otherwise be reported.
    if (!kinds_differ(left_kind, right_kind, formats)) continue;
    if (std::ranges::any_of(options.ignore_paths, [&](const auto& rule) { return structured::path_matches(rule, path); }))
      continue;
    // A path the walk has already reported is not listed again. The second test also guards the
    // two dereferences below.
    if (reported.contains(path) || !alike_values(left_value, right_value)) continue;
    StructuredDifference d;
    d.path = std::string(path);
    d.difference_type = domain::DifferenceType::TypeChanged;
    d.severity = domain::DifferenceSeverity::Material;
    d.left_value = value::to_value(*left_value);
    d.right_value = value::to_value(*right_value);
    // The types come from the format's own names and not from the tree, where a date and a string
    // may both be held as a string.
    d.left_type = std::string(left_kind);
    d.right_type = std::string(right_kind);
    d.description = fmt::format(TYPE_CHANGED, left_kind, right_kind);
    changes.push_back(std::move(d));
  }
  return changes;
}

// Each type change goes before the first record met later in document order, never past the
// first warning record; one whose place no document has goes to the end.
void place_type_changes(std::vector<StructuredDifference> changes, const value::Node& left, const value::Node& right,
                        structured::Differences& differences) {
  DocumentOrder order;
  document_order(left, "$", order);
  document_order(right, "$", order);
  for (auto& change : changes) {
    const auto own = order.find(change.path);
    // The end of the list is the fallback for a path without a known place.
    std::size_t at = differences.size();
    if (own != order.end()) {
      at = 0;
      for (; at < differences.size(); ++at) {
        const StructuredDifference& d = differences[at];
        if (d.difference_type == domain::DifferenceType::Warning) break;
        const auto position = order.find(d.path);
        // With records at places 2 and 5, a change at place 3 goes before the second one. A record
        // at the same place stays ahead of the change, and one without a place is passed over.
        if (position != order.end() && position->second > own->second) break;
      }
    }
    // The insert happens inside the loop, so later changes are placed among the earlier ones too.
    differences.insert(differences.begin() + static_cast<std::ptrdiff_t>(at), std::move(change));
  }
  // Inserting shifts the records behind it, so the ids are given anew to match the positions.
  for (std::size_t i = 0; i < differences.size(); ++i) differences[i].id = i;
}

void append_reading_warnings(const Reading& left, const Reading& right, domain::StructuredComparisonResult& result) {
  std::vector<std::pair<warnings::Source, warnings::SourceWarning>> raised;
  // Runs parallel to the raised warnings: the path at i belongs to the warning at i, so both must
  // be filled together. Left warnings come before right ones.
  std::vector<std::string> paths;
  for (const auto* side : {&left, &right}) {
    const auto source = side == &left ? warnings::Source::Left : warnings::Source::Right;
    for (const PathWarning& warning : side->parsed.warnings) {
      raised.emplace_back(source, warning.warning);
      paths.push_back(warning.path);
    }
  }
  structured::append_source_warnings(raised, paths, result.differences, result.warnings);
}

// The job returns an expected of its own inside the one from the worker. A failure to run it is
// turned into this function's error here, and the job's own error passes through with the last
// return.
template <typename Job>
std::expected<domain::StructuredComparisonResult, errors::AppError> on_worker(Job&& job) {
  auto result = structured::run_on_worker(std::forward<Job>(job));
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(*result);
}

}  // namespace

// Takes both readings by value, because their notes, documents and spellings are moved into the
// result. An error from the walk ends the comparison with no partial result.
std::expected<domain::StructuredComparisonResult, errors::AppError> compare_readings(
    Reading left, Reading right, FormatPair formats, const domain::StructuredCompareOptions& options) {
  std::vector<std::string> reader_notes = std::move(left.notes);
  for (auto& note : right.notes) {
    // A note that both readers gave is kept once, at its place among the left's notes.
    if (std::ranges::find(reader_notes, note) == reader_notes.end()) reader_notes.push_back(std::move(note));
  }
  // These refer into the readings' documents and are used until the notes are done, so the
  // documents must not be moved before then.
  const value::Node& left_root = left.parsed.document.root();
  const value::Node& right_root = right.parsed.document.root();
  // The spellings of both sides go in along with the trees, so that the walk can compare numbers
  // by more than their stored values.
  const structured::ExactNumbers table =
      structured::exact_numbers_at(left_root, left.parsed.spellings, right_root, right.parsed.spellings);
  auto walked = structured::compare_values_exactly(left_root, right_root, options, table);
  if (!walked) return std::unexpected(std::move(walked.error()));

  domain::StructuredComparisonResult result;
  result.differences = std::move(*walked);
  // This needs the finished walk, since paths already in its differences are left out.
  auto changes = type_changes(left, right, formats, options, result.differences);
  if (!changes.empty())
    place_type_changes(std::move(changes), left_root, right_root, result.differences);
  // Warnings start from those among the differences; the reading warnings are then added to the
  // same two lists. The summary follows once the differences are complete, as records added later
  // would not be counted.
  result.warnings = structured::comparison_warnings(result.differences);
  append_reading_warnings(left, right, result);
  result.summary = structured::summary_of(result.differences);

  if (!formats.same())
    result.notes.push_back(fmt::format(FORMATS_NOTE, formats.left.display_name(), formats.right.display_name()));
  // The notes keep a fixed order: the formats, then what the readers said, then the rules that
  // matched nothing.
  for (auto& note : reader_notes) result.notes.push_back(std::move(note));
  for (auto& note : structured::rules_matching_nothing(options, left_root, right_root))
    result.notes.push_back(std::move(note));

  // The roots taken above are not to be used from here on.
  result.left_document = std::move(left.parsed.document);
  result.right_document = std::move(right.parsed.document);
  result.left_spellings = std::move(left.parsed.spellings);
  result.right_spellings = std::move(right.parsed.spellings);
  return result;
}

std::expected<domain::StructuredComparisonResult, errors::AppError> compare_documents(
    DataInput left, DataInput right, FormatPair formats, const domain::StructuredCompareOptions& options) {
  // Both sides are read even if one fails. When both fail, the left error is the one returned, so
  // the outcome does not depend on which read ends first.
  auto reads = structured::side_by_side([&] { return read_input(formats.left, left, "Left"); },
                                        [&] { return read_input(formats.right, right, "Right"); });
  if (!reads) return std::unexpected(std::move(reads.error()));
  if (!reads->first) return std::unexpected(std::move(reads->first.error()));
  if (!reads->second) return std::unexpected(std::move(reads->second.error()));
  return compare_readings(std::move(*reads->first), std::move(*reads->second), formats, options);
}

std::expected<domain::StructuredComparisonResult, errors::AppError> compare_inputs(
    DataInput left, DataInput right, FormatPair formats, const domain::StructuredCompareOptions& options) {
  // Two inputs of one of these formats are compared from their texts by the format's own engine,
  // so no kinds are compared here. Two inputs of another single format, such as TOML, still take
  // the general way below.
  if (formats.same() && (formats.left == DataFormat::Json || formats.left == DataFormat::Yaml)) {
    auto left_text = text_of(left);
    if (!left_text) return std::unexpected(std::move(left_text.error()));
    auto right_text = text_of(right);
    if (!right_text) return std::unexpected(std::move(right_text.error()));
    if (formats.left == DataFormat::Json) return json::compare_with_options(*left_text, *right_text, options);
    return yaml::compare_with_options(*left_text, *right_text, options);
  }
  // The job refers to the parameters of this call, which works because its result is awaited
  // before the call returns.
  return on_worker([&] { return compare_documents(left, right, formats, options); });
}

}  // namespace quorvel::comparison::data
