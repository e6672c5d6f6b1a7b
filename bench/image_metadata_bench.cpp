// Reads every file of a folder and lists its metadata as the binary comparison does for an image
// (inspection, then the metadata reader; no pixels decoded), and prints the files, the entries,
// the wall-clock time and the peak resident memory.
// Usage: build/release/bench/image_metadata_bench FOLDER
// bench/image_metadata.sh makes the folder and compares the time with another reader's.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "engines/binary/inspection.hpp"
#include "formats/image/metadata/image_metadata.hpp"

int main(int argc, char** argv) {
  using namespace quorvel;
  if (argc != 2) {
    std::fprintf(stderr, "usage: image_metadata_bench FOLDER\n");
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  const auto start = std::chrono::steady_clock::now();
  std::size_t entries = 0;
  for (const auto& path : files) {
    auto inspection = comparison::binary::inspect(path);
    if (!inspection) continue;
    comparison::image_metadata::ImageMetadataInput input;
    input.bytes = {reinterpret_cast<const std::uint8_t*>(inspection->bytes.data()), inspection->bytes.size()};
    input.format = inspection->format;
    input.dimensions = inspection->dimensions;
    input.frames = inspection->frames;
    entries += comparison::image_metadata::read(input).size();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("files %zu, entries %zu, %.3f s, peak %.1f MB\n", files.size(), entries, seconds,
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
