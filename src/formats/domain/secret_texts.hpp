#pragma once

#include <cstdint>

namespace quorvel::domain {

// The secrets a kind of comparison may find in the sources' texts, which reports mask.
enum class SecretTexts : std::uint8_t {
  None,
  EnvironmentFile,  // the values of an environment file
  HttpMessage,      // credentials in HTTP headers
};

}  // namespace quorvel::domain
