#include "value/arena.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quorvel::value {

namespace {

// Small trees stay small; large ones take few blocks. A block is never larger than the last
// size step unless one request needs more.
constexpr std::size_t first_block = 4096;
constexpr std::size_t largest_step = std::size_t{64} << 20;

}  // namespace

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
  // Blocks double with the arena, so a tree of n bytes takes about log n blocks.
  const std::size_t step = std::clamp(reserved_, first_block, largest_step);
  const std::size_t size = std::max(step, bytes);
  // new[] of std::byte is aligned for any fundamental type, which covers the 16 promised.
  blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
  reserved_ += size;
  next_ = blocks_.back().get() + bytes;
  end_ = blocks_.back().get() + size;
  return blocks_.back().get();
}

std::string_view Arena::store(std::string_view text) {
  if (text.empty()) return {};
  char* out = static_cast<char*>(allocate(text.size(), 1));
  std::memcpy(out, text.data(), text.size());
  return {out, text.size()};
}

}  // namespace quorvel::value
