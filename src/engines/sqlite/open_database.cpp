/*
 * Opens one side of a comparison for reading without writing to the compared file.
 * OpenDatabase::open stamps the file, checks its header and picks a way in: a private copy of
 * database and log when the log holds pages, or else the original through an immutable URI. It
 * then opens and configures a connection and reads the schema. The stamp is compared again after
 * copying and after a failure, to tell a file that changed meanwhile from one that SQLite cannot
 * read. take_connection and give_back share the list of spare connections without a lock of their
 * own, so their callers must not overlap.
 */
#include "engines/sqlite/open_database.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "engines/sqlite/internal/uuid.hpp"
#include "base/errors/io_error.hpp"

namespace quorvel::comparison::sqlite {

namespace {

// The length is given because the signature includes the zero byte; a view made from the literal
// alone would stop there and hold 15 bytes.
constexpr std::string_view SQLITE_HEADER{"SQLite format 3\0", 16};
// These bytes include SQLite's change counter, so comparing them can show a write that size and
// times do not.
constexpr std::size_t DATABASE_HEADER_BYTES = 100;
// The log's own header; a longer log holds at least one logged page.
constexpr std::uintmax_t WAL_HEADER_BYTES = 32;
constexpr int BUSY_TIMEOUT_MS = 5000;
constexpr auto NOT_A_DATABASE = "{} database: the file is not a SQLite database, or it is encrypted";
constexpr auto DAMAGED = "{} database: the file is damaged, so SQLite cannot read it";
constexpr auto OTHER_FAILURE = "{} database: {}";
constexpr auto INTERRUPTED = "Comparison canceled";
constexpr auto TOO_BIG = "{} database: a value is larger than 64 MiB, the most a comparison reads of one value";
constexpr auto CHANGED = "The {} file changed while it was compared. Compare the files again";
// What a copy folder may hold: the copies and what SQLite makes beside them.
constexpr std::string_view COPY_MEMBERS[] = {"database.sqlite", "database.sqlite-wal", "database.sqlite-shm",
                                             "database.sqlite-journal"};

errors::AppError io_error(int number) {
  return errors::AppError::io(errors::IoError::from_errno(number));
}

// Reads up to `limit` bytes from the start of the file, retrying interrupted reads, with the
// file's stamp; the header in the stamp is what was read.
std::expected<FileStamp, errors::AppError> leading_bytes(const std::filesystem::path& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io_error(errno));
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    // close may overwrite errno, so the number is saved first.
    const int number = errno;
    ::close(fd);
    return std::unexpected(io_error(number));
  }
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(status.st_dev);
  stamp.inode = static_cast<std::uint64_t>(status.st_ino);
  // A negative size would turn into a huge number in the cast.
  stamp.size = static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0));
  stamp.modified_seconds = status.st_mtim.tv_sec;
  stamp.modified_nanoseconds = status.st_mtim.tv_nsec;
  stamp.changed_seconds = status.st_ctim.tv_sec;
  stamp.changed_nanoseconds = status.st_ctim.tv_nsec;
  std::string& bytes = stamp.header;
  bytes.assign(limit, '\0');
  std::size_t got = 0;
  // read may return fewer bytes than asked for, so the loop goes on until the limit or the end of
  // the file.
  while (got < limit) {
    const ssize_t n = ::read(fd, bytes.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int number = errno;
      ::close(fd);
      return std::unexpected(io_error(number));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A file shorter than the limit leaves a short header, and an empty file an empty one; the
  // caller tells them apart by this size.
  bytes.resize(got);
  return stamp;
}

std::filesystem::path wal_path(const std::filesystem::path& path) {
  std::filesystem::path wal = path;
  // Appends to the file name without a separator: a.db becomes a.db-wal.
  wal += "-wal";
  return wal;
}

// A log that is missing, is not a regular file, cannot be examined or holds no more than its
// 32-byte header counts as having no pages.
bool log_holds_pages(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(wal_path(path), error);
  if (error || !std::filesystem::is_regular_file(status)) return false;
  const auto size = std::filesystem::file_size(wal_path(path), error);
  return !error && size > WAL_HEADER_BYTES;
}

std::filesystem::path temporary_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  return "/tmp";
}

