#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "formats/gitignore/glob.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder {

using GlobSet = gitignore::GlobSet;

// The glob set of a pattern list as users write ignore and include patterns: a backslash is a
// separator ("[\]" a literal backslash), forms composed, ends trimmed, trailing "/" dropped,
// repeats dropped; a pattern without "*" also matches everything inside a folder so named.
std::expected<GlobSet, errors::AppError> build_globs(const std::vector<std::string>& patterns, bool case_insensitive);

// Checks one glob (as written by the user: `pattern`) the way build_globs compiles it.
std::expected<void, errors::AppError> compile_glob(bool case_insensitive, std::string_view glob, std::string_view pattern);

}  // namespace quorvel::comparison::folder
