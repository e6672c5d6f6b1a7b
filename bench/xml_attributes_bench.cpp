// Peak memory of the XML comparison of two files as the command runs it: both texts held, both
// read into their value forms side by side and compared. It prints the differences and warnings
// found and the peak resident memory, which bench/xml_attributes_memory.sh sets against the
// files' sizes.
// Usage: build/release/bench/xml_attributes_bench LEFT.xml RIGHT.xml
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "engines/xml/comparison.hpp"

namespace {

std::string whole_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: xml_attributes_bench LEFT.xml RIGHT.xml\n");
    return 2;
  }
  const std::string left = whole_file(argv[1]);
  const std::string right = whole_file(argv[2]);
  const long before = peak_kib();
  const auto compared = quorvel::comparison::xml::compare_documents(left, right);
  if (!compared) {
    std::printf("refused: %s\n", compared.error().message().c_str());
    return 1;
  }
  std::printf("%zu differences, %zu warnings; texts %zu + %zu bytes; peak %ld KiB (%ld KiB once read)\n",
              compared->differences.size(), compared->warnings.size(), left.size(), right.size(), peak_kib(),
              before);
  return 0;
}
