#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/domain/structured_comparison_result.hpp"
#include "formats/domain/structured_difference.hpp"

namespace quorvel::comparison::sqlite {

// The limits of one comparison.
struct Limits {
  // The most rows of each database compared per table.
  std::uint64_t rows = 1'000'000;
  // The most entries the differences list holds, warnings included.
  std::uint64_t listed = 20'000;
  // The most summed listing cost of the listed differences.
  std::uint64_t listed_bytes = 8'000'000;
  // Whether listed rows keep their shown cells for a table view; a run whose reports show
  // none spares about 3 KB per listed row.
  bool row_cells = true;
  // A table of at least this many rows on a side (for integer keys, keys in its span) is read in
  // key ranges at once, when the process has at least `split_cores` cores: `split_ranges` of
  // them, or as many as the cores, two to four, when 0.
  std::uint64_t split_rows = 65'536;
  std::size_t split_cores = 4;
  std::size_t split_ranges = 0;
};

enum class ChangeKind : std::uint8_t { Added, Removed, Changed };

// One shown cell of a listed row.
struct DatabaseCell {
  enum class Kind : std::uint8_t { Null, Integer, Real, Text, Blob };
  Kind kind = Kind::Null;
  std::optional<std::string> text;
  bool truncated = false;
  std::optional<std::uint64_t> bytes;
  std::optional<std::string> sha256;
  friend bool operator==(const DatabaseCell&, const DatabaseCell&) = default;
};

struct DatabaseRowDifference {
  // Positions in the shown columns whose cells differ; empty for a row of one side.
  std::vector<std::size_t> changed;
  std::optional<std::vector<std::optional<DatabaseCell>>> left;
  std::optional<std::vector<std::optional<DatabaseCell>>> right;
  std::uint64_t difference = 0;
  ChangeKind kind = ChangeKind::Changed;
};

// One table or view of the comparison, or the database itself.
struct DatabaseTable {
  enum class Kind : std::uint8_t { Database, Table, VirtualTable, View };
  enum class Status : std::uint8_t { Added, Removed, Changed, Same };

  std::optional<std::uint64_t> left_rows;
  std::optional<std::uint64_t> right_rows;
  std::string name;
  std::vector<std::string> columns;
  std::vector<std::string> key_columns;
  std::vector<std::uint64_t> difference_ids;
  std::vector<DatabaseRowDifference> rows;
  std::uint64_t same_rows = 0;
  std::uint64_t unlisted_rows = 0;
  std::optional<bool> matched_by_rowid;
  Kind kind = Kind::Table;
  Status status = Status::Same;

  void add(std::uint64_t id);
  void mark_changed() noexcept;
  bool has_findings() const noexcept { return !difference_ids.empty() || !rows.empty() || unlisted_rows != 0; }
};

// Whether a difference was listed, and its id when it was.
struct Listed {
  bool listed = false;
  std::uint64_t id = 0;
};

// Lists differences up to the limits and counts all of them.
struct Output {
  std::vector<domain::StructuredDifference> differences;
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  Limits limits;
  domain::ComparisonSummary summary;
  std::uint64_t listed_bytes = 0;
  // Differences found, listed or not; warnings excluded.
  std::uint64_t found = 0;
  bool truncated = false;

  explicit Output(Limits limits = {}) : limits(limits) {}

  // A difference of texts (schema, settings): values as JSON strings of type "string".
  Listed schema(std::string path, std::string display_path, ChangeKind kind, std::optional<std::string> left,
                std::optional<std::string> right, std::string description);
  // Counts a prepared difference and lists it when the limits allow.
  Listed push(domain::StructuredDifference difference, ChangeKind kind, std::uint64_t cost);
  // Records a warning; always listed.
  std::uint64_t warning(std::string path, std::string message);
  // Whether a difference of that cost would be listed; when not, it is counted as unlisted.
  bool fits(ChangeKind kind, std::uint64_t cost);
};

struct DatabaseComparisonResult {
  domain::StructuredComparisonResult result;
  std::vector<DatabaseTable> tables;
};

}  // namespace quorvel::comparison::sqlite
