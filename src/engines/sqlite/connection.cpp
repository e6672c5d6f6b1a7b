/*
 * Wraps SQLite handles and prepared statements in move-only owners and turns result codes into
 * std::expected values. Connection::open yields a handle, Statement::prepare compiles SQL against
 * it, bind_text and step run it, and the column readers look at the row that step has just
 * reached. A statement keeps the address of its Connection to fetch error texts, so that object
 * must stay alive and in place while the statement can still fail. single_text and single_integer
 * go through this sequence for queries that give one row.
 */
#include "engines/sqlite/connection.hpp"

#include <sqlite3.h>

#include <mutex>
#include <utility>

namespace quorvel::comparison::sqlite {

SqliteError layer_error(std::string message) { return SqliteError{SQLITE_ERROR, std::move(message)}; }

namespace {

// The two sides are read on threads of their own; SQLite's allocation counters take one lock
// for the whole process on every allocation, which nothing here reads. Settable only before
// SQLite starts, so once, before the first connection.
void configure_once() {
  static std::once_flag once;
  // Threads that open their first connection at the same moment wait here until the setting is
  // made.
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

Sqlite<Connection> Connection::open(const std::string& name, int flags) {
  configure_once();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  // SQLite usually hands back a handle even when opening fails, and it still has to be closed.
  // Taking ownership before the checks closes it on the early returns and keeps it alive while
  // error reads its message.
  Connection connection(db);
  // A null handle means there is no connection to ask, so the text comes from the code alone.
  if (db == nullptr) return std::unexpected(SqliteError{SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM)});
  if (rc != SQLITE_OK) return std::unexpected(connection.error(rc));
  return connection;
}

// Leaves null behind, so that the destructor of the moved-from object closes nothing.
Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without this check a self-move would close the handle and then keep the dangling pointer.
  if (this != &other) {
    // Overwriting the pointer alone would leak the old handle. sqlite3_close_v2 lets a handle with
    // unfinalized statements live on until the last of them is finalized.
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

Sqlite<void> Connection::exec(const char* sql) {
  // With no callback, rows are dropped. The error text is read from the handle below, not from
  // sqlite3_exec's own message, which would have to be freed.
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

SqliteError Connection::error(int code) const {
  // A default-constructed or moved-from connection has no handle, which leaves only the generic
  // text for the code.
  const char* text = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  return SqliteError{code, text != nullptr ? text : ""};
}

Sqlite<Statement> Statement::prepare(const Connection& connection, std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  // The size is passed because a string_view need not end in a zero byte. With a null tail
  // pointer, SQL after the first statement is ignored without notice.
  const int rc = sqlite3_prepare_v2(connection.handle(), sql.data(), static_cast<int>(sql.size()), &statement,
                                    nullptr);
  Statement prepared(connection, statement);
  if (rc != SQLITE_OK) return std::unexpected(connection.error(rc));
  // SQLite reports success with a null statement when the text holds only whitespace or comments.
  if (statement == nullptr) return std::unexpected(layer_error("the statement is empty"));
  return prepared;
}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (statement_ != nullptr) sqlite3_finalize(statement_);
    connection_ = other.connection_;
    statement_ = std::exchange(other.statement_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (statement_ != nullptr) sqlite3_finalize(statement_);
}

Sqlite<void> Statement::bind_text(int index, std::string_view text) {
  // Parameter indexes start at 1. SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's
  // text may go away right after the call.
  const int rc = sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(connection_->error(rc));
  return {};
}

Sqlite<bool> Statement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(connection_->error(rc));
}

int Statement::column_count() const noexcept { return sqlite3_column_count(statement_); }
int Statement::column_type(int column) const noexcept { return sqlite3_column_type(statement_, column); }
std::int64_t Statement::column_int(int column) const noexcept { return sqlite3_column_int64(statement_, column); }
double Statement::column_double(int column) const noexcept { return sqlite3_column_double(statement_, column); }

std::string_view Statement::column_text(int column) const noexcept {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  // The size is asked for after the text, because sqlite3_column_text may convert the value, for
  // example from UTF-16 or a number, and the count is then that of the converted bytes.
  const int size = sqlite3_column_bytes(statement_, column);
  // SQL NULL ends up as an empty view, just like an empty text; column_type, asked before the
  // conversion, tells them apart.
  if (text == nullptr) return {};
  return {text, static_cast<std::size_t>(size)};
}

std::string_view Statement::column_blob(int column) const noexcept {
  const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  // SQLite gives a null pointer for a blob of length zero too, so it reads the same as SQL NULL
  // here.
  if (blob == nullptr) return {};
  return {blob, static_cast<std::size_t>(size)};
}

namespace {

// Hands the statement over standing on its first row, so callers read column 0 without stepping
// again. Further rows are not looked at.
Sqlite<Statement> first_row(const Connection& connection, std::string_view sql) {
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(layer_error("the query returned no row"));
  return statement;
}

}  // namespace

Sqlite<std::string> single_text(const Connection& connection, std::string_view sql) {
  auto statement = first_row(connection, sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  // The view points into memory of the statement, which is finalized on return, so the text is
  // copied first.
  return std::string(statement->column_text(0));
}

Sqlite<std::int64_t> single_integer(const Connection& connection, std::string_view sql) {
  auto statement = first_row(connection, sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  // SQLite converts what is not an integer: NULL and a text without a leading number both give 0.
  return statement->column_int(0);
}

// The name a"b comes out as "a""b", and an empty name as two quotes.
std::string quoted_name(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  for (const char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace quorvel::comparison::sqlite
