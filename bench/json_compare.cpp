// Compares two JSON files with the JSON comparison and writes the result's differences as the
// JSON result document holds them (an indented array), until the command line offers it.
// Usage: json_compare LEFT RIGHT [OUTPUT]   (OUTPUT defaults to standard output)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "engines/json/comparison.hpp"
#include "base/value/json_writer.hpp"

namespace {

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string text(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: json_compare LEFT RIGHT [OUTPUT]\n";
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::string left = slurp(argv[1]);
  const std::string right = slurp(argv[2]);
  const double loaded = seconds_since(start);
  auto result = quorvel::comparison::json::compare_with_options(left, right, {});
  if (!result) {
    std::cerr << result.error().describe() << "\n";
    return 2;
  }
  const double compared = seconds_since(start);
  std::string out;
  quorvel::value::append_pretty_json(out, quorvel::domain::to_value(result->differences), 0);
  out += '\n';
  if (argc > 3) {
    std::ofstream(argv[3], std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
  } else {
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  std::fprintf(stderr, "files %.3f s, compare %.3f s, write %.3f s, %zu differences, total %llu\n", loaded,
               compared - loaded, seconds_since(start) - compared, result->differences.size(),
               static_cast<unsigned long long>(quorvel::domain::counted_total(result->summary)));
  return quorvel::domain::counted_total(result->summary) == 0 ? 0 : 1;
}
