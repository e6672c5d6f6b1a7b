#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/encodings/text_encoding.hpp"
#include "base/file_io/spill_buffer.hpp"

namespace quorvel::cli::outcome {

// The encodings (left, right) in which the lines of a unified diff are written back when
// its sides are not both UTF-8.
using OutputEncodings = std::pair<encodings::TextEncoding, encodings::TextEncoding>;

// What one command-line command leaves behind: its two output texts and its exit status.
// Commands build outcomes and never print; `emit` writes them.
struct CommandOutcome {
  std::string standard_output;
  std::string standard_error;
  std::int32_t exit_code = 0;
  std::optional<OutputEncodings> encodings;
  // Bytes written after the standard output, as they are: an output too large to hold, which
  // waits in a temporary file (a folder patch's sections).
  std::shared_ptr<const file_io::SpillBuffer> streamed_output;

  // Standard output empty, "Quorvel: {message}" and a line break on standard error, status 2.
  static CommandOutcome failure(std::string message);
  static CommandOutcome success(std::string standard_output);

  friend bool operator==(const CommandOutcome&, const CommandOutcome&) = default;
};

// What a command that writes raw bytes leaves behind (the diff3 merge): bytes that reach
// standard output unchanged, a text for standard error and the exit status.
struct BytesOutcome {
  std::string bytes;
  std::string standard_error;
  std::int32_t exit_code = 0;
};

}  // namespace quorvel::cli::outcome
