/*
 * Flattens one difference record into the texts of a ReportRow. report_row fills the review texts
 * and the change type first, then hands the row to one of three fillers: image differences, table
 * rows with a changedCells array, and everything else. The fillers look members up by key and
 * treat missing ones as empty text, so records of different comparisons need no common shape.
 * Members that are null mostly count as missing, and the change type must be set before the table
 * filler runs.
 */
#include "core/export/report_row.hpp"

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"
#include "core/export/display_json.hpp"

namespace quorvel::export_ {

namespace {

constexpr std::string_view PENDING = "pending";
constexpr std::string_view FORMATTING_CHANGED = "Formatting changed";
constexpr std::string_view IMAGE_KIND = "visualPixelComparison";
constexpr std::string_view PIXELS_PATH = "Pixels";
constexpr auto IMAGE_SIZE = "{}×{} pixels";
constexpr auto PIXELS_CHANGED = "{} of {} pixels changed ({:.2f}%) in {} {}";
// The trailing blank belongs to the prefix, so a row key such as "columns" is not taken for a
// column.
constexpr std::string_view COLUMN_KEY = "column ";
constexpr std::string_view COLUMN_RENAMED = "Column renamed";
constexpr std::string_view RENAME_ARROW = " → ";
constexpr auto COLUMN_CHANGE = "Column {}";
constexpr auto ROW_PATH = "Row {}";
constexpr auto CHANGED_CELLS = "Changed: {}";
constexpr std::string_view MISSING_CELL = "—";
constexpr std::string_view PART_SEPARATOR = " · ";
constexpr std::string_view NAME_SEPARATOR = ", ";

// Fixed wordings that go before the general conversion: "arrayReordered" reads "Reordered" here,
// where type_in_words would give "Array reordered".
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> RAW_TYPE_WORDS = {{
    {"typeChanged", "Type changed"},
    {"typeConflict", "Type conflict"},
    {"arrayReordered", "Reordered"},
    {"containsChanges", "Contains changes"},
    {"visualPixelComparison", "Image changed"},
    {"pdfVisualPageComparison", "Page image changed"},
}};
// Order is precedence: with both differenceType and kind present, differenceType gives the type.
constexpr std::array<std::string_view, 4> TYPE_KEYS = {"differenceType", "changeType", "kind", "entryType"};
// Also in order of precedence; summary and kind serve only when no real place is named.
constexpr std::array<std::string_view, 6> PATH_KEYS = {"path", "relativePath", "key", "location", "summary", "kind"};
constexpr std::array<std::string_view, 4> SIZE_UNITS = {"KB", "MB", "GB", "TB"};

// The member when present and not null.
const value::Value* counting(const value::Value& object, std::string_view key) {
  const value::Value* member = object.get(key);
  return member != nullptr && !member->is_null() ? member : nullptr;
}

// Keys are tried in the order given, and a null member is passed over like an absent one.
const value::Value* first_counting(const value::Value& object, std::span<const std::string_view> keys) {
  for (const std::string_view key : keys)
    if (const value::Value* member = counting(object, key)) return member;
  return nullptr;
}

// Accepts a null pointer, so lookups can be passed in without a check.
std::string text_of(const value::Value* member) { return member != nullptr ? display_json(*member) : std::string(); }

// The pointer refers into the object and is valid only as long as that is. A member of another
// type gives nullptr.
const std::string* string_member(const value::Value& object, std::string_view key) {
  const value::Value* member = object.get(key);
  return member != nullptr ? member->if_string() : nullptr;
}

// Checks for an object first, because image_row passes in dimensions of unchecked type. Numbers
// not held as unsigned 64-bit integers give nullopt.
std::optional<std::uint64_t> unsigned_member(const value::Value& object, std::string_view key) {
  const value::Value* member = object.is_object() ? object.get(key) : nullptr;
  const value::Number* number = member != nullptr ? member->if_number() : nullptr;
  if (number == nullptr || !number->is_u64()) return std::nullopt;
  return number->raw_u64();
}

// A camelCase type in words: the first character upper case, every later capital a blank and
// the letter in lower case (typeChanges reads Type changes).
std::string type_in_words(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() + 4);
  for (std::size_t pos = 0; pos < raw.size();) {
    const encodings::CharacterAt c = encodings::character_at(raw, pos);
    // The first character has no blank before it, even when it is already a capital.
    if (pos == 0) {
      encodings::append_utf8(out, encodings::simple_uppercase(c.code_point));
    } else if (encodings::is_uppercase(c.code_point)) {
      out += ' ';
      encodings::append_utf8(out, encodings::simple_lowercase(c.code_point));
    } else {
      out.append(raw.substr(pos, c.length));
    }
    pos += c.length;
  }
  return out;
}

std::string change_type_of(const value::Value& d) {
  // A formatting change overrides every type key, so a record whose kind is "changed" still reads
  // "Formatting changed".
  if (const std::string* change = string_member(d, "documentChange"); change != nullptr && *change == "formatting")
    return std::string(FORMATTING_CHANGED);
  const value::Value* type = first_counting(d, TYPE_KEYS);
  if (type == nullptr) return {};
  const std::string raw = display_json(*type);
  for (const auto& [name, words] : RAW_TYPE_WORDS)
    if (raw == name) return std::string(words);
  return type_in_words(raw);
}

// Every character lower-cased by its simple mapping.
std::string lowered(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const encodings::CharacterAt c = encodings::character_at(text, pos);
    encodings::append_utf8(out, encodings::simple_lowercase(c.code_point));
    pos += c.length;
  }
  return out;
}

