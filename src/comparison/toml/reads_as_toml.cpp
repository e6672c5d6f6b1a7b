#include "comparison/toml/reads_as_toml.hpp"

#include <toml++/toml.h>

namespace quorvel::comparison::toml {

bool reads_as_toml(std::string_view text) {
#if TOML_EXCEPTIONS
  try {
    (void)::toml::parse(text);
    return true;
  } catch (...) {
    return false;
  }
#else
  return static_cast<bool>(::toml::parse(text));
#endif
}

}  // namespace quorvel::comparison::toml
