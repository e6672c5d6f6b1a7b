#include "engines/sqlite/rows.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/threads/cores.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::sqlite {

namespace {

constexpr std::uint64_t CANCEL_EVERY = 1024;
constexpr std::uint64_t ROW_BASE_COST = 64;
constexpr std::uint64_t TEXT_COST_CAP = 2000;
constexpr std::uint64_t OTHER_CELL_COST = 16;
constexpr auto OUT_OF_ORDER = "Table {}: its rows could not be compared in key order, so the rest of them are not compared";
constexpr auto CAPPED = "Table {}: only its first {} rows of each database, in key order, were compared";
constexpr auto ROW_TOO_BIG =
    "{} database: a row of table {} holds more than 64 MiB of values, the most a comparison reads of one row";

enum class NextRow : std::uint8_t { Row, End, Capped };

int rank(Cell::Kind kind) {
  switch (kind) {
    case Cell::Kind::Null: return 0;
    case Cell::Kind::Integer:
    case Cell::Kind::Real: return 1;
    case Cell::Kind::Text: return 2;
    case Cell::Kind::Blob: break;
  }
  return 3;
}

std::weak_ordering integer_against_real(std::int64_t i, double r) {
  constexpr double two_63 = 9223372036854775808.0;
  if (std::isnan(r) || r < -two_63) return std::weak_ordering::greater;
  if (r >= two_63) return std::weak_ordering::less;
  const double whole = std::trunc(r);
  const auto whole_integer = static_cast<std::int64_t>(whole);
  if (i != whole_integer) return i < whole_integer ? std::weak_ordering::less : std::weak_ordering::greater;
  const double fraction = r - whole;
  if (fraction > 0) return std::weak_ordering::less;
  if (fraction < 0) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

std::weak_ordering compare_cells(TextOrder order, const Cell& a, const Cell& b) {
  using K = Cell::Kind;
  if (a.kind == K::Integer && b.kind == K::Integer) return a.integer <=> b.integer;
  if (a.kind == K::Real && b.kind == K::Real) {
    if (a.real < b.real) return std::weak_ordering::less;
    if (a.real > b.real) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
  }
  if (a.kind == K::Integer && b.kind == K::Real) return integer_against_real(a.integer, b.real);
  if (a.kind == K::Real && b.kind == K::Integer) return 0 <=> integer_against_real(b.integer, a.real);
  if (a.kind == K::Text && b.kind == K::Text) return compare_text(order, a.bytes, b.bytes);
  if (a.kind == K::Blob && b.kind == K::Blob) return compare_text(TextOrder::Binary, a.bytes, b.bytes);
  return rank(a.kind) <=> rank(b.kind);
}

std::vector<char16_t> utf16_units(std::string_view text) {
  std::vector<char16_t> units;
  units.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = encodings::next_code_point(text, pos);
    if (c >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  return units;
}

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::uint64_t cell_cost(const Cell& cell) {
  if (cell.kind == Cell::Kind::Text) return std::min<std::uint64_t>(cell.bytes.size(), TEXT_COST_CAP);
  return OTHER_CELL_COST;
}

std::uint64_t cells_cost(std::span<const Cell> cells) {
  std::uint64_t sum = 0;
  for (const Cell& cell : cells) sum += cell_cost(cell);
  return sum;
}

bool single_integer_key(const Table& table) {
  const auto key = table.primary_key();
  return key.size() == 1 && equal_ascii_folded(key.front().get().declared_type, "integer");
}

// Whether the rows come in the order of the table's rowids, integers that SQLite keeps sorted.
bool in_rowid_order(const Table& table, const RowKey& key) {
  return key.rowid || (!table.without_rowid && single_integer_key(table));
}

std::string order_list(const Table& table, const RowKey& key, std::span<const std::size_t> positions) {
  const auto rowid = table.rowid_name();
  if (key.rowid) return rowid.value_or("rowid");
  std::string out;
  for (const std::size_t position : positions) {
    if (!out.empty()) out += ", ";
    out += quoted_name(table.columns[position].name);
    out += " COLLATE BINARY";
  }
  // Rows with equal keys (NULLs in a rowid table) then come in rowid order on both sides.
  if (!table.without_rowid && rowid && !single_integer_key(table)) {
    if (!out.empty()) out += ", ";
    out += *rowid;
  }
  return out;
}

// Reads one side's rows in key order, up to the row limit. A table whose columns and rowid do not
// fit in one result set reads its rowids from a second statement in the same order, in step.
class RowReader {
 public:
  RowReader(Statement statement, std::size_t cells, std::uint64_t limit, bool side, std::string table = {})
      : rows_(std::move(statement)), cells_(cells), limit_(limit), side_(side), table_(std::move(table)) {}

  void read_rowids_from(Statement rowids) { rowids_ = std::move(rowids); }

  // Ends the reading at the first row whose key cell at `position` is not below `split`, and keeps
  // that row: a key range of a split table is read up to the next range's first row.
  void end_at(const Cell& split, std::size_t position, TextOrder order) {
    split_ = &split;
    split_position_ = position;
    order_ = order;
  }
  // Keeps the first row the query gives, even one the reading ends at: a key range's first row,
  // which the range before it must end at.
  void keep_first() { keep_first_ = true; }
  const std::optional<std::vector<Cell>>& first() const noexcept { return first_; }
  const std::optional<std::vector<Cell>>& ended_at() const noexcept { return ended_at_; }

  std::expected<NextRow, errors::AppError> next(std::vector<Cell>& row) {
    auto stepped = rows_.step();
    if (!stepped) return std::unexpected(database_error(side_, stepped.error()));
    if (rowids_) {
      auto rowid = rowids_->step();
      if (!rowid) return std::unexpected(database_error(side_, rowid.error()));
      // Both walk the same table in rowid order: rows without rowids mean pages that disagree.
      if (*rowid != *stepped) return std::unexpected(database_error(side_, damaged_file()));
    }
    if (!*stepped) return NextRow::End;
    if (split_ == nullptr && read_ == limit_) return NextRow::Capped;
    if (split_ == nullptr) ++read_;
    const std::size_t own = rowids_ ? 1 : 0;
    if (cells_ - own > static_cast<std::size_t>(rows_.column_count()))
      return std::unexpected(database_error(side_, SqliteError{SQLITE_RANGE, "a cell lies beyond the row"}));
    row.resize(cells_);
    bytes_ = 0;
    if (rowids_) read_cell(*rowids_, 0, row[0]);
    for (std::size_t i = own; i < cells_; ++i) read_cell(rows_, static_cast<int>(i - own), row[i]);
    // Values are read before they can be counted, each within SQLite's length limit.
    if (bytes_ > MAX_ROW_BYTES)
      return std::unexpected(errors::AppError::with_text(errors::AppError::Kind::InvalidDatabase,
                                                         fmt::format(ROW_TOO_BIG, side_word(side_), table_)));
    if (keep_first_ && !first_) first_ = row;
    if (split_ != nullptr) {
      if (compare_cells(order_, row[split_position_], *split_) != std::weak_ordering::less) {
        ended_at_ = row;
        return NextRow::End;
      }
      if (read_ == limit_) return NextRow::Capped;
      ++read_;
    }
    return NextRow::Row;
  }

  std::uint64_t read() const noexcept { return read_; }
  // The bytes of texts and blobs in the row read last.
  std::uint64_t row_bytes() const noexcept { return bytes_; }

 private:
  // Cells are reused row after row: a cell keeps a long value's buffer only while it holds that
  // value, so that reused batches never hold more than the values in them. A value that fits is
  // copied over the old one in place, which costs far less than a general assignment, row after
  // row.
  static void hold(std::string& bytes, std::string_view value) {
    constexpr std::size_t KEPT_CAPACITY = 64 * 1024;
    if (bytes.capacity() > KEPT_CAPACITY && value.size() < bytes.capacity() / 2) {
      std::string(value).swap(bytes);
    } else if (value.size() <= bytes.capacity()) {
      bytes.resize_and_overwrite(value.size(), [&](char* out, std::size_t size) {
        if (size != 0) std::memcpy(out, value.data(), size);
        return size;
      });
    } else {
      bytes.assign(value);
    }
  }

  static std::string_view bytes_of(const unsigned char* bytes, int size) {
    if (bytes == nullptr || size <= 0) return {};
    return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)};
  }

  // The column's value is read once and asked for its class and contents, rather than asking the
  // statement for each: the connection is this thread's alone while it reads.
  void read_cell(const Statement& statement, int column, Cell& cell) {
    sqlite3_value* value = sqlite3_column_value(statement.handle(), column);
    switch (sqlite3_value_type(value)) {
      case SQLITE_INTEGER:
        cell.kind = Cell::Kind::Integer;
        cell.integer = sqlite3_value_int64(value);
        hold(cell.bytes, {});
        return;
      case SQLITE_FLOAT:
        cell.kind = Cell::Kind::Real;
        cell.real = sqlite3_value_double(value);
        hold(cell.bytes, {});
        return;
      case SQLITE_TEXT: {
        cell.kind = Cell::Kind::Text;
        const unsigned char* text = sqlite3_value_text(value);
        hold(cell.bytes, bytes_of(text, sqlite3_value_bytes(value)));
        bytes_ += cell.bytes.size();
        return;
      }
      case SQLITE_BLOB: {
        cell.kind = Cell::Kind::Blob;
        const auto* blob = static_cast<const unsigned char*>(sqlite3_value_blob(value));
        hold(cell.bytes, bytes_of(blob, sqlite3_value_bytes(value)));
        bytes_ += cell.bytes.size();
        return;
      }
      default:
        cell.kind = Cell::Kind::Null;
        hold(cell.bytes, {});
        return;
    }
  }

  Statement rows_;
  std::optional<Statement> rowids_;
  std::size_t cells_;
  std::uint64_t read_ = 0;
  std::uint64_t limit_;
  bool side_;
  std::string table_;
  std::uint64_t bytes_ = 0;
  const Cell* split_ = nullptr;
  std::size_t split_position_ = 0;
  TextOrder order_ = TextOrder::Binary;
  bool keep_first_ = false;
  std::optional<std::vector<Cell>> first_;
  std::optional<std::vector<Cell>> ended_at_;
};

// Reads one side's rows ahead on a thread of its own, in batches, so that the two databases are
// read at once while the walk compares; the walk gets the same rows and answers as from the reader.
// Direct, it reads where the walk runs, as a key range of a split table does.
class PrefetchedReader {
 public:
  explicit PrefetchedReader(RowReader reader, std::string_view name, bool direct = false) : reader_(std::move(reader)) {
    if (direct) {
      direct_ = true;
      return;
    }
    auto started = threads::ScopedThread::start({.name = name}, [this] { produce_guarded(); });
    // Without a thread of its own the side is read where the walk runs.
    if (started) thread_ = std::move(*started);
    else direct_ = true;
  }
  PrefetchedReader(const PrefetchedReader&) = delete;
  PrefetchedReader& operator=(const PrefetchedReader&) = delete;
  ~PrefetchedReader() { stop(); }

