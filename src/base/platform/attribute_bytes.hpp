#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>

namespace quorvel::platform {

// Calls a size-then-fill pair of extended-attribute calls (`call(nullptr, 0)` for the size, then
// `call(buffer, size)`) until the value fits: it may grow between the two. Gives up with ERANGE
// after a few rounds.
template <typename Call>
std::optional<std::string> attribute_bytes(Call call) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    const ssize_t got = call(bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<std::size_t>(got));
      return bytes;
    }
    if (errno != ERANGE) return std::nullopt;
  }
  errno = ERANGE;
  return std::nullopt;
}

}  // namespace quorvel::platform
