#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::cli {

// The language a --language value names: the value with its ASCII letters lower-cased when the
// language catalog knows it as a language, else the catalog's language for it taken as a file
// extension, else none.
std::optional<std::string> catalog_language(std::string_view language);

}  // namespace quorvel::cli
