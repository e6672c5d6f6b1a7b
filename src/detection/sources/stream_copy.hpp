#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/errors/app_error.hpp"
#include "base/file_io/file.hpp"
#include "base/file_io/pipe_wait.hpp"
#include "detection/sources/removal_on_signal.hpp"

namespace quorvel::sources {

// Most bytes copied from one pipe.
inline constexpr std::uint64_t pipe_copy_limit = 268'435'456;
// How long a copy is reused for the same pipe path.
inline constexpr std::chrono::seconds copy_reuse_time{600};
// Another process's copy older than this is removed.
inline constexpr std::chrono::seconds stale_copy_age{3'600};

// A private copy of what a pipe sent; the copy file is deleted with the value.
struct StreamCopy {
  std::filesystem::path source;  // the pipe path as given
  std::filesystem::path copy;
  std::chrono::steady_clock::time_point created;
  RemovalOnSignal on_signal;  // of `copy`, kept in step with it

  StreamCopy(std::filesystem::path source, std::filesystem::path copy, std::chrono::steady_clock::time_point created);
  StreamCopy(StreamCopy&& other) noexcept;
  StreamCopy& operator=(StreamCopy&& other) noexcept;
  StreamCopy(const StreamCopy&) = delete;
  StreamCopy& operator=(const StreamCopy&) = delete;
  ~StreamCopy();
};

// The process-wide copies of piped input, at most one per pipe path (the newest).
struct StreamCopies {
  std::mutex mutex;
  std::vector<StreamCopy> entries;
};
StreamCopies& stream_copies();

// Deletes every copy of piped input this process made; the process entry calls it before exit.
void delete_stream_copies();

// Makes (or, with `reuse`, reuses) the private copy of a pipe and opens it for reading. A named
// pipe may keep it waiting for data or a writer for `wait`.
std::expected<file_io::File, errors::AppError> open_stream_copy(const std::filesystem::path& path, bool reuse,
                                                                std::chrono::milliseconds wait = file_io::pipe_wait());

// Prepares this user's folder of pipe copies inside `base` (mode 0700, owned by this user, never
// followed through a link) and clears out stale copies of other processes.
std::expected<std::filesystem::path, errors::AppError> stream_copy_folder_in(const std::filesystem::path& base);

// The file extension that tells later format detection what the copy holds: a document format,
// "ipynb" for a notebook, "plist" for an XML property list; none otherwise. Reads at most the
// notebook probe's worth of the copy.
std::optional<std::string> stream_copy_extension(const std::filesystem::path& copy);

}  // namespace quorvel::sources
