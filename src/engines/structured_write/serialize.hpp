#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors/app_error.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::structured_write {

// The value written back into the target in the named data format ("json", "toml", "ini"; YAML's
// writer is not in this build and refuses), with the target's line endings and byte order mark.
// The source lends spellings and member order to what the target lacks.
std::expected<std::string, errors::AppError> serialize_document(std::string_view format, const value::Node& value,
                                                                std::optional<std::string_view> target,
                                                                std::optional<std::string_view> source);

// The same on a worker thread ("quorvel-structured", 256 MiB of stack), waited for.
std::expected<std::string, errors::AppError> serialize_with_sources(std::string_view format, const value::Node& value,
                                                                    std::optional<std::string_view> target,
                                                                    std::optional<std::string_view> source);

}  // namespace quorvel::comparison::structured_write
