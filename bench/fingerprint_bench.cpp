// Prints the fingerprint of each path given: a file's SHA-256, or a folder tree's. Run by
// bench/fingerprint.sh against sha256sum.
#include <cstdio>

#include "detection/sources/fingerprint.hpp"

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    auto print = quorvel::sources::fingerprint(argv[i]);
    if (!print) {
      std::fprintf(stderr, "%s: %s\n", argv[i], print.error().describe().c_str());
      status = 1;
      continue;
    }
    std::printf("%s  %s\n", print->c_str(), argv[i]);
  }
  return status;
}
