#include "engines/document/formatting/change_selection.hpp"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

namespace quorvel::comparison::document::formatting {

namespace {

constexpr std::string_view one_left_out = "1 {} change is left out";
constexpr std::string_view some_left_out = "{} {} changes are left out";
constexpr std::string_view only_kind_note = "Only {} changes are listed and counted; {}";
constexpr std::string_view only_formatting_uncompared_note =
    "Only formatting changes are listed and counted, and formatting is compared only between Word and OpenDocument "
    "text documents; {}";
constexpr std::string_view formatting_member = "formatting";

std::string_view kind_of(const value::Value& element) {
  if (const auto* object = element.if_object())
    if (const auto* mark = object->get(DOCUMENT_CHANGE_MEMBER))
      if (const auto* text = mark->if_string()) return *text;
  return document_change_mark(false);
}

std::uint64_t saturating_minus(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

value::Value listed_differences(std::span<const domain::LineDifference> differences, bool formatting_compared,
                                std::span<const domain::FormattingDifference> formatting) {
  value::Array items;
  items.reserve(differences.size());
  for (const domain::LineDifference& difference : differences) items.push_back(domain::to_value(difference));
  if (!formatting_compared) return value::Value(std::move(items));
  std::unordered_map<std::uint64_t, const domain::FormattingDifference*> by_id;
  for (const domain::FormattingDifference& difference : formatting) by_id.insert_or_assign(difference.id, &difference);
  for (std::size_t position = 0; position < items.size(); ++position) {
    auto* object = items[position].if_object();
    if (object == nullptr) continue;
    const auto found = by_id.find(position);
    object->insert(std::string(DOCUMENT_CHANGE_MEMBER), value::Value(std::string(document_change_mark(found != by_id.end()))));
    if (found == by_id.end()) continue;
    value::Array passages;
    passages.reserve(found->second->passages.size());
    for (const domain::FormattedPassage& passage : found->second->passages) passages.push_back(domain::to_value(passage));
    object->insert(std::string(formatting_member), value::Value(std::move(passages)));
  }
  return value::Value(std::move(items));
}

bool compares_formatting(std::span<const std::string> notes) {
  return std::find(notes.begin(), notes.end(), FORMATTING_NOTE) != notes.end();
}

std::uint64_t narrow_summary(domain::ComparisonSummary& summary, DocumentChanges kept) {
  if (kept == DocumentChanges::Text) {
    const std::uint64_t left_out = std::min(summary.changed, summary.formatting);
    summary.changed -= left_out;
    summary.total = saturating_minus(summary.total, left_out);
    summary.formatting = 0;
    return left_out;
  }
  const std::uint64_t formatting = std::min(summary.changed, summary.formatting);
  const std::uint64_t left_out = summary.added + summary.removed + summary.changed - formatting;
  summary.added = 0;
  summary.removed = 0;
  summary.changed = formatting;
  summary.total = saturating_minus(summary.total, left_out);
  return left_out;
}

std::uint64_t keep_changes(domain::ComparisonSummary& summary, value::Value& differences, DocumentChanges kept) {
  if (auto* items = differences.if_array()) {
    const std::string_view wanted = document_change_mark(kept == DocumentChanges::Formatting);
    value::Array kept_items;
    for (value::Value& item : *items)
      if (kind_of(item) == wanted) kept_items.push_back(std::move(item));
    for (std::size_t position = 0; position < kept_items.size(); ++position)
      if (auto* object = kept_items[position].if_object())
        object->insert("id", value::Value(static_cast<std::uint64_t>(position)));
    *items = std::move(kept_items);
  }
  return narrow_summary(summary, kept);
}

std::uint64_t keep_changes(domain::ComparisonSummary& summary, std::vector<domain::LineDifference>& differences,
                           std::vector<bool>& formatting_marks, std::vector<domain::FormattingDifference>& formatting,
                           DocumentChanges kept) {
  const bool keep_formatting = kept == DocumentChanges::Formatting;
  const bool marked = formatting_marks.size() == differences.size();
  std::unordered_map<std::uint64_t, domain::FormattingDifference*> by_id;
  for (domain::FormattingDifference& difference : formatting) by_id.insert_or_assign(difference.id, &difference);
  std::vector<domain::LineDifference> kept_lines;
  std::vector<bool> kept_marks;
  std::vector<domain::FormattingDifference> kept_formatting;
  for (std::size_t position = 0; position < differences.size(); ++position) {
    const bool is_formatting = marked && formatting_marks[position];
    if (is_formatting != keep_formatting) continue;
    if (is_formatting)
      if (const auto found = by_id.find(position); found != by_id.end())
        kept_formatting.push_back(domain::FormattingDifference{kept_lines.size(), std::move(found->second->passages)});
    kept_lines.push_back(std::move(differences[position]));
    kept_lines.back().id = kept_lines.size() - 1;
    kept_marks.push_back(is_formatting);
  }
  differences = std::move(kept_lines);
  if (marked) formatting_marks = std::move(kept_marks);
  formatting = std::move(kept_formatting);
  return narrow_summary(summary, kept);
}

std::optional<std::string> changes_left_out_note(DocumentChanges kept, bool formatting_compared, std::uint64_t left_out) {
  if (kept == DocumentChanges::Text && !formatting_compared) return std::nullopt;
  const bool formatting_kept = kept == DocumentChanges::Formatting;
  const std::string_view left_out_word = document_change_mark(!formatting_kept);
  const std::string count = left_out == 1 ? fmt::format(fmt::runtime(one_left_out), left_out_word)
                                          : fmt::format(fmt::runtime(some_left_out), left_out, left_out_word);
  if (!formatting_compared) return fmt::format(fmt::runtime(only_formatting_uncompared_note), count);
  return fmt::format(fmt::runtime(only_kind_note), document_change_mark(formatting_kept), count);
}

}  // namespace quorvel::comparison::document::formatting
