/*
 * Exercises pipe copying with real named pipes, forked processes and scratch folders. A helper
 * thread feeds a pipe while the test thread opens it, and the outcome is then looked up in the
 * process-wide list of copies or in the folder on disk. Tests in one process share that list, so
 * lookups go by pipe path, which lies in the test's own scratch folder. The environment is shared
 * too, so a TMPDIR set in the test process is unset again after the call that needs it.
 */
#include "detection/sources/stream_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "formats/archive/zip/zip_test_support.hpp"
#include "detection/recognition/notebook.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::sources {
namespace {

// A named pipe in a scratch folder and a thread that writes the bytes into it.
class PipeWriter {
 public:
  // The pipe is made before the thread starts, so both the thread and the caller's open find it
  // once the constructor returns.
  PipeWriter(const std::filesystem::path& fifo, std::string bytes) : fifo_(fifo) {
    ::mkfifo(fifo.c_str(), 0600);
    // The thread keeps `this`, so the object has to stay where it was built until the thread has
    // ended.
    thread_ = std::jthread([this, bytes = std::move(bytes)] {
      // Opening a named pipe for writing blocks until a reader opens it, so this has to run beside
      // the test thread.
      const int fd = ::open(fifo_.c_str(), O_WRONLY);
      std::string_view rest = bytes;
      while (!rest.empty()) {
        // A write may take only part of the bytes; what was taken is cut off and the rest is
        // offered again.
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(fd);
    });
  }

 private:
  std::filesystem::path fifo_;
  // Declared last and so destroyed first: the jthread joins in its destructor while `fifo_` still
  // exists.
  std::jthread thread_;
};

// Sends the bytes through a new pipe and returns the file name of the copy, without its folder. A
// failed open gives a text starting with "failed: ", which the callers' checks on the name then
// show. The inner scope joins the writer before the list is searched.
std::string copy_of(const std::filesystem::path& fifo, std::string bytes) {
  std::filesystem::path copy;
  {
    PipeWriter writer(fifo, std::move(bytes));
    auto file = open_stream_copy(fifo, false);
    if (!file) return "failed: " + file.error().describe();
  }
  std::lock_guard lock(stream_copies().mutex);
  for (const StreamCopy& entry : stream_copies().entries)
    if (entry.source == fifo) copy = entry.copy;
  return copy.filename().string();
}

TEST(StreamCopy, CopiesNamedAfterTheProcessWithExtensionsByContent) {
  file_io::ScratchFolder folder;
  const std::string pid = std::to_string(::getpid());
  const std::string plain = copy_of(folder / "a", "plain text\n");
  EXPECT_TRUE(plain.starts_with(pid + "-")) << plain;
  // Plain text gets no extension, so the name has no dot at all.
  EXPECT_EQ(plain.find('.'), std::string::npos);
  EXPECT_TRUE(copy_of(folder / "b", "%PDF-1.7\n").ends_with(".pdf"));
  EXPECT_TRUE(copy_of(folder / "c", R"({"cells": [{"cell_type": "code"}], "metadata": {}, "nbformat": 4, "nbformat_minor": 5})")
                  .ends_with(".ipynb"));
  // Unlike the notebook above, this one has no cell and no nbformat_minor, and it gets no
  // extension.
  EXPECT_EQ(copy_of(folder / "d", R"({"cells": [], "metadata": {}, "nbformat": 4})").find('.'), std::string::npos);
  // A byte order mark, an XML declaration, a comment and a DOCTYPE may all stand before the root
  // element.
  EXPECT_TRUE(copy_of(folder / "e", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<!DOCTYPE plist>\n<plist/>")
                  .ends_with(".plist"));
  // The tag is still inside the open comment, so it must not count as a root element.
  EXPECT_EQ(copy_of(folder / "f", "<!-- never closed <plist>").find('.'), std::string::npos);
  // The document part alone does not make a .docx; the next check adds [Content_Types].xml and
  // gets the extension.
  EXPECT_EQ(copy_of(folder / "g", comparison::zip::zip_bytes({{"word/document.xml", "<w/>"}})).find('.'),
            std::string::npos);
  EXPECT_TRUE(copy_of(folder / "h", comparison::zip::zip_bytes({{"[Content_Types].xml", "<T/>"}, {"word/document.xml", "<w/>"}}))
                  .ends_with(".docx"));
}

TEST(StreamCopy, ReuseServesTheSameCopyAndDeletionRemovesIt) {
  file_io::ScratchFolder folder;
  const auto fifo = folder / "pipe";
  {
    PipeWriter writer(fifo, "once");
    auto first = open_stream_copy(fifo, true);
    // Closing this handle at the end of the scope must not delete the copy, since its entry stays
    // in the list.
    ASSERT_TRUE(first);
  }
  // No writer now: a fresh copy would wait; the reused one is served at once.
  auto again = open_stream_copy(fifo, true);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->read_rest(), "once");
  std::filesystem::path copy;
  {
    // The path is taken out under the lock, and the lock is released before the copies are deleted
    // below.
    std::lock_guard lock(stream_copies().mutex);
    for (const StreamCopy& entry : stream_copies().entries)
      if (entry.source == fifo) copy = entry.copy;
  }
  ASSERT_TRUE(std::filesystem::exists(copy));
  EXPECT_EQ(std::filesystem::status(copy).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  delete_stream_copies();
  EXPECT_FALSE(std::filesystem::exists(copy));
}

TEST(StreamCopy, NamedPipeWithoutWriterFailsAfterTheWait) {
  file_io::ScratchFolder folder;
  const auto fifo = folder / "silent";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The 50 ms given here come back in the message as 0.05 seconds.
  auto copy = open_stream_copy(fifo, false, std::chrono::milliseconds(50));
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().message(), fifo.string() + ": nothing wrote to this pipe within 0.05 seconds, so it was not compared");
}

TEST(StreamCopy, LongObjectsAreJudgedByTheirBeginning) {
  file_io::ScratchFolder folder;
  // What follows the probe is never read: broken JSON there does not matter.
  const std::string long_notebook = R"({"cells": [{"cell_type": "code", "source": ")" +
                                    std::string(detection::notebook_probe_bytes, 'x') + R"("}]] not JSON)";
  // The filler alone is as long as the probe, so the probe ends inside the source string and sees
  // neither the broken end nor the other notebook keys.
  EXPECT_TRUE(copy_of(folder / "a", long_notebook).ends_with(".ipynb"));
  // The reverse case: the rows outgrow the probe, so the notebook keys that follow lie beyond what
  // is read and the object stays without an extension.
  std::string long_object = R"({"rows": [)";
  while (long_object.size() <= detection::notebook_probe_bytes) long_object += "[1, 2, 3], ";
  long_object += R"([]], "cells": [], "metadata": {}, "nbformat": 4, "nbformat_minor": 5})";
  EXPECT_EQ(copy_of(folder / "b", long_object).find('.'), std::string::npos);
}

