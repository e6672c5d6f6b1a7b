// Reads a JSON document into the arena data tree and writes it back as compact JSON (or, as the
// heap tree, indented).
// Usage: json_roundtrip FILE [read|roundtrip|pretty]   (default roundtrip)
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "comparison/json/syntax.hpp"
#include "file_io/file.hpp"
#include "value/json_writer.hpp"
#include "value/tree.hpp"
#include "value/tree_bridge.hpp"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: json_roundtrip FILE [read|roundtrip|pretty]\n";
    return 2;
  }
  const std::string mode = argc > 2 ? argv[2] : "roundtrip";
  const auto start = std::chrono::steady_clock::now();
  // The file is read as the command reads a side.
  auto file = quorvel::file_io::File::open_read(argv[1]);
  auto bytes = file ? file->read_rest() : std::unexpected(file.error());
  if (!bytes) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  const std::string text = std::move(*bytes);
  const double loaded = seconds_since(start);

  auto read = quorvel::comparison::json::syntax::read_document(text);
  if (!read) {
    std::cerr << "not JSON: fails at byte " << read.error().position << "\n";
    return 1;
  }
  const double parsed = seconds_since(start);
  std::size_t written = 0;
  const quorvel::value::Node& root = read->document.root();
  if (mode == "roundtrip") written = quorvel::value::to_compact_json(root).size();
  if (mode == "pretty") written = quorvel::value::to_pretty_json(quorvel::value::to_value(root)).size();
  const double done = seconds_since(start);
  std::fprintf(stderr, "file %.3f s, read %.3f s, write %.3f s (%zu bytes in, tree %zu bytes, %zu bytes out)\n", loaded,
               parsed - loaded, done - parsed, text.size(), read->document.reserved(), written);
  return 0;
}
