#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "base/errors/app_error.hpp"

namespace quorvel::comparison::archive {

inline constexpr std::size_t max_name_bytes = 32'768;
inline constexpr std::size_t max_name_components = 256;

// The member names of this thread's archive scan that were stored as absolute paths: normalised
// name to the name as stored. Each thread has its own, so two scans may run side by side.
extern thread_local std::map<std::string, std::string> ABSOLUTE_NAMES;

// Checks and normalises a member name: components joined by "/", without empty and "."
// components (".." is kept, never resolved). `backslash_separates` also splits at "\". Records or
// clears the name in ABSOLUTE_NAMES. Fails for an empty, over-long or NUL-holding name, and for
// one of more than 256 components.
std::expected<std::string, errors::AppError> validated_name_split(std::string_view name, bool backslash_separates);

// A name a caller asks for, normalised with "/" alone; one that normalises to nothing is not found.
std::expected<std::string, errors::AppError> requested_member(std::string_view name);

// "Archive entry {} was not found".
errors::AppError entry_not_found(std::string_view name);

}  // namespace quorvel::comparison::archive
