// The sheet comparison alone on two generated sheet texts of ROWS rows x 10 columns (default
// 100,000: 1,000,010 cells with the header) with 10,000 cells changed on the right: reading both
// sides, pairing and comparing, unkeyed and keyed by id. Prints the median of RUNS runs (default
// 5) in milliseconds and the differences found.
//
//   workbook_compare_bench [ROWS] [RUNS]

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "engines/spreadsheet/sheet_comparison.hpp"

namespace {

std::string sheet_text(std::size_t rows, bool changed) {
  static const char* const names[] = {"id", "name", "qty", "price", "tag", "note", "score", "city", "code", "flag"};
  std::string text = "[sheet=Data]\n";
  const char letters[] = "ABCDEFGHIJ";
  for (int c = 0; c < 10; ++c) text += fmt::format("{}1={}\n", letters[c], names[c]);
  const std::size_t step = std::max<std::size_t>(rows / 10'000, 1);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t r = i + 2;
    const std::size_t qty = i % 97 + (changed && i % step == 0 ? 1 : 0);
    text += fmt::format("A{0}={1}\nB{0}=item {1}\nC{0}={2}\nD{0}={3:.2f}\nE{0}=tag{4}\nF{0}=note{5}\nG{0}={6:.5f}\n"
                        "H{0}=city{7}\nI{0}=C-{1}\nJ{0}={8}\n",
                        r, i, qty, i * 0.25, i % 13, i % 100, i / 7.0, i % 7, i % 2 == 0 ? "true" : "false");
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvel;
  const std::size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string left = sheet_text(rows, false);
  const std::string right = sheet_text(rows, true);
  fmt::print("sheet texts: {} and {} bytes\n", left.size(), right.size());
  for (const bool keyed : {false, true}) {
    domain::TextCompareOptions options;
    if (keyed) options.sheet_keys["Data"] = {"id"};
    std::vector<double> times;
    std::uint64_t found = 0;
    for (int run = 0; run < runs; ++run) {
      std::atomic<bool> cancel = false;
      const auto start = std::chrono::steady_clock::now();
      const auto compared = comparison::document::spreadsheet::compare(left, right, options, false, cancel);
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (!compared) {
        fmt::print(stderr, "failed: {}\n", compared.error().message());
        return 1;
      }
      found = compared->result.summary.total;
    }
    std::sort(times.begin(), times.end());
    fmt::print("{}: median {:.0f} ms, {} differences\n", keyed ? "keyed by id" : "by content", times[times.size() / 2], found);
  }
  return 0;
}
