#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace quorvel::comparison::sqlite {

// A failure of SQLite or of this layer over it: the extended result code (SQLITE_ERROR for
// failures of this layer) and SQLite's text.
struct SqliteError {
  int code = 0;
  std::string message;
  // The primary result code.
  int primary() const noexcept { return code & 0xFF; }
};

template <typename T>
using Sqlite = std::expected<T, SqliteError>;

// One database handle, closed when dropped; used by one thread at a time.
class Connection {
 public:
  Connection() noexcept = default;
  static Sqlite<Connection> open(const std::string& name, int flags);
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs a batch of statements that return nothing the caller reads.
  Sqlite<void> exec(const char* sql);
  // The last error on this handle, with `code` as the failing call returned it.
  SqliteError error(int code) const;
  sqlite3* handle() const noexcept { return db_; }

 private:
  explicit Connection(sqlite3* db) noexcept : db_(db) {}
  sqlite3* db_ = nullptr;
};

// A prepared statement, finalized when dropped.
class Statement {
 public:
  static Sqlite<Statement> prepare(const Connection& connection, std::string_view sql);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Sqlite<void> bind_text(int index, std::string_view text);
  // True when a row follows, false at the end.
  Sqlite<bool> step();
  int column_count() const noexcept;
  int column_type(int column) const noexcept;
  std::int64_t column_int(int column) const noexcept;
  double column_double(int column) const noexcept;
  // The bytes of a text or blob column (valid until the next step).
  std::string_view column_text(int column) const noexcept;
  std::string_view column_blob(int column) const noexcept;
  sqlite3_stmt* handle() const noexcept { return statement_; }

 private:
  Statement(const Connection& connection, sqlite3_stmt* statement) noexcept
      : connection_(&connection), statement_(statement) {}
  const Connection* connection_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

// The single row of a query that must give one, as text or integer.
Sqlite<std::string> single_text(const Connection& connection, std::string_view sql);
Sqlite<std::int64_t> single_integer(const Connection& connection, std::string_view sql);

// A failure of this layer, with SQLITE_ERROR as its code.
SqliteError layer_error(std::string message);

// The name in double quotes with every double quote inside doubled, so that no name can end the
// identifier early.
std::string quoted_name(std::string_view name);

}  // namespace quorvel::comparison::sqlite
