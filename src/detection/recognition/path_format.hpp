#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "detection/recognition/source_format.hpp"

namespace quorvel::detection {

// What a caller that already has the decoded text knows about it.
struct ContentHint {
  std::string_view text;
  // The language detected from the text alone.
  std::optional<std::string_view> content_language;
  // The language of the file from its name and content.
  std::optional<std::string_view> file_language;
};

// The format that a lower-case extension (without its dot, empty when there is none) and the
// file's whole name stand for, or none.
std::optional<SourceFormat> detect_extension(std::string_view extension, const std::filesystem::path& path);

// The format of a source from its path and, when given, its content; none when undecided.
std::optional<SourceFormat> detect_path_format(const std::filesystem::path& path,
                                               const std::optional<ContentHint>& hint = std::nullopt);

// Whether the path's name alone makes the file JSON, given a text that opens an array without API
// schema lines at its head, or an object without them whose top-level names hold no marker of an
// API schema or HTTP record: the content could then change nothing, and need not be checked whole.
bool json_by_name_whatever_content(const std::filesystem::path& path, std::string_view text);

// Whether a text is one JSON object with a status from 100 to 599 and headers as an object or
// as a list of name/value objects.
bool is_http_exchange_record(std::string_view text);

}  // namespace quorvel::detection
