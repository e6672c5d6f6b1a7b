#pragma once

// Helpers for fuzz targets: a check that stops the run when a property breaks, and a splitter
// for inputs that carry several parts.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::fuzz {

// Stops the run (the engine records the input as a crash) when a property does not hold.
[[noreturn]] inline void check_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", condition, file, line);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::quorvel::fuzz::check_failed(#condition, __FILE__, __LINE__))

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Takes the first byte off the input (0 when it is empty), for targets that choose a mode by it.
inline std::uint8_t take_byte(std::string_view& input) {
  if (input.empty()) return 0;
  const auto b = static_cast<std::uint8_t>(input.front());
  input.remove_prefix(1);
  return b;
}

// The parts of the input between `separator` bytes.
inline std::vector<std::string_view> split_at(std::string_view input, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = input.find(separator);
    parts.push_back(input.substr(0, at));
    if (at == std::string_view::npos) return parts;
    input.remove_prefix(at + 1);
  }
}

// The input as a file in memory, for readers that open a path: `path()` names it while the
// value lives.
class InputFile {
 public:
  explicit InputFile(std::string_view bytes) : fd_(memfd_create("fuzz-input", 0)) {
    if (fd_ < 0) check_failed("memfd_create", __FILE__, __LINE__);
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) check_failed("write to the input file", __FILE__, __LINE__);
      done += static_cast<std::size_t>(n);
    }
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { close(fd_); }

  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

}  // namespace quorvel::fuzz