  std::expected<NextRow, errors::AppError> next(std::vector<Cell>& row) {
    if (direct_) return reader_.next(row);
    while (position_ == taken_.count) {
      if (taken_.last) {
        if (taken_.error) return std::unexpected(*taken_.error);
        return taken_.end;
      }
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return full_ready_; });
      std::swap(taken_, full_);
      full_ready_ = false;
      position_ = 0;
      lock.unlock();
      room_.notify_one();
    }
    std::swap(row, taken_.rows[position_++]);
    return NextRow::Row;
  }

  // Rows read from the database; the reading thread is stopped first.
  std::uint64_t read() {
    stop();
    return reader_.read();
  }
  // The reader, once its thread is stopped.
  const RowReader& finished() {
    stop();
    return reader_;
  }

 private:
  static constexpr std::size_t BATCH_ROWS = 1024;
  // A batch of long values ends early, so that the three batches in flight stay small.
  static constexpr std::uint64_t BATCH_BYTES = 8 * 1024 * 1024;

  struct Batch {
    std::vector<std::vector<Cell>> rows;
    std::size_t count = 0;
    bool last = false;
    NextRow end = NextRow::End;
    std::optional<errors::AppError> error;
  };

  void stop() {
    if (direct_) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    room_.notify_all();
    (void)thread_.join();
    thread_ = threads::ScopedThread();
  }

  void produce_guarded() {
    try {
      produce();
    } catch (...) {
      // The walk is waiting for a batch: it gets the failure instead.
      Batch failed;
      failed.last = true;
      failed.error = threads::stopped_by(std::current_exception());
      hand_over(failed);
    }
  }

  void produce() {
    for (;;) {
      Batch& batch = filling_;
      batch.count = 0;
      std::uint64_t bytes = 0;
      while (batch.count < BATCH_ROWS && bytes < BATCH_BYTES) {
        if (batch.rows.size() == batch.count) batch.rows.emplace_back();
        auto next = reader_.next(batch.rows[batch.count]);
        if (!next) {
          batch.last = true;
          batch.error = std::move(next.error());
          break;
        }
        if (*next != NextRow::Row) {
          batch.last = true;
          batch.end = *next;
          break;
        }
        ++batch.count;
        bytes += reader_.row_bytes();
      }
      const bool last = batch.last;
      if (!hand_over(batch) || last) return;
    }
  }

  // Gives a filled batch to the walk once it took the previous one; false when stopping.
  bool hand_over(Batch& batch) {
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [this] { return !full_ready_ || stopping_; });
      if (stopping_) return false;
      std::swap(full_, batch);
      full_ready_ = true;
    }
    ready_.notify_one();
    return true;
  }

  RowReader reader_;
  threads::ScopedThread thread_;
  bool direct_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  bool full_ready_ = false;
  bool stopping_ = false;
  Batch filling_;
  Batch full_;
  Batch taken_;
  std::size_t position_ = 0;
};

