// Times the compared values of a text of 1,000,000 lines (about 50 MB) under the whitespace and
// case switches and one text rule, `\d+` (the command line's -w --ignore-case --ignore-text '\d+').
// Run: build/release/bench/compared_values_bench [runs [which [file]]]
//   runs: default 5; which: all (default), split, switches or rule; file: default a generated text
// Prints the median of the runs and the throughput in MB/s (1 MB = 1,000,000 bytes) on one core.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engines/text/compared_values.hpp"
#include "base/file_io/huge_pages.hpp"
#include "engines/text/lines.hpp"
#include "core/text_rules/text_rules.hpp"

namespace {

// Lines of code or log text: indentation, words of mixed case, numbers and operators.
std::string generated_text(std::size_t lines) {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  const auto next = [&state] {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  };
  static const char* const words[] = {"Request", "value", "count", "ERROR", "total", "Parser", "index",
                                      "return", "buffer", "Status", "item", "length", "Timeout", "retry"};
  static const char* const marks[] = {" = ", ", ", "(", ") ", ": ", "  ", " + ", "."};
  std::string text;
  text.reserve(lines * 52);
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t target = 20 + next() % 58;
    const std::size_t start = text.size();
    text.append((next() % 4) * 2, ' ');
    while (text.size() - start < target) {
      const std::uint64_t pick = next() % 8;
      if (pick < 2)
        text += std::to_string(next() % 100000);
      else
        text += words[next() % std::size(words)];
      text += pick == 7 ? marks[next() % std::size(marks)] : " ";
    }
    text += '\n';
  }
  return text;
}

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Timing {
  double wall;  // median of the runs
  double cpu;   // median CPU time of this thread, which a loaded machine inflates less
};

template <typename Work>
Timing median_seconds(int runs, Work&& work) {
  std::vector<double> walls;
  std::vector<double> cpus;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    work();
    cpus.push_back(cpu_seconds() - cpu_start);
    walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvel::comparison;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string which = argc > 2 ? argv[2] : "all";
  std::string text;
  if (argc > 3) {
    std::ifstream in(argv[3], std::ios::binary | std::ios::ate);
    // Read as a comparison's sources are: into one block, on huge pages.
    text.reserve(static_cast<std::size_t>(in.tellg()));
    quorvel::file_io::prefer_huge_pages(text.data(), text.capacity());
    text.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
  } else {
    text = generated_text(1'000'000);
  }
  const double megabytes = static_cast<double>(text.size()) / 1e6;

  quorvel::domain::TextCompareOptions options;
  options.ignore_whitespace = true;
  options.ignore_case = true;
  options.ignore_rules.push_back({R"(\d+)", quorvel::domain::TextIgnoreRuleKind::Text, true, std::nullopt});
  const auto rules = text_rules::TextRules::compile(options, std::nullopt);
  if (!rules) {
    std::fprintf(stderr, "%s\n", rules.error().message().c_str());
    return 1;
  }
  quorvel::domain::TextCompareOptions switches_only = options;
  switches_only.ignore_rules.clear();
  const auto plain_rules = text_rules::TextRules::compile(switches_only, std::nullopt);

  std::printf("text: %.1f MB, %zu lines\n", megabytes, text::ending_counts(text).lf);
  const auto report = [&](const char* name, Timing t) {
    std::printf("%-31s median %7.3f s %7.1f MB/s   cpu %7.3f s %7.1f MB/s\n", name, t.wall, megabytes / t.wall, t.cpu,
                megabytes / t.cpu);
  };
  if (which == "all" || which == "split")
    report("split_lines only", median_seconds(runs, [&] { (void)text::split_lines(text); }));
  if (which == "all" || which == "switches")
    report("-w --ignore-case", median_seconds(runs, [&] {
             (void)text::compared_values(text, text::split_lines(text), *plain_rules);
           }));
  if (which == "all" || which == "rule")
    report("-w --ignore-case --ignore-text", median_seconds(runs, [&] {
             (void)text::compared_values(text, text::split_lines(text), *rules);
           }));
}
