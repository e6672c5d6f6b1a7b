/*
 * Loads a merge input as decoded text in steps, each of which can end it with an error: reading,
 * decoding, and finding that the content is not text.
 */
#include "face/merge_tool/read_text.hpp"

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "detection/sources/read_source.hpp"

namespace quorvel::merge_tool {

namespace {

constexpr const char* NOT_TEXT_TEMPLATE = "{} is not a text file; the merge tool merges text";
constexpr std::string_view UTF8_NAME = "UTF-8";

}  // namespace

std::string display_path(const std::filesystem::path& path) { return encodings::lossy_utf8(path.native()); }

std::expected<std::pair<std::string, std::string>, errors::AppError> read_text(const std::filesystem::path& path) {
  // Answered before any file access.
  if (path == "/dev/null") return std::pair{std::string(), std::string(UTF8_NAME)};
  auto bytes = sources::read_bytes(path);
  if (!bytes) return std::unexpected(errors::AppError::for_source(std::move(bytes.error()), path.native(), std::nullopt));
  auto decoded = sources::decode_text_bytes_in_place(std::move(*bytes));
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  // Decoding has two layers: the outer holds an error, the inner is empty for content that is not
  // text, so both are tested before the value is taken.
  if (!*decoded) return std::unexpected(errors::AppError::native(fmt::format(NOT_TEXT_TEMPLATE, display_path(path))));
  return std::move(**decoded);
}

}  // namespace quorvel::merge_tool