// One side's rows of a table, or of those that pass the filter, read through `connection`.
struct ReaderStart {
  const Connection& connection;
  bool side;
  const Table& table;
  const RowKey& key;
  bool right_side;
  std::uint64_t limit;
  std::string_view filter = {};
  // The value of the filter's one parameter.
  const Cell* bound = nullptr;
};

Sqlite<void> bind_cell(Statement& statement, int index, const Cell& cell) {
  sqlite3_stmt* handle = statement.handle();
  int rc = SQLITE_OK;
  switch (cell.kind) {
    case Cell::Kind::Null: rc = sqlite3_bind_null(handle, index); break;
    case Cell::Kind::Integer: rc = sqlite3_bind_int64(handle, index, cell.integer); break;
    case Cell::Kind::Real: rc = sqlite3_bind_double(handle, index, cell.real); break;
    case Cell::Kind::Text:
      rc = sqlite3_bind_text64(handle, index, cell.bytes.data(), cell.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    case Cell::Kind::Blob:
      rc = sqlite3_bind_blob64(handle, index, cell.bytes.data(), cell.bytes.size(), SQLITE_TRANSIENT);
      break;
  }
  if (rc != SQLITE_OK) return std::unexpected(SqliteError{rc, sqlite3_errstr(rc)});
  return {};
}

std::expected<RowReader, errors::AppError> start_reader(const ReaderStart& start) {
  const Table& table = start.table;
  const RowKey& key = start.key;
  const std::size_t cells = std::max<std::size_t>(table.columns.size(), 1) + (key.rowid ? 1 : 0);
  const auto most_columns = static_cast<std::size_t>(sqlite3_limit(start.connection.handle(), SQLITE_LIMIT_COLUMN, -1));
  const bool apart = key.rowid && cells > most_columns;
  const std::string sql =
      row_query(table, key, start.right_side, apart ? Selected::Columns : Selected::Row, start.filter);
  auto statement = Statement::prepare(start.connection, sql);
  if (!statement) return std::unexpected(database_error(start.side, statement.error()));
  if (start.bound != nullptr)
    if (auto bound = bind_cell(*statement, 1, *start.bound); !bound)
      return std::unexpected(database_error(start.side, bound.error()));
  RowReader reader(std::move(*statement), cells, start.limit, start.side, table.name);
  if (apart) {
    auto rowids =
        Statement::prepare(start.connection, row_query(table, key, start.right_side, Selected::Rowid, start.filter));
    if (!rowids) return std::unexpected(database_error(start.side, rowids.error()));
    if (start.bound != nullptr)
      if (auto bound = bind_cell(*rowids, 1, *start.bound); !bound)
        return std::unexpected(database_error(start.side, bound.error()));
    reader.read_rowids_from(std::move(*rowids));
  }
  return reader;
}

// Whether one side gives its key cells in the walk's order, over the rows the walk would read.
std::expected<bool, errors::AppError> keys_in_walk_order(const OpenDatabase& database, const Table& table,
                                                         std::span<const std::size_t> positions, TextOrder order,
                                                         std::uint64_t limit) {
  std::string select;
  std::vector<std::size_t> key;
  for (const std::size_t position : positions) {
    if (!select.empty()) select += ", ";
    select += quoted_name(table.columns[position].name);
    key.push_back(key.size());
  }
  if (select.empty()) return true;
  const std::string sql = fmt::format("SELECT {} FROM main.{} ORDER BY {}", select, quoted_name(table.name),
                                      order_list(table, RowKey{}, positions));
  auto statement = Statement::prepare(database.connection, sql);
  if (!statement) return std::unexpected(database_error(database.side, statement.error()));
  RowReader reader(std::move(*statement), key.size(), limit, database.side);
  std::vector<Cell> previous;
  std::vector<Cell> current;
  bool has_previous = false;
  while (true) {
    auto next = reader.next(current);
    if (!next) return std::unexpected(std::move(next.error()));
    if (*next != NextRow::Row) return true;
    if (has_previous && compare_keys(order, previous, key, current, key) == std::weak_ordering::greater) return false;
    std::swap(previous, current);
    has_previous = true;
  }
}

class Walk {
 public:
  Walk(const RowWalk& walk, const RowContext& context, DatabaseTable& record, Output& output, TextOrder order)
      : walk_(walk), context_(context), record_(record), output_(output), order_(order) {}

  // The listing cost of every listed row, in order, so that the rows can be listed again elsewhere.
  void keep_costs(std::vector<std::uint64_t>& costs) { costs_ = &costs; }
  // A further flag that ends the walk, as cancelling does.
  void stop_on(const std::atomic<bool>& stop) { stop_ = &stop; }
  // Whether the walk ended with a warning before the rows were all compared.
  bool ended_early() const noexcept { return ended_early_; }

  std::expected<void, errors::AppError> run(PrefetchedReader& left, PrefetchedReader& right) {
    auto l = left.next(left_row_);
    if (!l) return std::unexpected(std::move(l.error()));
    auto r = right.next(right_row_);
    if (!r) return std::unexpected(std::move(r.error()));
    for (std::uint64_t iteration = 1;; ++iteration) {
      if (iteration % CANCEL_EVERY == 0 && (walk_.cancel.load(std::memory_order_relaxed) ||
                                            (stop_ != nullptr && stop_->load(std::memory_order_relaxed))))
        return std::unexpected(errors::cancelled_error());
      const bool left_disorder = out_of_order(*l, left_previous_, left_row_, has_left_previous_, context_.left_key);
      if (left_disorder || out_of_order(*r, right_previous_, right_row_, has_right_previous_, context_.right_key)) {
        // A sound file gives rowids in order whatever its encoding: out of order, its pages are damaged.
        const OpenDatabase& side = left_disorder ? walk_.left : walk_.right;
        if (in_rowid_order(left_disorder ? walk_.left_table : walk_.right_table, walk_.key))
          return std::unexpected(database_error(side.side, damaged_file()));
        record_.add(output_.warning(context_.path, fmt::format(OUT_OF_ORDER, context_.table)));
        ended_early_ = true;
        return {};
      }
      if (*l == NextRow::Capped || *r == NextRow::Capped) {
        record_.add(output_.warning(context_.path, fmt::format(CAPPED, context_.table, output_.limits.rows)));
        ended_early_ = true;
        return {};
      }
      bool advance_left = false;
      bool advance_right = false;
      if (*r == NextRow::End) {
        if (*l == NextRow::End) return {};
        only(ChangeKind::Removed, left_row_, false);
        advance_left = true;
      } else if (*l == NextRow::End) {
        only(ChangeKind::Added, right_row_, true);
        advance_right = true;
      } else {
        const auto c = compare_keys(order_, left_row_, context_.left_key, right_row_, context_.right_key);
        if (c == std::weak_ordering::less) {
          only(ChangeKind::Removed, left_row_, false);
          advance_left = true;
        } else if (c == std::weak_ordering::greater) {
          only(ChangeKind::Added, right_row_, true);
          advance_right = true;
        } else {
          matched();
          advance_left = advance_right = true;
        }
      }
      if (advance_left) {
        std::swap(left_previous_, left_row_);
        has_left_previous_ = true;
        l = left.next(left_row_);
        if (!l) return std::unexpected(std::move(l.error()));
      }
      if (advance_right) {
        std::swap(right_previous_, right_row_);
        has_right_previous_ = true;
        r = right.next(right_row_);
        if (!r) return std::unexpected(std::move(r.error()));
      }
    }
  }

 private:
  bool out_of_order(NextRow item, const std::vector<Cell>& previous, const std::vector<Cell>& current,
                    bool has_previous, std::span<const std::size_t> key) const {
    return item == NextRow::Row && has_previous &&
           compare_keys(order_, previous, key, current, key) == std::weak_ordering::greater;
  }

  void only(ChangeKind kind, const std::vector<Cell>& row, bool right_side) {
    const std::uint64_t cost = ROW_BASE_COST + 2 * cells_cost(row);
    if (!output_.fits(kind, cost)) {
      ++record_.unlisted_rows;
      return;
    }
    const auto& key = right_side ? context_.right_key : context_.left_key;
    const std::string key_text = RowContext::key_text(context_.key_names, row, key);
    domain::StructuredDifference difference;
    difference.path = context_.row_path(row, key);
    difference.display_path = fmt::format("{} ({})", context_.table, key_text);
    difference.description = fmt::format("Table {}: row {} {}", context_.table, key_text,
                                         kind == ChangeKind::Added ? "added" : "removed");
    value::Value object = RowContext::row_object(context_.shown, row, right_side);
    if (right_side) {
      difference.right_value = std::move(object);
      difference.right_type = "row";
    } else {
      difference.left_value = std::move(object);
      difference.left_type = "row";
    }
    const Listed listed = output_.push(std::move(difference), kind, cost);
    if (!listed.listed) {
      ++record_.unlisted_rows;
      return;
    }
    if (costs_ != nullptr) costs_->push_back(cost);
    DatabaseRowDifference row_difference;
    if (output_.limits.row_cells) {
      auto cells = RowContext::shown_cells(context_.shown, row, right_side);
      if (right_side) row_difference.right = std::move(cells);
      else row_difference.left = std::move(cells);
    }
    row_difference.difference = listed.id;
    row_difference.kind = kind;
    record_.rows.push_back(std::move(row_difference));
  }

  void matched() {
    changed_.clear();
    for (std::size_t i = 0; i < context_.shown.size(); ++i) {
      const ShownColumn& column = context_.shown[i];
      if (!column.left || !column.right) continue;
      if (!left_row_[*column.left].identical(right_row_[*column.right])) changed_.push_back(i);
    }
    if (changed_.empty()) {
      ++record_.same_rows;
      return;
    }
    const std::uint64_t cost = ROW_BASE_COST + 2 * (cells_cost(left_row_) + cells_cost(right_row_));
    if (!output_.fits(ChangeKind::Changed, cost)) {
      ++record_.unlisted_rows;
      return;
    }
    const std::string key_text = RowContext::key_text(context_.key_names, left_row_, context_.left_key);
    std::string pieces;
    for (const std::size_t i : changed_) {
      const ShownColumn& column = context_.shown[i];
      const auto [left, right] = described_pair(left_row_[*column.left], right_row_[*column.right]);
      if (!pieces.empty()) pieces += ", ";
      pieces += fmt::format("{} {} → {}", column.name, left, right);
    }
    domain::StructuredDifference difference;
    difference.path = context_.row_path(left_row_, context_.left_key);
    difference.display_path = fmt::format("{} ({})", context_.table, key_text);
    difference.description = fmt::format("Table {}: row {} changed: {}", context_.table, key_text, pieces);
    difference.left_value = RowContext::row_object(context_.shown, left_row_, false, &changed_);
    difference.right_value = RowContext::row_object(context_.shown, right_row_, true, &changed_);
    difference.left_type = "row";
    difference.right_type = "row";
    const Listed listed = output_.push(std::move(difference), ChangeKind::Changed, cost);
    if (!listed.listed) {
      ++record_.unlisted_rows;
      return;
    }
    if (costs_ != nullptr) costs_->push_back(cost);
    DatabaseRowDifference row_difference;
    row_difference.changed = changed_;
    if (output_.limits.row_cells) {
      row_difference.left = RowContext::shown_cells(context_.shown, left_row_, false);
      row_difference.right = RowContext::shown_cells(context_.shown, right_row_, true);
    }
    row_difference.difference = listed.id;
    row_difference.kind = ChangeKind::Changed;
    record_.rows.push_back(std::move(row_difference));
  }

  const RowWalk& walk_;
  const RowContext& context_;
  DatabaseTable& record_;
  Output& output_;
  TextOrder order_;
  std::vector<Cell> left_row_;
  std::vector<Cell> right_row_;
  std::vector<Cell> left_previous_;
  std::vector<Cell> right_previous_;
  bool has_left_previous_ = false;
  bool has_right_previous_ = false;
  std::vector<std::size_t> changed_;
  std::vector<std::uint64_t>* costs_ = nullptr;
  const std::atomic<bool>* stop_ = nullptr;
  bool ended_early_ = false;
};

// The key a table's rows are split by: its rowid, or its first key column.
std::string split_column(const Table& table, const RowKey& key, std::span<const std::size_t> positions) {
  if (key.rowid) return table.rowid_name().value_or("rowid");
  return quoted_name(table.columns[positions.front()].name);
}

struct KeySpan {
  std::int64_t low = 0;
  std::int64_t high = 0;
};

// The least and greatest key of one side when both are integers, no key is NULL and the side
// holds no more rows than the walk compares; none otherwise, or for an empty table.
std::expected<std::optional<KeySpan>, errors::AppError> key_span(const OpenDatabase& database, const Table& table,
                                                                 const std::string& column, bool rowid,
                                                                 std::uint64_t limit) {
  const std::string name = quoted_name(table.name);
  const std::string sql =
      fmt::format("SELECT (SELECT min({0}) FROM main.{1}), (SELECT max({0}) FROM main.{1}), {2}", column, name,
                  rowid ? std::string("0") : fmt::format("EXISTS (SELECT 1 FROM main.{} WHERE {} IS NULL)", name, column));
  auto statement = Statement::prepare(database.connection, sql);
  if (!statement) return std::unexpected(database_error(database.side, statement.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(database_error(database.side, row.error()));
  if (!*row || statement->column_type(0) != SQLITE_INTEGER || statement->column_type(1) != SQLITE_INTEGER ||
      statement->column_int(2) != 0)
    return std::nullopt;
  const KeySpan span{statement->column_int(0), statement->column_int(1)};
  // Integer keys are distinct, so a span within the limit holds no more rows than it.
  if (static_cast<std::uint64_t>(span.high) - static_cast<std::uint64_t>(span.low) < limit) return span;
  auto rows = single_integer(database.connection, fmt::format("SELECT count(*) FROM main.{}", name));
  if (!rows) return std::unexpected(database_error(database.side, rows.error()));
  if (*rows < 0 || static_cast<std::uint64_t>(*rows) > limit) return std::nullopt;
  return span;
}

// Keys that cut the span of the integer keys over both sides into `ranges` equal parts.
std::expected<std::vector<Cell>, errors::AppError> integer_splits(const RowWalk& walk, const Limits& limits,
                                                                  std::size_t ranges) {
  KeySpan spans[2];
  for (const bool right_side : {false, true}) {
    const Table& table = right_side ? walk.right_table : walk.left_table;
    auto span = key_span(right_side ? walk.right : walk.left, table,
                         split_column(table, walk.key, right_side ? walk.key.right : walk.key.left), walk.key.rowid,
                         limits.rows);
    if (!span) return std::unexpected(std::move(span.error()));
    if (!*span) return std::vector<Cell>{};
    spans[right_side ? 1 : 0] = **span;
  }
  const auto width = [](std::int64_t low, std::int64_t high) {
    return static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
  };
  const auto& [left, right] = spans;
  // Keys one side spans, less one: the whole width of the integers cannot be counted one higher.
  const std::uint64_t widest = std::max(width(left.low, left.high), width(right.low, right.high));
  if (limits.split_rows > 0 && widest < limits.split_rows - 1) return std::vector<Cell>{};
  const std::int64_t low = std::min(left.low, right.low);
  const std::uint64_t whole = width(low, std::max(left.high, right.high));
  std::vector<Cell> splits;
  for (std::size_t i = 1; i < ranges; ++i) {
    // whole * i / ranges, without the product's overflow.
    const std::uint64_t step = whole / ranges * i + whole % ranges * i / ranges + 1;
    if (step > whole) break;
    const auto key = static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + step);
    if (splits.empty() || splits.back().integer < key) splits.push_back(Cell::of_integer(key));
  }
  return splits;
}

// Whether SQLite reads the query's rows in its order from a table or index, rather than sorting them.
std::expected<bool, errors::AppError> read_in_order(const OpenDatabase& database, const std::string& sql) {
  auto program = Statement::prepare(database.connection, "EXPLAIN " + sql);
  if (!program) return std::unexpected(database_error(database.side, program.error()));
  while (true) {
    auto step = program->step();
    if (!step) return std::unexpected(database_error(database.side, step.error()));
    if (!*step) return true;
    if (program->column_text(1) == "SorterOpen") return false;
  }
}

// The first key column's values that cut the larger side into `ranges` parts of as many rows, for
// a table keyed otherwise: both sides within the row limit, no first key NULL, the larger side's
// keys in an index of their order (a sorted reading would cost as much as the rows).
std::expected<std::vector<Cell>, errors::AppError> middle_splits(const RowWalk& walk, const Limits& limits,
                                                                 std::size_t ranges) {
  if (walk.key.left.empty() || walk.key.right.empty()) return std::vector<Cell>{};
  const auto column_of = [&](bool right_side) {
    return split_column(right_side ? walk.right_table : walk.left_table, walk.key,
                        right_side ? walk.key.right : walk.key.left);
  };
  std::int64_t rows[2] = {0, 0};
  for (const bool right_side : {false, true}) {
    const OpenDatabase& database = right_side ? walk.right : walk.left;
    const Table& table = right_side ? walk.right_table : walk.left_table;
    const std::string name = quoted_name(table.name);
    const std::string column = column_of(right_side);
    auto facts = Statement::prepare(
        database.connection, fmt::format("SELECT (SELECT count(*) FROM main.{0}), EXISTS (SELECT 1 FROM main.{0} WHERE "
                                         "{1} IS NULL)",
                                         name, column));
    if (!facts) return std::unexpected(database_error(database.side, facts.error()));
    auto row = facts->step();
    if (!row) return std::unexpected(database_error(database.side, row.error()));
    if (!*row || facts->column_int(0) < 0 || static_cast<std::uint64_t>(facts->column_int(0)) > limits.rows ||
        facts->column_int(1) != 0)
      return std::vector<Cell>{};
    rows[right_side ? 1 : 0] = facts->column_int(0);
  }
  const bool right_side = rows[1] > rows[0];
  const std::int64_t larger = rows[right_side ? 1 : 0];
  if (larger < 2 || static_cast<std::uint64_t>(larger) < limits.split_rows) return std::vector<Cell>{};
  const OpenDatabase& database = right_side ? walk.right : walk.left;
  const Table& table = right_side ? walk.right_table : walk.left_table;
  const std::string column = column_of(right_side);
  const std::string keys =
      fmt::format("SELECT {0} FROM main.{1} ORDER BY {0} COLLATE BINARY", column, quoted_name(table.name));
  auto ordered = read_in_order(database, keys);
  if (!ordered) return std::unexpected(std::move(ordered.error()));
  if (!*ordered) return std::vector<Cell>{};
  std::vector<Cell> splits;
  for (std::size_t i = 1; i < ranges; ++i) {
    const std::int64_t offset = static_cast<std::int64_t>(static_cast<std::uint64_t>(larger) * i / ranges);
    auto statement = Statement::prepare(database.connection, fmt::format("{} LIMIT 1 OFFSET {}", keys, offset));
    if (!statement) return std::unexpected(database_error(database.side, statement.error()));
    RowReader reader(std::move(*statement), 1, 1, database.side, table.name);
    std::vector<Cell> middle;
    auto next = reader.next(middle);
    if (!next) return std::unexpected(std::move(next.error()));
    if (*next != NextRow::Row || middle.front().kind == Cell::Kind::Null) return std::vector<Cell>{};
    // Rows sharing a first key column stay in one range.
    if (splits.empty() || compare_cells(TextOrder::Binary, splits.back(), middle.front()) == std::weak_ordering::less)
      splits.push_back(std::move(middle.front()));
  }
  return splits;
}

}  // namespace

// A table large enough to gain from it, on enough cores. Tables that a walk would stop early in
// are read whole, so that every range is compared entire; keys other than integers only when both
// sides are UTF-8, whose texts SQLite hands over and takes back byte for byte (a UTF-16 text that
// is not sound could come back as another key).
std::expected<std::vector<Cell>, errors::AppError> split_keys(const RowWalk& walk, const Limits& limits) {
  const std::size_t cores = threads::usable_cores();
  if (cores < limits.split_cores) return std::vector<Cell>{};
  const std::size_t ranges = limits.split_ranges != 0 ? limits.split_ranges : std::clamp<std::size_t>(cores, 2, 4);
  if (in_rowid_order(walk.left_table, walk.key) && in_rowid_order(walk.right_table, walk.key))
    return integer_splits(walk, limits, ranges);
  if (text_order_from_encoding(walk.left.schema.encoding) != TextOrder::Binary ||
      text_order_from_encoding(walk.right.schema.encoding) != TextOrder::Binary)
    return std::vector<Cell>{};
  return middle_splits(walk, limits, ranges);
}

namespace {

// One key range of a split table: its readers, its walk's findings and how its reading ended.
struct KeyRange {
  KeyRange(const Limits& limits, const RowWalk& walk) : output(limits), walk(walk) {}
  KeyRange(const KeyRange&) = delete;
  KeyRange& operator=(const KeyRange&) = delete;
  // The statements end before their connections go back to the databases for the next table.
  ~KeyRange() {
    left.reset();
    right.reset();
    if (left_connection) walk.left.give_back(std::move(*left_connection));
    if (right_connection) walk.right.give_back(std::move(*right_connection));
  }
  // What the walk of a range after the first found, kept apart until the ranges before it are
  // listed, with each listed row's cost.
  Output output;
  DatabaseTable record;
  std::vector<std::uint64_t> costs;
  const RowWalk& walk;
  std::optional<Connection> left_connection;
  std::optional<Connection> right_connection;
  std::optional<RowReader> left;
  std::optional<RowReader> right;
  std::expected<void, errors::AppError> done;
  bool ended_early = false;
  std::uint64_t left_read = 0;
  std::uint64_t right_read = 0;
  // Each side's first row, and the row its reading ended at, below the next range.
  std::optional<std::vector<Cell>> first[2];
  std::optional<std::vector<Cell>> end[2];
  std::atomic<bool> stop{false};
};

// Lists a later range's findings after those before it, as one walk over all would have: the
// output's limits are met in the same order, and what the later walk could not list fresh, it
// could not list after the ranges before it either.
void list_after(KeyRange& later, Output& output, DatabaseTable& record) {
  std::vector<std::optional<std::uint64_t>> ids(later.output.differences.size());
  std::size_t next_cost = 0;
  domain::ComparisonSummary listed_here;
  for (std::size_t i = 0; i < later.output.differences.size(); ++i) {
    domain::StructuredDifference& difference = later.output.differences[i];
    ChangeKind kind = ChangeKind::Changed;
    switch (difference.difference_type) {
      case domain::DifferenceType::Warning: {
        const std::uint64_t id = output.warning(std::move(difference.path), std::move(difference.description));
        record.add(id);
        ids[i] = id;
        continue;
      }
      case domain::DifferenceType::Added: kind = ChangeKind::Added; ++listed_here.added; break;
      case domain::DifferenceType::Removed: kind = ChangeKind::Removed; ++listed_here.removed; break;
      default: ++listed_here.changed; break;
    }
    const Listed listed = output.push(std::move(difference), kind, later.costs[next_cost++]);
    if (listed.listed) ids[i] = listed.id;
  }
  for (DatabaseRowDifference& row : later.record.rows) {
    const auto id = ids[row.difference];
    if (!id) {
      ++record.unlisted_rows;
      continue;
    }
    row.difference = *id;
    record.rows.push_back(std::move(row));
  }
  // Rows the later walk counted without listing them.
  const domain::ComparisonSummary& counted = later.output.summary;
  output.summary.added += counted.added - listed_here.added;
  output.summary.removed += counted.removed - listed_here.removed;
  output.summary.changed += counted.changed - listed_here.changed;
  output.found += (counted.added - listed_here.added) + (counted.removed - listed_here.removed) +
                  (counted.changed - listed_here.changed);
  if (later.output.truncated) output.truncated = true;
  record.unlisted_rows += later.record.unlisted_rows;
  record.same_rows += later.record.same_rows;
}

// Reads a table in key ranges at once, the first through the sides' own connections and each
// further one through connections of its own, each range read and walked on one thread so that
// its rows never cross to another core; the findings are then listed range after range. Each
// range but the first starts at its split key; each but the last is read to the next range's first
// row, which it must end at.
std::expected<void, errors::AppError> compare_split(const RowWalk& walk, const RowContext& context,
                                                    DatabaseTable& record, Output& output, TextOrder order,
                                                    const std::vector<Cell>& splits) {
  // Keys other than integers are ordered as the rows' query orders them.
  const bool integers = in_rowid_order(walk.left_table, walk.key) && in_rowid_order(walk.right_table, walk.key);
  const std::string_view collation = integers ? "" : " COLLATE BINARY";
  const std::string left_from =
      fmt::format("{}{} >= ?1", split_column(walk.left_table, walk.key, walk.key.left), collation);
  const std::string right_from =
      fmt::format("{}{} >= ?1", split_column(walk.right_table, walk.key, walk.key.right), collation);
  const std::uint64_t limit = output.limits.rows;
  std::deque<KeyRange> ranges;
  for (std::size_t i = 0; i <= splits.size(); ++i) {
    KeyRange& range = ranges.emplace_back(output.limits, walk);
    const Connection* left_connection = &walk.left.connection;
    const Connection* right_connection = &walk.right.connection;
    if (i > 0) {
      auto left = walk.left.take_connection();
      if (!left) return std::unexpected(database_error(walk.left.side, left.error()));
      auto right = walk.right.take_connection();
      if (!right) return std::unexpected(database_error(walk.right.side, right.error()));
      left_connection = &range.left_connection.emplace(std::move(*left));
      right_connection = &range.right_connection.emplace(std::move(*right));
    }
    // The first range is read from the start, without a bound that SQLite would meet through the
    // pages' dividing keys: on damaged pages whose rows stand outside them, a bound would skip rows
    // that one walk reads as out of order.
    const Cell* from = i > 0 ? &splits[i - 1] : nullptr;
    auto left = start_reader({*left_connection, walk.left.side, walk.left_table, walk.key, false, limit,
                              from != nullptr ? std::string_view(left_from) : std::string_view(), from});
    if (!left) return std::unexpected(std::move(left.error()));
    auto right = start_reader({*right_connection, walk.right.side, walk.right_table, walk.key, true, limit,
                               from != nullptr ? std::string_view(right_from) : std::string_view(), from});
    if (!right) return std::unexpected(std::move(right.error()));
    if (i < splits.size()) {
      left->end_at(splits[i], context.left_key.front(), order);
      right->end_at(splits[i], context.right_key.front(), order);
    }
    if (i > 0) {
      left->keep_first();
      right->keep_first();
    }
    range.left.emplace(std::move(*left));
    range.right.emplace(std::move(*right));
  }

  const auto walk_range = [&](std::size_t i) {
    KeyRange& range = ranges[i];
    PrefetchedReader left_rows(std::move(*range.left), "sqlite-left", true);
    PrefetchedReader right_rows(std::move(*range.right), "sqlite-right", true);
    Walk rows(walk, context, i == 0 ? record : range.record, i == 0 ? output : range.output, order);
    if (i > 0) rows.keep_costs(range.costs);
    rows.stop_on(range.stop);
    range.done = rows.run(left_rows, right_rows);
    range.ended_early = rows.ended_early();
    range.left_read = left_rows.read();
    range.right_read = right_rows.read();
    for (const bool right_side : {false, true}) {
      const RowReader& reader = (right_side ? right_rows : left_rows).finished();
      range.first[right_side ? 1 : 0] = reader.first();
      range.end[right_side ? 1 : 0] = reader.ended_at();
    }
    // What follows a range that failed or stopped early is never listed.
    if (!range.done || range.ended_early)
      for (std::size_t j = i + 1; j < ranges.size(); ++j) ranges[j].stop = true;
  };
  std::vector<std::pair<std::size_t, threads::ScopedThread>> threads;
  std::vector<std::size_t> here;
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    auto started = threads::ScopedThread::start({.name = "sqlite-range"}, [&walk_range, i] { walk_range(i); });
    if (started) threads.emplace_back(i, std::move(*started));
    else here.push_back(i);
  }
  walk_range(0);
  // Ranges without a thread of their own are walked here, after the first.
  for (const std::size_t i : here)
    if (!ranges[i].stop) walk_range(i);
  // A range whose walk threw ends with what it threw.
  for (auto& [i, thread] : threads)
    if (auto joined = thread.join(); !joined) ranges[i].done = std::unexpected(std::move(joined.error()));

  record.left_rows = ranges[0].left_read;
  record.right_rows = ranges[0].right_read;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    KeyRange& range = ranges[i];
    if (i > 0) {
      // A range that ended anywhere but at the next range's first row read its side's pages
      // other than the seek from the split did.
      const KeyRange& before = ranges[i - 1];
      for (const bool right_side : {false, true}) {
        const auto& end = before.end[right_side ? 1 : 0];
        const auto& first = range.first[right_side ? 1 : 0];
        const auto& key = right_side ? context.right_key : context.left_key;
        if (end.has_value() != first.has_value() ||
            (end && compare_keys(order, *end, key, *first, key) != std::weak_ordering::equivalent))
          return std::unexpected(database_error(right_side ? walk.right.side : walk.left.side, damaged_file()));
      }
      if (!range.done) return range.done;
      list_after(range, output, record);
      *record.left_rows += range.left_read;
      *record.right_rows += range.right_read;
    } else if (!range.done) {
      return range.done;
    }
    if (range.ended_early) return {};
  }
  return {};
}

}  // namespace

