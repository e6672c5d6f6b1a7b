#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors/app_error.hpp"

namespace quorvel::comparison::json {

// The error for a JSON text the reader refused at `position`: one plain sentence naming the side,
// what is wrong, and the line and column. `text` is the text as the reader saw it.
errors::AppError invalid_json(std::string_view text, std::string_view side_label, std::size_t position);

// The error for a string holding bytes that are not UTF-8, the first of them at `position`.
errors::AppError invalid_utf8_json(std::string_view text, std::string_view side_label, std::size_t position);

// The detail sentence of that error.
std::string invalid_json_detail(std::string_view text, std::string_view side_label, std::size_t position);

// The fault of a text that is not plain JSON (comments and trailing commas are faults too), in
// plain words with its line and column, without a side; `position` is where the reader stopped.
std::string strict_fault_sentence(std::string_view text, std::size_t position);

// The plain sentence for a message of the strict syntax check, or none.
std::optional<std::string> plain_json_message(std::string_view message);

// The text with everything only JSONC allows blanked out (comments, trailing commas) and numbers
// beyond the double range written as 0; same length, line breaks at the same offsets.
std::string jsonc_as_json(std::string_view text);

}  // namespace quorvel::comparison::json
