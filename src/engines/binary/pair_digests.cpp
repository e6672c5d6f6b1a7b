#include "engines/binary/pair_digests.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engines/bytes/file_bytes.hpp"
#include "base/encodings/sha256.hpp"
#include "base/threads/scoped_thread.hpp"
#include "detection/sources/read_source.hpp"

namespace quorvel::comparison::binary {

namespace {

// Both files go through a ring of this many chunks of this size a side: deep enough that the
// reading and the hashing overlap though either thread may wait to be scheduled.
constexpr std::size_t CHUNK_BYTES = 1'048'576;
constexpr std::uint64_t RING_CHUNKS = 8;

using Digests = std::pair<std::string, std::string>;

errors::AppError errno_error(int number) { return errors::AppError::io(errors::IoError::from_errno(number)); }

// Each file hashed by itself, the right on a thread of its own when one can start.
std::expected<Digests, errors::AppError> each_alone(const std::filesystem::path& left,
                                                    const std::filesystem::path& right) {
  std::optional<std::expected<std::string, errors::AppError>> right_digest;
  auto worker =
      threads::ScopedThread::start({"digest-right"}, [&] { right_digest.emplace(bytes::file_sha256(right)); });
  auto left_digest = bytes::file_sha256(left);
  if (worker) {
    if (auto joined = worker->join(); !joined) right_digest.emplace(std::unexpected(std::move(joined.error())));
  }
  if (!right_digest) right_digest.emplace(bytes::file_sha256(right));
  if (!left_digest) return std::unexpected(std::move(left_digest.error()));
  if (!*right_digest) return std::unexpected(std::move(right_digest->error()));
  return Digests{std::move(*left_digest), std::move(**right_digest)};
}

struct OpenFile {
  file_io::File file;
  std::uint64_t size = 0;
};

std::expected<OpenFile, errors::AppError> open_sized(const std::filesystem::path& path) {
  auto file = sources::open_to_read(path);
  if (!file) return std::unexpected(std::move(file.error()));
  struct stat status {};
  if (::fstat(file->fd(), &status) != 0) return std::unexpected(errno_error(errno));
  return OpenFile{std::move(*file), static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0))};
}

// The chunks read so far and how far each hasher is; every field under `mutex`, except a chunk's
// bytes, which only its reader writes before it is published and only the hashers read after.
struct Ring {
  struct Chunk {
    std::vector<char> left = std::vector<char>(CHUNK_BYTES);
    std::vector<char> right = std::vector<char>(CHUNK_BYTES);
    std::size_t left_len = 0;
    std::size_t right_len = 0;
  };
  std::vector<Chunk> chunks = std::vector<Chunk>(RING_CHUNKS);
  std::mutex mutex;
  std::condition_variable moved;
  // Chunks published; none follow once `ended`.
  std::uint64_t published = 0;
  bool ended = false;
  // Chunks each hasher is done with; the right's count starts at the parting.
  std::uint64_t left_done = 0;
  std::uint64_t right_done = 0;
  // The first chunk whose bytes differ, and whether the left's state before it was handed over.
  std::optional<std::uint64_t> parting;
  bool handed = false;
  encodings::Sha256 left_digest;
  encodings::Sha256 right_digest;

  // Waits for chunk `index`; false once no such chunk will come.
  bool next(std::unique_lock<std::mutex>& lock, std::uint64_t index) {
    moved.wait(lock, [&] { return published > index || ended; });
    return published > index;
  }

  void hash_left() {
    for (std::uint64_t index = 0;; ++index) {
      {
        std::unique_lock lock(mutex);
        if (!next(lock, index)) return;
        if (parting == index) {
          right_digest.assign(left_digest);
          handed = true;
          moved.notify_all();
        }
      }
      const Chunk& chunk = chunks[index % RING_CHUNKS];
      left_digest.update(std::string_view(chunk.left.data(), chunk.left_len));
      std::lock_guard lock(mutex);
      left_done = index + 1;
      moved.notify_all();
    }
  }

