/*
 * Checks the path functions on literal paths, without touching the disk: which spellings still
 * yield a last name, and that comparison goes by whole components.
 */
#include "base/file_io/path_components.hpp"

namespace quorvel::file_io {
namespace {

TEST(PathComponents, LastComponent) {
  EXPECT_EQ(last_component("/a/b.txt"), "b.txt");
  EXPECT_EQ(last_component("a/b/"), "b");
  EXPECT_EQ(last_component("a/b/."), "b");
  EXPECT_EQ(last_component("name"), "name");
  EXPECT_EQ(last_component("/"), std::nullopt);
  EXPECT_EQ(last_component("a/.."), std::nullopt);
  EXPECT_EQ(last_component(""), std::nullopt);
  EXPECT_EQ(last_component("."), std::nullopt);
}

TEST(PathComponents, ComparedComponentByComponent) {
  EXPECT_TRUE(same_components("/dev//null", "/dev/null"));
  EXPECT_TRUE(same_components("/dev/null/", "/dev/null"));
  EXPECT_FALSE(same_components("dev/null", "/dev/null"));
  EXPECT_TRUE(starts_with_components("/dev/fd/63", "/dev/fd"));
  EXPECT_TRUE(starts_with_components("/proc/self/fd/0", "/proc/self/fd"));
  // As plain text "/dev/fd" does begin "/dev/fdx/1", but the third components, "fd" and "fdx",
  // differ.
  EXPECT_FALSE(starts_with_components("/dev/fdx/1", "/dev/fd"));
  EXPECT_FALSE(starts_with_components("/dev", "/dev/fd"));
}

}  // namespace
}  // namespace quorvel::file_io
