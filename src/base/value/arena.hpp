#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace quorvel::value {

// Memory handed out from a few large blocks and given back all at once when the arena goes:
// a tree's nodes, member arrays and texts cost no allocation each.
class Arena {
 public:
  Arena() noexcept;
  Arena(Arena&& other) noexcept;
  Arena& operator=(Arena&& other) noexcept;
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Uninitialised room for `bytes` bytes at an alignment of at most 16.
  void* allocate(std::size_t bytes, std::size_t alignment);
  // A copy of the text that lives as long as the arena.
  std::string_view store(std::string_view text);
  // Takes over the other arena's memory, which then lives as long as this one.
  void adopt(Arena&& other);
  // Block records the list has room for without moving (a measure of its growth).
  std::size_t block_capacity() const noexcept { return blocks_.capacity(); }
  // Bytes taken from the system so far.
  std::size_t reserved() const noexcept { return reserved_; }

 private:
  void* grow(std::size_t bytes);
  void make_room(std::size_t more);

  // Blocks past the first few are mapped directly, in whole huge pages, since first touching many
  // small pages costs more than filling them.
  struct Block {
    std::byte* bytes = nullptr;
    std::size_t size = 0;
    bool mapped = false;
  };
  void release() noexcept;
  void advance_to(std::byte* next) noexcept;
  // A large block is faulted in on a thread of its own a little ahead of where the arena fills
  // it, so that zeroing its fresh pages keeps off the thread that builds the tree; the helper ends
  // when the arena takes another block, moves or goes.
  struct Lookahead;
  void fault_in_ahead(const Block& block);
  void stop_lookahead() noexcept;

  std::vector<Block> blocks_;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  std::size_t reserved_ = 0;
  // Of those, the bytes of blocks this arena took itself rather than adopted.
  std::size_t grown_ = 0;
  std::unique_ptr<Lookahead> ahead_;
};

}  // namespace quorvel::value
