// The move and similarity steps in process, on difference lists made in memory:
//   folder_moves_bench equal FILES      FILES equal files, each moved from its own folder to another
//   folder_moves_bench similar FILES LINES   FILES removed and FILES added texts of LINES lines,
//                                            each added text sharing most lines with one removed
// Prints the median of five runs in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engines/folder/moves/mark_moves.hpp"
#include "engines/folder/moves/similar_files.hpp"

namespace moves = quorvel::comparison::folder_moves;
using Differences = std::vector<quorvel::domain::FolderEntryDifference>;

namespace {

// Only the side that holds the file gets a size: the left for a removed entry, the right for an
// added one. Each entry has the same size, 17, whatever text the similar run makes for it, so
// sizes never tell two files apart.
quorvel::domain::FolderEntryDifference file(std::string path, bool removed) {
  quorvel::domain::FolderEntryDifference d;
  d.relative_path = std::move(path);
  d.entry_type = quorvel::domain::EntryKind::File;
  d.difference_type =
      removed ? quorvel::domain::FolderDifferenceType::Removed : quorvel::domain::FolderDifferenceType::Added;
  (removed ? d.left_size : d.right_size) = 17;
  return d;
}

template <typename Run>
double median_ms(Run run) {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  // Sorting puts the median of the five runs at index 2; a different run count needs a different
  // index.
  std::ranges::sort(times);
  return times[2];
}

// The number is padded to five digits, so 42 with the stem "from" gives "from-00042". A name
// longer than 31 characters would be cut to fit the buffer.
std::string numbered_folder(const char* stem, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "%s-%05d", stem, n);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc > 1 ? argv[1] : "equal";
  const int files = argc > 2 ? std::atoi(argv[2]) : 5000;
  if (kind == "equal") {
    Differences list;
    for (int n = 0; n < files; ++n) list.push_back(file(numbered_folder("from", n) + "/same.txt", true));
    // Multiplying by the prime 7919 scatters the targets, so the added entries don't come in the
    // order of the removed ones: with 5000 files, n = 1 gives to-02919 and n = 2 gives to-00838.
    // Each target number comes up once as long as FILES is not a multiple of 7919.
    for (int n = 0; n < files; ++n) list.push_back(file(numbered_folder("to", (n * 7919) % files) + "/same.txt", false));
    // Every index on either side gets the same digest, so all files count as equal and none is
    // read from disk.
    const moves::DigestSource same = [](std::size_t, moves::Side) -> moves::Digest { return std::optional<std::string>("d"); };
    std::size_t paired = 0;
    const double ms = median_ms([&] {
      // Each run starts from an unmarked list, because the marks are written into the entries. The
      // copying is part of the measured time.
      Differences copy = list;
      (void)moves::mark_moves(copy, same);
      paired = static_cast<std::size_t>(std::ranges::count_if(copy, [](const auto& d) { return d.move_peer_path.has_value(); }));
    });
    std::printf("mark_moves, %d equal files moved: %.1f ms (%zu entries paired)\n", files, ms, paired);
  } else {
    const int lines = argc > 3 ? std::atoi(argv[3]) : 2000;
    Differences list;
    std::vector<moves::LineSignature> signatures;
    for (int side = 0; side < 2; ++side) {
      for (int n = 0; n < files; ++n) {
        // Entry and signature are appended in step, the removed ones first, so one index serves
        // both lists: added text n sits at files + n. That is why the source below can ignore the
        // side.
        list.push_back(file(numbered_folder(side == 0 ? "old" : "new", n), side == 0));
        std::string text;
        for (int k = 0; k < lines; ++k) {
          // In an added text every tenth line differs, so with 2000 lines it shares 1800 with the
          // removed text of the same number. Unchanged lines carry n and therefore match no other
          // removed text.
          text += (side == 1 && k % 10 == 0) ? "changed " + std::to_string(k) : "line " + std::to_string(n) + " " + std::to_string(k);
          text += '\n';
        }
        signatures.push_back(*moves::line_signature_of(text));
      }
    }
    const moves::SignatureSource source = [&](std::size_t index, moves::Side) { return std::optional(signatures[index]); };
    const double ms = median_ms([&] {
      Differences copy = list;
      (void)moves::annotate_similar_files(copy, source, {});
    });
    std::printf("annotate_similar_files, %d against %d texts of %d lines: %.1f ms\n", files, files, lines, ms);
  }
}
