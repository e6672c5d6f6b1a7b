/*
 * Tries snapshot names with varied case, folders, extra dots and bad bytes.
 */
#include "detection/recognition/snapshot_name.hpp"

namespace quorvel::detection {
namespace {

TEST(SnapshotName, ExtensionInAnyCase) {
  struct Case {
    const char* path;
    bool snapshot;
  };
  // Only the part after the last dot counts, so "x.tar.qvsnapshot" passes and
  // "state.qvsnapshot.json" does not. A trailing slash is ignored.
  const Case cases[] = {
      {"state.qvsnapshot", true},    {"/backups/State.QVSnapshot", true}, {"dir/x.tar.qvsnapshot", true},
      {".qvsnapshot", false},        {"state.qvsnapshot.json", false},    {"state-qvsnapshot", false},
      {"folder.qvsnapshot/", true}, {"state.qvsnapshots", false},        {"bad\xff.qvsnapshot", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_snapshot_name(c.path), c.snapshot) << c.path;
}

}  // namespace
}  // namespace quorvel::detection