// Copies one file into a new file that must not exist yet and is never reached through a link.
std::expected<void, errors::AppError> copy_private(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected(io_error(errno));
  // Mode 0600 leaves the copy to its owner alone, whatever the permissions of the original.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const int number = errno;
    ::close(in);
    return std::unexpected(io_error(number));
  }
  std::array<char, 1 << 16> buffer;
  int failure = 0;
  while (failure == 0) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    // Zero is the end of the file and a negative count an error already noted in failure; both end
    // the loop.
    if (n <= 0) break;
    // write may take only part of the buffer, so it is repeated from done until all n bytes are
    // out.
    for (ssize_t done = 0; done < n && failure == 0;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) failure = errno;
      else done += w;
    }
  }
  ::close(in);
  // Some file systems report a failed write only at close, so its result counts too, but an
  // earlier failure keeps its number.
  if (::close(out) != 0 && failure == 0) failure = errno;
  if (failure != 0) return std::unexpected(io_error(failure));
  return {};
}

char hex_digit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

// Characters such as ?, # and % are not kept, since they would end the path or start an escape;
// neither are bytes from 0x80 up.
bool kept_in_uri(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == ':' || c == '_' || c == '~';
}

Sqlite<void> configure(Connection& connection) {
  const int rc = sqlite3_busy_timeout(connection.handle(), BUSY_TIMEOUT_MS);
  if (rc != SQLITE_OK) return std::unexpected(connection.error(rc));
  // A private copy is opened for reading and writing, so this is what keeps SQL from changing its
  // contents.
  if (auto done = connection.exec("PRAGMA query_only=1"); !done) return done;
  // The schema comes from the compared file, so its views and expressions may not call SQL
  // functions that are not marked as innocuous.
  if (auto done = connection.exec("PRAGMA trusted_schema=0"); !done) return done;
  // Cells of a damaged page are checked when the page is read, so that no cell is read from bytes
  // beyond its page.
  if (auto done = connection.exec("PRAGMA cell_size_check=1"); !done) return done;
  // Generated columns and SQL functions could make values of any length.
  sqlite3_limit(connection.handle(), SQLITE_LIMIT_LENGTH, MAX_VALUE_BYTES);
  int enabled = 0;
  // Defensive mode turns off SQL features that can corrupt a database on purpose, such as writing
  // to the schema table. enabled receives the resulting state, which is not used.
  const int defensive = sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, &enabled);
  if (defensive != SQLITE_OK) return std::unexpected(connection.error(defensive));
  return {};
}

}  // namespace

// Takes over a folder that already exists; from here on the destructor removes it with all it
// holds.
PrivateCopy::PrivateCopy(std::filesystem::path folder)
    : folder_(std::move(folder)),
      on_signal_(folder_, {COPY_MEMBERS[0], COPY_MEMBERS[1], COPY_MEMBERS[2], COPY_MEMBERS[3]}) {}

PrivateCopy::PrivateCopy(PrivateCopy&& other) noexcept
    : folder_(std::move(other.folder_)), on_signal_(std::move(other.on_signal_)) {
  // A moved-from path has no specified value. Clearing it keeps the old object's destructor from
  // deleting the folder that the new object now owns.
  other.folder_.clear();
}

PrivateCopy& PrivateCopy::operator=(PrivateCopy&& other) noexcept {
  if (this != &other) {
    // The folder held so far goes first, since its path is about to be overwritten and nothing
    // else here would delete it.
    remove();
    folder_ = std::move(other.folder_);
    other.folder_.clear();
    on_signal_ = std::move(other.on_signal_);
  }
  return *this;
}

