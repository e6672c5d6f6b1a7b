#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engines/sqlite/connection.hpp"
#include "engines/sqlite/schema.hpp"
#include "base/errors/app_error.hpp"
#include "detection/sources/removal_on_signal.hpp"

namespace quorvel::comparison::sqlite {

// A private folder in the temporary folder holding a copy of a database and its log; removed
// with everything in it when dropped, or by a SIGINT or SIGTERM that ends the process first.
class PrivateCopy {
 public:
  explicit PrivateCopy(std::filesystem::path folder);
  PrivateCopy(PrivateCopy&& other) noexcept;
  PrivateCopy& operator=(PrivateCopy&& other) noexcept;
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;
  ~PrivateCopy();

  const std::filesystem::path& folder() const noexcept { return folder_; }
  std::filesystem::path database() const { return folder_ / "database.sqlite"; }

 private:
  void remove() noexcept;
  std::filesystem::path folder_;
  sources::RemovalOnSignal on_signal_;
};

// The name a private copy folder starts with.
inline constexpr std::string_view private_copy_prefix = "quorvel-database-";

// Copies the database and its "-wal" log into a new private folder of the temporary folder
// (TMPDIR, else "/tmp"): the folder 0700, the files 0600, nothing followed through a link.
std::expected<PrivateCopy, errors::AppError> private_copy(const std::filesystem::path& path);

// What tells that a database file changed: where it lies, its size and times, and its header
// (whose change counter a commit raises). Taken from the file before SQLite reads it.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  std::int64_t changed_seconds = 0;
  std::int64_t changed_nanoseconds = 0;
  std::string header;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The longest text or blob SQLite makes or hands over on a connection of the comparison, and the
// most bytes of values one row may hold: a longer one ends the comparison with a worded refusal.
inline constexpr int MAX_VALUE_BYTES = 64 * 1024 * 1024;
inline constexpr std::uint64_t MAX_ROW_BYTES = 64 * 1024 * 1024;

// One side of a database comparison, opened so that nothing can change the file.
struct OpenDatabase {
  // Members are dropped in reverse order: the connection closes before its copy folder goes.
  std::optional<PrivateCopy> private_copy;
  Schema schema;
  Connection connection;
  // Further connections that read tables in key ranges, kept from one table to the next; they
  // close before `connection`.
  mutable std::vector<Connection> spare_connections;
  // False: the left side; true: the right side.
  bool side = false;
  // The log holds changes that no private copy could bring in; the file was read without them.
  bool wal_changes_skipped = false;
  // The file as given and its stamp at opening; none for a private copy, which nothing else
  // writes.
  std::filesystem::path path;
  std::optional<FileStamp> stamp;

  static std::expected<OpenDatabase, errors::AppError> open(const std::filesystem::path& path, bool side);

  // A further connection to the same file or copy, set up like the first, for reading part of a
  // table on a thread of its own.
  Sqlite<Connection> another_connection() const;
  // A spare connection, else another one; and giving one back for the next table. Both on the
  // thread that owns the database.
  Sqlite<Connection> take_connection() const;
  void give_back(Connection connection) const noexcept;

  // "The {} file changed while it was compared. Compare the files again" when the file is no longer
  // the one opened (or can no longer be looked at); none when it is unchanged or was copied.
  std::optional<errors::AppError> changed() const;
};

// The URI of an immutable reading of the file: "file://", the absolute path percent-encoded,
// "?immutable=1".
std::string immutable_uri(const std::filesystem::path& path);

// "Left" or "Right".
std::string_view side_word(bool side) noexcept;

// A SQLite failure as the user reads it, naming the side.
errors::AppError database_error(bool side, const SqliteError& error);

// The error of a file that SQLite reads as damaged.
SqliteError damaged_file();

// "The {} file changed while it was compared. Compare the files again", naming the side.
errors::AppError changed_error(bool side);

}  // namespace quorvel::comparison::sqlite
