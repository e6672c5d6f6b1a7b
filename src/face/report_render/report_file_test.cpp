/*
 * Exercises write_report_file() on a real scratch folder with files, links, pipes and a forced
 * write failure. Besides the result, the tests look at what is left on disk: the old content, the
 * permissions, the link itself and stray temporary files. One test changes limits and signal
 * handling for the whole process and has to put them back.
 */
#include "face/report_render/report_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::export_ {
namespace {

// A file that cannot be opened also reads as empty text, so compare against text that is not
// empty.
std::string report_file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts direct entries, subfolders included, without going into them; {} is the end iterator.
std::size_t entries_in(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(ReportFile, NewAndReplacedFilesThroughLinks) {
  file_io::ScratchFolder scratch;
  const auto fresh = scratch / "new.html";
  ASSERT_TRUE(write_report_file(fresh, "one"));
  EXPECT_EQ(report_file_text(fresh), "one");
  // Longer than "new", so remains of the old text would show if it were overwritten without being
  // cut.
  scratch.write("real/old.md", "an old report, longer than the new one");
  ::chmod((scratch / "real/old.md").c_str(), 0640);
  // The target is relative to the link's folder, so following it from the working folder would
  // miss the file.
  std::filesystem::create_symlink("real/old.md", scratch / "link.md");
  ASSERT_TRUE(write_report_file(scratch / "link.md", "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(scratch / "link.md"));
  EXPECT_EQ(report_file_text(scratch / "real/old.md"), "new");
  struct stat status {};
  ASSERT_EQ(::stat((scratch / "real/old.md").c_str(), &status), 0);
  // The replacement is a new file, so 0640 survives only if the mode was carried over.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(entries_in(scratch / "real"), 1u);  // no temporary file left beside it
}

TEST(ReportFile, FailuresWordedByTheirKind) {
  file_io::ScratchFolder scratch;
  scratch.write("plain", "x");
  std::filesystem::create_directory(scratch / "folder");
  // The three cases fail at different steps: creating the temporary file in a missing folder, stat
  // through a plain file, and the check for a folder at the target.
  const std::pair<std::filesystem::path, const char*> cases[] = {
      {scratch / "missing" / "r.html", "its folder does not exist"},
      {scratch / "plain" / "r.html", "part of its path is not a folder"},
      {scratch / "folder", "a folder has that name"},
  };
  for (const auto& [path, detail] : cases) {
    auto written = write_report_file(path, "x");
    ASSERT_FALSE(written) << path;
    EXPECT_EQ(written.error().kind(), errors::AppError::Kind::ExportFailed);
    EXPECT_EQ(written.error().text(), detail) << path;
  }
}

TEST(ReportFile, PipesAreWrittenInPlace) {
  file_io::ScratchFolder scratch;
  const auto fifo = scratch / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A pipe without a reader fails at once rather than waiting for one.
  auto unread = write_report_file(fifo, "x");
  ASSERT_FALSE(unread);
  // Opened without blocking, as there is no writer yet and a plain open would wait for one.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(write_report_file(fifo, "through the pipe"));
  char buffer[64] = {};
  // "through the pipe" is 16 bytes; the zeroed buffer ends the string after them.
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 16);
  EXPECT_EQ(std::string(buffer), "through the pipe");
  ::close(reader);
  // Still a pipe, so nothing was renamed over it.
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST(ReportFile, ALinkToADescriptorWritesThatDescriptor) {
  file_io::ScratchFolder scratch;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // Names the pipe's write end by its number, so that descriptor must stay open until the report
  // is written.
  std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(ends[1]), scratch / "out");
  ASSERT_TRUE(write_report_file(scratch / "out", "piped"));
  ::close(ends[1]);
  char buffer[16] = {};
  EXPECT_EQ(::read(ends[0], buffer, sizeof buffer), 5);
  ::close(ends[0]);
  EXPECT_EQ(std::string(buffer), "piped");
}

// A write cut short (here by a file size limit) leaves the old report whole and no temporary file.
TEST(ReportFile, AFailedWriteLeavesTheOldReport) {
  file_io::ScratchFolder scratch;
  const auto report = scratch.write("r.html", "the old report");
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // Going over the limit raises SIGXFSZ, which by default ends the process; ignored, it lets the
  // write fail with an error instead.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  // Lowers the soft limit and keeps the hard one, so the old value can be set again without
  // privileges.
  const rlimit small{64, before.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto written = write_report_file(report, std::string(100'000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, previous);
  // Checked after the limit and the handler are restored, because a failed ASSERT returns from the
  // test at once.
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), errors::AppError::Kind::ExportFailed);
  EXPECT_EQ(report_file_text(report), "the old report");
  // Just the report itself: the temporary file is gone.
  EXPECT_EQ(entries_in(scratch.path()), 1u);
}

}  // namespace
}  // namespace quorvel::export_
