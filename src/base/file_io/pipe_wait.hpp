#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::file_io {

// How long a named pipe may keep us waiting for its other end: a writer when it is read, a
// reader when a report is written into it.
inline constexpr std::chrono::milliseconds default_pipe_wait{5'000};
inline constexpr std::chrono::milliseconds longest_pipe_wait{600'000};
// Sets the wait in seconds ("0.2"), for tests and slow producers.
inline constexpr const char* pipe_wait_variable = "QUORVEL_PIPE_WAIT";

// The wait the environment sets, else the default.
std::chrono::milliseconds pipe_wait();

// A wait written in seconds with at most three decimals, above 0 and at most 600; none otherwise.
std::optional<std::chrono::milliseconds> read_pipe_wait(std::string_view seconds);

// The wait in seconds as messages write it: "5", "0.25".
std::string wait_in_seconds(std::chrono::milliseconds wait);

}  // namespace quorvel::file_io
