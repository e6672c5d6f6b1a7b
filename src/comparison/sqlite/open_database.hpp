#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "comparison/sqlite/connection.hpp"
#include "comparison/sqlite/schema.hpp"
#include "errors/app_error.hpp"

namespace quorvel::comparison::sqlite {

// A private folder in the temporary folder holding a copy of a database and its log; removed
// with everything in it when dropped.
class PrivateCopy {
 public:
  explicit PrivateCopy(std::filesystem::path folder) noexcept : folder_(std::move(folder)) {}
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
};

// The name a private copy folder starts with.
inline constexpr std::string_view private_copy_prefix = "quorvel-database-";

// Copies the database and its "-wal" log into a new private folder of the temporary folder
// (TMPDIR, else "/tmp"): the folder 0700, the files 0600, nothing followed through a link.
std::expected<PrivateCopy, errors::AppError> private_copy(const std::filesystem::path& path);

// One side of a database comparison, opened so that nothing can change the file.
struct OpenDatabase {
  // Members are dropped in reverse order: the connection closes before its copy folder goes.
  std::optional<PrivateCopy> private_copy;
  Schema schema;
  Connection connection;
  // False: the left side; true: the right side.
  bool side = false;
  // The log holds changes that no private copy could bring in; the file was read without them.
  bool wal_changes_skipped = false;

  static std::expected<OpenDatabase, errors::AppError> open(const std::filesystem::path& path, bool side);
};

// The URI of an immutable reading of the file: "file://", the absolute path percent-encoded,
// "?immutable=1".
std::string immutable_uri(const std::filesystem::path& path);

// "Left" or "Right".
std::string_view side_word(bool side) noexcept;

// A SQLite failure as the user reads it, naming the side.
errors::AppError database_error(bool side, const SqliteError& error);

}  // namespace quorvel::comparison::sqlite
