// Decodes both images of a pair as the pixel comparison does (the right one on a second thread
// while the calling thread decodes the left one) and prints the median wall time of the runs and
// the process's peak resident memory.
//
//   image_decode_bench LEFT RIGHT [RUNS]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "formats/image/decode.hpp"

int main(int argc, char** argv) {
  using namespace quorvel::comparison::image_decode;
  if (argc < 3) {
    std::fprintf(stderr, "usage: image_decode_bench LEFT RIGHT [RUNS]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const auto never = [] { return false; };
  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    DecodeResult right;
    std::thread other([&] { right = decode(argv[2], 0, never); });
    DecodeResult left = decode(argv[1], 0, never);
    other.join();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!left || !right) {
      std::fprintf(stderr, "not decoded: %s\n", (!left ? left.error().reason : right.error().reason).c_str());
      return 1;
    }
    if (run == 0)
      std::printf("decoded %ux%u and %ux%u\n", left->image.width, left->image.height, right->image.width,
                  right->image.height);
  }
  std::sort(seconds.begin(), seconds.end());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("median %.3f s of %d runs, peak %.0f MB\n", seconds[seconds.size() / 2], runs, usage.ru_maxrss / 1024.0);
  return 0;
}
