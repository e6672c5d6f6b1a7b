// Scans two folders as a folder comparison does: `folder_scan_bench [--gitignore] LEFT RIGHT`.
// Prints the entry counts, and the peak resident memory per entry on standard error.

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <string_view>

#include "engines/folder/scan_both.hpp"

int main(int argc, char** argv) {
  namespace folder = quorvel::comparison::folder;
  int first = 1;
  folder::FolderCompareOptions options;
  // Emptying the default patterns keeps them from leaving entries out of the counts.
  options.ignore_patterns.clear();
  if (argc > 1 && std::string_view(argv[1]) == "--gitignore") {
    options.respect_gitignore = true;
    // The flag is recognised only as the first argument. It moves the folders one place on, so the
    // check below asks for exactly two arguments after it.
    first = 2;
  }
  if (argc - first != 2) {
    std::fprintf(stderr, "usage: folder_scan_bench [--gitignore] LEFT RIGHT\n");
    return 2;
  }
  const auto ignore = folder::build_globs(options.ignore_patterns, false);
  const auto include = folder::build_globs(options.include_patterns, false);
  std::atomic<std::uint64_t> progress{0};
  const auto sides =
      folder::scan_both(argv[first], argv[first + 1], options, *ignore, *include, [] { return false; }, progress);
  if (!sides) {
    std::fprintf(stderr, "%s\n", sides.error().describe().c_str());
    return 1;
  }
  const std::size_t entries = sides->left_entries.size() + sides->right_entries.size();
  std::printf("%zu %zu\n", sides->left_entries.size(), sides->right_entries.size());
  // The peak is that of the whole process, not of the entries alone. Linux gives it in KiB, hence
  // the factor 1024: 102400 KiB over 200000 entries prints 524 bytes per entry. Two empty folders
  // print 0 instead of dividing by zero.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "peak %ld KiB, %.0f bytes per entry\n", usage.ru_maxrss,
               entries == 0 ? 0.0 : static_cast<double>(usage.ru_maxrss) * 1024.0 / static_cast<double>(entries));
  return 0;
}
