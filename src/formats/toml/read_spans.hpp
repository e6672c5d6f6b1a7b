#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "formats/toml/document.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::toml {

// Arrays and inline tables open inside one another at most this deep; a key has fewer dotted
// parts than this.
inline constexpr std::size_t nesting_limit = 80;

// Why a text does not read as TOML: a short plain sentence and, mostly, where.
struct ReadError {
  std::string message;
  std::optional<Span> range;
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

// Reads a TOML 1.0 text (no byte-order mark) into a layout-keeping document. Nesting beyond the
// limits fails with a message that begins "recursion limit" (dotted keys) or "cannot recurse
// further" (arrays and inline tables); a float beyond a double's range with exactly
// "floating-point number overflowed". Time and memory grow linearly with the text.
std::expected<Document, ReadError> read_document(std::string_view text);

// The same over a text the caller keeps alive and unchanged while the document lives: no copy.
std::expected<Document, ReadError> read_borrowed(std::string_view text);

// The same, failing with the error `invalid_toml` makes for the side.
std::expected<Document, errors::AppError> read_spans(std::string_view text, std::string_view label);

// The error for a text that failed to read: the nesting refusal, or InvalidToml with the
// message, line and column ("{label} TOML: {message} at line L, column C").
errors::AppError invalid_toml(std::string_view text, std::string_view label, const ReadError& error);

}  // namespace quorvel::comparison::toml
