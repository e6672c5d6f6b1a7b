#pragma once

// Libraries opened on first use rather than linked: each function is looked up by name and keeps
// the type its header declares.

#include <mutex>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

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

// The table of a library's functions, filled once on first use for the life of the process:
// `bind_all(bind, table)` calls bind(name, table.function) for each. The table holds `failure`,
// empty once every function is found, else why not. Each kind of table has one instance.
template <typename Table, typename BindAll>
const Table& library_table(const char* soname, BindAll bind_all) {
  static Table table;
  static std::once_flag once;
  std::call_once(once, [&] {
#if defined(__SANITIZE_ADDRESS__)
    // The library stays loaded, and what its initializers allocate with it.
    __lsan::ScopedDisabler lives_with_the_process;
#endif
    void* library = open_library_for_good(soname, table.failure);
    if (library == nullptr) return;
    const auto bind = [&](const char* name, auto& function) {
      bind_library_symbol(library, soname, name, function, table.failure);
    };
    bind_all(bind, table);
  });
  return table;
}

}  // namespace quorvel::platform
