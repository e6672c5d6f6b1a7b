#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "base/file_io/scratch_test_support.hpp"
#include "base/platform/sync_calls.hpp"
#include "engines/folder/sync/apply.hpp"
#include "engines/folder/sync/copying.hpp"
#include "engines/folder/sync/paths.hpp"
#include "engines/folder/sync/run.hpp"

namespace quorvel::comparison::folder {
namespace {

namespace fs = std::filesystem;
namespace calls = platform::sync_calls;

std::string confined_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every entry under the folder with its bytes (a link by its target), in a stable order.
std::map<std::string, std::string> confined_tree(const fs::path& top) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    const std::string name = fs::relative(entry.path(), top).string();
    if (entry.is_symlink()) tree[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory()) tree[name] = "/";
    else tree[name] = confined_text(entry.path());
  }
  return tree;
}

MutationRequest confined_request(const fs::path& scratch, std::vector<SyncItem> items) {
  MutationRequest request;
  request.items = std::move(items);
  request.copy_settings = CopySettings{nullptr, true, true, false};
  request.kind = "sync";
  request.left_root = scratch / "L";
  request.right_root = scratch / "R";
  request.direction = "leftToRight";
  return request;
}

// A stand-in for a concurrent writer, called by the run's file layer before each counted call.
struct Swap {
  std::function<bool(calls::Call)> when;
  std::function<void()> act;
  bool done = false;

  static void hook(calls::Call call, std::uint64_t, void* context) {
    auto* swap = static_cast<Swap*>(context);
    if (swap->done || !swap->when(call)) return;
    swap->done = true;
    swap->act();
  }
};

struct HookedFor {
  HookedFor(Swap& swap, bool walk) {
    calls::set_hook_for_tests(&Swap::hook, &swap);
    calls::walk_parts_for_tests(walk);
  }
  ~HookedFor() {
    calls::set_hook_for_tests(nullptr, nullptr);
    calls::walk_parts_for_tests(false);
  }
  HookedFor(const HookedFor&) = delete;
  HookedFor& operator=(const HookedFor&) = delete;
};

bool journal_written(const fs::path& root) {
  const fs::path backups = root / ".quorvel-backups";
  if (!fs::is_directory(backups)) return false;
  for (const auto& operation : fs::directory_iterator(backups))
    if (fs::exists(operation.path() / "journal.json")) return true;
  return false;
}

// The folder the run checked becomes a link to a folder outside both roots between the check and
// the entry's first write: whether the kernel confines the lookups or the parts are walked one by
// one, nothing outside is written, moved or removed, and the run says why it stopped.
TEST(SyncConfinement, AFolderSwappedForALinkAfterItsCheckLeadsNowhereOutside) {
  const struct {
    const char* entry;
    bool walk;
  } cases[] = {{"d/a.txt", false}, {"d/a.txt", true}, {"d/n.txt", false}, {"d/n.txt", true}};
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string(each.entry) + (each.walk ? " walked" : " confined"));
    file_io::ScratchFolder scratch;
    scratch.write("L/d/a.txt", "new a");
    scratch.write("L/d/n.txt", "new n");
    scratch.write("R/d/a.txt", "old a");
    scratch.write("outside/a.txt", "outside a");
    const auto outside_before = confined_tree(scratch / "outside");
    Swap swap;
    swap.when = [&](calls::Call call) { return call == calls::Call::write && journal_written(scratch / "R"); };
    swap.act = [&] {
      fs::rename(scratch / "R/d", scratch / "R/d.away");
      fs::create_symlink(scratch / "outside", scratch / "R/d");
    };
    const HookedFor hooked(swap, each.walk);
    auto run = run_mutation(confined_request(scratch.path(), {{each.entry, each.entry, true}}));
    ASSERT_TRUE(swap.done);
    ASSERT_FALSE(run.has_value());
    EXPECT_NE(run.error().message().find("d/"), std::string::npos) << run.error().message();
    EXPECT_NE(run.error().message().find("is inside a symbolic link; Quorvel never writes through links"),
              std::string::npos)
        << run.error().message();
    EXPECT_EQ(confined_tree(scratch / "outside"), outside_before);
    EXPECT_EQ(confined_text(scratch / "R/d.away/a.txt"), "old a");
  }
}

// A source file written while it is copied fails the entry as changed, and the run rolls back.
TEST(SyncConfinement, ASourceWrittenWhileItIsCopiedIsChangedAfterComparison) {
  file_io::ScratchFolder scratch;
  scratch.write("L/a.txt", "new a");
  scratch.write("R/a.txt", "old a");
  Swap grow;
  grow.when = [&](calls::Call call) { return call == calls::Call::clone; };
  grow.act = [&] { std::ofstream(scratch / "L/a.txt", std::ios::app) << " and more"; };
  const HookedFor hooked(grow, false);
  auto run = run_mutation(confined_request(scratch.path(), {{"a.txt", "a.txt", true}}));
  ASSERT_TRUE(grow.done);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().message(),
            (scratch / "L/a.txt").string() + " changed after comparison; refresh before synchronizing. Nothing was changed");
  EXPECT_EQ(confined_tree(scratch / "R"), (std::map<std::string, std::string>{{"a.txt", "old a"}}));
}

// Without a staging path a copy would land on the entry it replaces: such an entry is refused
// before anything is copied.
TEST(SyncConfinement, ACopyWithoutAStagingPathIsRefusedBeforeAnythingIsCopied) {
  for (const char* action : {"create", "update"}) {
    SCOPED_TRACE(action);
    file_io::ScratchFolder scratch;
    scratch.write("L/a.txt", "new a");
    if (std::string_view(action) == "update") scratch.write("R/a.txt", "old a");
    else fs::create_directories(scratch / "R");
    domain::FolderSyncEntryResult entry;
    entry.relative_path = "a.txt";
    entry.action = action;
    ExactNames names;
    std::uint64_t copied = 0;
    auto applied = apply_entry(scratch / "L", scratch / "R", scratch / "R/.quorvel-backups/op", entry,
                               CopySettings{nullptr, true, true, false}, names, copied);
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().error.message(), JOURNAL_INVALID);
    EXPECT_FALSE(applied.error().partly_applied);
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(confined_tree(scratch / "R").size(), std::string_view(action) == "update" ? 1u : 0u);
    if (std::string_view(action) == "update") {
      EXPECT_EQ(confined_text(scratch / "R/a.txt"), "old a");
    }
  }
}

}  // namespace
}  // namespace quorvel::comparison::folder
