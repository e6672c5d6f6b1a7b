// Reads a JSON document into the arena data tree and writes it back as compact JSON (or, as the
// heap tree, indented).
// Usage: json_roundtrip FILE [read|read-whole|roundtrip|pretty]   (default roundtrip)
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "formats/json/document.hpp"
#include "formats/json/syntax.hpp"
#include "base/file_io/file.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/tree.hpp"
#include "base/value/tree_bridge.hpp"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: json_roundtrip FILE [read|read-whole|roundtrip|pretty]\n";
    return 2;
  }
  const std::string mode = argc > 2 ? argv[2] : "roundtrip";
  const auto start = std::chrono::steady_clock::now();
  // The file is read as the command reads a JSON side: through a window, its text never whole.
  // "read-whole" reads the whole text first and the tree from it, for comparison.
  std::size_t held = 0;
  const auto read_whole = [&]() -> std::expected<quorvel::comparison::json::syntax::DocumentRead, quorvel::errors::AppError> {
    auto file = quorvel::file_io::File::open_read(argv[1]);
    auto bytes = file ? file->read_rest() : std::unexpected(file.error());
    if (!bytes) return std::unexpected(quorvel::errors::AppError::io(bytes.error()));
    held = bytes->size();
    return quorvel::comparison::json::parse_noting_leniency(*bytes, "Left");
  };
  auto read = mode == "read-whole" ? read_whole() : quorvel::comparison::json::parse_file_noting_leniency(argv[1], "Left");
  if (!read) {
    std::cerr << read.error().describe() << "\n";
    return 1;
  }
  const double parsed = seconds_since(start);
  std::size_t written = 0;
  const quorvel::value::Node& root = read->document.root();
  if (mode == "roundtrip") written = quorvel::value::to_compact_json(root).size();
  if (mode == "pretty") written = quorvel::value::to_pretty_json(quorvel::value::to_value(root)).size();
  const double done = seconds_since(start);
  std::fprintf(stderr, "read %.3f s, write %.3f s (text held whole %zu bytes, tree %zu bytes, %zu bytes out)\n", parsed,
               done - parsed, held, read->document.reserved(), written);
  return 0;
}
