/*
 * Gives the comparison uniform access to a side's bytes, whether the side is held whole or read in
 * pages. Loading takes the size from the open descriptor and picks the form by it; from then on
 * that size is the side's length, and a paged read that falls short of it becomes a Halt naming
 * the side. Views and single bytes go through a small page cache that belongs to one thread. The
 * equality check reads past that cache with positioned reads, which lets it split long files among
 * threads.
 */
#include "engines/bytes/file_bytes.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "base/encodings/sha256.hpp"
#include "base/file_io/path_components.hpp"
#include "base/threads/scoped_thread.hpp"
#include "detection/sources/read_source.hpp"

namespace quorvel::comparison::bytes {

namespace {

constexpr std::size_t DIGEST_BLOCK = 1'048'576;
// Paged sides are compared this much at a time: two blocks stay in the processor's cache between
// the read and the comparison.
constexpr std::size_t SAME_BYTES_BLOCK = 262'144;
constexpr auto CANCELED = "Comparison canceled";
constexpr auto CHANGED = "The {} file changed while it was compared. Compare the files again";

errors::AppError io_error(int number) { return errors::AppError::io(errors::IoError::from_errno(number)); }

// Asks the descriptor and not the path, so the size belongs to the file being read even if the
// path is replaced meanwhile.
std::expected<std::uint64_t, errors::AppError> open_size(const file_io::File& file) {
  struct stat status {};
  if (::fstat(file.fd(), &status) != 0) return std::unexpected(io_error(errno));
  return static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0));
}

}  // namespace

// Each kind other than Changed, Limit included, gets the canceled text.
errors::AppError halt_error(const Halt& halt) {
  if (halt.kind == Halt::Kind::Changed)
    return errors::AppError::with_text(errors::AppError::Kind::ComparisonIncomplete, fmt::format(CHANGED, halt.side));
  return errors::AppError::native(CANCELED);
}

bool is_dev_null(const std::filesystem::path& path) { return file_io::same_components(path, "/dev/null"); }

std::expected<Identity, errors::AppError> identity(const std::filesystem::path& path) {
  // Answered without a system call: size 0 and no time, so two such identities are equal.
  if (is_dev_null(path)) return Identity{};
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::unexpected(io_error(errno));
  return identity_of(status);
}

Identity identity_of(const struct stat& status) {
  return Identity{static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0)),
                  std::pair<std::int64_t, std::int64_t>{status.st_mtim.tv_sec, status.st_mtim.tv_nsec}};
}

// Fills the string without zeroing it first. The callback can only return a length, so an error
// leaves through `failure`, with the length set to 0.
std::expected<std::string, errors::IoError> read_exactly_up_to(const file_io::File& file, std::uint64_t size) {
  std::string bytes;
  std::optional<errors::IoError> failure;
  bytes.resize_and_overwrite(static_cast<std::size_t>(size), [&](char* data, std::size_t room) {
    auto n = file.read_up_to(std::span<char>(data, room));
    if (!n) {
      failure = std::move(n.error());
      return std::size_t{0};
    }
    return *n;
  });
  if (failure) return std::unexpected(std::move(*failure));
  return bytes;
}

