#pragma once

#include <optional>
#include <string>

namespace quorvel::sources {

// A random version 4 UUID in its 36-character lowercase hyphenated form; none when the system
// gives no random bytes.
std::optional<std::string> random_uuid();

}  // namespace quorvel::sources
