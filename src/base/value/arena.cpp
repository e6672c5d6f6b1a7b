#include "base/value/arena.hpp"

#include "base/file_io/huge_pages.hpp"
#include "base/threads/scoped_thread.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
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
// Blocks from this size on are faulted in ahead of the filling, by at most `fault_lead` bytes: the
// lead bounds what a tree finished early leaves touched and unused. The helper starts `fault_head`
// bytes in, so that it does not fault in the very pages the filling waits for.
constexpr std::size_t fault_ahead_floor = std::size_t{16} << 20;
constexpr std::uintptr_t fault_head = std::uintptr_t{4} << 20;
constexpr std::uintptr_t fault_lead = std::uintptr_t{24} << 20;

}  // namespace

struct Arena::Lookahead {
  std::atomic<bool> stop{false};
  threads::ScopedThread thread;
};

Arena::Arena() noexcept = default;

Arena::Arena(Arena&& other) noexcept
    : blocks_((other.stop_lookahead(), std::move(other.blocks_))),
      next_(std::exchange(other.next_, nullptr)),
      end_(std::exchange(other.end_, nullptr)),
      reserved_(std::exchange(other.reserved_, 0)),
      grown_(std::exchange(other.grown_, 0)) {
  other.blocks_.clear();
}

Arena& Arena::operator=(Arena&& other) noexcept {
  if (this == &other) return *this;
  release();
  other.stop_lookahead();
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
  stop_lookahead();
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
    advance_to(next_ + padding + bytes);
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
  stop_lookahead();
  advance_to(block.bytes + bytes);
  end_ = block.bytes + size;
  if (block.mapped && size >= fault_ahead_floor) fault_in_ahead(block);
  return block.bytes;
}

// The helper reads where the filling stands while this thread moves it on.
void Arena::advance_to(std::byte* next) noexcept { std::atomic_ref(next_).store(next, std::memory_order_relaxed); }

void Arena::fault_in_ahead(const Block& block) {
  auto state = std::make_unique<Lookahead>();
  const auto first = reinterpret_cast<std::uintptr_t>(block.bytes);
  const std::uintptr_t last = first + block.size;
  auto started = threads::ScopedThread::start({"fault-in"}, [this, stop = &state->stop, first, last] {
    for (std::uintptr_t at = first + fault_head; at < last && !stop->load(std::memory_order_relaxed);) {
      const auto filled = reinterpret_cast<std::uintptr_t>(std::atomic_ref(next_).load(std::memory_order_relaxed));
      if (at >= filled + fault_lead) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      const std::uintptr_t to = std::min(file_io::huge_page_start(at + file_io::huge_page_bytes), last);
      file_io::fault_in(reinterpret_cast<void*>(at), to - at);
      at = to;
    }
  });
  // No helper: the filling faults the pages in itself.
  if (!started) return;
  state->thread = std::move(*started);
  ahead_ = std::move(state);
}

void Arena::stop_lookahead() noexcept {
  if (!ahead_) return;
  ahead_->stop.store(true, std::memory_order_relaxed);
  (void)ahead_->thread.join();
  ahead_.reset();
}

// The list grows by doubling: a reader that adopts one arena per document would otherwise copy
// it once per document.
void Arena::make_room(std::size_t more) {
  const std::size_t needed = blocks_.size() + more;
  if (needed > blocks_.capacity()) blocks_.reserve(std::max(needed, 2 * blocks_.capacity()));
}

void Arena::adopt(Arena&& other) {
  if (this == &other) return;
  other.stop_lookahead();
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
