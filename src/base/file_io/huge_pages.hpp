#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

// Huge pages for the large buffers that a benchmark shows to gain from them. On the hosts this
// tool runs on, the first touch of each 4 KiB page can cost tens of microseconds, so a buffer of
// megabytes filled once spends more in page faults than in the work done on it; 2 MiB pages spare
// most of them. Each use is opted into by the structure that owns the buffer: nothing here changes
// how the rest of the process allocates.
namespace quorvel::file_io {

// Buffers from this size on are worth huge pages.
inline constexpr std::size_t huge_page_floor = std::size_t{1} << 20;

// The size of a huge page, and an address rounded down and up to a boundary of one.
inline constexpr std::uintptr_t huge_page_bytes = std::uintptr_t{2} << 20;
constexpr std::uintptr_t huge_page_start(std::uintptr_t at) noexcept { return at & ~(huge_page_bytes - 1); }
constexpr std::uintptr_t huge_page_end(std::uintptr_t at) noexcept { return huge_page_start(at + huge_page_bytes - 1); }

// Asks for huge pages for the whole 2 MiB pages inside a block of at least huge_page_floor
// bytes. A refusal leaves normal pages.
void prefer_huge_pages(void* block, std::size_t bytes) noexcept;

// Room for `bytes` bytes in whole huge pages at a huge page boundary, all of it on huge pages
// where the system allows, or null. `size` is what was mapped; give it back with unmap_huge_pages.
struct HugeBlock {
  std::byte* bytes = nullptr;
  std::size_t size = 0;
};
HugeBlock map_huge_pages(std::size_t bytes) noexcept;

// Faults in the whole pages inside a block for writing now, so that the writes that fill it later
// meet no fault; zeroing fresh pages is what a first touch costs most. Several threads may fault
// in parts of one block at once, and while it is being written: pages already there stay as they
// are. A refusal leaves the pages to be faulted in as usual.
void fault_in(void* block, std::size_t bytes) noexcept;
void unmap_huge_pages(const HugeBlock& block) noexcept;

// Gives the memory of the whole pages inside a block of private memory back to the system: they
// read as zeros from then on, and cost nothing until written again. The bytes given back, or 0
// when the system refused and the block is as it was.
std::size_t give_back_pages(void* block, std::size_t bytes) noexcept;

// Reserves room for at least `count` values of a vector or string, on huge pages when that is
// large. Values already held move only once the new block has been advised, as pages touched
// before then stay small.
template <typename Buffer>
void reserve_on_huge_pages(Buffer& buffer, std::size_t count) {
  if (count <= buffer.capacity()) return;
  Buffer bigger;
  bigger.reserve(count);
  prefer_huge_pages(bigger.data(), bigger.capacity() * sizeof(typename Buffer::value_type));
  bigger.insert(bigger.end(), std::make_move_iterator(buffer.begin()), std::make_move_iterator(buffer.end()));
  buffer.swap(bigger);
}

// Makes room for `more` values. A buffer that grows past huge_page_floor moves once to a
// reservation of 64 MiB on huge pages, and doubles from there: the room it does not use costs no
// memory, and a growing buffer is then neither copied at each small doubling nor faulted in page
// by page.
template <typename Buffer>
void make_room_on_huge_pages(Buffer& buffer, std::size_t more = 1) {
  constexpr std::size_t reservation = std::size_t{64} << 20;
  constexpr std::size_t item = sizeof(typename Buffer::value_type);
  if (buffer.capacity() - buffer.size() >= more || (buffer.size() + more) * item < huge_page_floor) return;
  reserve_on_huge_pages(buffer, std::max({buffer.capacity() * 2, buffer.size() + more, reservation / item}));
}

struct FreeBlock {
  void operator()(void* block) const noexcept { std::free(block); }
};

// A zero-filled array of trivial values from calloc: large blocks come from the kernel already
// zeroed, so that nothing is written twice and pages never touched cost nothing. An array that
// will be filled throughout is better on huge pages; one touched in a few places is not.
template <typename T>
class ZeroedArray {
 public:
  ZeroedArray() = default;
  ZeroedArray(std::size_t size, bool filled_throughout) : size_(size) {
    if (size == 0) return;
    data_.reset(static_cast<T*>(std::calloc(size, sizeof(T))));
    if (!data_) throw std::bad_alloc();
    if (filled_throughout) prefer_huge_pages(data_.get(), size * sizeof(T));
  }

  std::size_t size() const noexcept { return size_; }
  T* data() noexcept { return data_.get(); }
  T& operator[](std::size_t i) noexcept { return data_.get()[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_.get()[i]; }

 private:
  std::unique_ptr<T, FreeBlock> data_;
  std::size_t size_ = 0;
};

// An array of trivial values, not set, for `size` values that will all be written: on whole huge
// pages at a huge page boundary where the system gives them, as a fresh small page costs more to
// fault in than to fill; else from the allocator.
template <typename T>
class HugeArray {
 public:
  HugeArray() = default;
  explicit HugeArray(std::size_t size) {
    if (size == 0) return;
    if (size > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    mapped_ = map_huge_pages(size * sizeof(T));
    if (mapped_.bytes == nullptr) allocated_ = std::make_unique_for_overwrite<T[]>(size);
  }
  HugeArray(HugeArray&& other) noexcept
      : mapped_(std::exchange(other.mapped_, HugeBlock{})), allocated_(std::move(other.allocated_)) {}
  HugeArray& operator=(HugeArray&& other) noexcept {
    if (this != &other) {
      unmap_huge_pages(mapped_);
      mapped_ = std::exchange(other.mapped_, HugeBlock{});
      allocated_ = std::move(other.allocated_);
    }
    return *this;
  }
  HugeArray(const HugeArray&) = delete;
  HugeArray& operator=(const HugeArray&) = delete;
  ~HugeArray() { unmap_huge_pages(mapped_); }

  T* data() noexcept { return mapped_.bytes != nullptr ? reinterpret_cast<T*>(mapped_.bytes) : allocated_.get(); }
  T& operator[](std::size_t i) noexcept { return data()[i]; }

 private:
  HugeBlock mapped_;
  std::unique_ptr<T[]> allocated_;
};

}  // namespace quorvel::file_io