// Sizes and pixel counts are filled independently, so a record without dimensions can still have a
// description.
void image_row(const value::Value& d, ReportRow& row) {
  row.path = std::string(PIXELS_PATH);
  const value::Value* left = d.get("leftDimensions");
  const value::Value* right = d.get("rightDimensions");
  const auto size_of = [](const value::Value* dimensions) -> std::optional<std::string> {
    if (dimensions == nullptr) return std::nullopt;
    const auto width = unsigned_member(*dimensions, "width");
    const auto height = unsigned_member(*dimensions, "height");
    if (!width || !height) return std::nullopt;
    return fmt::format(IMAGE_SIZE, *width, *height);
  };
  const auto left_size = size_of(left);
  const auto right_size = size_of(right);
  // Both sizes or neither: one readable side alone is not shown.
  if (left_size && right_size) {
    row.left = *left_size;
    row.right = *right_size;
  }
  const auto changed = unsigned_member(d, "changedPixels");
  const auto total = unsigned_member(d, "totalPixels");
  // A total of 0 would divide by zero below; the description then stays empty.
  if (!changed || !total || *total == 0) return;
  const value::Value* regions = d.get("changedRegions");
  const std::size_t region_count = regions != nullptr && regions->is_array() ? regions->as_array().size() : 0;
  // 50 changed of 200 gives 25.0, written as 25.00%. The conversion to double comes before the
  // division, as integers would give 0.
  const double percent = static_cast<double>(*changed) / static_cast<double>(*total) * 100.0;
  row.description =
      fmt::format(PIXELS_CHANGED, *changed, *total, percent, region_count, region_count == 1 ? "region" : "regions");
}

// The cells of a table row as "{column}: {value}" parts.
std::string cell_parts(const value::Array& cells, std::string_view value_key) {
  std::string out;
  // With value_key "leftValue", a cell with column a and value "1" gives "a: 1". A null or absent
  // value gives the dash, and a cell that is no object gives ": —".
  for (const value::Value& cell : cells) {
    if (!out.empty()) out += PART_SEPARATOR;
    out += text_of(cell.is_object() ? counting(cell, "column") : nullptr);
    out += ": ";
    const value::Value* v = cell.is_object() ? counting(cell, value_key) : nullptr;
    out += v != nullptr ? display_json(*v) : std::string(MISSING_CELL);
  }
  return out;
}

// A row's own side value when no cell changed: a text as it is, an object's members as parts.
std::string side_value(const value::Value* side) {
  // A side that is absent, or neither a string nor an object, gives empty text.
  if (side == nullptr) return {};
  if (const std::string* text = side->if_string()) return *text;
  const value::Object* object = side->if_object();
  if (object == nullptr) return {};
  std::string out;
  for (const auto& [name, member] : *object) {
    if (!out.empty()) out += PART_SEPARATOR;
    out += fmt::format("{}: {}", name, display_json(member));
  }
  return out;
}

