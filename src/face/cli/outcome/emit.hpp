#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "face/cli/outcome/command_outcome.hpp"

namespace quorvel::cli::outcome {

// Writes the outcome (standard output first, then standard error) and returns its exit
// status; 2 when standard output cannot be written for another reason than a closed pipe.
std::int32_t emit(CommandOutcome outcome);
// Writes the raw bytes of a bytes outcome the same way; the bytes are never converted.
std::int32_t emit_bytes(BytesOutcome outcome);

// The same, to the given descriptors (standard output, standard error).
std::int32_t emit_to(CommandOutcome outcome, int output_fd, int error_fd);
std::int32_t emit_bytes_to(BytesOutcome outcome, int output_fd, int error_fd);

// Encodes one line of a unified diff, line feed included; nothing when the encoding
// cannot represent it.
using LineEncoder = std::function<std::optional<std::string>(std::string_view)>;

// The bytes of a unified diff whose sides are written back in their own encodings: the
// two header lines, hunk headers and other lines stay UTF-8, context and removed lines
// take the left encoding, added lines the right one; a line an encoding cannot
// represent stays UTF-8.
std::string encode_unified_lines(std::string_view text, const LineEncoder& left, const LineEncoder& right);

}  // namespace quorvel::cli::outcome