TextOrder text_order_from_encoding(std::string_view encoding) {
  if (equal_ascii_folded(encoding, "utf-16le")) return TextOrder::Utf16Le;
  if (equal_ascii_folded(encoding, "utf-16be")) return TextOrder::Utf16Be;
  return TextOrder::Binary;
}

std::strong_ordering compare_text(TextOrder order, std::string_view a, std::string_view b) {
  if (order == TextOrder::Binary) return compare_bytes(a, b);
  const auto x = utf16_units(a);
  const auto y = utf16_units(b);
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] == y[i]) continue;
    if (order == TextOrder::Utf16Be) return x[i] <=> y[i];
    // Little-endian bytes: the low byte of a unit comes first.
    const auto low = (x[i] & 0xFF) <=> (y[i] & 0xFF);
    if (low != 0) return low;
    return (x[i] >> 8) <=> (y[i] >> 8);
  }
  return x.size() <=> y.size();
}

std::weak_ordering compare_keys(TextOrder order, std::span<const Cell> a, std::span<const std::size_t> a_key,
                                std::span<const Cell> b, std::span<const std::size_t> b_key) {
  const std::size_t n = std::min(a_key.size(), b_key.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = compare_cells(order, a[a_key[i]], b[b_key[i]]);
    if (c != 0) return c;
  }
  return std::weak_ordering::equivalent;
}