std::expected<std::string, errors::AppError> file_sha256(const std::filesystem::path& path) {
  encodings::Sha256 digest;
  if (is_dev_null(path)) return encodings::hex(digest.finish());
  auto file = sources::open_to_read(path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto size = open_size(*file);
  if (!size) return std::unexpected(std::move(size.error()));
  // A small file gets a block of its own size, and an empty one a single byte that the loop does
  // not use.
  std::vector<char> block(static_cast<std::size_t>(std::min<std::uint64_t>(DIGEST_BLOCK, std::max<std::uint64_t>(*size, 1))));
  for (std::uint64_t left = *size; left > 0;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    auto n = file->read_up_to(std::span<char>(block.data(), wanted));
    if (!n) return std::unexpected(errors::AppError::io(std::move(n.error())));
    // A file that ends early gives the digest of what was read; bytes added after opening are left
    // out.
    if (*n == 0) break;
    digest.update(std::string_view(block.data(), *n));
    left -= *n;
  }
  return encodings::hex(digest.finish());
}

// Looks in the cache first and moves a hit to the back, so the front is the page to drop. It
// changes the cache without a lock although it is const.
Read<PagedFile::Page> PagedFile::page(std::uint64_t index) const {
  // Neighbouring reads mostly hit the page used last, which needs no search or move.
  if (!pages_.empty() && pages_.back().first == index) return pages_.back().second;
  for (auto it = pages_.begin(); it != pages_.end(); ++it) {
    if (it->first != index) continue;
    // Moved out before the erase, which shifts the later entries and invalidates the iterator.
    auto entry = std::move(*it);
    pages_.erase(it);
    pages_.push_back(std::move(entry));
    return pages_.back().second;
  }
  const std::uint64_t offset = index << PAGE_SHIFT;
  // With a length of 262,147, page 0 is full, page 1 has 3 bytes and page 2 is empty. The test
  // comes first because the unsigned subtraction would wrap past the end.
  const std::uint64_t size = offset >= len_ ? 0 : std::min(len_ - offset, PAGE_BYTES);
  auto bytes = std::make_shared<std::vector<unsigned char>>(static_cast<std::size_t>(size));
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t n = ::pread(file_.fd(), bytes->data() + filled, static_cast<std::size_t>(size) - filled,
                              static_cast<off_t>(offset + filled));
    // An interrupted read is tried again, not taken for a change.
    if (n < 0 && errno == EINTR) continue;
    // Both a read error and an end before the expected size are reported as a change of this side.
    if (n <= 0) return std::unexpected(Halt::changed(side_));
    filled += static_cast<std::size_t>(n);
  }
  // Runs only after a complete read, so a failure costs no cached page. Views of the dropped page
  // stay valid through their shared pointer.
  if (pages_.size() >= CACHED_PAGES) pages_.erase(pages_.begin());
  pages_.emplace_back(index, std::move(bytes));
  return pages_.back().second;
}

// Uses neither the page cache nor the descriptor's file position, which is what lets several
// threads call it.
Read<void> PagedFile::read_at(std::uint64_t offset, std::span<char> into) const {
  std::size_t filled = 0;
  while (filled < into.size()) {
    const ssize_t n = ::pread(file_.fd(), into.data() + filled, into.size() - filled, static_cast<off_t>(offset + filled));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(Halt::changed(side_));
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

namespace {

// Paged sides from this length on are compared in four parts at once, each on a thread of its own.
constexpr std::uint64_t SAME_BYTES_TOGETHER = 67'108'864;
constexpr std::size_t SAME_BYTES_PARTS = 4;

}  // namespace

// Both sides must reach at least to `end`: bytes held whole are read in place without a bounds
// check.
Read<bool> FileBytes::same_range(const FileBytes& other, std::uint64_t start, std::uint64_t end,
                                 const std::atomic<bool>* differs) const {
  if (start >= end) return true;
  const std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(SAME_BYTES_BLOCK, end - start));
  // Not value-initialized: every byte compared is read first.
  std::unique_ptr<char[]> buffers[2] = {std::make_unique_for_overwrite<char[]>(block),
                                        std::make_unique_for_overwrite<char[]>(block)};
  const FileBytes* sides[2] = {this, &other};
  for (std::uint64_t offset = start; offset < end; offset += block) {
    // False is right here although this range found nothing, because the flag is set only after
    // another range found a difference.
    if (differs != nullptr && differs->load(std::memory_order_relaxed)) return false;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(block, end - offset));
    const char* data[2];
    for (int i = 0; i < 2; ++i) {
      if (const auto* whole = std::get_if<WholeBytes>(&sides[i]->content_)) {
        data[i] = whole->view().data() + offset;
        continue;
      }
      // The sides are read in order, so when both fail, the Halt names this side and not `other`.
      auto read = std::get<PagedFile>(sides[i]->content_).read_at(offset, std::span<char>(buffers[i].get(), count));
      if (!read) return std::unexpected(read.error());
      data[i] = buffers[i].get();
    }
    if (std::memcmp(data[0], data[1], count) != 0) return false;
  }
  return true;
}

