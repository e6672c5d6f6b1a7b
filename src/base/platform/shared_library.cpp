/*
 * Wraps dlopen and dlsym so that the first failure met is kept as a readable reason.
 */
#include "base/platform/shared_library.hpp"

#include <dlfcn.h>

namespace quorvel::platform {

void* open_library_for_good(const char* soname, std::string& failure) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr && failure.empty()) {
    // dlerror hands out its message once and then clears it, so it is read a single time into
    // `reason`.
    const char* reason = dlerror();
    failure = std::string(soname) + " could not be loaded: " + (reason != nullptr ? reason : "unknown error");
  }
  return library;
}

void* library_symbol(void* library, const char* soname, const char* name, std::string& failure) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr && failure.empty()) failure = std::string(soname) + " could not be loaded: it has no " + name;
  return symbol;
}

}  // namespace quorvel::platform