std::string row_query(const Table& table, const RowKey& key, bool right_side, Selected selected,
                      std::string_view filter) {
  std::string select;
  if (key.rowid && selected != Selected::Columns) select = table.rowid_name().value_or("rowid");
  if (selected != Selected::Rowid) {
    for (const Column& column : table.columns) {
      if (!select.empty()) select += ", ";
      select += quoted_name(column.name);
    }
  }
  if (select.empty()) select = "NULL";
  const auto& positions = right_side ? key.right : key.left;
  return fmt::format("SELECT {} FROM main.{}{}{} ORDER BY {}", select, quoted_name(table.name),
                     filter.empty() ? "" : " WHERE ", filter, order_list(table, key, positions));
}

std::expected<void, errors::AppError> compare_rows(const RowWalk& walk, const RowContext& context,
                                                   DatabaseTable& record, Output& output) {
  const bool same_encoding = walk.left.schema.encoding == walk.right.schema.encoding;
  const TextOrder order = same_encoding ? text_order_from_encoding(walk.left.schema.encoding) : TextOrder::Binary;
  // A UTF-16 side orders text keys by its own encoding; under two encodings the walk's order may
  // disagree with it after rows were already reported, so such a side is checked first.
  if (!same_encoding && !walk.key.rowid) {
    for (const bool right_side : {false, true}) {
      const OpenDatabase& database = right_side ? walk.right : walk.left;
      if (text_order_from_encoding(database.schema.encoding) == TextOrder::Binary) continue;
      auto ordered = keys_in_walk_order(database, right_side ? walk.right_table : walk.left_table,
                                        right_side ? walk.key.right : walk.key.left, order, output.limits.rows);
      if (!ordered) return std::unexpected(std::move(ordered.error()));
      if (!*ordered) {
        record.add(output.warning(context.path, fmt::format(OUT_OF_ORDER, context.table)));
        return {};
      }
    }
  }
  auto splits = split_keys(walk, output.limits);
  if (!splits) return std::unexpected(std::move(splits.error()));
  if (!splits->empty()) return compare_split(walk, context, record, output, order, *splits);
  const std::uint64_t limit = output.limits.rows;
  auto left = start_reader({walk.left.connection, walk.left.side, walk.left_table, walk.key, false, limit});
  if (!left) return std::unexpected(std::move(left.error()));
  auto right = start_reader({walk.right.connection, walk.right.side, walk.right_table, walk.key, true, limit});
  if (!right) return std::unexpected(std::move(right.error()));
  PrefetchedReader left_rows(std::move(*left), "sqlite-left");
  PrefetchedReader right_rows(std::move(*right), "sqlite-right");
  Walk rows(walk, context, record, output, order);
  auto done = rows.run(left_rows, right_rows);
  if (!done) return done;
  record.left_rows = left_rows.read();
  record.right_rows = right_rows.read();
  return {};
}

}  // namespace quorvel::comparison::sqlite
