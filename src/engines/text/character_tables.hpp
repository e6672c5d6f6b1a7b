#pragma once

#include <optional>
#include <string>
#include <string_view>

// The fixed character tables of the punctuation and typography switches; the line normalisation
// and the inline comparison both read them, so that they agree on what is ignored.
namespace quorvel::comparison::text {

// One of the 236 punctuation marks that the punctuation switch ignores. "$", "%", "+", "<", "=",
// ">", "^", "|", "~" and the grave accent are not among them.
bool is_punctuation(char32_t c) noexcept;

// Whether a punctuation mark belongs to a number, given its neighbours (none at the ends): a full
// stop or comma between two numeric characters, or a hyphen-minus before a numeric character
// that does not follow an alphanumeric one.
bool number_punctuation(std::optional<char32_t> before, char32_t mark, std::optional<char32_t> after) noexcept;

// The text with typographic quotes, dashes, minus signs, no-break spaces and the ellipsis in their
// plain ASCII forms; nothing when it holds none of them, so that the caller keeps its text.
std::optional<std::string> without_typography(std::string_view text);

}  // namespace quorvel::comparison::text
