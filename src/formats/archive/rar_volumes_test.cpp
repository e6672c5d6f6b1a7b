/*
 * Checks which files rar_volume_paths gathers into one set, by writing empty files to a scratch
 * folder and comparing the returned names in order. names_of turns both outcomes into a list of
 * strings, so an error can be compared just like a result. The files have no content, so names
 * alone decide every case.
 */
#include "formats/archive/rar_volumes.hpp"

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::archive {
namespace {

using file_io::ScratchFolder;

std::vector<std::string> names_of(const std::filesystem::path& path) {
  auto paths = rar_volume_paths(path);
  if (!paths) return {"error: " + paths.error().message()};
  std::vector<std::string> names;
  for (const auto& p : *paths) names.push_back(p.filename().string());
  return names;
}

TEST(RarVolumePaths, FindsSetsByNameInTheGivenFolder) {
  struct Case {
    std::vector<std::string> files;
    std::string given;
    std::vector<std::string> volumes;
  };
  // Part numbers sort as numbers, so part10 follows part2. One digit after .r is not enough:
  // old.r1 stays out of its set and old.r7 stands alone. A plus sign passes, but a minus sign, a
  // trailing letter and 2^64 do not, while 2^64 - 1 still fits.
  const Case cases[] = {
      {{"backup.part1.rar", "backup.part2.rar", "backup.part10.rar", "other.part1.rar"},
       "backup.part2.rar",
       {"backup.part1.rar", "backup.part2.rar", "backup.part10.rar"}},
      {{"Backup.Part1.RAR", "backup.part2.rar"}, "backup.part2.rar", {"Backup.Part1.RAR", "backup.part2.rar"}},
      {{"report.partial.rar", "report.partial.r00", "report.partial.r01"},
       "report.partial.r01",
       {"report.partial.rar", "report.partial.r00", "report.partial.r01"}},
      {{"old.s00", "old.r01", "old.rar", "old.r00", "old.r1", "old.rar.bak"},
       "old.r01",
       {"old.rar", "old.r00", "old.r01", "old.s00"}},
      {{"old.r7", "old.rar"}, "old.r7", {"old.r7"}},
      {{"x.part1.rar", "x.part+3.rar", "x.part-3.rar", "x.part3a.rar", "x.part18446744073709551616.rar",
        "x.part18446744073709551615.rar"},
       "x.part1.rar",
       {"x.part1.rar", "x.part+3.rar", "x.part18446744073709551615.rar"}},
      {{"single.rar"}, "single.rar", {"single.rar"}},
      {{"notes.zip", "notes.z01"}, "notes.zip", {"notes.zip"}},
      {{}, "absent.rar", {"absent.rar"}},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps earlier files out of its listing.
    ScratchFolder folder;
    for (const auto& file : c.files) folder.write(file, "");
    EXPECT_EQ(names_of(folder / c.given), c.volumes) << c.given;
  }
}

TEST(RarVolumePaths, EqualNumbersKeepTheListingOrder) {
  ScratchFolder folder;
  folder.write("b.part01.rar", "");
  folder.write("b.part1.rar", "");
  folder.write("b.part2.rar", "");
  const auto names = names_of(folder / "b.part2.rar");
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[2], "b.part2.rar");
  // Both names carry the number 1 and a folder listing has no fixed order, so either may come
  // first.
  EXPECT_TRUE(names[0] == "b.part01.rar" || names[0] == "b.part1.rar");
}

TEST(RarVolumePaths, RefusesNamesThatAreNotUnicodeAndUnlistableFolders) {
  const std::string not_unicode = "error: The RAR volume name is not valid Unicode";
  // The last component here is empty, and in the next line it is "..".
  EXPECT_EQ(names_of("/"), std::vector<std::string>{not_unicode});
  EXPECT_EQ(names_of("a/.."), std::vector<std::string>{not_unicode});
  EXPECT_EQ(names_of("bad\xFF.rar"), std::vector<std::string>{not_unicode});
  ScratchFolder folder;
  auto missing = rar_volume_paths(folder / "gone" / "a.part1.rar");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), errors::AppError::Kind::Io);
}

}  // namespace
}  // namespace quorvel::comparison::archive