PrivateCopy::~PrivateCopy() { remove(); }

// An empty folder_ means there is nothing to remove, as after a move or an earlier call. Errors
// are ignored because destructors run this.
void PrivateCopy::remove() noexcept {
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  folder_.clear();
  on_signal_ = sources::RemovalOnSignal();
}

std::expected<PrivateCopy, errors::AppError> private_copy(const std::filesystem::path& path) {
  auto uuid = internal::random_uuid();
  if (!uuid) return std::unexpected(errors::AppError::native("no random bytes for a private copy"));
  const std::filesystem::path folder = temporary_folder() / (std::string(private_copy_prefix) + *uuid);
  // mkdir fails when the name exists, so a folder made by someone else is not taken over; mode
  // 0700 keeps other users out.
  if (::mkdir(folder.c_str(), 0700) != 0) return std::unexpected(io_error(errno));
  // Owning the folder before copying means that a failure below removes it together with a partly
  // written file.
  PrivateCopy copy(folder);
  if (auto done = copy_private(path, copy.database()); !done) return std::unexpected(std::move(done.error()));
  std::filesystem::path copied_log = copy.database();
  // SQLite looks for the log under the database's own name plus -wal, so the copied log is named
  // after the copy and not after the original.
  copied_log += "-wal";
  if (auto done = copy_private(wal_path(path), copied_log); !done) return std::unexpected(std::move(done.error()));
  return copy;
}

std::string immutable_uri(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  std::string uri = "file://";
  for (const char c : absolute.native()) {
    const auto byte = static_cast<unsigned char>(c);
    if (kept_in_uri(byte)) {
      uri += c;
    } else {
      uri += '%';
      uri += hex_digit(byte >> 4);
      uri += hex_digit(byte);
    }
  }
  // Tells SQLite that the file will not change, so it takes no locks and ignores a log beside it.
  // Changes made meanwhile have to be found through the stamp instead.
  uri += "?immutable=1";
  return uri;
}

std::string_view side_word(bool side) noexcept { return side ? "Right" : "Left"; }

errors::AppError database_error(bool side, const SqliteError& error) {
  using Kind = errors::AppError::Kind;
  // Only the low byte decides, so an extended code such as SQLITE_CORRUPT_INDEX, 779, is handled
  // as SQLITE_CORRUPT, 11.
  switch (error.primary()) {
    case SQLITE_INTERRUPT: return errors::AppError::native(INTERRUPTED);
    case SQLITE_NOTADB: return errors::AppError::with_text(Kind::InvalidDatabase, fmt::format(NOT_A_DATABASE, side_word(side)));
    case SQLITE_TOOBIG: return errors::AppError::with_text(Kind::InvalidDatabase, fmt::format(TOO_BIG, side_word(side)));
    case SQLITE_CORRUPT:
      // SQLite's generic text means damaged pages; its own words (a schema this version cannot
      // read, such as newer SQL) say more than "damaged" would.
      if (error.message == sqlite3_errstr(error.primary()))
        return errors::AppError::with_text(Kind::InvalidDatabase, fmt::format(DAMAGED, side_word(side)));
      break;
    default: break;
  }
  return errors::AppError::with_text(Kind::InvalidDatabase, fmt::format(OTHER_FAILURE, side_word(side), error.message));
}

// Carries SQLite's generic text, so database_error answers with the DAMAGED message.
SqliteError damaged_file() { return SqliteError{SQLITE_CORRUPT, sqlite3_errstr(SQLITE_CORRUPT)}; }

errors::AppError changed_error(bool side) {
  return errors::AppError::with_text(errors::AppError::Kind::ComparisonIncomplete,
                                     fmt::format(CHANGED, side ? "right" : "left"));
}

