// A whole document comparison of two Word or OpenDocument files and, inside it, the formatting
// comparison's share: reading both sides' formatting and adding its differences to the line
// comparison. Prints the medians of RUNS runs (default 5) in milliseconds, the formatting share,
// and total / (total - formatting), the factor the formatting comparison costs. Then the same
// steps one at a time in processor time of this thread, which a busy machine disturbs less:
// extracting each side's text, the line comparison, reading each side's formatting, adding.
//
//   document_formatting_bench LEFT RIGHT [RUNS]

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include <time.h>

#include "engines/document/extraction.hpp"
#include "engines/document/formatting/differences.hpp"
#include "engines/document/worker.hpp"
#include "engines/text/line_comparison.hpp"
#include "formats/office/formatting/reader.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double thread_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The median processor time of `runs` calls of the step.
template <typename Step>
double step_milliseconds(int runs, Step step) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const double start = thread_milliseconds();
    step();
    times.push_back(thread_milliseconds() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvel;
  namespace formatting = comparison::document::formatting;
  if (argc < 3) {
    fmt::print(stderr, "usage: document_formatting_bench LEFT RIGHT [RUNS]\n");
    return 2;
  }
  const std::filesystem::path left = argv[1];
  const std::filesystem::path right = argv[2];
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const domain::TextCompareOptions options;

  std::vector<double> totals;
  comparison::document::DocumentComparisonResult whole;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    auto compared = comparison::document::compare_cancellable_with_passwords(left, right, options);
    totals.push_back(milliseconds_since(start));
    if (!compared) {
      fmt::print(stderr, "failed: {}\n", compared.error().message());
      return 1;
    }
    whole = std::move(*compared);
  }

  auto lines = comparison::text::compare_extracted_cancellable(whole.left_text, whole.right_text, options,
                                                               comparison::text::never_cancel());
  if (!std::holds_alternative<domain::TextComparisonResult>(lines)) {
    fmt::print(stderr, "the line comparison failed\n");
    return 1;
  }
  const auto& text_only = std::get<domain::TextComparisonResult>(lines);
  std::vector<double> reads;
  std::vector<double> additions;
  std::size_t listed = 0;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    auto left_formatting = formatting::read(left, whole.left_kind, whole.left_text, nullptr);
    auto right_formatting = formatting::read(right, whole.right_kind, whole.right_text, nullptr);
    reads.push_back(milliseconds_since(start));
    if (!left_formatting || !*left_formatting || !right_formatting || !*right_formatting) {
      fmt::print(stderr, "no formatting was read: the formatting comparison does not run for these files\n");
      return 1;
    }
    auto comparison = text_only;
    const auto added_at = Clock::now();
    auto added = formatting::add_differences(comparison, **left_formatting, **right_formatting, options, nullptr);
    additions.push_back(milliseconds_since(added_at));
    if (!added) {
      fmt::print(stderr, "failed: {}\n", added.error().message());
      return 1;
    }
    listed = added->differences.size();
  }
  const double total = median(totals);
  const double share = median(reads) + median(additions);
  fmt::print("whole comparison: median {:.1f} ms (min {:.1f}, max {:.1f}), {} changed, {} of formatting\n", total,
             *std::min_element(totals.begin(), totals.end()), *std::max_element(totals.begin(), totals.end()),
             whole.comparison.summary.changed, whole.comparison.summary.formatting);
  fmt::print("reading both sides' formatting: median {:.1f} ms; adding the differences: median {:.1f} ms ({} listed)\n",
             median(reads), median(additions), listed);
  fmt::print("total / (total - formatting): {:.2f}\n", total / std::max(total - share, 0.001));

  // Step by step: the sides are extracted at once in a comparison, their formatting one after
  // the other, so the whole takes about the slower extraction, the line comparison, both
  // formatting reads and the adding.
  const double extract_left = step_milliseconds(runs, [&] { (void)comparison::document::extract_limited(left, std::nullopt, std::nullopt, nullptr); });
  const double extract_right = step_milliseconds(runs, [&] { (void)comparison::document::extract_limited(right, std::nullopt, std::nullopt, nullptr); });
  const double line_comparison = step_milliseconds(runs, [&] {
    (void)comparison::text::compare_extracted_cancellable(whole.left_text, whole.right_text, options, comparison::text::never_cancel());
  });
  const double read_left = step_milliseconds(runs, [&] { (void)formatting::read(left, whole.left_kind, whole.left_text, nullptr); });
  const double read_right = step_milliseconds(runs, [&] { (void)formatting::read(right, whole.right_kind, whole.right_text, nullptr); });
  auto left_formatting = formatting::read(left, whole.left_kind, whole.left_text, nullptr);
  auto right_formatting = formatting::read(right, whole.right_kind, whole.right_text, nullptr);
  const double adding = step_milliseconds(runs, [&] {
    auto comparison = text_only;
    (void)formatting::add_differences(comparison, **left_formatting, **right_formatting, options, nullptr);
  });
  const double without = std::max(extract_left, extract_right) + line_comparison;
  fmt::print("processor time: extraction {:.1f} and {:.1f} ms, line comparison {:.1f} ms, formatting reads {:.1f} and "
             "{:.1f} ms, adding {:.1f} ms\n",
             extract_left, extract_right, line_comparison, read_left, read_right, adding);
  fmt::print("processor time, with formatting / without: {:.2f}\n", (without + read_left + read_right + adding) / without);
  return 0;
}