TEST(StreamCopy, MoreThanTheLimitLeavesNoCopy) {
  file_io::ScratchFolder folder;
  // The copies get a scratch folder apart from the pipe's, so that the pipe itself is not among
  // the files looked at below.
  file_io::ScratchFolder copies;
  ::setenv("TMPDIR", copies.path().c_str(), 1);
  const auto fifo = folder / "flood";
  // Starts out holding a default File, not an error, so the check below can pass only through what
  // the call returned.
  std::expected<file_io::File, errors::AppError> copy;
  {
    // One byte over the limit: 268,435,457 bytes, where 256 * 1024 * 1024 = 268,435,456 would
    // still fit.
    PipeWriter writer(fifo, std::string(pipe_copy_limit + 1, 'x'));
    copy = open_stream_copy(fifo, false);
  }
  ::unsetenv("TMPDIR");
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().message(), fifo.string() + " sent more than 256 MB, the most read from a pipe; save it to a file to compare it");
  const auto own = copies / ("quorvel-pipes-" + std::to_string(::getuid()));
  // is_empty throws for a missing path, so this also shows that the folder was made.
  EXPECT_TRUE(std::filesystem::is_empty(own));
}

TEST(StreamCopy, FolderIsPrivateAndStaleCopiesGo) {
  file_io::ScratchFolder base;
  const auto folder = base / ("quorvel-pipes-" + std::to_string(::getuid()));
  // Asked for with a wider mode than the 0700 expected below, so the call has to tighten an
  // existing folder.
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);

  // A child that has ended and been waited for leaves a process id that no longer names a running
  // process.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  // Sets both times two hours back, 7,200 seconds against a stale_copy_age of 3,600.
  const auto old_time = [](const std::filesystem::path& path) {
    const timespec times[2] = {{::time(nullptr) - 7'200, 0}, {::time(nullptr) - 7'200, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  };
  // Never aged, so it is the ended process in its name that gets it removed.
  const auto dead = base.write(folder.filename().string() + "/" + std::to_string(ended) + "-3.pdf", "x");
  // The parent process is still running, so its young copy has to stay.
  const auto live = base.write(folder.filename().string() + "/" + std::to_string(::getppid()) + "-1", "x");
  // Aged below, yet kept because the name carries this process's own id.
  const auto own_old = base.write(folder.filename().string() + "/" + std::to_string(::getpid()) + "-9", "x");
  // No process id can be read from this name, so age decides: this one is young and stays, "aged"
  // goes.
  const auto young = base.write(folder.filename().string() + "/nodash", "x");
  const auto aged = base.write(folder.filename().string() + "/aged", "x");
  const auto aged_folder = base.write(folder.filename().string() + "/stale-dir/inside", "x").parent_path();
  // Ageing comes after all the writes, because creating a file inside a folder renews the folder's
  // modification time.
  old_time(own_old);
  old_time(aged);
  old_time(aged_folder);

  auto prepared = stream_copy_folder_in(base.path());
  ASSERT_TRUE(prepared) << prepared.error().describe();
  EXPECT_EQ(*prepared, folder);
  EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(own_old));
  EXPECT_TRUE(std::filesystem::exists(young));
  EXPECT_FALSE(std::filesystem::exists(aged));
  EXPECT_FALSE(std::filesystem::exists(aged_folder));
}

