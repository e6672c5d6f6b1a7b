// Reads TOML, INI or YAML files into the data tree as one side of a comparison does: one file, or
// two compared by their trees. Usage: config_read toml|ini|yaml FILE [FILE2]
#include <iostream>
#include <string>

#include "formats/ini/tree.hpp"
#include "formats/toml/reader.hpp"
#include "formats/yaml/reading.hpp"
#include "base/file_io/file.hpp"
#include "base/value/tree.hpp"

namespace {

// The file's bytes, read as the command reads a side.
std::string load(const char* path) {
  auto file = quorvel::file_io::File::open_read(path);
  if (!file) return {};
  auto bytes = file->read_rest();
  return bytes ? std::move(*bytes) : std::string();
}

template <typename Read>
int run(Read read, int argc, char** argv) {
  const std::string left = load(argv[2]);
  auto a = read(left, "Left");
  if (!a) {
    std::cerr << a.error().describe() << "\n";
    return 2;
  }
  if (argc < 4) return 0;
  const std::string right = load(argv[3]);
  auto b = read(right, "Right");
  if (!b) {
    std::cerr << b.error().describe() << "\n";
    return 2;
  }
  std::cout << (a->value.root() == b->value.root() ? "equal" : "different") << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: config_read toml|ini|yaml FILE [FILE2]\n";
    return 2;
  }
  if (std::string(argv[1]) == "toml") return run(quorvel::comparison::toml::parse_with_kinds, argc, argv);
  if (std::string(argv[1]) == "yaml") {
    using namespace quorvel::comparison::yaml;
    auto read = [](std::string_view text, std::string_view label) -> std::expected<ComparedYaml, quorvel::errors::AppError> {
      auto side = read_stream(text, label);
      if (!side) return std::unexpected(std::move(side.error()));
      return std::move(side->compared);
    };
    return run(read, argc, argv);
  }
  return run(quorvel::comparison::ini::parse, argc, argv);
}
