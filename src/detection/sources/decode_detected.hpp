#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include "base/encodings/legacy_guess.hpp"
#include "base/encodings/text_encoding.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::sources {

// A legacy-encoding detector: fed bytes as its final input, it answers with its guess.
using LegacyDetector = std::function<encodings::WhatwgEncoding(std::string_view)>;

// Decodes bytes whose encoding the user did not name: Unicode marks and UTF-16/UTF-32 shapes,
// then UTF-8, then the fallback, then Mac OS Roman for carriage-return-only text, then a
// statistical guess among the legacy encodings. Fails with UnsupportedEncoding.
std::expected<encodings::Decoded, errors::AppError> decode_detected(
    std::string_view bytes, std::optional<encodings::TextEncoding> fallback = std::nullopt);

// Whether detection decodes the bytes as they stand: UTF-8 with no byte order mark and no other
// Unicode shape.
bool decodes_as_itself(std::string_view bytes);

// The same for bytes the caller gives up: text that is valid UTF-8 becomes the decoded text
// without a copy.
std::expected<encodings::Decoded, errors::AppError> decode_detected_in_place(
    std::string&& bytes, std::optional<encodings::TextEncoding> fallback = std::nullopt);

// The same with another legacy detector in place of the built-in one.
std::expected<encodings::Decoded, errors::AppError> decode_detected(
    std::string_view bytes, std::optional<encodings::TextEncoding> fallback, const LegacyDetector& detector);

// A fresh detector's guess for the sample, adjusted by what `data` holds.
encodings::WhatwgEncoding detected_encoding(std::string_view sample, std::string_view data);

using encodings::legacy_guess;

// GBK becomes gb18030; KOI8-U becomes KOI8-R unless `data` holds one of KOI8-U's Ukrainian letters.
encodings::WhatwgEncoding adjusted_guess(encodings::WhatwgEncoding guess, std::string_view data);

}  // namespace quorvel::sources
