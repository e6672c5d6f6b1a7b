/*
 * Turns a SQLite cell into what a comparison shows of it: words for a message, a JSON value, or a
 * display cell. Texts are made valid UTF-8 before they are cut, so limits count characters and a
 * cut falls between two of them. The row helpers build on this: key cells give a message label or
 * a value path, and shown columns look up their cell by side. Equality works on the stored values
 * instead, so cells that differ can still read alike, which the pair description handles for
 * texts.
 */
#include "engines/sqlite/cells.hpp"


#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/number_text.hpp"

namespace quorvel::comparison::sqlite {

namespace {

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";
constexpr std::size_t SHORT_DIGEST = 8;
constexpr std::size_t PAIR_CONTEXT = 20;
constexpr double PLAIN_LOW = 1e-4;
constexpr double PLAIN_HIGH = 1e16;

// The byte offset after the first `count` characters of the text (lossy: an invalid byte is one).
std::size_t offset_after(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  // A count beyond the end stops at text.size(), which shortened() takes to mean that nothing
  // needs cutting.
  for (std::size_t i = 0; i < count && pos < text.size(); ++i) encodings::next_code_point(text, pos);
  return pos;
}

// Cuts before quoting, so an escape such as \n counts as the one character it stands for and is
// not split.
std::string quoted_short(std::string_view decoded, std::string_view prefix = {}) {
  std::string text(prefix);
  text += shortened(decoded, message_characters).first;
  return value::json_string(text);
}

// Blob leaves the switch and is returned below it. There is no default case, so a compiler that
// checks enum switches can point at a kind added later.
DatabaseCell::Kind cell_kind(Cell::Kind kind) {
  switch (kind) {
    case Cell::Kind::Null: return DatabaseCell::Kind::Null;
    case Cell::Kind::Integer: return DatabaseCell::Kind::Integer;
    case Cell::Kind::Real: return DatabaseCell::Kind::Real;
    case Cell::Kind::Text: return DatabaseCell::Kind::Text;
    case Cell::Kind::Blob: break;
  }
  return DatabaseCell::Kind::Blob;
}

// Empty when that side lacks the column, so callers test it before they index the row.
std::optional<std::size_t> position_on(const ShownColumn& column, bool right_side) {
  return right_side ? column.right : column.left;
}

}  // namespace

std::pair<std::string, bool> shortened(std::string_view text, std::size_t limit) {
  const std::size_t cut = offset_after(text, limit);
  // A text of exactly `limit` characters ends at its own size and comes back whole.
  if (cut >= text.size()) return {std::string(text), false};
  std::string out(text.substr(0, cut));
  out += ELLIPSIS;
  return {std::move(out), true};
}

std::string real_text(double x) {
  // These cases go first because the rest needs a finite, nonzero number: a zero would fall below
  // PLAIN_LOW and come out in scientific form.
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  if (x == 0.0) return std::signbit(x) ? "-0.0" : "0.0";
  const value::ShortestDigits shortest = value::shortest_digits(x);
  std::string out = shortest.negative ? "-" : "";
  const double magnitude = std::fabs(x);
  // The upper bound is exclusive: 1e15 prints as 1000000000000000.0, while 1e16 prints as 1e16.
  if (magnitude >= PLAIN_LOW && magnitude < PLAIN_HIGH) {
    value::append_plain_digits(out, shortest.text(), shortest.exponent, true);
    return out;
  }
  value::append_mantissa(out, shortest.text());
  out += 'e';
  out += std::to_string(shortest.exponent);
  return out;
}

std::string Cell::described() const {
  switch (kind) {
    case Kind::Null: return "NULL";
    case Kind::Integer: return std::to_string(integer);
    case Kind::Real: return real_text(real);
    case Kind::Text: return quoted_short(encodings::lossy_utf8(bytes));
    case Kind::Blob: break;
  }
  // The digest covers the whole blob and only its text is cut, to 8 hex digits.
  return fmt::format("BLOB {} B, SHA-256 {}", bytes.size(), sha256_hex(bytes).substr(0, SHORT_DIGEST));
}

value::Value Cell::json() const {
  switch (kind) {
    case Kind::Null: return value::Value();
    case Kind::Integer: return value::Value(integer);
    case Kind::Real:
      // An infinity has no JSON number, so it goes out as the string "Inf".
      if (auto number = value::Number::from_f64(real)) return value::Value(*number);
      return value::Value(real_text(real));
    case Kind::Text: return value::Value(shortened(encodings::lossy_utf8(bytes), value_characters).first);
    case Kind::Blob: break;
  }
  value::Object facts;
  facts.insert("bytes", value::Value(static_cast<std::uint64_t>(bytes.size())));
  facts.insert("sha256", value::Value(sha256_hex(bytes)));
  value::Object blob;
  blob.insert("blob", value::Value(std::move(facts)));
  return value::Value(std::move(blob));
}

// Reads only the field that belongs to the kind, so what an earlier row left in the other fields
// has no effect.
bool Cell::identical(const Cell& other) const noexcept {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::Null: return true;
    case Kind::Integer: return integer == other.integer;
    // Comparing bits keeps 0.0 apart from -0.0 and lets a NaN match itself, neither of which ==
    // would do.
    case Kind::Real: return std::memcmp(&real, &other.real, sizeof real) == 0;
    case Kind::Text:
    case Kind::Blob: return bytes == other.bytes;
  }
  return false;
}

