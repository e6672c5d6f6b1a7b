#include "base/encodings/internal/output_buffer.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorvel::encodings {
namespace {

// As file_io's huge-page helper does, which this module cannot use: file_io is built on it.
constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t huge_page_floor = std::size_t{1} << 20;

}  // namespace

void reserve_output(std::string& text, std::size_t capacity) {
  text.reserve(capacity);
#if defined(MADV_HUGEPAGE)
  if (text.capacity() < huge_page_floor) return;
  // Only the huge pages wholly inside the buffer; a refusal just leaves normal pages.
  const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t last = (begin + text.capacity()) & ~(huge_page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace quorvel::encodings
