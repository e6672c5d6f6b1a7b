/*
 * Maps real scratch files and reads them through MappedFile, whole and after being truncated
 * underneath the mapping. The later tests follow the SIGBUS handling that all mappings share:
 * installed with the first live mapping, put back with the last, and passing on faults that belong
 * to no mapping. They therefore depend on no other mapping being live in the process when they
 * start.
 */
#include "base/file_io/mapped_file.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <unistd.h>

#include "base/file_io/file.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::file_io {
namespace {

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // Only lowercase letters, never a zero byte, so a zero seen through a mapping cannot have come
  // from the file.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

// A small file and one large enough to have its page table filled in halves.
constexpr std::size_t SIZES[] = {300'000, 17'000'005};

TEST(MappedFile, HoldsTheFilesBytes) {
  for (const std::size_t size : SIZES) {
    const ScratchFolder scratch;
    const std::string bytes = pattern(size);
    const auto path = scratch.write("a.bin", bytes);
    auto file = File::open_read(path);
    ASSERT_TRUE(file);
    auto mapped = MappedFile::map(file->fd(), bytes.size());
    // The mapping keeps its own hold on the file, so closing the descriptor before reading must
    // not matter.
    ASSERT_TRUE(mapped);
    (void)file->close();
    EXPECT_EQ(mapped->bytes(), bytes);
    EXPECT_FALSE(mapped->cut_short());
  }
  // A size of 0 is refused before the descriptor is looked at, so -1 does no harm.
  EXPECT_FALSE(MappedFile::map(-1, 0));
}

TEST(MappedFile, AFileCutShortWhileMappedReadsAsZerosPastItsNewEnd) {
  for (const std::size_t size : SIZES) {
    const ScratchFolder scratch;
    const std::string bytes = pattern(size);
    const auto path = scratch.write("a.bin", bytes);
    const auto other_path = scratch.write("b.bin", bytes);
    auto file = File::open_read(path);
    auto other_file = File::open_read(other_path);
    ASSERT_TRUE(file && other_file);
    auto mapped = MappedFile::map(file->fd(), bytes.size());
    // Two live mappings make the fault handler pick the right one by address range.
    auto other = MappedFile::map(other_file->fd(), bytes.size());
    ASSERT_TRUE(mapped && other);
    ASSERT_EQ(::truncate(path.c_str(), 10'000), 0);
    const std::string_view seen = mapped->bytes();
    std::size_t zeros = 0;
    // With 4096-byte pages, the new end at 10'000 falls in the page from 8'192 to 12'287, which
    // stays mapped. The first page wholly past the end starts at 12'288, and reading it raises the
    // fault that turns the rest to zeros.
    for (std::size_t i = 12'288; i < seen.size(); ++i) zeros += seen[i] == '\0' ? 1 : 0;
    EXPECT_EQ(zeros, seen.size() - 12'288) << size;
    EXPECT_EQ(seen.substr(0, 10'000), std::string_view(bytes).substr(0, 10'000));
    // Checked after the loop, because the flag is set by the faulting read and not by the
    // truncation.
    EXPECT_TRUE(mapped->cut_short());
    // The other mapping is not touched.
    EXPECT_EQ(other->bytes(), bytes);
    EXPECT_FALSE(other->cut_short());
  }
}

TEST(MappedFile, TheHandlingBeforeComesBackWhenTheLastMappingGoes) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGBUS, nullptr, &before), 0);
  const ScratchFolder scratch;
  const auto path = scratch.write("a.bin", pattern(5'000));
  auto file = File::open_read(path);
  ASSERT_TRUE(file);
  {
    // The inner scope destroys the only mapping before the handling is looked at again.
    auto mapped = MappedFile::map(file->fd(), 5'000);
    ASSERT_TRUE(mapped);
    struct sigaction during {};
    ASSERT_EQ(::sigaction(SIGBUS, nullptr, &during), 0);
    EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
  }
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGBUS, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(MappedFileDeathTest, AFaultOutsideTheMappingsIsHandledAsBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ScratchFolder scratch;
  const auto path = scratch.write("a.bin", pattern(50'000));
  const auto own_path = scratch.write("own.bin", pattern(50'000));
  // Byte 40'000 lies past the page that the cut to 100 bytes leaves, so the read faults at an
  // address in no registered range. With the default handling before, the handler reinstates it
  // and returns; the read then faults again and the signal ends the child.
  EXPECT_EXIT(
      {
        auto file = File::open_read(path);
        auto mapped = MappedFile::map(file->fd(), 50'000);
        // A mapping made without MappedFile, past the end of its file after a cut.
        const int fd = ::open(own_path.c_str(), O_RDONLY);
        auto* own = static_cast<const volatile char*>(::mmap(nullptr, 50'000, PROT_READ, MAP_SHARED, fd, 0));
        if (::truncate(own_path.c_str(), 100) != 0) std::_Exit(3);
        const char c = own[40'000];
        std::_Exit(c == 0 && mapped ? 4 : 5);
      },
      // Killed by the signal, or ended by a handler that was there before (a sanitizer's): never
      // reading on past the fault.
      [](int status) { return !WIFEXITED(status) || (WEXITSTATUS(status) != 4 && WEXITSTATUS(status) != 5); }, "");
}

}  // namespace
}  // namespace quorvel::file_io