std::pair<std::string, std::string> described_pair(const Cell& left, const Cell& right) {
  std::string a = left.described();
  std::string b = right.described();
  // Only two texts that read the same go on; without this, a change after character 60 would show
  // the same words twice.
  if (left.kind != Cell::Kind::Text || right.kind != Cell::Kind::Text || a != b) return {std::move(a), std::move(b)};
  const std::string left_text = encodings::lossy_utf8(left.bytes);
  const std::string right_text = encodings::lossy_utf8(right.bytes);
  std::size_t common = 0;
  std::size_t lp = 0;
  std::size_t rp = 0;
  while (lp < left_text.size() && rp < right_text.size()) {
    if (encodings::next_code_point(left_text, lp) != encodings::next_code_point(right_text, rp)) break;
    ++common;
  }
  // Keeps 20 equal characters as context. With the first difference at index 80, common is 80 and
  // skip is 60; below 20 common characters nothing is skipped.
  const std::size_t skip = common >= PAIR_CONTEXT ? common - PAIR_CONTEXT : 0;
  const auto around = [&](std::string_view text) {
    return quoted_short(text.substr(offset_after(text, skip)), ELLIPSIS);
  };
  // The "…" in front stays outside the cut: only the text after it counts toward 60 characters.
  return {around(left_text), around(right_text)};
}

std::string RowContext::key_text(std::span<const std::string> key_names, std::span<const Cell> cells,
                                 std::span<const std::size_t> key) {
  std::string out;
  // Names and key positions pair up by index, and the shorter list ends the text. The positions
  // must belong to the same side as the cells.
  const std::size_t count = std::min(key_names.size(), key.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out += ", ";
    out += key_names[i];
    out += " = ";
    out += cells[key[i]].described();
  }
  return out;
}

std::string RowContext::row_path(std::span<const Cell> cells, std::span<const std::size_t> key) const {
  value::Array items;
  items.reserve(key.size());
  for (const std::size_t position : key) items.push_back(cells[position].json());
  return path + ".rows" + value::to_compact_json(value::Value(std::move(items)));
}

value::Value RowContext::row_object(std::span<const ShownColumn> shown, std::span<const Cell> cells, bool right_side,
                                    const std::vector<std::size_t>* keep) {
  value::Object out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // `keep` holds indexes into `shown`, not cell positions. A null pointer keeps every column, an
    // empty list none.
    if (keep != nullptr && std::find(keep->begin(), keep->end(), i) == keep->end()) continue;
    const auto position = position_on(shown[i], right_side);
    if (!position) continue;
    out.insert(shown[i].name, cells[*position].json());
  }
  return value::Value(std::move(out));
}

std::vector<std::optional<DatabaseCell>> RowContext::shown_cells(std::span<const ShownColumn> shown,
                                                                 std::span<const Cell> cells, bool right_side) {
  std::vector<std::optional<DatabaseCell>> out;
  out.reserve(shown.size());
  for (const ShownColumn& column : shown) {
    const auto position = position_on(column, right_side);
    if (!position) {
      // The empty entry holds the place of a column this side lacks, so index i means shown[i] on
      // both sides.
      out.emplace_back();
      continue;
    }
    const Cell& cell = cells[*position];
    DatabaseCell shown_cell;
    shown_cell.kind = cell_kind(cell.kind);
    switch (cell.kind) {
      case Cell::Kind::Null: break;
      case Cell::Kind::Integer: shown_cell.text = std::to_string(cell.integer); break;
      case Cell::Kind::Real: shown_cell.text = real_text(cell.real); break;
      case Cell::Kind::Text: {
        auto [text, cut] = shortened(encodings::lossy_utf8(cell.bytes), value_characters);
        shown_cell.text = std::move(text);
        shown_cell.truncated = cut;
        break;
      }
      case Cell::Kind::Blob:
        shown_cell.bytes = cell.bytes.size();
        shown_cell.sha256 = sha256_hex(cell.bytes);
        break;
    }
    out.push_back(std::move(shown_cell));
  }
  return out;
}

}  // namespace quorvel::comparison::sqlite
