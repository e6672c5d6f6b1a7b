#include "base/threads/late_release.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::threads {
namespace {

// Holds its release until the gate opens, then gives back many small blocks and says so.
struct Gated {
  explicit Gated(std::atomic<bool>& gate, std::atomic<bool>* released = nullptr) : gate(gate), released(released) {
    for (int i = 0; i < 100'000; ++i) blocks.push_back(std::to_string(i) + std::string(40, 'x'));
  }
  ~Gated() {
    while (!gate.load()) {
    }
    blocks.clear();
    blocks.shrink_to_fit();
    if (released) released->store(true);
    std::fputs("released\n", stderr);
  }
  std::atomic<bool>& gate;
  std::atomic<bool>* released;
  std::vector<std::string> blocks;
};

TEST(LateRelease, AWaitEndsWhenTheReleasesHaveRun) {
  std::atomic<bool> gate = false;
  std::atomic<bool> released = false;
  testing::internal::CaptureStderr();
  release_elsewhere(std::make_shared<Gated>(gate, &released));
  EXPECT_FALSE(wait_for_releases(std::chrono::milliseconds(0)));
  gate = true;
  EXPECT_TRUE(wait_for_releases(exit_wait));
  EXPECT_TRUE(released.load());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "released\n");
}

// An exit right after the hand-over still lets the release finish.
TEST(LateReleaseDeathTest, ExitWaitsForARunningRelease) {
  EXPECT_EXIT(
      {
        static std::atomic<bool> gate = false;
        release_elsewhere(std::make_shared<Gated>(gate));
        gate = true;
        std::exit(0);
      },
      testing::ExitedWithCode(0), "released");
}

}  // namespace
}  // namespace quorvel::threads
