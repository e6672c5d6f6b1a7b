#include "comparison/toml/reads_as_toml.hpp"

#include <toml++/toml.h>

namespace quorvel::comparison::toml {

bool reads_as_toml(std::string_view text) {
#if TOML_EXCEPTIONS
  // Only a parse error means "not TOML"; anything else (running out of memory) is no answer
  // about the text and goes on to the process entry, which reports the unexpected stop.
  try {
    (void)::toml::parse(text);
    return true;
  } catch (const ::toml::parse_error&) {
    return false;
  }
#else
  return static_cast<bool>(::toml::parse(text));
#endif
}

}  // namespace quorvel::comparison::toml
