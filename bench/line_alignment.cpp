// Aligns the lines of two files as a text comparison does: reads both (one on a second thread),
// splits them into lines (each with its line ending), interns the lines and aligns them.
// Run: build/release/bench/line_alignment LEFT RIGHT [--times]
// Prints the alignment's counts; with --times also the time of each stage on standard error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/file_io/huge_pages.hpp"
#include "engines/text/intern.hpp"
#include "engines/text/line_alignment.hpp"

using namespace quorvel::comparison::text;
using quorvel::file_io::prefer_huge_pages;
using quorvel::file_io::reserve_on_huge_pages;

namespace {

using Clock = std::chrono::steady_clock;

std::optional<std::string> read_whole(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat facts {};
  // One byte more than the file's size, so that the end shows without growing the buffer.
  std::size_t room = ::fstat(fd, &facts) == 0 && facts.st_size > 0 ? static_cast<std::size_t>(facts.st_size) + 1 : 65536;
  std::string text;
  std::size_t filled = 0;
  while (true) {
    if (filled == text.size()) {
      text.resize_and_overwrite(std::max(room, 2 * text.size()), [&](char*, std::size_t n) { return n; });
      prefer_huge_pages(text.data(), text.size());
    }
    const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got <= 0) {
      ::close(fd);
      if (got < 0) return std::nullopt;
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  text.resize(filled);
  return text;
}

// Each line with its line ending, as the comparison compares them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  reserve_on_huge_pages(lines, text.size() / 32);
  std::size_t start = 0;
  while (start < text.size()) {
    const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
    const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1 : text.size();
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: line_alignment LEFT RIGHT [--times]\n");
    return 2;
  }
  const bool times = argc > 3 && std::strcmp(argv[3], "--times") == 0;
  const auto start = Clock::now();
  std::optional<std::string> left_text;
  std::vector<std::string_view> left_lines;
  std::thread left_reader([&] {
    left_text = read_whole(argv[1]);
    if (left_text) left_lines = lines_of(*left_text);
  });
  std::optional<std::string> right_text = read_whole(argv[2]);
  std::vector<std::string_view> right_lines;
  if (right_text) right_lines = lines_of(*right_text);
  left_reader.join();
  if (!left_text || !right_text) {
    std::fprintf(stderr, "line_alignment: cannot read the files\n");
    return 2;
  }
  const double read_ms = ms_since(start);

  const auto interning = Clock::now();
  TextInternTable table(left_lines.size() + right_lines.size());
  const std::vector<LineId> left_ids = intern(left_lines, table);
  const std::vector<LineId> right_ids = intern(right_lines, table);
  const double intern_ms = ms_since(interning);

  const auto aligning = Clock::now();
  ALIGNMENT_CUT_SHORT = false;
  const EditScript script = *align_ids(left_ids, right_ids, {}, never_cancel());
  const double align_ms = ms_since(aligning);

  std::printf("%zu left lines, %zu right lines, %zu operations, %zu equal, %zu changed%s\n", left_lines.size(),
              right_lines.size(), script.size(), equal_count(script), changed_count(script),
              ALIGNMENT_CUT_SHORT ? ", lined up by position in places" : "");
  if (times) {
    std::fprintf(stderr, "read and split %.1f ms, intern %.1f ms, align %.1f ms\n", read_ms, intern_ms, align_ms);
  }
  return 0;
}
