/*
 * Checks how archives become folder entries, from single helpers up to a scan of both sides. The
 * first tests build entry maps by hand for the metadata and top-folder steps. The filter tests
 * call keep directly with lists of paths, and the scan tests write small zips to a scratch folder
 * and read the keys, fields, warnings and errors that come back. The last test runs the steps
 * together through scan_both.
 */
#include "engines/folder/archives.hpp"

#include <gtest/gtest.h>

#include "engines/folder/scan_both.hpp"
#include "formats/archive/zip/zip_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder::archives {
namespace {

using Keys = std::vector<std::string>;
using Items = std::vector<std::pair<std::string, bool>>;

// The keys come out in the map's order, so the expected lists below are sorted.
Keys keys_of(const EntryMap& entries) {
  Keys keys;
  for (const auto& [key, entry] : entries) keys.push_back(key);
  return keys;
}

Entry member(std::string path, EntryKind kind = EntryKind::File) {
  Entry entry;
  entry.relative_path = std::move(path);
  entry.kind = kind;
  entry.archive_member = true;
  return entry;
}

// The key equals the relative path here, as in a case-sensitive scan.
EntryMap members(std::initializer_list<std::pair<std::string, EntryKind>> paths) {
  EntryMap entries;
  for (const auto& [path, kind] : paths) entries.emplace(path, member(path, kind));
  return entries;
}

constexpr EntryKind F = EntryKind::File;
constexpr EntryKind D = EntryKind::Directory;

TEST(FolderArchiveCleaning, LeavesOutMacMetadataOfMembersOnly) {
  // Both "._a.txt" files accompany "a.txt", and once the inner one goes "__MACOSX" holds nothing,
  // so three of the four entries leave.
  EntryMap entries = members({{"a.txt", F}, {"._a.txt", F}, {"__MACOSX", D}, {"__MACOSX/._a.txt", F}});
  // This one looks like a companion of the member "b.txt", but it lies on disk and must stay.
  Entry on_disk = member("._b.txt");
  on_disk.archive_member = false;
  entries.emplace("._b.txt", on_disk);
  entries.emplace("b.txt", member("b.txt"));
  leave_out_mac_metadata(entries);
  EXPECT_EQ(keys_of(entries), (Keys{"._b.txt", "a.txt", "b.txt"}));

  // Nothing here has a partner: "gone.txt" and "x" are absent and "._" names no file. The
  // "__MACOSX" folder still holds something, so it stays too.
  EntryMap orphan = members({{"__MACOSX", D}, {"__MACOSX/._gone.txt", F}, {"._", F}, {"._x", F}});
  leave_out_mac_metadata(orphan);
  EXPECT_EQ(keys_of(orphan), (Keys{"._", "._x", "__MACOSX", "__MACOSX/._gone.txt"}));
}

TEST(FolderArchiveCleaning, UnwrapsASingleTopFolderTheOtherSideLacks) {
  // The top folders differ by version, so neither side has anything under the other's name and
  // both can be unwrapped.
  EntryMap left = members({{"project-1.0", D}, {"project-1.0/src", D}, {"project-1.0/src/main.c", F}});
  EntryMap right = members({{"project-1.1", D}, {"project-1.1/src", D}, {"project-1.1/src/main.c", F}});
  const auto left_folder = single_folder(left, right);
  const auto right_folder = single_folder(right, left);
  ASSERT_EQ(left_folder, "project-1.0");
  ASSERT_EQ(right_folder, "project-1.1");
  unwrap_folder(left, *left_folder);
  EXPECT_EQ(keys_of(left), (Keys{"src", "src/main.c"}));
  // The relative path still tells where the member lies in the archive; only the key and the
  // unwrapped path lose the top folder.
  EXPECT_EQ(left.at("src/main.c").relative_path, "project-1.0/src/main.c");
  EXPECT_EQ(left.at("src/main.c").unwrapped_path, "src/main.c");

  const EntryMap same = members({{"project", D}, {"project/a", F}});
  // Both sides have "project", so the entries already pair without unwrapping.
  EXPECT_EQ(single_folder(same, same), std::nullopt);
  const EntryMap other = members({{"x", F}});
  EXPECT_EQ(single_folder(members({{"project", D}}), other), std::nullopt);              // one entry only
  EXPECT_EQ(single_folder(members({{"project/a", F}, {"project/b", F}}), other), std::nullopt);  // no folder entry
  // "z" lies outside the folder, so the folder cannot stand for the whole archive.
  EXPECT_EQ(single_folder(members({{"project", D}, {"project/a", F}, {"z", F}}), other), std::nullopt);
  EXPECT_EQ(single_folder(members({{"project", D}, {"project/a", F}}), EntryMap()), std::nullopt);
  EntryMap on_disk = members({{"project", D}, {"project/a", F}});
  // The same shape as an unwrappable archive, but the top folder is a real one on disk.
  on_disk.at("project").archive_member = false;
  EXPECT_EQ(single_folder(on_disk, other), std::nullopt);
}

// One row of the filter table. The flags in `kept` answer to `items` by index, and no prefix means
// the archive is itself a side.
struct FilterCase {
  std::string name;
  FolderCompareOptions options;
  std::vector<std::string> ignore;
  std::vector<std::string> include;
  std::optional<std::string> prefix;
  Items items;
  std::vector<bool> kept;
};

// Each call starts from the default options, so a case departs from them only in what its change
// sets.
FolderCompareOptions with(const std::function<void(FolderCompareOptions&)>& change) {
  FolderCompareOptions options;
  change(options);
  return options;
}

TEST(FolderArchiveFilter, AppliesHiddenNamesPatternsAndPrefixes) {
  const FolderCompareOptions hidden_off = with([](FolderCompareOptions& o) { o.include_hidden = false; });
  const FolderCompareOptions inside = with([](FolderCompareOptions& o) { o.apply_patterns_inside_archives = true; });
  const std::vector<FilterCase> cases = {
      {"hidden names", hidden_off, {}, {}, {}, {{".env", false}, {"a/.hidden/x", false}, {"a/b", false}}, {false, false, true}},
      {"reserved names", {}, {}, {}, {}, {{".quorvel-partial-7", false}, {".quorvel-backups/x", false}, {"y", false}},
       {false, false, true}},
      {"include pattern", {}, {}, {"*.txt"}, {}, {{"docs", true}, {"docs/a.txt", false}, {"docs/a.md", false}}, {true, true, false}},
      {"patterns off inside folders", {}, {"tmp"}, {"*.md"}, "sub/data.zip", {{"tmp/x", false}, {"a.txt", false}},
       {true, true}},
      {"archive path included", inside, {}, {"sub/data.zip"}, "sub/data.zip", {{"a.md", false}}, {true}},
      {"ignore by archive path", inside, {"sub/data.zip!/tmp/*"}, {}, "sub/data.zip", {{"tmp/x", false}, {"tmpx", false}},
       {false, true}},
      {"ignore by component", inside, {"build"}, {}, "data.zip", {{"build/x", false}, {"src/build", true}, {"src/x", false}},
       {false, false, true}},
  };
  for (const FilterCase& c : cases) {
    const auto ignore = build_globs(c.ignore, true);
    const auto include = build_globs(c.include, true);
    ASSERT_TRUE(ignore && include) << c.name;
    // The filter holds references, so the options and both glob sets must live as long as it does.
    const EntryFilter filter{c.options, *ignore, *include};
    const std::optional<std::string_view> prefix = c.prefix ? std::optional<std::string_view>(*c.prefix) : std::nullopt;
    // The archive need not exist: keep opens it only for ".gitignore" members, and these lists
    // have none.
    EXPECT_EQ(filter.keep("none.zip", std::nullopt, prefix, c.items), c.kept) << c.name;
  }
}

TEST(FolderArchiveFilter, ReadsTheArchivesOwnGitignoreMembers) {
  file_io::ScratchFolder folder;
  // The rule "*.log" sits in "sub" and the rule "*" in "skip", so the test can tell whether a rule
  // reaches beyond its folder.
  const auto archive = folder.write(
      "a.zip", zip::zip_bytes({{"sub/.gitignore", "*.log\n"}, {"sub/x.log", "1"}, {"x.log", "2"}, {".git/config", "3"},
                               {"skip/.gitignore", "*\n"}, {"skip/y", "4"}}));
  const Items items = {{".git/config", false}, {"skip/.gitignore", false}, {"skip/y", false}, {"sub/.gitignore", false},
                       {"sub/x.log", false}, {"x.log", false}};
  // Ignoring "skip" drops its two members and also keeps its ".gitignore" from being read.
  const auto ignore = build_globs({"skip"}, true);
  const auto none = build_globs({}, true);
  const FolderCompareOptions gitignore = with([](FolderCompareOptions& o) { o.respect_gitignore = true; });
  const EntryFilter respecting{gitignore, *ignore, *none};
  // The ignored folder's own ".gitignore" is not read, so it cannot hide anything else.
  EXPECT_EQ(respecting.keep(archive, std::nullopt, std::nullopt, items),
            (std::vector<bool>{false, false, false, true, false, true}));
  // With gitignore rules off the same six items all stay, ".git/config" included.
  const FolderCompareOptions plain;
  const EntryFilter ignoring{plain, *none, *none};
  EXPECT_EQ(ignoring.keep(archive, std::nullopt, std::nullopt, items), std::vector<bool>(items.size(), true));
  // An archive that cannot be read gives no rules and fails nothing.
  EXPECT_EQ(respecting.keep(folder / "missing.zip", std::nullopt, std::nullopt, {{"x.log", false}}), std::vector<bool>{true});
}

TEST(ArchiveRoot, ListsMembersWithImpliedFoldersUnderTheFilters) {
  file_io::ScratchFolder folder;
  // The zip names no folders, so "a" and "a/b" in the listing can only come from the member's
  // path.
  const auto archive = folder.write("a.zip", zip::zip_bytes({{"a/b/c.txt", "c"}, {"top.txt", "t"}, {".env", "e"}}));
  EXPECT_TRUE(is_archive_root(archive));
  // A folder fails the regular-file test, and the text file has no archive format.
  EXPECT_FALSE(is_archive_root(folder.path()));
  EXPECT_FALSE(is_archive_root(folder.write("plain.txt", "not an archive")));
  const auto none = build_globs({}, true);
  const FolderCompareOptions options = with([](FolderCompareOptions& o) { o.include_hidden = false; });
  const EntryFilter filter{options, *none, *none};
  const auto never = [] { return false; };
  const auto side = scan_archive_root(archive, std::nullopt, filter, "Left", never, 1'000'000);
  ASSERT_TRUE(side.has_value()) << side.error().message();
  // ".env" is gone because hidden names are off, and the two implied folders are present.
  EXPECT_EQ(keys_of(side->entries), (Keys{"a", "a/b", "a/b/c.txt", "top.txt"}));
  const Entry& implied = side->entries.at("a/b");
  EXPECT_EQ(implied.kind, EntryKind::Directory);
  EXPECT_EQ(implied.size, std::nullopt);
  const Entry& file = side->entries.at("a/b/c.txt");
  EXPECT_TRUE(file.archive_member);
  // A member's path is that of the archive file; the place inside it is in the relative path.
  EXPECT_EQ(file.path, archive.native());
  EXPECT_EQ(file.size, 1u);
  // The SHA-256 of the single byte "c".
  EXPECT_EQ(file.recorded_hash, "2e7d2c03a9507ae265ecf5b5356885a53393a2029d241394997265a1a25aefc6");

  const FolderCompareOptions flat = with([](FolderCompareOptions& o) { o.recursive = false; });
  const EntryFilter flat_filter{flat, *none, *none};
  const auto top = scan_archive_root(archive, std::nullopt, flat_filter, "Left", never, 1'000'000);
  ASSERT_TRUE(top.has_value());
  // ".env" is back, as these options do not turn hidden names off. "a" is listed although
  // everything below it is left out.
  EXPECT_EQ(keys_of(top->entries), (Keys{".env", "a", "top.txt"}));

  // The scan yields four entries, so a limit of 3 fails at the fourth while a limit of 4 just
  // passes.
  const auto limited = scan_archive_root(archive, std::nullopt, filter, "Left", never, 3);
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error(), too_many_entries("Left", 3));
  EXPECT_TRUE(scan_archive_root(archive, std::nullopt, filter, "Left", never, 4).has_value());
  // A cancelled scan returns the cancellation error and no partial side.
  const auto cancelled = scan_archive_root(archive, std::nullopt, filter, "Left", [] { return true; }, 10);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), errors::cancelled_error());
}

