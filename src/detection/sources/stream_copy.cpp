/*
 * Turns a pipe, which can be read only once, into a private temporary file that can be opened
 * again. Opening first looks for a recent copy of the same path if reuse is allowed; otherwise it
 * waits for a writer, copies up to a limit, names the copy by its content and adds it to a shared
 * list. An entry owns its file and deletes it when destroyed, so dropping the entry removes the
 * copy. A mutex guards the list and is not held while a pipe is read.
 */
#include "detection/sources/stream_copy.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/document/format_table.hpp"
#include "formats/archive/zip/archive.hpp"
#include "detection/recognition/document_sniff.hpp"
#include "detection/recognition/notebook.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/path_components.hpp"

namespace quorvel::sources {

namespace {

constexpr std::size_t copy_buffer_size = 8'192;
// How much of the start of a copy is decoded to look for a notebook or a property list.
constexpr std::size_t content_probe = 4'096;
constexpr std::string_view copy_folder_prefix = "quorvel-pipes-";
constexpr std::string_view fallback_temporary_folder = "/tmp";
constexpr auto no_writer_message = "{}: nothing wrote to this pipe within {} seconds, so it was not compared";
constexpr auto temporary_folder_message =
    "The temporary folder {} cannot be written, so a pipe cannot be read; set TMPDIR to a folder that can";
constexpr auto foreign_folder_message = "{} is not a folder of this user's, so a pipe cannot be read";
constexpr auto pipe_too_large_message = "{} sent more than {} MB, the most read from a pipe; save it to a file to compare it";
constexpr std::uint64_t bytes_per_megabyte = 1'048'576;

// Together with the process id this names the copies; being atomic, it gives two threads different
// numbers.
std::atomic<std::uint64_t> next_copy_number{0};

// Names need not be valid UTF-8, so they are converted with loss before they go into a message.
std::string path_text(const std::filesystem::path& path) { return encodings::lossy_utf8(path.native()); }

errors::AppError io_failure(int number) { return errors::AppError::io(errors::IoError::from_errno(number)); }

// Standard input and descriptor paths are read without a time limit.
bool is_descriptor_path(const std::filesystem::path& path) {
  // Standard input must match as a whole path, while the other two match whatever lies below them,
  // such as /dev/fd/63.
  return file_io::same_components(path, "/dev/stdin") || file_io::starts_with_components(path, "/dev/fd") ||
         file_io::starts_with_components(path, "/proc/self/fd");
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Waits for the pipe to have data or a writer; the first byte read while testing for a writer
// is returned so that it is not lost.
std::expected<std::optional<char>, errors::AppError> wait_for_pipe(const file_io::File& pipe,
                                                                   const std::filesystem::path& path,
                                                                   std::chrono::milliseconds wait) {
  // The pipe was opened without blocking, so the open succeeds even with no writer, and the
  // waiting is done here with a limit.
  pollfd wanted{pipe.fd(), POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&wanted, 1, static_cast<int>(wait.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return std::unexpected(io_failure(errno));
  // A descriptor path that timed out also passes: the later copying blocks until data or the end
  // arrives.
  if (ready > 0 || is_descriptor_path(path)) return std::nullopt;
  char first = 0;
  ssize_t n;
  do {
    // After a timeout a read tells two cases apart: 0 bytes means that no writer has the pipe
    // open, EAGAIN that one has but sent nothing yet. A byte that arrived in between is handed to
    // the caller.
    n = ::read(pipe.fd(), &first, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 0)
    return std::unexpected(
        errors::AppError::native(fmt::format(no_writer_message, path_text(path), file_io::wait_in_seconds(wait))));
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
  if (n < 0) return std::unexpected(io_failure(errno));
  return first;
}

std::expected<std::filesystem::path, errors::AppError> copy_folder() {
  // If both places fail, the error names the first folder, the one TMPDIR can change, and not the
  // fallback.
  const std::filesystem::path first = file_io::temporary_folder();
  if (auto folder = stream_copy_folder_in(first)) return *folder;
  if (auto folder = stream_copy_folder_in(std::string(fallback_temporary_folder))) return *folder;
  return std::unexpected(errors::AppError::native(fmt::format(temporary_folder_message, path_text(first))));
}

// Copies the pipe into the file; returns how many bytes arrived, at most the limit plus one.
std::expected<std::uint64_t, errors::AppError> copy_pipe(const file_io::File& pipe, const file_io::File& copy,
                                                         std::optional<char> first) {
  std::uint64_t copied = 0;
  // The byte taken while testing for a writer belongs at the front of the copy and counts towards
  // the limit.
  if (first) {
    if (auto written = copy.write_all(std::string_view(&*first, 1)); !written)
      return std::unexpected(errors::AppError::io(written.error()));
    copied = 1;
  }
  std::array<char, copy_buffer_size> buffer{};
  while (copied <= pipe_copy_limit) {
    // One byte more than allowed is read on purpose, so that the caller can tell a pipe of exactly
    // the limit from a longer one. With `copied` at the limit, room is 1; if that byte arrives,
    // the count is the limit plus one and the loop ends.
    const std::uint64_t room = pipe_copy_limit + 1 - copied;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), room));
    auto n = pipe.read_some(std::span<char>(buffer.data(), want));
    if (!n) return std::unexpected(errors::AppError::io(n.error()));
    if (*n == 0) break;
    if (auto written = copy.write_all(std::string_view(buffer.data(), *n)); !written)
      return std::unexpected(errors::AppError::io(written.error()));
    copied += *n;
  }
  return copied;
}

// The copy made and registered; every failure after its creation deletes it.
std::expected<file_io::File, errors::AppError> make_copy(const std::filesystem::path& path,
                                                        std::chrono::milliseconds wait) {
  auto pipe = file_io::File::open(path, O_RDONLY | O_NONBLOCK);
  if (!pipe) return std::unexpected(errors::AppError::io(pipe.error()));
  auto first = wait_for_pipe(*pipe, path, wait);
  if (!first) return std::unexpected(first.error());
  // From here on reads should wait for a slow writer; with O_NONBLOCK left on, a pause in the data
  // would show up as an EAGAIN error.
  const int flags = ::fcntl(pipe->fd(), F_GETFL);
  if (flags < 0 || ::fcntl(pipe->fd(), F_SETFL, flags & ~O_NONBLOCK) < 0) return std::unexpected(io_failure(errno));

  auto folder = copy_folder();
  if (!folder) return std::unexpected(folder.error());
  // The process id comes first because the clean-up of old copies reads it back from the name, as
  // in `4711-0`.
  std::filesystem::path copy_path = *folder / fmt::format("{}-{}", ::getpid(), next_copy_number.fetch_add(1));
  // The entry exists before the file does, so each return below deletes whatever was created by
  // then.
  StreamCopy entry(path, copy_path, std::chrono::steady_clock::now());
  // O_EXCL makes the open fail if the name is taken, and 0600 keeps the content to this user.
  auto copy = file_io::File::open(copy_path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!copy) {
    entry.copy.clear();  // not ours: someone else's file of that name stays
    entry.on_signal = {};
    return std::unexpected(errors::AppError::io(copy.error()));
  }
  auto copied = copy_pipe(*pipe, *copy, *first);
  if (!copied) return std::unexpected(copied.error());
  // Closing is checked because some write errors are reported only then.
  if (auto closed = copy->close(); !closed) return std::unexpected(errors::AppError::io(closed.error()));
  if (*copied > pipe_copy_limit)
    return std::unexpected(errors::AppError::native(
        fmt::format(pipe_too_large_message, path_text(path), pipe_copy_limit / bytes_per_megabyte)));

  if (auto extension = stream_copy_extension(entry.copy)) {
    std::filesystem::path renamed = entry.copy;
    renamed += "." + *extension;
    // The new name is registered before the rename, while the entry still holds the old one, so
    // both are covered while the file moves.
    RemovalOnSignal renamed_on_signal(renamed);
    if (::rename(entry.copy.c_str(), renamed.c_str()) != 0) return std::unexpected(io_failure(errno));
    // The entry must follow the rename, or its destructor would look for the old name and leave
    // the file behind.
    entry.copy = renamed;
    entry.on_signal = std::move(renamed_on_signal);
  }
  // Opened before the entry is shared: once open, the reader keeps working even if another thread
  // replaces the entry and the file is deleted.
  auto reader = file_io::File::open_read(entry.copy);
  if (!reader) return std::unexpected(errors::AppError::io(reader.error()));

  StreamCopies& copies = stream_copies();
  std::vector<StreamCopy> replaced;  // deleted after the lock is let go
  {
    std::lock_guard lock(copies.mutex);
    for (auto it = copies.entries.begin(); it != copies.entries.end();) {
      // Older copies of the same path are taken out, so a source has one entry and a reuse finds
      // the newest content.
      if (file_io::same_components(it->source, path)) {
        replaced.push_back(std::move(*it));
        it = copies.entries.erase(it);
      } else {
        ++it;
      }
    }
    copies.entries.push_back(std::move(entry));
  }
  return std::move(*reader);
}

std::optional<file_io::File> reused_copy(const std::filesystem::path& path) {
  StreamCopies& copies = stream_copies();
  // Declared before the lock and therefore destroyed after it, so expired files are deleted once
  // the mutex is free.
  std::vector<StreamCopy> expired;
  std::lock_guard lock(copies.mutex);
  const auto now = std::chrono::steady_clock::now();
  for (auto it = copies.entries.begin(); it != copies.entries.end();) {
    // Expiry covers the entries of all sources, not just the path asked for. The bound is
    // exclusive: a copy exactly `copy_reuse_time` old is no longer reused.
    if (now - it->created >= copy_reuse_time) {
      expired.push_back(std::move(*it));
      it = copies.entries.erase(it);
    } else {
      ++it;
    }
  }
  for (const StreamCopy& entry : copies.entries) {
    if (!file_io::same_components(entry.source, path)) continue;
    if (auto file = file_io::File::open_read(entry.copy)) return std::move(*file);
    // If the copy can no longer be opened, the caller makes a new one from the pipe.
    return std::nullopt;
  }
  return std::nullopt;
}

// Whether a copy left in the folder is to be removed: its process has ended, or it is old.
bool is_stale_copy(const std::filesystem::directory_entry& entry) {
  const std::string name = entry.path().filename().native();
  // The id is the part before the first dash: `4711-0.plist` gives 4711. A name without a dash, or
  // with anything but a number before it, gives none and is judged by age alone.
  std::optional<long> pid;
  if (encodings::is_valid_utf8(name)) {
    const std::size_t dash = name.find('-');
    if (dash != std::string::npos) {
      std::string digits = name.substr(0, dash);
      if (digits.starts_with('+')) digits.erase(0, 1);
      char* end = nullptr;
      errno = 0;
      const long value = digits.empty() ? 0 : std::strtol(digits.c_str(), &end, 10);
      if (!digits.empty() && end != nullptr && *end == '\0' && errno == 0 && value >= INT32_MIN && value <= INT32_MAX)
        pid = value;
    }
  }
  // This process's own copies may be in use, so they stay however old they are.
  if (pid && *pid == ::getpid()) return false;
  struct stat status {};
  bool old = false;
  if (::lstat(entry.path().c_str(), &status) == 0) {
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    old = std::chrono::system_clock::now() - modified > stale_copy_age;
  }
  // Signal 0 sends nothing and only tests for the process. Only ESRCH proves that it has ended; a
  // refusal for lack of permission means it is still running.
  if (pid) return old || (::kill(static_cast<pid_t>(*pid), 0) != 0 && errno == ESRCH);
  return old;
}

void remove_stale_copies(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;
  for (const auto& entry : entries) {
    if (!is_stale_copy(entry)) continue;
    std::error_code ignored;
    // A link to a folder is removed as a link; its target is not entered.
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
      std::filesystem::remove_all(entry.path(), ignored);
    else
      std::filesystem::remove(entry.path(), ignored);
  }
}

std::optional<std::string> package_extension(const std::filesystem::path& copy, std::string_view format) {
  auto archive = comparison::zip::Archive::open(copy);
  if (!archive) return std::nullopt;
  // An Office Open XML package must list its content types in this entry. If it is absent or
  // unreadable, the copy gets no extension.
  const auto index = archive->find("[Content_Types].xml");
  if (!index || !archive->check_readable(*index)) return std::nullopt;
  return std::string(format);
}

// "plist" when the text, after an XML declaration and comments, opens a property list.
std::optional<std::string> markup_extension(std::string_view text) {
  for (;;) {
    text = encodings::trim_start(text);
    std::string_view end_mark;
    if (text.starts_with("<?xml"))
      end_mark = "?>";
    else if (text.starts_with("<!--"))
      end_mark = "-->";
    else
      break;
    // Each pass drops one declaration or comment: `<?xml ...?><!-- a --><plist>` takes two passes
    // and then matches. One that does not end within the probe leaves the question open, so there
    // is no extension.
    const std::size_t end = text.find(end_mark);
    if (end == std::string_view::npos) return std::nullopt;
    text.remove_prefix(end + end_mark.size());
  }
  if (text.starts_with("<!DOCTYPE plist") || text.starts_with("<plist")) return "plist";
  return std::nullopt;
}

}  // namespace

StreamCopy::StreamCopy(std::filesystem::path source_path, std::filesystem::path copy_path,
                       std::chrono::steady_clock::time_point when)
    : source(std::move(source_path)), copy(std::move(copy_path)), created(when), on_signal(copy) {}

// An empty `copy` means that the entry owns no file. The exchange empties the source for certain,
// so its destructor cannot delete the file that has just moved here.
StreamCopy::StreamCopy(StreamCopy&& other) noexcept
    : source(std::move(other.source)),
      copy(std::exchange(other.copy, {})),
      created(other.created),
      on_signal(std::move(other.on_signal)) {}

StreamCopy& StreamCopy::operator=(StreamCopy&& other) noexcept {
  if (this != &other) {
    // The file owned so far goes first. When an entry is erased from the list, its path was
    // already moved out, so shifting the later entries down deletes nothing.
    if (!copy.empty()) remove_quietly(copy);
    source = std::move(other.source);
    copy = std::exchange(other.copy, {});
    created = other.created;
    on_signal = std::move(other.on_signal);
  }
  return *this;
}

StreamCopy::~StreamCopy() {
  if (!copy.empty()) remove_quietly(copy);
}

StreamCopies& stream_copies() {
  static StreamCopies copies;
  return copies;
}

void delete_stream_copies() {
  StreamCopies& copies = stream_copies();
  std::lock_guard lock(copies.mutex);
  // Destroying the entries deletes their files; readers already open keep their data.
  copies.entries.clear();
}

std::expected<file_io::File, errors::AppError> open_stream_copy(const std::filesystem::path& path, bool reuse,
                                                                std::chrono::milliseconds wait) {
  if (reuse) {
    // Reading the pipe again would find its data gone, so a recent copy is preferred when the
    // caller allows it.
    if (auto file = reused_copy(path)) return std::move(*file);
  }
  return make_copy(path, wait);
}

std::expected<std::filesystem::path, errors::AppError> stream_copy_folder_in(const std::filesystem::path& base) {
  const std::filesystem::path folder = base / fmt::format("{}{}", copy_folder_prefix, ::getuid());
  // An existing folder is fine at this point; the checks below decide whether it can be used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(io_failure(errno));
  struct stat status {};
  // lstat does not follow links, so a link placed under this name fails the folder test even if it
  // leads to a folder.
  if (::lstat(folder.c_str(), &status) != 0) return std::unexpected(io_failure(errno));
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
    return std::unexpected(errors::AppError::native(fmt::format(foreign_folder_message, path_text(folder))));
  // Any right for group or others is taken away: 0755 & 077 is 055, so the mode becomes 0700. The
  // change goes through an opened descriptor, so it applies to that very folder and not to
  // whatever the name leads to later.
  if ((status.st_mode & 077) != 0) {
    auto opened = file_io::File::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!opened) return std::unexpected(errors::AppError::io(opened.error()));
    if (::fchmod(opened->fd(), 0700) != 0) return std::unexpected(io_failure(errno));
  }
  remove_stale_copies(folder);
  return folder;
}

std::optional<std::string> stream_copy_extension(const std::filesystem::path& copy) {
  if (const auto format = detection::sniff_document_format(copy)) {
    // These two results name a container and not a document format, so they give no extension.
    if (*format == "ole" || *format == "encrypted") return std::nullopt;
    namespace document = comparison::document;
    const document::DocumentFormatRow* row = document::find_document_format(*format);
    if (row && row->package == document::Package::OfficeOpenXml) return package_extension(copy, *format);
    return std::string(*format);
  }
  auto file = file_io::File::open_read(copy);
  if (!file) return std::nullopt;
  std::string head(content_probe, '\0');
  auto n = file->read_up_to(head);
  if (!n) return std::nullopt;
  head.resize(*n);
  std::string text = encodings::lossy_utf8(head);
  std::string_view rest = text;
  while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  rest = encodings::trim_start(rest);
  if (rest.starts_with('{')) {
    // One byte past the probe tells a whole text from the beginning of a longer one.
    auto whole = file_io::File::open_read(copy);
    if (!whole) return std::nullopt;
    auto bytes = whole->read_rest(detection::notebook_probe_bytes + 1);
    // A size up to the probe means the whole text was read. The extra byte is cut off again before
    // the test, which is told whether the text is complete.
    if (!bytes) return std::nullopt;
    const bool complete = bytes->size() <= detection::notebook_probe_bytes;
    if (!complete) bytes->resize(detection::notebook_probe_bytes);
    if (!detection::is_notebook(*bytes, complete)) return std::nullopt;
    return "ipynb";
  }
  return markup_extension(rest);
}

}  // namespace quorvel::sources
