#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "file_io/huge_pages.hpp"

namespace quorvel::comparison::text {

using file_io::prefer_huge_pages;

// Reserves room for `count` values, on huge pages when that is large.
template <typename T>
void reserve_on_huge_pages(std::vector<T>& values, std::size_t count) {
  values.reserve(count);
  prefer_huge_pages(values.data(), values.capacity() * sizeof(T));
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

}  // namespace quorvel::comparison::text