Read<bool> FileBytes::same_bytes(const FileBytes& other) const {
  // These are the lengths at opening time; a file that shrank since still passes and is caught by
  // the reads.
  if (length() != other.length()) return false;
  const auto* memory = std::get_if<WholeBytes>(&content_);
  const auto* other_memory = std::get_if<WholeBytes>(&other.content_);
  if (memory != nullptr && other_memory != nullptr) return memory->view() == other_memory->view();
  const std::uint64_t len = length();
  if (len < SAME_BYTES_TOGETHER) return same_range(other, 0, len, nullptr);
  // A part that finds a difference stops the others; a part that could not read its bytes (the
  // file changed) makes the comparison fail, as it would have one part at a time.
  const std::uint64_t part = len / SAME_BYTES_PARTS;
  // Only a hint to stop early, so relaxed order is enough; the results themselves are read after
  // the joins.
  std::atomic<bool> differs{false};
  // Each part writes its own element, so no lock is needed. An element that stays empty marks a
  // part that has not been compared.
  std::array<std::optional<Read<bool>>, SAME_BYTES_PARTS> results;
  const auto compare_part = [&](std::size_t i) {
    const std::uint64_t start = i * part;
    const std::uint64_t end = i + 1 == SAME_BYTES_PARTS ? len : start + part;
    results[i].emplace(same_range(other, start, end, &differs));
    // A failed read does not set the flag, so the other parts go on.
    if (*results[i] && !**results[i]) differs.store(true, std::memory_order_relaxed);
  };
  {
    std::array<threads::ScopedThread, SAME_BYTES_PARTS - 1> helpers;
    for (std::size_t i = 1; i < SAME_BYTES_PARTS; ++i) {
      // When the thread cannot start, the part's result stays empty and the last loop picks it up.
      if (auto started = threads::ScopedThread::start({"same-bytes"}, [&compare_part, i] { compare_part(i); }))
        helpers[i - 1] = std::move(*started);
    }
    compare_part(0);
    // The joins have to end before the results are read. Their own outcome can be dropped, since
    // an unfinished part shows as an empty result.
    for (auto& helper : helpers) (void)helper.join();
  }
  bool same = true;
  // A part whose thread could not start or ended abnormally is compared here.
  for (std::size_t i = 0; i < SAME_BYTES_PARTS; ++i) {
    if (!results[i]) compare_part(i);
    // The loop does not stop at a difference, so a failed read in a later part still outweighs one
    // found earlier.
    if (!*results[i]) return std::unexpected(results[i]->error());
    same = same && **results[i];
  }
  return same;
}

std::uint64_t FileBytes::length() const noexcept {
  if (const auto* memory = std::get_if<WholeBytes>(&content_)) return memory->view().size();
  return std::get<PagedFile>(content_).len();
}

// A paged side gives an empty view too, so emptiness here doesn't mean an empty file; `paged`
// tells the two apart.
std::string_view FileBytes::in_memory() const noexcept {
  const auto* memory = std::get_if<WholeBytes>(&content_);
  return memory != nullptr ? memory->view() : std::string_view();
}

// Concerns mappings alone; a paged side reports a shrunken file through a Halt instead.
bool FileBytes::cut_short() const noexcept {
  const auto* memory = std::get_if<WholeBytes>(&content_);
  return memory != nullptr && memory->mapped && memory->mapped->cut_short();
}

// The offset must be below the length. Offset 262,149 of a paged file is place 5 of page 1.
Read<unsigned char> FileBytes::byte(std::uint64_t offset) const {
  if (const auto* memory = std::get_if<WholeBytes>(&content_)) return static_cast<unsigned char>(memory->view()[offset]);
  auto page = std::get<PagedFile>(content_).page(offset >> PAGE_SHIFT);
  if (!page) return std::unexpected(page.error());
  return (**page)[static_cast<std::size_t>(offset & (PAGE_BYTES - 1))];
}

