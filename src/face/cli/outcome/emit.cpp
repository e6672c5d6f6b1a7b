/*
 * Delivers a command's finished output to file descriptors and settles the exit status to return.
 * emit and emit_bytes pass the standard descriptors to emit_to and emit_bytes_to, which hand over
 * to finish; it writes the output, the streamed bytes and the error text under one lock. When an
 * outcome carries encodings, emit_to first joins the streamed part to the text and converts it
 * line by line through encode_unified_lines.
 */
#include "face/cli/outcome/emit.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "base/errors/io_error.hpp"

namespace quorvel::cli::outcome {

namespace {

constexpr const char* OUTPUT_FAILED_TEMPLATE = "Quorvel: the output could not be written: {}\n";

// Held for a whole emission so that another thread's print cannot fall between its parts.
std::mutex& output_lock() {
  static std::mutex lock;
  return lock;
}

// 0 on success, else the errno of the failed write.
int write_all(int fd, std::string_view bytes) noexcept {
  // A write may take only part of the bytes: if 4 of 10 are taken, the next round offers the
  // remaining 6.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // A signal arrived before anything was written, so the same bytes are offered again.
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

std::int32_t finish(std::string_view bytes, std::string_view error_text, std::int32_t exit_code, int output_fd,
                    int error_fd, const file_io::SpillBuffer* streamed = nullptr) {
  std::lock_guard hold(output_lock());
  // Writes go straight to the descriptor, so a successful write is already flushed.
  int failure = bytes.empty() ? 0 : write_all(output_fd, bytes);
  // Streamed bytes follow only a complete first part; otherwise the output would have a gap in the
  // middle.
  if (failure == 0 && streamed != nullptr) {
    // An error without a system number becomes EIO, since a 0 here would count as success.
    if (auto written = streamed->write_to(output_fd); !written) failure = written.error().os_number.value_or(EIO);
  }
  if (!error_text.empty()) (void)write_all(error_fd, error_text);
  // EPIPE means the reader has gone away, which is no failure of the command. The error text has
  // already been written by now, so the report below comes after it.
  if (failure == 0 || failure == EPIPE) return exit_code;
  const auto report = fmt::format(OUTPUT_FAILED_TEMPLATE, errors::IoError::from_errno(failure).text);
  (void)write_all(error_fd, report);
  return 2;
}

// A byte-order mark belongs at the start of a file, never before each line of a diff.
encodings::TextEncoding without_byte_order_mark(const encodings::TextEncoding& encoding) {
  // This is a copy of the form, so clearing the flag leaves the caller's encoding as it was.
  auto form = encoding.form();
  if (auto* utf16 = std::get_if<encodings::TextEncoding::Utf16>(&form)) utf16->with_bom = false;
  if (auto* utf32 = std::get_if<encodings::TextEncoding::Utf32>(&form)) utf32->with_bom = false;
  return encodings::TextEncoding(form);
}

// The returned function owns its encoding and may outlive the argument. A line that cannot be
// encoded gives nullopt, which encode_unified_lines answers by keeping the line in UTF-8.
LineEncoder line_encoder(const encodings::TextEncoding& side) {
  return [encoding = without_byte_order_mark(side)](std::string_view line) -> std::optional<std::string> {
    auto bytes = encoding.encode(line);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  };
}

}  // namespace

std::int32_t emit_to(CommandOutcome outcome, int output_fd, int error_fd) {
  if (!outcome.encodings) {
    return finish(outcome.standard_output, outcome.standard_error, outcome.exit_code, output_fd, error_fd,
                  outcome.streamed_output.get());
  }
  if (outcome.streamed_output) {
    // Lines written back in other encodings are converted whole.
    auto rest = outcome.streamed_output->read_all();
    if (!rest) {
      // This path does not reach finish, so it takes the lock itself.
      std::lock_guard hold(output_lock());
      (void)write_all(error_fd, fmt::format(OUTPUT_FAILED_TEMPLATE, rest.error().text));
      return 2;
    }
    outcome.standard_output += *rest;
  }
  const auto& [left, right] = *outcome.encodings;
  const auto bytes = encode_unified_lines(outcome.standard_output, line_encoder(left), line_encoder(right));
  return finish(bytes, outcome.standard_error, outcome.exit_code, output_fd, error_fd);
}

std::int32_t emit_bytes_to(BytesOutcome outcome, int output_fd, int error_fd) {
  return finish(outcome.bytes, outcome.standard_error, outcome.exit_code, output_fd, error_fd);
}

std::int32_t emit(CommandOutcome outcome) { return emit_to(std::move(outcome), STDOUT_FILENO, STDERR_FILENO); }

std::int32_t emit_bytes(BytesOutcome outcome) { return emit_bytes_to(std::move(outcome), STDOUT_FILENO, STDERR_FILENO); }

std::string encode_unified_lines(std::string_view text, const LineEncoder& left, const LineEncoder& right) {
  std::string bytes;
  bytes.reserve(text.size());
  std::size_t index = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // The piece keeps its line feed, which has to be encoded along with the line; in UTF-16 it
    // takes two bytes. A last line without one is taken whole.
    const auto piece = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(piece.size());
    const LineEncoder* encoder = nullptr;
    // The first two pieces are the "---" and "+++" headers, which name files in UTF-8.
    if (index >= 2 && (piece.front() == ' ' || piece.front() == '-')) encoder = &left;
    if (index >= 2 && piece.front() == '+') encoder = &right;
    std::optional<std::string> encoded;
    // An empty std::function tests false here; calling it would throw.
    if (encoder != nullptr && *encoder) encoded = (*encoder)(piece);
    if (encoded) {
      bytes += *encoded;
    } else {
      bytes.append(piece);
    }
    ++index;
  }
  return bytes;
}

}  // namespace quorvel::cli::outcome