TEST(ArchiveRoot, NamesTheSideOfAnArchiveThatCannotBeRead) {
  file_io::ScratchFolder folder;
  // Starts with a zip signature so that it is taken for an archive, then breaks off.
  const auto archive = folder.write("bad.zip", "PK\x03\x04 cut");
  const auto none = build_globs({}, true);
  const FolderCompareOptions options;
  const EntryFilter filter{options, *none, *none};
  const auto side = scan_archive_root(archive, std::nullopt, filter, "Right", [] { return false; }, 10);
  ASSERT_FALSE(side.has_value());
  // The label "Right" appears in lower case inside the sentence.
  EXPECT_TRUE(side.error().message().starts_with("The right archive could not be read safely: ")) << side.error().message();
}

TEST(ArchiveRoot, CaseFoldedMembersKeepTheLaterWithAWarning) {
  file_io::ScratchFolder folder;
  const auto archive = folder.write("a.zip", zip::zip_bytes({{"README.md", "1"}, {"Readme.md", "2"}}));
  const auto none = build_globs({}, true);
  // Both names fold to the key "readme.md". "README.md" sorts first because 'E' is below 'e', so
  // "Readme.md" is the later one and keeps the slot.
  const FolderCompareOptions options = with([](FolderCompareOptions& o) { o.case_sensitive = false; });
  const EntryFilter filter{options, *none, *none};
  const auto side = scan_archive_root(archive, std::nullopt, filter, "Left", [] { return false; }, 10);
  ASSERT_TRUE(side.has_value());
  EXPECT_EQ(keys_of(side->entries), (Keys{"readme.md"}));
  EXPECT_EQ(side->entries.at("readme.md").relative_path, "Readme.md");
  EXPECT_EQ(side->warnings, (Keys{"Left contains paths that differ only by letter case or Unicode form; the comparison is "
                                  "ambiguous near Readme.md"}));
}

