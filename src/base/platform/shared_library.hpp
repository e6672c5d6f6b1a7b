#pragma once

// Libraries opened on first use rather than linked: each function is looked up by name and keeps
// the type its header declares.

#include <string>

namespace quorvel::platform {

// Opens a library by its soname for the life of the process (it is never closed: what it makes
// may outlive any caller). On failure returns null and, when `failure` is still empty, says why.
void* open_library_for_good(const char* soname, std::string& failure);

// The address of `name` in `library` (opened from `soname`); null and, when
// `failure` is still empty, a reason when it is missing.
void* library_symbol(void* library, const char* soname, const char* name, std::string& failure);

// Sets `function` to the symbol of its name; does nothing for a library not opened.
template <typename Function>
void bind_library_symbol(void* library, const char* soname, const char* name, Function& function,
                         std::string& failure) {
  if (library == nullptr) return;
  function = reinterpret_cast<Function>(library_symbol(library, soname, name, failure));
}

}  // namespace quorvel::platform
