/*
 * Exercises the path helpers on real files in a scratch folder, because links and missing entries
 * only show their effect through the file system. The name and extension tests need no files.
 */
#include "core/export/report_paths.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/export/report_settings.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::export_ {
namespace {

TEST(ReportPaths, SameFileThroughLinksButNotMissingFiles) {
  file_io::ScratchFolder scratch;
  const auto file = scratch.write("a.txt", "a");
  // Same content as a.txt, so equality of content cannot pass for identity.
  const auto other = scratch.write("b.txt", "a");
  // Asserted rather than expected, since the hard link check below depends on it.
  ASSERT_EQ(::link(file.c_str(), (scratch / "hard.txt").c_str()), 0);
  std::filesystem::create_symlink(file, scratch / "soft.txt");
  EXPECT_TRUE(same_existing_file(file, scratch / "hard.txt"));
  EXPECT_TRUE(same_existing_file(scratch / "soft.txt", file));
  EXPECT_FALSE(same_existing_file(file, other));
  // Equal paths, yet false, because nothing exists there.
  EXPECT_FALSE(same_existing_file(scratch / "missing", scratch / "missing"));
}

TEST(ReportPaths, InsideAFolderByComponentsThroughLinks) {
  file_io::ScratchFolder scratch;
  scratch.write("data/inner/x.txt", "x");
  // Shares the leading letters of "data", which a plain text prefix test would wrongly accept.
  scratch.write("database/y.txt", "y");
  std::filesystem::create_directory_symlink(scratch / "data", scratch / "alias");
  const auto data = scratch / "data";
  EXPECT_TRUE(inside_folder(scratch / "data" / "report.html", data));
  // The alias resolves to data, so the report lies inside although its spelling differs.
  EXPECT_TRUE(inside_folder(scratch / "alias" / "inner" / "report.html", data));
  EXPECT_FALSE(inside_folder(scratch / "database" / "report.html", data));
  EXPECT_FALSE(inside_folder(scratch / "report.html", data));
  // The parent folder is missing and cannot be made canonical.
  EXPECT_FALSE(inside_folder(scratch / "data" / "missing" / "report.html", data));
  // Here the folder argument is a regular file.
  EXPECT_FALSE(inside_folder(scratch / "data" / "report.html", scratch / "data" / "inner" / "x.txt"));
}

TEST(ReportPaths, FileNamesOfSources) {
  EXPECT_EQ(file_name("/dev/fd/63"), "/dev/fd/63");
  EXPECT_EQ(file_name("/proc/self/fd/3"), "/proc/self/fd/3");
  EXPECT_EQ(file_name("a/b.txt"), "b.txt");
  EXPECT_EQ(file_name("/"), "/");
  // ".." is no plain name, so the whole path is shown.
  EXPECT_EQ(file_name(".."), "..");
}

TEST(ReportPaths, ExtensionsAsAPathLibraryReadsThem) {
  EXPECT_EQ(path_extension("out/report.TXT"), "TXT");
  EXPECT_EQ(path_extension("report.md/"), "md");
  // A leading dot begins a hidden name and gives no extension, whereas the trailing dot below
  // gives an empty one.
  EXPECT_FALSE(path_extension(".md"));
  EXPECT_FALSE(path_extension("report"));
  EXPECT_EQ(path_extension("report."), "");
}

}  // namespace
}  // namespace quorvel::export_
