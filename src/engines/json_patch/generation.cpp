/*
 * Makes a patch in stages: documents are read into value trees, the trees are compared, the chosen
 * differences are placed one by one into a Plan, and a Writer turns the finished Plan into text.
 * patch_from holds the stages that both entry points share; generate_inputs reads and compares
 * beforehand, while generate_compared starts from trees and differences its caller already has.
 * Both run their work on a worker thread, so there is an outer error for the worker and an inner
 * one for the work itself. A chosen difference that cannot be placed fails the whole export.
 */
#include "engines/json_patch/generation.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "formats/json/document.hpp"
#include "engines/json_patch/path_steps.hpp"
#include "engines/json_patch/plan.hpp"
#include "engines/json_patch/source_documents.hpp"
#include "engines/json_patch/writer.hpp"
#include "engines/structured/comparison_entry.hpp"
#include "engines/structured/worker_thread.hpp"

namespace quorvel::comparison::json_patch {

namespace {

constexpr auto FORMATS_NOTE = "The left source is {} and the right source is {}; only their data is compared";
constexpr auto TOO_MANY = "The documents have more than {} differences, more than a patch is made from";
constexpr auto NOT_WRITABLE = "The difference at {} could not be written as a patch";

errors::AppError export_failed(std::string sentence) {
  return errors::AppError::with_text(errors::AppError::Kind::ExportFailed, std::move(sentence));
}

// The root path has no steps, and back() on an empty vector is undefined, so emptiness is tested
// first. An item named by key ends in a Selector step and does not count here.
bool is_item_step(const std::vector<PathStep>& steps) {
  return !steps.empty() && steps.back().kind == PathStep::Kind::Index;
}

// The patch from both documents and the comparison's differences, under the reading's notes.
std::expected<JsonPatchExport, errors::AppError> patch_from(const value::Node& left_root, const value::Node& right_root,
                                                            const structured::ExactNumbers& numbers,
                                                            std::span<const domain::StructuredDifference> differences,
                                                            const domain::StructuredCompareOptions& options,
                                                            const std::optional<ReviewedSubset>& reviewed,
                                                            PatchFormat kind, std::vector<std::string> notes) {
  // The cap is tested before the loop sorts anything out, so warnings and differences not marked
  // reviewed count too. Exactly 50,000 records still pass.
  if (differences.size() > patch_difference_cap) return std::unexpected(export_failed(fmt::format(TOO_MANY, patch_difference_cap)));

  Plan plan;
  // Additions and removals of array items that were not marked reviewed, as indexes under the path
  // of their array. The writer gets them so that it can tell which reviewed items depend on them.
  HeldItems held;
  // Lives as long as the loop, so that a key lookup built for one difference serves the later ones
  // in the same array.
  KeyedPlaces places;
  for (const auto& d : differences) {
    // A warning has no place in a plan: insert would refuse it, and that would fail the whole
    // export.
    if (d.difference_type == domain::DifferenceType::Warning) continue;
    const auto left_steps = path_steps(d.path);
    if (!left_steps) return std::unexpected(export_failed(fmt::format(NOT_WRITABLE, d.path)));
    // Without a path of its own, the right side has the same steps as the left. A right path that
    // cannot be read is still reported under the left path.
    std::optional<std::vector<PathStep>> right_steps = d.right_path ? path_steps(*d.right_path) : left_steps;
    if (!right_steps) return std::unexpected(export_failed(fmt::format(NOT_WRITABLE, d.path)));
    const std::string_view type_name = domain::spelling(d.difference_type);
    // No set at all takes every difference, while an empty set takes none. Path and type name must
    // both match the entry exactly.
    if (!reviewed || reviewed->contains(std::pair{d.path, std::string(type_name)})) {
      const Difference difference{d.path, *left_steps, *right_steps, d.difference_type};
      if (!insert(plan, left_root, right_root, difference, options, places))
        return std::unexpected(export_failed(fmt::format(NOT_WRITABLE, d.path)));
    } else if ((d.difference_type == domain::DifferenceType::Added ||
                d.difference_type == domain::DifferenceType::Removed) &&
               is_item_step(*left_steps)) {
      // The offset is that of the "[", so what stands before it is the array's path: an unreviewed
      // addition at "$.a[2]" has offset 3 and stores 2 under "$.a".
      held[d.path.substr(0, left_steps->back().offset)].insert(left_steps->back().index);
    }
  }

  Writer writer(notes, numbers, held);
  JsonPatchExport patch;
  if (kind == PatchFormat::JsonPatch) {
    std::vector<Operation> operations;
    // The empty string is the JSON Pointer of the whole document, and the writer extends it on the
    // way down.
    writer.json_patch(plan, left_root, right_root, "", operations);
    patch.text = json_patch_text(operations, numbers);
    patch.changes = operations.size();
  } else {
    std::optional<Out> document = writer.merge_patch(plan, left_root, right_root, "$", true);
    // With nothing to change, an object root gets {}, which leaves its target as it is. For
    // another root {} would turn the target into an object, so the left value itself is written: 1
    // against 1 gives "1" and a line break.
    if (!document)
      document = left_root.is_object() ? Out{Out::Kind::Object, nullptr, {}, {}} : Out::of(left_root);
    write_node(*document, numbers, true, 0, patch.text);
    patch.text += '\n';
    patch.changes = merge_changes(*document);
  }
  // Taken only after writing, since the writer adds its own notes to this list as it goes.
  patch.notes = std::move(notes);
  return patch;
}


std::expected<JsonPatchExport, errors::AppError> generate(data::FormatPair formats, data::DataInput left_input,
                                                          data::DataInput right_input,
                                                          const domain::StructuredCompareOptions& options,
                                                          const std::optional<ReviewedSubset>& reviewed,
                                                          PatchFormat kind) {
  // Both documents are read at once, each noting apart; the notes then stand as if read in turn.
  std::vector<std::string> notes;
  std::vector<std::string> right_notes;
  auto reads = structured::side_by_side(
      [&] { return read_document(formats.left, left_input, "Left", "original", notes); },
      [&] { return read_document(formats.right, right_input, "Right", "updated", right_notes); });
  // Failures are passed on in a set order, first of running the reads, then of the left document,
  // then of the right, so two unreadable documents report the left one.
  if (!reads) return std::unexpected(std::move(reads.error()));
  auto& [left, right] = *reads;
  if (!left) return std::unexpected(std::move(left.error()));
  if (!right) return std::unexpected(std::move(right.error()));
  // The search also covers the notes just added, so a sentence repeated within the right notes
  // appears once as well.
  for (std::string& note : right_notes)
    if (std::ranges::find(notes, note) == notes.end()) notes.push_back(std::move(note));
  if (!formats.same())
    notes.push_back(fmt::format(FORMATS_NOTE, formats.left.display_name(), formats.right.display_name()));

  // The plan made in patch_from points into the right tree, so both documents must stay alive
  // until the patch text is written.
  const value::Node& left_root = left->document.root();
  const value::Node& right_root = right->document.root();
  const structured::ExactNumbers numbers =
      structured::exact_numbers_at(left_root, left->spellings, right_root, right->spellings);
  auto differences = structured::compare_values_exactly(left_root, right_root, options, numbers);
  if (!differences) return std::unexpected(std::move(differences.error()));
  return patch_from(left_root, right_root, numbers, *differences, options, reviewed, kind, std::move(notes));
}

}  // namespace

std::expected<JsonPatchExport, errors::AppError> generate_inputs(data::FormatPair formats, data::DataInput left,
                                                                 data::DataInput right,
                                                                 const domain::StructuredCompareOptions& options,
                                                                 const std::optional<ReviewedSubset>& reviewed,
                                                                 PatchFormat kind) {
  auto result = structured::run_on_worker([&] { return generate(formats, left, right, options, reviewed, kind); });
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(*result);
}

std::optional<std::expected<JsonPatchExport, errors::AppError>> generate_compared(
    data::FormatPair formats, std::string_view left_text, const value::Document& left, const value::Document& right,
    std::span<const domain::StructuredDifference> differences, const domain::StructuredCompareOptions& options,
    PatchFormat kind) {
  // Reading JSON notes only leniency and repeated names on the left; the comparison warned of
  // every repeated name, so without warnings and with a strict left text there is nothing to note.
  if (!formats.same() || formats.left != data::DataFormat::Json) return std::nullopt;
  const auto warned = [](const domain::StructuredDifference& d) {
    return d.difference_type == domain::DifferenceType::Warning;
  };
  // The right text is not tested for strictness, because comments or trailing commas there lead to
  // no note. The warnings come first, which spares the scan of the left text when there is one.
  if (std::ranges::any_of(differences, warned) || !json::is_strict(left_text)) return std::nullopt;
  auto result = structured::run_on_worker([&] {
    const structured::ExactNumbers numbers = structured::exact_numbers_at(left.root(), {}, right.root(), {});
    return patch_from(left.root(), right.root(), numbers, differences, options, std::nullopt, kind, {});
  });
  // A failure goes inside the optional: none asks the caller to read the texts again, while an
  // error is the final answer.
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(*result);
}

}  // namespace quorvel::comparison::json_patch
