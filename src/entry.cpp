#include "entry.hpp"

#include <cstdio>

namespace quorvel {

int process_main(int argc, char** argv) noexcept {
  (void)argv;
  if (argc <= 1) {
    std::fputs("Quorvel: no command given\n", stderr);
  } else {
    std::fputs("Quorvel: this command is not available yet\n", stderr);
  }
  return 2;
}

}  // namespace quorvel