TEST(ArchiveRoot, TwoArchiveSidesUnderDifferentTopFoldersPairTheirMembers) {
  file_io::ScratchFolder folder;
  // The "__MACOSX" branch would be a second top folder, so the left side unwraps only if the
  // metadata is removed first.
  const auto left = folder.write(
      "project-1.0.zip", zip::zip_bytes({{"project-1.0/", ""}, {"project-1.0/src/main.c", "a"}, {"__MACOSX/project-1.0/src/._main.c", "m"}}));
  const auto right = folder.write("project-1.1.zip", zip::zip_bytes({{"project-1.1/", ""}, {"project-1.1/src/main.c", "b"}}));
  const auto none = build_globs({}, true);
  std::atomic<std::uint64_t> progress{0};
  const auto sides = scan_both(left, right, {}, *none, *none, [] { return false; }, progress);
  ASSERT_TRUE(sides.has_value()) << sides.error().message();
  // The left side has 7 entries with its implied folders and metadata, and the right has 3, so
  // progress counts them before cleaning and unwrapping.
  EXPECT_EQ(progress.load(), 10u);
  // With the version folders gone, "src/main.c" has the same key on both sides and can be paired.
  EXPECT_EQ(keys_of(sides->left_entries), (Keys{"src", "src/main.c"}));
  EXPECT_EQ(keys_of(sides->right_entries), (Keys{"src", "src/main.c"}));
  EXPECT_EQ(sides->right_entries.at("src/main.c").unwrapped_path, "src/main.c");
  EXPECT_EQ(sides->right_entries.at("src/main.c").relative_path, "project-1.1/src/main.c");
}

}  // namespace
}  // namespace quorvel::comparison::folder::archives