// Tells column changes from row changes by the key alone, then fills both sides the same way for
// either.
void table_row(const value::Value& d, const value::Array& cells, ReportRow& row) {
  const std::string key = text_of(counting(d, "key"));
  if (key.size() >= COLUMN_KEY.size() && key.starts_with(COLUMN_KEY)) {
    row.path = key;
    // A key with the arrow, such as "column old → new", is a rename whatever its type. Otherwise
    // the change type already in the row is lower-cased: "Added" gives "Column added".
    row.description = key.find(RENAME_ARROW) != std::string::npos ? std::string(COLUMN_RENAMED)
                                                                    : fmt::format(COLUMN_CHANGE, lowered(row.change_type));
  } else {
    row.path = fmt::format(ROW_PATH, key);
    if (!cells.empty()) {
      std::string names;
      for (const value::Value& cell : cells) {
        if (!names.empty()) names += NAME_SEPARATOR;
        names += text_of(cell.is_object() ? counting(cell, "column") : nullptr);
      }
      row.description = fmt::format(CHANGED_CELLS, names);
    }
  }
  // Changed cells take precedence; the whole left and right members are read only when the array
  // is empty, as for an added or removed row.
  if (!cells.empty()) {
    row.left = cell_parts(cells, "leftValue");
    row.right = cell_parts(cells, "rightValue");
  } else {
    row.left = side_value(d.get("left"));
    row.right = side_value(d.get("right"));
  }
}

std::string side_text(const value::Value& d, std::string_view side) {
  const std::string prefix(side);
  const std::string* type = string_member(d, prefix + "Type");
  const value::Value* v = d.get(prefix + "Value");
  // A real null is a value to show, but counting would skip it below. Only the type "null"
  // together with a null value member gives the word.
  if (type != nullptr && *type == "null" && v != nullptr && v->is_null()) return "null";
  std::string text;
  // From the fullest form to the poorest. For "left" the keys are leftValue, leftPreview, left,
  // leftTarget and leftHash; the first one not null ends the search, even if its text is empty.
  for (const char* suffix : {"Value", "Preview", "", "Target", "Hash"}) {
    if (const value::Value* member = counting(d, prefix + suffix)) {
      text = display_json(*member);
      break;
    }
  }
  if (!text.empty()) return text;
  // The last resort when no text was found: a leftSize of 1536 reads "1.5 KB".
  if (const auto size = unsigned_member(d, prefix + "Size")) return size_text(*size);
  return text;
}

void other_row(const value::Value& d, ReportRow& row) {
  row.path = text_of(first_counting(d, PATH_KEYS));
  const value::Value* description = counting(d, "description");
  // The summary stands in only when there is no description.
  row.description = text_of(description != nullptr ? description : counting(d, "summary"));
  if (counting(d, "location") != nullptr && counting(d, "path") == nullptr) {
    // "L changed ..." after a location L reads "Changed ..."; "L (…" keeps its words.
    const std::string& path = row.path;
    const std::string_view text = row.description;
    if (text.size() > path.size() + 1 && text.starts_with(path) && text[path.size()] == ' ' &&
        text[path.size() + 1] != '(') {
      std::string_view rest = text.substr(path.size() + 1);
      const encodings::CharacterAt first = encodings::character_at(rest, 0);
      std::string out;
      encodings::append_utf8(out, encodings::simple_uppercase(first.code_point));
      out.append(rest.substr(first.length));
      // Assigned last, because text and rest are views into the old description.
      row.description = std::move(out);
    }
  }
  row.left = side_text(d, "left");
  row.right = side_text(d, "right");
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  double size = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // Stops at TB however large the size is, so three times 2^50 bytes read "3072.0 TB" and the
  // index stays in the array.
  while (size >= 1024.0 && unit + 1 < SIZE_UNITS.size()) {
    size /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", size, SIZE_UNITS[unit]);
}

ReportRow report_row(const value::Value& d) {
  ReportRow row;
  // Defaults that hold when the record has no review, or is no object and returns early.
  row.review_status = std::string(PENDING);
  row.review = row.review_status;
  if (!d.is_object()) return row;
  const value::Value* review = d.get("review");
  if (review != nullptr && review->is_object()) {
    if (const value::Value* status = counting(*review, "status")) row.review_status = display_json(*status);
    if (const value::Value* note = counting(*review, "note")) row.review_note = display_json(*note);
  }
  // Built after both parts are read; an empty note adds no colon, so the text is then just the
  // status.
  row.review = row.review_note.empty() ? row.review_status : row.review_status + ": " + row.review_note;
  // table_row words its column description from this, so it has to come before the fillers.
  row.change_type = change_type_of(d);
  const std::string* kind = string_member(d, "kind");
  const value::Value* cells = d.get("changedCells");
  // The image kind is tested before the cells. An empty changedCells array still selects the table
  // form, which is how added rows and columns get there.
  if (kind != nullptr && *kind == IMAGE_KIND)
    image_row(d, row);
  else if (cells != nullptr && cells->is_array())
    table_row(d, cells->as_array(), row);
  else
    other_row(d, row);
  return row;
}

}  // namespace quorvel::export_
