#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace quorvel::file_io {

// Asks for huge pages for the whole 2 MiB pages inside a block of at least 8 MiB: a block filled
// once then costs a few page faults instead of thousands. A refusal leaves normal pages.
void prefer_huge_pages(void* block, std::size_t bytes) noexcept;

// Reserves room for `count` values, on huge pages when that is large.
template <typename T>
void reserve_on_huge_pages(std::vector<T>& values, std::size_t count) {
  values.reserve(count);
  prefer_huge_pages(values.data(), values.capacity() * sizeof(T));
}

// Makes room for one more value. A vector past 1 MiB moves once to a reservation of 64 MiB on
// huge pages, and doubles from there: the room it does not use costs no memory, and a growing
// scratch stack is then neither copied at each small doubling nor faulted in page by page.
template <typename T>
void make_room_on_huge_pages(std::vector<T>& values) {
  constexpr std::size_t large = std::size_t{1} << 20;
  constexpr std::size_t reservation = std::size_t{64} << 20;
  if (values.size() < values.capacity() || values.capacity() * sizeof(T) < large) return;
  reserve_on_huge_pages(values, std::max(values.capacity() * 2, reservation / sizeof(T)));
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

}  // namespace quorvel::file_io
