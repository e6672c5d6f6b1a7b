#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "formats/json/tokenizer.hpp"
#include "base/errors/io_error.hpp"

namespace quorvel::comparison::json {

// A text read through one reused buffer, so that a reading holds the token it is at and not the
// whole text: the buffer is refilled behind the tokens read, and grows only for a token longer
// than itself.
class ReadWindow final : public syntax::TextSupply {
 public:
  // Fills the span as far as the text allows; fewer bytes only where the text ends.
  using Reader = std::function<std::expected<std::size_t, errors::IoError>(std::span<char>)>;

  // Ample for a fast reading, small beside the tree it feeds.
  static constexpr std::size_t default_capacity = std::size_t{1} << 20;

  explicit ReadWindow(Reader reader, std::size_t capacity = default_capacity);
  // A text in memory, read in pieces as a file would be (to check that windows change nothing).
  static ReadWindow over(std::string_view text, std::size_t capacity);

  std::string_view window() const noexcept override { return {buffer_.get(), size_}; }
  bool complete() const noexcept override { return complete_; }
  // Also drops bytes from a complete window, without reading.
  void extend(std::size_t from) override;

  // The read that failed, which ended the text early.
  const std::optional<errors::IoError>& error() const noexcept { return error_; }

 private:
  void fill();

  Reader reader_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  bool complete_ = false;
  std::optional<errors::IoError> error_;
};

}  // namespace quorvel::comparison::json
