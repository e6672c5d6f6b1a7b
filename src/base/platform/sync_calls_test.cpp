/*
 * Opens a table of paths below a scratch root through `open_beneath`, once with openat2 where the
 * kernel has it and once by the walk, and expects the same result from both.
 */
#include "base/platform/sync_calls.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::platform::sync_calls {
namespace {

namespace fs = std::filesystem;

// What opening below a root gives: a descriptor, or the error number.
int beneath_result(int root, const char* relative, int flags) {
  const int fd = open_beneath(root, relative, flags);
  // Negated so that one number tells success, 0, from each error.
  if (fd < 0) return -errno;
  ::close(fd);
  return 0;
}

TEST(SyncCallsBeneath, OpensBelowTheRootAndNeverThroughALinkOrOutside) {
  file_io::ScratchFolder scratch;
  scratch.write("root/a/b/file.txt", "x");
  scratch.write("outside/secret.txt", "s");
  // One link leads out of the root and the next stays inside it; both have to fail with ELOOP,
  // since links are refused wherever they point.
  fs::create_symlink(scratch / "outside", scratch / "root/a/out");
  fs::create_symlink("b", scratch / "root/a/inner");
  fs::create_symlink("/proc/self/root", scratch / "root/magic");
  // O_PATH is enough here, as the descriptor only serves as the starting point of lookups.
  const int root = ::open((scratch / "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  const struct {
    const char* relative;
    int flags;
    int expected;
  } cases[] = {
      {"", O_PATH | O_DIRECTORY, 0},
      {"a", O_PATH | O_DIRECTORY, 0},
      {"a/b", O_PATH | O_DIRECTORY, 0},
      {"a//./b/", O_PATH | O_DIRECTORY, 0},
      {"a/b/file.txt", O_RDONLY, 0},
      {"a/missing", O_PATH | O_DIRECTORY, -ENOENT},
      {"a/b/file.txt", O_PATH | O_DIRECTORY, -ENOTDIR},
      {"a/out", O_PATH | O_DIRECTORY, -ELOOP},
      {"a/out/secret.txt", O_RDONLY, -ELOOP},
      {"a/inner", O_PATH | O_DIRECTORY, -ELOOP},
      {"a/inner/file.txt", O_RDONLY, -ELOOP},
      {"magic/etc", O_PATH | O_DIRECTORY, -ELOOP},
      {"..", O_PATH | O_DIRECTORY, -EXDEV},
      {"a/../../outside", O_PATH | O_DIRECTORY, -EXDEV},
      {"/etc", O_PATH | O_DIRECTORY, -EXDEV},
  };
  for (bool walk : {false, true}) {
    walk_parts_for_tests(walk);
    for (const auto& each : cases)
      EXPECT_EQ(beneath_result(root, each.relative, each.flags), each.expected)
          << each.relative << (walk ? " walked" : " confined");
  }
  // The switch is shared by the whole process, so it is put back for tests that run later.
  walk_parts_for_tests(false);
  ::close(root);
}

}  // namespace
}  // namespace quorvel::platform::sync_calls