  // Sleeps while the bytes are equal; from where they part, hashes the right's chunks.
  void hash_right() {
    std::uint64_t index = 0;
    {
      std::unique_lock lock(mutex);
      moved.wait(lock, [&] { return parting.has_value() || ended; });
      if (!parting) return;
      moved.wait(lock, [&] { return handed; });
      index = *parting;
    }
    for (;; ++index) {
      {
        std::unique_lock lock(mutex);
        if (!next(lock, index)) return;
      }
      const Chunk& chunk = chunks[index % RING_CHUNKS];
      right_digest.update(std::string_view(chunk.right.data(), chunk.right_len));
      std::lock_guard lock(mutex);
      right_done = index + 1;
      moved.notify_all();
    }
  }

  void end() {
    std::lock_guard lock(mutex);
    ended = true;
    moved.notify_all();
  }
};

// Reads up to `remaining` bytes of a side into a chunk; a side that ends early reads no more.
std::expected<std::size_t, errors::AppError> fill(const file_io::File& file, std::vector<char>& bytes,
                                                  std::uint64_t& remaining) {
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, bytes.size()));
  if (wanted == 0) return std::size_t{0};
  auto n = file.read_up_to(std::span<char>(bytes.data(), wanted));
  if (!n) return std::unexpected(errors::AppError::io(std::move(n.error())));
  remaining = *n < wanted ? 0 : remaining - *n;
  return *n;
}

std::expected<void, errors::AppError> read_both(Ring& ring, const OpenFile& left, const OpenFile& right) {
  std::uint64_t left_remaining = left.size;
  std::uint64_t right_remaining = right.size;
  bool parted = false;
  for (std::uint64_t index = 0;; ++index) {
    {
      std::unique_lock lock(ring.mutex);
      // Chunks before the parting are the right hasher's without its work.
      ring.moved.wait(lock, [&] {
        return index < std::min(ring.left_done, ring.parting ? ring.right_done : index) + RING_CHUNKS;
      });
    }
    Ring::Chunk& chunk = ring.chunks[index % RING_CHUNKS];
    auto left_len = fill(left.file, chunk.left, left_remaining);
    if (!left_len) return std::unexpected(std::move(left_len.error()));
    auto right_len = fill(right.file, chunk.right, right_remaining);
    if (!right_len) return std::unexpected(std::move(right_len.error()));
    if (*left_len == 0 && *right_len == 0) return {};
    chunk.left_len = *left_len;
    chunk.right_len = *right_len;
    const bool parts =
        !parted && (*left_len != *right_len || std::memcmp(chunk.left.data(), chunk.right.data(), *left_len) != 0);
    parted = parted || parts;
    std::lock_guard lock(ring.mutex);
    if (parts) {
      ring.parting = index;
      ring.right_done = index;
    }
    ring.published = index + 1;
    ring.moved.notify_all();
  }
}

}  // namespace

std::expected<std::pair<std::string, std::string>, errors::AppError> pair_sha256(const std::filesystem::path& left,
                                                                                 const std::filesystem::path& right) {
  if (bytes::is_dev_null(left) || bytes::is_dev_null(right)) return each_alone(left, right);
  auto left_file = open_sized(left);
  if (!left_file) return std::unexpected(std::move(left_file.error()));
  auto right_file = open_sized(right);
  if (!right_file) return std::unexpected(std::move(right_file.error()));
  if (left_file->size != right_file->size) return each_alone(left, right);

  Ring ring;
  auto left_hasher = threads::ScopedThread::start({"digest-left"}, [&ring] { ring.hash_left(); });
  auto right_hasher = threads::ScopedThread::start({"digest-right"}, [&ring] { ring.hash_right(); });
  if (!left_hasher || !right_hasher) {
    ring.end();
    if (left_hasher) (void)left_hasher->join();
    if (right_hasher) (void)right_hasher->join();
    return each_alone(left, right);
  }
  auto read = read_both(ring, *left_file, *right_file);
  ring.end();
  auto left_joined = left_hasher->join();
  auto right_joined = right_hasher->join();
  if (!read) return std::unexpected(std::move(read.error()));
  if (!left_joined) return std::unexpected(std::move(left_joined.error()));
  if (!right_joined) return std::unexpected(std::move(right_joined.error()));
  std::string left_hex = encodings::hex(ring.left_digest.finish());
  // Bytes equal to the end hash alike: the right's digest is the left's.
  std::string right_hex = ring.parting ? encodings::hex(ring.right_digest.finish()) : left_hex;
  return Digests{std::move(left_hex), std::move(right_hex)};
}

}  // namespace quorvel::comparison::binary
