#pragma once

#include <optional>
#include <string>

namespace quorvel::comparison::sqlite::internal {

// A random version 4 UUID, hyphenated and lower-case; none when the system gives no random bytes.
std::optional<std::string> random_uuid();

}  // namespace quorvel::comparison::sqlite::internal
