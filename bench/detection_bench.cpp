// Times format and language detection on large generated texts.
// Run: build/release/bench/detection_bench [megabytes [input name]]   (default 64, every input)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "dispatch/registry/modes.hpp"
#include "detection/recognition/language.hpp"

namespace {

// Appends whole pieces until size is reached, so the result can run over by less than one piece:
// "word " to 12 bytes gives 15. The piece must not be empty, or the loop would not end.
std::string repeat_to(std::string_view piece, std::size_t size) {
  std::string out;
  out.reserve(size + piece.size());
  while (out.size() < size) out += piece;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvel;
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  // Mebibytes to bytes: 64 becomes 67,108,864. An argument that is not a number gives 0, leaving
  // just the fixed text around the repeats.
  const std::size_t size = megabytes << 20;
  std::vector<std::pair<const char*, std::string>> inputs;
  inputs.emplace_back("table", "id,name,size\n" + repeat_to("1,alpha,10\n", size));
  // Each repeated object ends in a comma, so the closing 0 is the last element that keeps the
  // array valid JSON.
  inputs.emplace_back("json array", "[" + repeat_to("{\"a\": 1, \"b\": [true, null]},", size) + "0]");
  inputs.emplace_back("ini lines", "[s]\n" + repeat_to("key = value\n", size));
  inputs.emplace_back("one long line", repeat_to("word ", size));
  inputs.emplace_back("prose lines", repeat_to("A line of prose, with commas; and more.\n", size));
  const std::string only = argc > 2 ? argv[2] : "";
  for (const auto& [name, text] : inputs) {
    if (!only.empty() && only != name) continue;
    const auto start = std::chrono::steady_clock::now();
    // Every input gets the same path without an extension, so only the text can tell them apart.
    const auto [format, language] = detection::detect_path_and_language("input", text);
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::string mode(comparison::registry::mode_of(format).name);
    std::printf("%-14s %6zu MiB  %-6s %-10s %8.1f ms\n", name, text.size() >> 20, mode.c_str(),
                std::string(language.value_or("-")).c_str(), ms);
  }
}