// The result owns its bytes for both forms, so it may outlive the side.
Read<std::string> FileBytes::slice(std::uint64_t start, std::uint64_t end) const {
  if (const auto* memory = std::get_if<WholeBytes>(&content_))
    return std::string(memory->view().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  std::string copy;
  copy.reserve(static_cast<std::size_t>(end - start));
  // Ends because each view holds at least one byte or is an error.
  while (start < end) {
    auto view = view_from(start, end - start);
    if (!view) return std::unexpected(view.error());
    copy.append(reinterpret_cast<const char*>(view->bytes.data()), view->bytes.size());
    start += view->bytes.size();
  }
  return copy;
}

Read<View> FileBytes::view_from(std::uint64_t offset, std::uint64_t most) const {
  if (const auto* whole = std::get_if<WholeBytes>(&content_)) {
    const std::string_view memory = whole->view();
    const auto* data = reinterpret_cast<const unsigned char*>(memory.data());
    const std::uint64_t count = std::min<std::uint64_t>(most, memory.size() - offset);
    // Without a keeper the view borrows from this object and must not outlive it.
    return View{{data + offset, static_cast<std::size_t>(count)}, nullptr};
  }
  const PagedFile& file = std::get<PagedFile>(content_);
  auto page = file.page(offset >> PAGE_SHIFT);
  if (!page) return std::unexpected(page.error());
  const auto within = static_cast<std::size_t>(offset & (PAGE_BYTES - 1));
  // A page shorter than the length says was cut by a file that shrank.
  if (within >= (*page)->size()) return std::unexpected(Halt::changed(file.side()));
  const std::size_t count = std::min<std::uint64_t>(most, (*page)->size() - within);
  // Braces evaluate from left to right, so the span is taken from the page before the pointer to
  // it is moved away.
  return View{{(*page)->data() + within, count}, std::move(*page)};
}

Read<View> FileBytes::view_before(std::uint64_t end, std::uint64_t most) const {
  if (const auto* whole = std::get_if<WholeBytes>(&content_)) {
    const auto* data = reinterpret_cast<const unsigned char*>(whole->view().data());
    const std::uint64_t count = std::min(most, end);
    return View{{data + end - count, static_cast<std::size_t>(count)}, nullptr};
  }
  const PagedFile& file = std::get<PagedFile>(content_);
  // Works from the last byte wanted, so an end on a page boundary uses the page before it: end
  // 262,144 is place 262,143 of page 0. An end of 0 would wrap.
  const std::uint64_t last = end - 1;
  auto page = file.page(last >> PAGE_SHIFT);
  if (!page) return std::unexpected(page.error());
  const auto within = static_cast<std::size_t>(last & (PAGE_BYTES - 1));
  if (within >= (*page)->size()) return std::unexpected(Halt::changed(file.side()));
  const std::size_t count = std::min<std::uint64_t>(most, within + 1);
  // For end 262,146 and most 100, the last byte is place 1 of page 1, so the view is the 2 bytes
  // from place 0.
  return View{{(*page)->data() + within + 1 - count, count}, std::move(*page)};
}

std::expected<FileBytes, errors::AppError> load(const std::filesystem::path& path, std::string_view side,
                                                std::uint64_t in_memory_limit) {
  if (is_dev_null(path)) return FileBytes(std::string());
  auto file = sources::open_to_read(path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto size = open_size(*file);
  if (!size) return std::unexpected(std::move(size.error()));
  // A file of exactly the limit is still read whole.
  if (*size > in_memory_limit) return FileBytes(PagedFile(side, *size, std::move(*file)));
  auto bytes = read_exactly_up_to(*file, *size);
  if (!bytes) return std::unexpected(errors::AppError::io(std::move(bytes.error())));
  // Only a shorter read shows up here; bytes added since opening are not read.
  if (bytes->size() < *size) return std::unexpected(halt_error(Halt::changed(side)));
  return FileBytes(std::move(*bytes));
}

}  // namespace quorvel::comparison::bytes
