/*
 * Converts line differences between their structs and the data tree, in both directions. Writers
 * build objects in a fixed key order; readers check each member and return either a complete
 * struct or the first error they return on. The enum spelling tables serve both directions, which
 * keeps written and accepted words identical. Nested parts have small readers of their own, passed
 * as callbacks to the record reader.
 */
#include "formats/domain/line_difference.hpp"

#include <array>

namespace quorvel::domain {

using value::Value;

namespace {

// Used for writing and for reading, so a new enumerator needs a row here, and the array size must
// grow with it. Changing a word makes records stored with the old one unreadable.
constexpr std::array<std::pair<std::string_view, LineChangeType>, 3> change_types{{
    {"added", LineChangeType::Added},
    {"removed", LineChangeType::Removed},
    {"changed", LineChangeType::Changed},
}};

// These words are the stored form and are matched exactly: "crlf" is read, "CRLF" is refused. The
// upper-case forms come from display_name and are for people.
constexpr std::array<std::pair<std::string_view, LineEnding>, 4> endings{{
    {"lf", LineEnding::Lf},
    {"crlf", LineEnding::Crlf},
    {"cr", LineEnding::Cr},
    {"none", LineEnding::None},
}};

// Gives one object per span in the order of the vector; no spans give an empty array.
Value spans_value(const std::vector<ColumnSpan>& spans) {
  value::Array out;
  out.reserve(spans.size());
  for (const ColumnSpan& span : spans)
    out.push_back(RecordWriter().put("startColumn", span.start_column).put("endColumn", span.end_column).done());
  return Value(std::move(out));
}

Read<ColumnSpan> read_span(const Value& v) {
  auto r = RecordReader::of(v, "ColumnSpan");
  // The reader may be used only after this check; a value that is not a record ends here with its
  // error.
  if (!r) return std::unexpected(std::move(r.error()));
  auto start = r->required_u64("startColumn");
  if (!start) return std::unexpected(std::move(start.error()));
  auto end = r->required_u64("endColumn");
  if (!end) return std::unexpected(std::move(end.error()));
  return ColumnSpan{*start, *end};
}

// The member must be present even when there are no spans, in which case it holds an empty array.
Read<std::vector<ColumnSpan>> read_spans(const RecordReader& r, std::string_view key) {
  auto v = r.required(key);
  if (!v) return std::unexpected(std::move(v.error()));
  // The first dereference opens the Read result, the second reaches the value it refers to.
  return r.read_list<ColumnSpan>(**v, key, read_span);
}

// Both sides are required, so a record with inline changes on one side only still carries an empty
// array for the other.
Read<InlineChanges> read_inline_changes(const Value& v) {
  auto r = RecordReader::of(v, "InlineChanges");
  if (!r) return std::unexpected(std::move(r.error()));
  auto left = read_spans(*r, "left");
  if (!left) return std::unexpected(std::move(left.error()));
  auto right = read_spans(*r, "right");
  if (!right) return std::unexpected(std::move(right.error()));
  return InlineChanges{std::move(*left), std::move(*right)};
}

Read<LineEndingDifference> read_ending_difference(const Value& v) {
  auto r = RecordReader::of(v, "LineEndingDifference");
  if (!r) return std::unexpected(std::move(r.error()));
  auto left = r->required_enum<LineEnding>("left", endings);
  if (!left) return std::unexpected(std::move(left.error()));
  auto right = r->required_enum<LineEnding>("right", endings);
  if (!right) return std::unexpected(std::move(right.error()));
  return LineEndingDifference{*left, *right};
}

}  // namespace

std::string_view spelling(LineChangeType type) noexcept { return enum_spelling<LineChangeType>(type, change_types); }
std::string_view spelling(LineEnding ending) noexcept { return enum_spelling<LineEnding>(ending, endings); }

std::string_view display_name(LineEnding ending) noexcept {
  switch (ending) {
    case LineEnding::Lf: return "LF";
    case LineEnding::Crlf: return "CRLF";
    case LineEnding::Cr: return "CR";
    case LineEnding::None: return "no newline";
  }
  // Reached only by a value outside the enumerators. With no default case above, compilers can
  // warn when a new ending is not handled.
  return "";
}

Value to_value(const LineDifference& d) {
  RecordWriter w;
  // The line numbers, insert positions and previews are written as null when unset, so these nine
  // keys are in each record. The parts after summary are left out instead when they don't apply.
  w.put("id", d.id)
      .put("changeType", spelling(d.change_type))
      .put_or_null("leftLine", d.left_line)
      .put_or_null("rightLine", d.right_line)
      .put_or_null("leftInsertAt", d.left_insert_at)
      .put_or_null("rightInsertAt", d.right_insert_at)
      .put_or_null("leftPreview", d.left_preview)
      .put_or_null("rightPreview", d.right_preview)
      .put("summary", d.summary);
  if (d.line_ending)
    w.put("lineEnding", RecordWriter()
                            .put("left", spelling(d.line_ending->left))
                            .put("right", spelling(d.line_ending->right))
                            .done());
  // Written only when true; the reader takes a missing key as false, so the value survives the
  // round trip.
  if (d.end_of_file) w.put("endOfFile", true);
  w.put_if_set("location", d.location);
  if (d.inline_changes)
    w.put("inlineChanges", RecordWriter()
                               .put("left", spans_value(d.inline_changes->left))
                               .put("right", spans_value(d.inline_changes->right))
                               .done());
  return w.done();
}

Value to_value(const std::vector<LineDifference>& differences) {
  value::Array out;
  out.reserve(differences.size());
  for (const LineDifference& d : differences) out.push_back(to_value(d));
  return Value(std::move(out));
}

Read<LineDifference> read_line_difference(const Value& v) {
  auto r = RecordReader::of(v, "LineDifference");
  if (!r) return std::unexpected(std::move(r.error()));
  // Errors are collected in `in` and tested once after the last member, so a partly filled d is
  // never returned.
  FirstError in;
  LineDifference d;
  d.id = in.take(r->required_u64("id"));
  d.change_type = in.take(r->required_enum<LineChangeType>("changeType", change_types));
  d.left_line = in.take(r->optional_u64("leftLine"));
  d.right_line = in.take(r->optional_u64("rightLine"));
  d.left_insert_at = in.take(r->optional_u64("leftInsertAt"));
  d.right_insert_at = in.take(r->optional_u64("rightInsertAt"));
  d.left_preview = in.take(r->optional_string("leftPreview"));
  d.right_preview = in.take(r->optional_string("rightPreview"));
  d.summary = in.take(r->required_string("summary"));
  d.line_ending = in.take(r->optional_with("lineEnding", read_ending_difference));
  // Only a missing key falls back to false; an explicit null is refused, unlike for the optional
  // members.
  d.end_of_file = in.take(r->bool_or("endOfFile", false));
  d.location = in.take(r->optional_string("location"));
  d.inline_changes = in.take(r->optional_with("inlineChanges", read_inline_changes));
  if (in.error) return std::unexpected(std::move(*in.error));
  return d;
}

Read<std::vector<LineDifference>> read_line_differences(const Value& v) {
  const value::Array* items = v.if_array();
  if (items == nullptr) return std::unexpected(read_error("line differences must be an array"));
  std::vector<LineDifference> out;
  out.reserve(items->size());
  for (const Value& item : *items) {
    auto d = read_line_difference(item);
    // One malformed record fails the whole list; the records read before it are discarded.
    if (!d) return std::unexpected(std::move(d.error()));
    out.push_back(std::move(*d));
  }
  return out;
}

}  // namespace quorvel::domain
