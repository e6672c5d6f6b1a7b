#include "file_io/huge_pages.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace quorvel::file_io {
namespace {

TEST(GiveBackPages, OnlyWholePagesInsideTheBlockReadAsZerosAfterwards) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t size = 8 * page;
  std::unique_ptr<char, FreeBlock> memory(static_cast<char*>(std::aligned_alloc(page, size)));
  ASSERT_TRUE(memory);
  char* bytes = memory.get();
  std::fill(bytes, bytes + size, 'a');
  // From inside the first page to inside the fifth: the second to the fourth go.
  give_back_pages(bytes + 10, 4 * page + 10);
  for (std::size_t i = 0; i < size; ++i) {
    const bool given_back = i >= page && i < 4 * page;
    ASSERT_EQ(bytes[i], given_back ? '\0' : 'a') << i;
  }
  give_back_pages(nullptr, size);
  give_back_pages(bytes + 1, page);
  EXPECT_EQ(bytes[page - 1], 'a');
}

}  // namespace
}  // namespace quorvel::file_io
