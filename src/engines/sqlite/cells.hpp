#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/encodings/sha256.hpp"
#include "engines/sqlite/output.hpp"
#include "base/value/value.hpp"

namespace quorvel::comparison::sqlite {

// One value of a row as read, by storage class. The bytes of texts and blobs are kept in a buffer
// that is reused from row to row.
struct Cell {
  enum class Kind : std::uint8_t { Null, Integer, Real, Text, Blob };
  Kind kind = Kind::Null;
  std::int64_t integer = 0;
  double real = 0.0;
  // Text (UTF-8 as SQLite gives it, not checked) or blob bytes.
  std::string bytes;

  static Cell null() { return Cell{}; }
  static Cell of_integer(std::int64_t v) { return Cell{Kind::Integer, v, 0.0, {}}; }
  static Cell of_real(double v) { return Cell{Kind::Real, 0, v, {}}; }
  static Cell of_text(std::string_view v) { return Cell{Kind::Text, 0, 0.0, std::string(v)}; }
  static Cell of_blob(std::string_view v) { return Cell{Kind::Blob, 0, 0.0, std::string(v)}; }

  // The cell in a message: NULL, digits, real_text, a JSON string cut to 60 characters, or
  // "BLOB {} B, SHA-256 {}".
  std::string described() const;
  // The cell as a JSON value; texts cut to 500 characters, blobs by length and digest.
  value::Value json() const;
  // Same storage class and the same value, reals by bit pattern.
  bool identical(const Cell& other) const noexcept;
};

// Characters in a message and in a value or shown cell.
inline constexpr std::size_t message_characters = 60;
inline constexpr std::size_t value_characters = 500;

// The text cut to `limit` characters followed by "…", and whether it was cut.
std::pair<std::string, bool> shortened(std::string_view text, std::size_t limit);
// The shortest digits that read back as x: plain from 0.0001 up to 10^16, else scientific.
std::string real_text(double x);
// The two descriptions of a changed pair of cells; texts that read alike are shown around their
// first difference.
std::pair<std::string, std::string> described_pair(const Cell& left, const Cell& right);
using encodings::sha256_hex;

// One column as the comparison shows it: its cell positions in left and right rows.
struct ShownColumn {
  std::optional<std::size_t> left;
  std::optional<std::size_t> right;
  std::string name;
};

// What the descriptions of one table's rows need.
struct RowContext {
  std::string table;
  // The table's value path.
  std::string path;
  std::vector<ShownColumn> shown;
  std::vector<std::string> key_names;
  std::vector<std::size_t> left_key;
  std::vector<std::size_t> right_key;

  // "name = value" for each key cell, joined with ", ".
  static std::string key_text(std::span<const std::string> key_names, std::span<const Cell> cells,
                              std::span<const std::size_t> key);
  // The table path, ".rows" and the key cells as a compact JSON array.
  std::string row_path(std::span<const Cell> cells, std::span<const std::size_t> key) const;
  // The row's shown columns of that side (only those in `keep` when given) as a JSON object.
  static value::Value row_object(std::span<const ShownColumn> shown, std::span<const Cell> cells, bool right_side,
                                 const std::vector<std::size_t>* keep = nullptr);
  static std::vector<std::optional<DatabaseCell>> shown_cells(std::span<const ShownColumn> shown,
                                                              std::span<const Cell> cells, bool right_side);
};

}  // namespace quorvel::comparison::sqlite