TEST(StreamCopy, FolderThatIsALinkIsRefused) {
  file_io::ScratchFolder base;
  file_io::ScratchFolder elsewhere;
  const auto folder = base / ("quorvel-pipes-" + std::to_string(::getuid()));
  // The link leads to a real folder of the same user, so only its being a link can cause the
  // refusal.
  std::filesystem::create_directory_symlink(elsewhere.path(), folder);
  auto prepared = stream_copy_folder_in(base.path());
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().message(), folder.string() + " is not a folder of this user's, so a pipe cannot be read");
}

TEST(StreamCopy, UnusableTemporaryFolderFallsBackToTmp) {
  file_io::ScratchFolder folder;
  // A regular file as TMPDIR: no folder can be made inside it.
  const auto not_a_folder = folder.write("file", "x");
  ::setenv("TMPDIR", not_a_folder.c_str(), 1);
  const std::string copy = copy_of(folder / "pipe", "text");
  ::unsetenv("TMPDIR");
  EXPECT_FALSE(copy.starts_with("failed")) << copy;
  std::lock_guard lock(stream_copies().mutex);
  for (const StreamCopy& entry : stream_copies().entries)
    if (entry.source == folder / "pipe") {
      EXPECT_TRUE(entry.copy.string().starts_with("/tmp/quorvel-pipes-"));
    }
}

// Whether the folder has a file named after the process. The dash belongs to the match, so that
// process 12 does not find a file of 123. A folder not yet made gives an error code and an empty
// loop, hence false, which lets the caller poll early.
bool holds_copy_of(const std::filesystem::path& folder, pid_t pid) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().filename().string().starts_with(std::to_string(pid) + "-")) return true;
  return false;
}

TEST(StreamCopy, EndingBySignalWhileCopyingLeavesNoCopy) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    file_io::ScratchFolder copies;
    const auto folder = copies / ("quorvel-pipes-" + std::to_string(::getuid()));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // As in a process started in the foreground, whatever the test runner left ignored.
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
      ::close(ends[1]);
      ::setenv("TMPDIR", copies.path().c_str(), 1);
      // The child reaches the inherited read end through a path. It closed its own write end
      // first, as it would otherwise count as a writer and never see the end of the data.
      auto file = open_stream_copy("/proc/self/fd/" + std::to_string(ends[0]), false);
      ::_exit(file ? 0 : 1);
    }
    ::close(ends[0]);
    // One byte is waiting already, so the child does not have to wait for first data.
    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    // The writer stays open, so the copy is still being made when the signal comes.
    bool copying = false;
    // Polls for at most about 30 seconds: 6,000 tries of 5,000 microseconds.
    for (int tries = 0; tries < 6'000 && !copying; ++tries) {
      copying = holds_copy_of(folder, child);
      if (!copying) ::usleep(5'000);
    }
    ::kill(child, signal_number);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ends[1]);
    EXPECT_TRUE(copying) << signal_number;
    // The child must die of the signal itself; cleaning up and then exiting with a code would not
    // pass, since a parent could not tell that from a normal end.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number << " " << status;
    EXPECT_FALSE(holds_copy_of(folder, child)) << signal_number;
  }
}

}  // namespace
}  // namespace quorvel::sources
