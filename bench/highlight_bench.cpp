// Colours every line of a file as the terminal text diff would, and writes the coloured lines
// to standard output (each followed by a reset and a line feed), so that it can be timed against
// another colouring tool on the same file.
// Run: build/release/bench/highlight_bench FILE [LANGUAGE] > /dev/null
// With --check first, it instead parses the file with the fast search and with every pattern's
// own search, and fails on the first line whose tokens differ.
#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "face/cli/terminal/highlight.hpp"

int main(int argc, char** argv) {
  using namespace quorvel::cli::terminal;
  bool check = argc > 1 && std::string_view(argv[1]) == "--check";
  if (check) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: highlight_bench [--check] FILE [LANGUAGE]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "highlight_bench: cannot read %s\n", argv[1]);
    return 2;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  const std::string language = argc > 2 ? argv[2] : "";
  const Grammar& grammar = choose_grammar(argv[1], language, !language.empty());
  if (check) {
    std::string difference = compare_searches(lines, grammar);
    if (!difference.empty()) {
      std::fprintf(stderr, "%s: the searches differ at %s\n", argv[1], difference.c_str());
      return 1;
    }
    std::fprintf(stderr, "%s: both searches give the same tokens on %zu lines\n", argv[1], lines.size());
    return 0;
  }
  std::vector<std::size_t> shown(lines.size());
  std::iota(shown.begin(), shown.end(), std::size_t{0});
  HighlightMap map = highlight_document(lines, grammar, true, shown);
  std::string out;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    out += map[n];
    out += "\x1b[0m\n";
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fprintf(stderr, "%s: %zu lines, grammar %s\n", argv[1], lines.size(), std::string(grammar.name()).c_str());
  return 0;
}
