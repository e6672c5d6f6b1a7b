#include "base/value/arena.hpp"

#include "base/file_io/huge_pages.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace quorvel::value {

namespace {

// Small trees stay small (a stream of many one-value documents keeps one arena each); large ones
// take few blocks. A block is never larger than the last size step unless one request needs more.
constexpr std::size_t first_block = 256;
constexpr std::size_t largest_step = std::size_t{64} << 20;
// From this size step on, blocks are whole huge pages, mapped at a huge page boundary: an arena
// fills its blocks as it takes them, so at most its last huge page is partly used, and first
// touching one huge page costs about as much as touching ten small ones.
constexpr std::size_t mapped_step = std::size_t{64} << 10;

}  // namespace

Arena::Arena(Arena&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      next_(std::exchange(other.next_, nullptr)),
      end_(std::exchange(other.end_, nullptr)),
      reserved_(std::exchange(other.reserved_, 0)),
      grown_(std::exchange(other.grown_, 0)) {
  other.blocks_.clear();
}

Arena& Arena::operator=(Arena&& other) noexcept {
  if (this == &other) return *this;
  release();
  blocks_ = std::move(other.blocks_);
  other.blocks_.clear();
  next_ = std::exchange(other.next_, nullptr);
  end_ = std::exchange(other.end_, nullptr);
  reserved_ = std::exchange(other.reserved_, 0);
  grown_ = std::exchange(other.grown_, 0);
  return *this;
}

Arena::~Arena() { release(); }

void Arena::release() noexcept {
  for (const Block& block : blocks_) {
    if (block.mapped) file_io::unmap_huge_pages({block.bytes, block.size});
    else delete[] block.bytes;
  }
  blocks_.clear();
}

void* Arena::allocate(std::size_t bytes, std::size_t alignment) {
  const auto at = reinterpret_cast<std::uintptr_t>(next_);
  const std::size_t padding = (alignment - at % alignment) % alignment;
  if (next_ && static_cast<std::size_t>(end_ - next_) >= padding + bytes) {
    void* out = next_ + padding;
    next_ += padding + bytes;
    return out;
  }
  return grow(bytes);
}

void* Arena::grow(std::size_t bytes) {
  // Blocks double with what the arena took itself, so a tree of n bytes takes about log n blocks;
  // adopted memory is already filled and says nothing of what is still to come.
  const std::size_t step = std::clamp(grown_, first_block, largest_step);
  std::size_t size = std::max(step, bytes);
  // Room for the record first, so that a failure leaks no block.
  make_room(1);
  Block block{nullptr, size, false};
  if (step >= mapped_step) {
    if (const file_io::HugeBlock mapped = file_io::map_huge_pages(size); mapped.bytes) {
      size = mapped.size;
      block = {mapped.bytes, size, true};
    }
  }
  // new[] of std::byte is aligned for any fundamental type, which covers the 16 promised.
  if (!block.bytes) block.bytes = new std::byte[size];
  blocks_.push_back(block);
  reserved_ += size;
  grown_ += size;
  next_ = block.bytes + bytes;
  end_ = block.bytes + size;
  return block.bytes;
}

// The list grows by doubling: a reader that adopts one arena per document would otherwise copy
// it once per document.
void Arena::make_room(std::size_t more) {
  const std::size_t needed = blocks_.size() + more;
  if (needed > blocks_.capacity()) blocks_.reserve(std::max(needed, 2 * blocks_.capacity()));
}

void Arena::adopt(Arena&& other) {
  if (this == &other) return;
  make_room(other.blocks_.size());
  blocks_.insert(blocks_.end(), other.blocks_.begin(), other.blocks_.end());
  reserved_ += other.reserved_;
  other.blocks_.clear();
  other.next_ = other.end_ = nullptr;
  other.reserved_ = 0;
  other.grown_ = 0;
}

std::string_view Arena::store(std::string_view text) {
  if (text.empty()) return {};
  char* out = static_cast<char*>(allocate(text.size(), 1));
  std::memcpy(out, text.data(), text.size());
  return {out, text.size()};
}

}  // namespace quorvel::value
