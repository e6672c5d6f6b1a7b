/*
 * Gathers appended bytes in memory and, once they pass the limit, turns to an unnamed file written
 * in batches. From then on the content is the spilled_ bytes in the file followed by memory_, the
 * tail not yet written. write_to and read_all both go through the two parts in that order.
 */
#include "base/file_io/spill_buffer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace quorvel::file_io {

namespace {

// Once spilled, appends gather in memory up to this much before one write to the file.
constexpr std::size_t WRITE_BATCH = std::size_t{1} << 20;
constexpr std::size_t COPY_CHUNK = std::size_t{1} << 20;

// An unnamed file only this process can reach. Where the file system has no unnamed files, a
// named one is made and unlinked at once.
std::expected<File, errors::IoError> unnamed_file(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return File(fd);
  // These errors can mean that the kernel or file system does not know O_TMPFILE, so the named way
  // is tried. Others, such as a missing folder, are final.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return std::unexpected(errors::IoError::from_errno(errno));
  std::string name = (folder / ".quorvel-spill-XXXXXX").native();
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named < 0) return std::unexpected(errors::IoError::from_errno(errno));
  ::unlink(name.c_str());
  return File(named);
}

}  // namespace

std::expected<void, errors::IoError> write_all_to(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errors::IoError::from_errno(errno));
    }
    // A write that takes nothing would keep the loop going for ever, so it becomes an error.
    if (written == 0) return std::unexpected(errors::IoError::from_errno(EIO));
    // write may take only part of the bytes; the next round goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

SpillBuffer::SpillBuffer(std::size_t memory_limit, std::filesystem::path folder)
    : memory_limit_(memory_limit), folder_(std::move(folder)) {}

std::expected<void, errors::IoError> SpillBuffer::append(std::string_view bytes) {
  if (!file_) {
    // Reaching the limit exactly still fits: with a limit of 8, two appends of 4 stay in memory.
    if (memory_.size() + bytes.size() <= memory_limit_) {
      memory_ += bytes;
      return {};
    }
    auto file = unnamed_file(folder_);
    if (!file) return std::unexpected(file.error());
    // What memory_ already holds stays there for now and reaches the file with the first spill, so
    // spilled() can be true while spilled_ is still 0.
    file_ = std::move(*file);
  }
  if (memory_.size() + bytes.size() <= WRITE_BATCH) {
    memory_ += bytes;
    return {};
  }
  // The older bytes must go first, or a large append written directly below would land ahead of
  // them.
  if (auto flushed = spill(); !flushed) return flushed;
  if (bytes.size() <= WRITE_BATCH) {
    memory_ += bytes;
    return {};
  }
  auto written = write_all_to(file_.fd(), bytes);
  if (written) spilled_ += bytes.size();
  return written;
}

std::expected<void, errors::IoError> SpillBuffer::spill() {
  auto written = write_all_to(file_.fd(), memory_);
  if (!written) return written;
  spilled_ += memory_.size();
  // Swapping with an empty string gives the storage back, which clear() would usually keep.
  std::string().swap(memory_);
  return {};
}

std::expected<void, errors::IoError> SpillBuffer::write_to(int fd) const {
  if (file_) {
    std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(COPY_CHUNK, spilled_)));
    for (std::uint64_t offset = 0; offset < spilled_;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), spilled_ - offset));
      auto read = file_.read_up_to_at(std::span<char>(chunk.data(), want), offset);
      if (!read) return std::unexpected(read.error());
      // The file ended before the spilled_ bytes counted for it; without this test offset would
      // stand still and the loop would not end.
      if (*read == 0) return std::unexpected(unexpected_end());
      if (auto written = write_all_to(fd, std::string_view(chunk.data(), *read)); !written) return written;
      offset += *read;
    }
  }
  return write_all_to(fd, memory_);
}

std::expected<std::string, errors::IoError> SpillBuffer::read_all() const {
  std::string out;
  if (file_) {
    out.resize(static_cast<std::size_t>(spilled_));
    auto read = file_.read_up_to_at(std::span<char>(out.data(), out.size()), 0);
    if (!read) return std::unexpected(read.error());
    // A shorter read would leave zero bytes from resize in the result, so it is an error.
    if (*read != out.size()) return std::unexpected(unexpected_end());
  }
  out += memory_;
  return out;
}

}  // namespace quorvel::file_io