std::optional<errors::AppError> OpenDatabase::changed() const {
  // open drops the stamp once a private copy is complete, and later writes to the original do not
  // reach that copy.
  if (!stamp) return std::nullopt;
  auto now = leading_bytes(path, DATABASE_HEADER_BYTES);
  // A file that can no longer be opened or read counts as changed, just like one with a different
  // stamp.
  if (now && *now == *stamp) return std::nullopt;
  return changed_error(side);
}

Sqlite<Connection> OpenDatabase::another_connection() const {
  // The copy is opened for writing because SQLite normally needs a shared-memory file beside it to
  // read the log. SQLITE_OPEN_NOMUTEX drops the lock inside a connection, so two threads must not
  // use one at the same time.
  Sqlite<Connection> connection =
      private_copy ? Connection::open(private_copy->database().native(),
                                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE)
                   : Connection::open(immutable_uri(path),
                                      SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE);
  if (!connection) return connection;
  if (auto done = configure(*connection); !done) return std::unexpected(std::move(done.error()));
  return connection;
}

Sqlite<Connection> OpenDatabase::take_connection() const {
  // A spare is handed out without being configured again, so whoever gives one back must leave its
  // settings as they were.
  if (spare_connections.empty()) return another_connection();
  Connection spare = std::move(spare_connections.back());
  spare_connections.pop_back();
  return spare;
}

void OpenDatabase::give_back(Connection connection) const noexcept {
  try {
    // push_back can run out of memory, and an exception leaving a noexcept function would end the
    // program.
    spare_connections.push_back(std::move(connection));
  } catch (...) {
    // Without room to keep it, the connection just closes.
  }
}

std::expected<OpenDatabase, errors::AppError> OpenDatabase::open(const std::filesystem::path& path, bool side) {
  auto stamp = leading_bytes(path, DATABASE_HEADER_BYTES);
  if (!stamp) return std::unexpected(std::move(stamp.error()));
  // head points into stamp, so it must not be used once the stamp is moved into database below.
  const std::string* head = &stamp->header;
  // An empty file passes, since SQLite reads it as a database without tables; one of 1 to 15 bytes
  // is refused.
  if (!head->empty() && (head->size() < SQLITE_HEADER.size() || !head->starts_with(SQLITE_HEADER)))
    return std::unexpected(errors::AppError::with_text(errors::AppError::Kind::InvalidDatabase,
                                                       fmt::format(NOT_A_DATABASE, side_word(side))));
  OpenDatabase database;
  database.side = side;
  database.path = path;
  // Bytes 18 and 19 of the header are the write and read format versions; 2 in both stands for
  // write-ahead logging.
  const bool wal_mode = head->size() >= 20 && (*head)[18] == 2 && (*head)[19] == 2;
  // An immutable connection would miss pages that are still only in the log, hence the copy. When
  // copying fails, the main file is read alone and wal_changes_skipped records it.
  if (wal_mode && log_holds_pages(path)) {
    auto copy = sqlite::private_copy(path);
    if (copy) database.private_copy = std::move(*copy);
    else database.wal_changes_skipped = true;
  }
  // A copy is ours alone once made, but the file may have been written while it was copied.
  database.stamp = std::move(*stamp);
  if (database.private_copy) {
    // A write during the copying could leave the copied database and log out of step, so the
    // original is checked before the copy is used.
    if (auto changed = database.changed()) return std::unexpected(std::move(*changed));
    database.stamp.reset();
  }
  // What SQLite could not read may be a file that another process was writing meanwhile.
  const auto failure = [&](const SqliteError& error) {
    if (auto changed = database.changed()) return std::move(*changed);
    return database_error(side, error);
  };
  auto connection = database.another_connection();
  if (!connection) return std::unexpected(failure(connection.error()));
  database.connection = std::move(*connection);
  // Opening reads little of the file, so damage often shows only here; both steps therefore pass
  // their errors through failure.
  auto schema = read_schema(database.connection);
  if (!schema) return std::unexpected(failure(schema.error()));
  database.schema = std::move(*schema);
  return database;
}

}  // namespace quorvel::comparison::sqlite
