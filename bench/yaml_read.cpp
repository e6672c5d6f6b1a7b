// Reads YAML files into data trees as one side of a comparison does: one file, or two read one
// after the other and compared by their trees. Usage: yaml_read FILE [FILE2]
#include <fstream>
#include <iostream>
#include <string>

#include "comparison/yaml/reading.hpp"
#include "value/tree.hpp"

namespace {

std::string load(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string text(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using quorvel::comparison::yaml::parse_stream_for_comparison;
  if (argc < 2) {
    std::cerr << "usage: yaml_read FILE [FILE2]\n";
    return 2;
  }
  const std::string left = load(argv[1]);
  auto a = parse_stream_for_comparison(left, "Left");
  if (!a) {
    std::cerr << a.error().describe() << "\n";
    return 2;
  }
  if (argc < 3) return 0;
  const std::string right = load(argv[2]);
  auto b = parse_stream_for_comparison(right, "Right");
  if (!b) {
    std::cerr << b.error().describe() << "\n";
    return 2;
  }
  std::cout << (a->compared.value.root() == b->compared.value.root() ? "equal" : "different") << "\n";
  return 0;
}
