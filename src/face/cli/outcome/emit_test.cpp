/*
 * Checks emission through real pipes and through /dev/full, a device whose writes fail for lack of
 * space. The tests pass descriptors to emit_to or emit_bytes_to in place of the standard streams,
 * then compare the returned status and the bytes that arrived. The line encoder is tested twice,
 * alone with marker functions and at the end through a whole emission with real encodings.
 */
#include "face/cli/outcome/emit.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

namespace quorvel::cli::outcome {
namespace {

// A pipe whose contents are read back after the write end is closed.
struct Pipe {
  // A value of -1 marks an end that is closed or was never opened. The destructor skips it, as
  // closing a number twice could hit a descriptor opened in between.
  int read_fd = -1;
  int write_fd = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read_fd = fds[0];
      write_fd = fds[1];
    }
  }
  ~Pipe() {
    if (read_fd >= 0) ::close(read_fd);
    if (write_fd >= 0) ::close(write_fd);
  }
  // The write end has to be closed first, or the read loop would wait for more instead of meeting
  // the end of the file. Nothing reads while emit_to runs, so a test's output must fit into the
  // pipe's buffer.
  std::string drain() {
    ::close(write_fd);
    write_fd = -1;
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(read_fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
};

TEST(Emit, WritesBothStreamsAndReturnsTheStatus) {
  Pipe out;
  Pipe err;
  EXPECT_EQ(emit_to(CommandOutcome{"result\n", "note: x\n", 1, std::nullopt, nullptr}, out.write_fd, err.write_fd), 1);
  EXPECT_EQ(out.drain(), "result\n");
  EXPECT_EQ(err.drain(), "note: x\n");
}

TEST(Emit, FailureOutcomeHasThePrefixAndStatusTwo) {
  const auto outcome = CommandOutcome::failure("Something is wrong");
  EXPECT_EQ(outcome.standard_output, "");
  EXPECT_EQ(outcome.standard_error, "Quorvel: Something is wrong\n");
  EXPECT_EQ(outcome.exit_code, 2);
}

TEST(Emit, ClosedPipeKeepsTheOutcomeStatusQuietly) {
  // By default, writing to a pipe without a reader ends the process with SIGPIPE; once the signal
  // is ignored, write returns EPIPE instead.
  std::signal(SIGPIPE, SIG_IGN);
  Pipe out;
  Pipe err;
  ::close(out.read_fd);
  out.read_fd = -1;
  EXPECT_EQ(emit_to(CommandOutcome{"lost\n", "", 1, std::nullopt, nullptr}, out.write_fd, err.write_fd), 1);
  EXPECT_EQ(err.drain(), "");
}

TEST(Emit, FullDiskReportsAfterTheOutcomeError) {
  const int full = ::open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  Pipe err;
  EXPECT_EQ(emit_to(CommandOutcome{"data\n", "warning: w\n", 0, std::nullopt, nullptr}, full, err.write_fd), 2);
  ::close(full);
  const auto text = err.drain();
  // Only the fixed wording is compared, because the reason after the colon comes from the error
  // itself.
  EXPECT_TRUE(text.starts_with("warning: w\nQuorvel: the output could not be written: ")) << text;
  EXPECT_TRUE(text.ends_with("\n"));
}

TEST(Emit, EmptyOutputWritesNothing) {
  const int full = ::open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  Pipe err;
  // Nothing is written to the full device, so nothing can fail.
  EXPECT_EQ(emit_to(CommandOutcome{"", "", 0, std::nullopt, nullptr}, full, err.write_fd), 0);
  ::close(full);
  EXPECT_EQ(err.drain(), "");
}

TEST(Emit, BytesReachOutputUnchanged) {
  Pipe out;
  Pipe err;
  // The explicit length keeps the NUL and the byte after it. These bytes are not valid UTF-8, so
  // any conversion on the way would show.
  const std::string bytes("\xff\xfe\x00x", 4);
  EXPECT_EQ(emit_bytes_to(BytesOutcome{bytes, "", 1}, out.write_fd, err.write_fd), 1);
  EXPECT_EQ(out.drain(), bytes);
}

TEST(EncodeUnifiedLines, EncodesSidesAndKeepsHeadersInUtf8) {
  // The closing bracket shows up after the line feed in the expected text, which proves that the
  // encoder receives the line feed too.
  const LineEncoder left = [](std::string_view line) { return "L(" + std::string(line) + ")"; };
  const LineEncoder right = [](std::string_view line) -> std::optional<std::string> {
    if (line.find("\u2603") != std::string_view::npos) return std::nullopt;
    return "R(" + std::string(line) + ")";
  };
  const std::string diff =
      "--- a\n+++ b\n@@ -1,2 +1,2 @@\n same\n-old\n+new\n+snow \u2603\n\\ No newline at end of file\n+last";
  EXPECT_EQ(encode_unified_lines(diff, left, right),
            "--- a\n+++ b\n@@ -1,2 +1,2 @@\nL( same\n)L(-old\n)R(+new\n)+snow \u2603\n"
            "\\ No newline at end of file\nR(+last)");
  // Headers begin with '-' and '+' as changed lines do, so only their position keeps them from the
  // encoders.
  EXPECT_EQ(encode_unified_lines("--- a\n+++ b\n", left, right), "--- a\n+++ b\n");
}

}  // namespace
}  // namespace quorvel::cli::outcome

namespace quorvel::cli::outcome {
namespace {

TEST(Emit, UnifiedDiffLinesReturnToTheirSidesEncodings) {
  const auto utf16le = encodings::TextEncoding::from_name("UTF-16LE");
  const auto cp1252 = encodings::TextEncoding::from_name("windows-1252");
  ASSERT_TRUE(utf16le && cp1252);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  // The letter U+00E9 takes two bytes in UTF-8, E9 00 in UTF-16LE and the single byte E9 in
  // windows-1252, so each side's encoding can be told apart in the result.
  const std::string diff = "--- a\n+++ b\n@@ -1 +1,2 @@\n-\u00e9\n+\u00e9\n+\u2603";
  EXPECT_EQ(emit_to(CommandOutcome{diff, "", 1, OutputEncodings{*utf16le, *cp1252}, nullptr}, fds[1], err[1]), 1);
  ::close(fds[1]);
  ::close(err[1]);
  std::string bytes;
  char buffer[256];
  ssize_t n = 0;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::close(err[0]);
  // No byte-order mark before any line; the snowman is not in windows-1252, so its line stays UTF-8.
  const std::string removed_line_utf16le{'-', '\0', '\xe9', '\0', '\n', '\0'};
  EXPECT_EQ(bytes, "--- a\n+++ b\n@@ -1 +1,2 @@\n" + removed_line_utf16le + "+\xe9\n" + "+\u2603");
}

}  // namespace
}  // namespace quorvel::cli::outcome
