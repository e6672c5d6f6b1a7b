#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace quorvel::sources {

// The user permission tests run as when they start as root, for whom no permission bit counts.
inline constexpr uid_t unprivileged_user = 65534;

// Runs `body` in a child process without root's privileges and returns its result (0 to 255),
// or -1 when the child did not end normally. Files the child must reach need to allow it.
inline int in_unprivileged_child(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::getuid() == 0 && (::setgid(unprivileged_user) != 0 || ::setuid(unprivileged_user) != 0)) ::_exit(250);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace quorvel::sources
