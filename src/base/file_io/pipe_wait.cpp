/*
 * Reads the wait from the environment and converts between decimal seconds and whole milliseconds,
 * with integers only, so nothing is rounded. pipe_wait hands the variable's text to read_pipe_wait
 * and falls back on the default when it is unset or refused; wait_in_seconds goes the other way.
 */
#include "base/file_io/pipe_wait.hpp"

#include <cstdint>
#include <cstdlib>

#include "base/encodings/ascii.hpp"

namespace quorvel::file_io {

namespace {

constexpr std::size_t most_decimals = 3;

}  // namespace

std::chrono::milliseconds pipe_wait() {
  const char* value = std::getenv(pipe_wait_variable);
  if (value == nullptr) return default_pipe_wait;
  return read_pipe_wait(value).value_or(default_pipe_wait);
}

std::optional<std::chrono::milliseconds> read_pipe_wait(std::string_view seconds) {
  std::int64_t count = 0;  // in units of the last decimal written
  std::size_t decimals = 0;
  bool dot = false;
  for (const char c : seconds) {
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    // Decimals are counted only after the dot, so a fourth one is refused even when it is 0. A
    // second dot fails the digit test.
    if (!encodings::is_ascii_digit(c) || (dot && ++decimals > most_decimals)) return std::nullopt;
    count = count * 10 + (c - '0');
    if (count > longest_pipe_wait.count()) return std::nullopt;  // only grows with the scaling below
  }
  if (seconds.empty() || seconds.front() == '.' || (dot && decimals == 0)) return std::nullopt;
  // Scales to milliseconds: "1.25" leaves count 125 with 2 decimals, so one more factor of ten
  // gives 1250.
  for (; decimals < most_decimals; ++decimals) count *= 10;
  const std::chrono::milliseconds wait{count};
  if (wait <= std::chrono::milliseconds::zero() || wait > longest_pipe_wait) return std::nullopt;
  return wait;
}

std::string wait_in_seconds(std::chrono::milliseconds wait) {
  std::string text = std::to_string(wait.count() / 1'000);
  std::int64_t rest = wait.count() % 1'000;
  if (rest == 0) return text;
  std::string decimals = std::to_string(rest);
  // Puts back the leading zeros to_string drops: 1050 ms leaves rest 50, padded to "050" and
  // trimmed to "05", for "1.05".
  decimals.insert(0, most_decimals - decimals.size(), '0');
  while (decimals.ends_with('0')) decimals.pop_back();
  return text + "." + decimals;
}

}  // namespace quorvel::file_io
