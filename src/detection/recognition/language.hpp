#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "detection/recognition/source_format.hpp"

namespace quorvel::detection {

// A language identifier of the catalog, such as "python"; the text lives as long as the process.
using Language = std::optional<std::string_view>;

// The format and the language of a source from its path and decoded content.
std::pair<SourceFormat, Language> detect_path_and_language(const std::filesystem::path& path,
                                                           std::string_view content);

// The language of a file from its name and extension alone.
Language detect_language(const std::filesystem::path& path);

// The language of a file from its name, where the content's language wins for the extensions
// that two languages share and fills in for names the catalog does not know.
Language language_with_content(const std::filesystem::path& path, Language content_language);

// The language of a text from its interpreter line and content markers alone.
Language detect_language_from_content(std::string_view content);

// Whether some colon of the text is followed (after spaces and tabs) by the word string, number
// or boolean.
bool has_typescript_annotation(std::string_view text);

}  // namespace quorvel::detection
