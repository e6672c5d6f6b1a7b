// Compares two text files line by line as the text mode does: reads both (the left on a second
// thread), then runs the whole line comparison with the default options (sides prepared, lines
// aligned, hunks reported with their pairing, previews and inline spans, notes and counts).
// Run: build/release/bench/line_comparison LEFT RIGHT [--times]
// Prints the summary's counts; with --times also the time of each stage on standard error.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <expected>
#include <string>
#include <thread>
#include <variant>

#include "base/file_io/huge_pages.hpp"
#include "engines/text/line_comparison.hpp"
#include "core/text_rules/text_rules.hpp"
#include "formats/domain/text_options.hpp"
#include "base/file_io/file.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using quorvel::errors::IoError;

// Into one block of the file's size (one byte more, to see the end), on huge pages.
std::expected<std::string, IoError> read_whole(const char* path) {
  auto file = quorvel::file_io::File::open_read(path);
  if (!file) return std::unexpected(file.error());
  const auto size = file->size();
  if (!size) return std::unexpected(size.error());
  std::string text;
  text.resize_and_overwrite(*size + 1, [](char*, std::size_t n) { return n; });
  quorvel::file_io::prefer_huge_pages(text.data(), text.size());
  const auto got = file->read_up_to(text);
  if (!got) return std::unexpected(got.error());
  const bool grew = *got == text.size();
  text.resize(*got);
  if (grew) {
    auto rest = file->read_rest();
    if (!rest) return std::unexpected(rest.error());
    text += *rest;
  }
  return text;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvel::comparison;
  if (argc < 3) {
    std::fprintf(stderr, "usage: line_comparison LEFT RIGHT [--times]\n");
    return 2;
  }
  const bool times = argc > 3 && std::strcmp(argv[3], "--times") == 0;
  const auto start = Clock::now();
  std::expected<std::string, IoError> left;
  std::thread left_reader([&] { left = read_whole(argv[1]); });
  std::expected<std::string, IoError> right = read_whole(argv[2]);
  left_reader.join();
  if (!left || !right) {
    std::fprintf(stderr, "line_comparison: cannot read the files\n");
    return 2;
  }
  const double read_ms = ms_since(start);

  const auto comparing = Clock::now();
  const auto rules = text_rules::TextRules::compile(quorvel::domain::TextCompareOptions{}, std::nullopt);
  if (!rules) {
    std::fprintf(stderr, "%s\n", rules.error().message().c_str());
    return 1;
  }
  const text::LineComparisonOutcome outcome =
      text::compare_lines(*left, *right, *rules, std::nullopt, true, text::never_cancel());
  const double compare_ms = ms_since(comparing);
  const auto* result = std::get_if<quorvel::domain::TextComparisonResult>(&outcome);
  if (!result) {
    std::fprintf(stderr, "line_comparison: the comparison did not complete\n");
    return 1;
  }
  const auto& s = result->summary;
  std::printf("%zu records; added %llu, removed %llu, changed %llu, total %llu; %zu notes\n",
              result->differences.size(), static_cast<unsigned long long>(s.added),
              static_cast<unsigned long long>(s.removed), static_cast<unsigned long long>(s.changed),
              static_cast<unsigned long long>(quorvel::domain::counted_total(s)), result->notes.size());
  if (times) std::fprintf(stderr, "read %.1f ms, compare %.1f ms\n", read_ms, compare_ms);
  return 0;
}
