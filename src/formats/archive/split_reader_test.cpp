/*
 * Checks the joined volume stream, and the choice between a split set and a plain file, against
 * small files written to a scratch folder. Where volumes are joined, their differing bytes make a
 * wrong order or boundary visible in the resulting text.
 */
#include "formats/archive/split_reader.hpp"

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::archive {
namespace {

using file_io::ScratchFolder;

std::string read_all(SplitReader& reader, std::size_t size) {
  std::string out(size, '\0');
  auto got = reader.read(out);
  EXPECT_TRUE(got.has_value());
  // Shrinks to the count really read, so a test may ask for more than the set holds; an error
  // yields an empty string.
  out.resize(got.value_or(0));
  return out;
}

std::string error_text(const std::expected<SplitReader, errors::IoError>& reader) {
  return reader ? std::string("ok") : reader.error().text;
}

TEST(SplitReader, JoinsTheSetFromAnyVolumeStartingAtTheFirst) {
  ScratchFolder folder;
  folder.write("backup.7z.001", "aaa");
  folder.write("backup.7z.002", "bbbb");
  folder.write("backup.7z.003", "cc");
  // No file is called "backup.7z.1": the given name supplies just the folder and the prefix, and
  // its number is not used.
  for (const char* name : {"backup.7z.001", "backup.7z.002", "backup.7z.003", "backup.7z.1"}) {
    auto reader = SplitReader::open(folder / name);
    ASSERT_TRUE(reader) << name;
    EXPECT_EQ(reader->volume_count(), 3u);
    EXPECT_EQ(reader->total_length(), 9u);
    EXPECT_EQ(read_all(*reader, 100), "aaabbbbcc") << name;
    // The first read stopped at the end, so a second one gives nothing and no error.
    EXPECT_EQ(read_all(*reader, 100), "");
  }
}

TEST(SplitReader, EndsTheSetAtTheFirstGapAndNeedsVolumeOne) {
  ScratchFolder folder;
  folder.write("a.7z.002", "x");
  folder.write("a.7z.003", "y");
  // The search begins at 001, so it does not help that the named volume exists.
  EXPECT_EQ(error_text(SplitReader::open(folder / "a.7z.003")), "No split 7z volumes were found");
  EXPECT_EQ(SplitReader::open(folder / "a.7z.003").error().io_class, errors::IoClass::NotFound);

  // A gap before a later volume is a missing volume, named as such.
  folder.write("b.7z.001", "1");
  folder.write("b.7z.002", "2");
  folder.write("b.7z.004", "4");
  // 001 and 002 are found and 003 is not, while 004 in the folder shows that the set goes on.
  const auto gap = SplitReader::open(folder / "b.7z.004");
  EXPECT_EQ(error_text(gap), "Split 7z volume b.7z.003 is missing");
  EXPECT_EQ(gap.error().io_class, errors::IoClass::NotFound);
  // A name that only begins like the set's is no volume of it.
  folder.write("c.7z.001", "1");
  folder.write("c.7z.002", "2");
  // Begins with "c.7z.", but the rest, "004.bak", is longer than four characters and so no volume
  // number.
  folder.write("c.7z.004.bak", "4");
  auto reader = SplitReader::open(folder / "c.7z.002");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->volume_count(), 2u);
  EXPECT_EQ(read_all(*reader, 10), "12");
}

TEST(SplitReader, KeepsTheGivenLetterCaseForLaterVolumes) {
  ScratchFolder folder;
  folder.write("Backup.7Z.001", "A");
  folder.write("Backup.7Z.002", "B");
  // Its lower-case name does not match the prefix "Backup.7Z." on a case-sensitive file system, so
  // it is not joined.
  folder.write("backup.7z.003", "c");
  auto reader = SplitReader::open(folder / "Backup.7Z.002");
  ASSERT_TRUE(reader);
  EXPECT_EQ(read_all(*reader, 10), "AB");
}

TEST(SplitReader, NumbersPastNineHundredNinetyNineAndEmptyVolumes) {
  ScratchFolder folder;
  for (int n = 1; n <= 1'001; ++n) {
    std::string number = std::to_string(n);
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    // The single byte lies behind 1,000 empty volumes that all start at offset 0 like the last
    // one.
    folder.write("many.7z." + number, n == 1'001 ? "z" : "");
  }
  auto reader = SplitReader::open(folder / "many.7z.500");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->volume_count(), 1'001u);
  EXPECT_EQ(read_all(*reader, 10), "z");
}

TEST(SplitReader, ReadsAcrossBoundariesAndSeeksWithinTheTotal) {
  ScratchFolder folder;
  folder.write("s.7z.001", std::string(50, '1'));
  folder.write("s.7z.002", std::string(200, '2'));
  auto reader = SplitReader::open(folder / "s.7z.001");
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->seek(40).value_or(0), 40u);
  // From offset 40, ten bytes remain in the first volume and 90 come from the second, which leaves
  // the position at 140.
  EXPECT_EQ(read_all(*reader, 100), std::string(10, '1') + std::string(90, '2'));
  EXPECT_EQ(reader->stream_position().value_or(0), 140u);
  // 50 + 200 bytes make 250 the end, which may be sought; 251 may not.
  EXPECT_EQ(reader->seek(250).value_or(0), 250u);
  EXPECT_EQ(read_all(*reader, 10), "");
  auto beyond = reader->seek(251);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().text, "Invalid split archive seek");
  // The fallback 1 differs from the expected 0, so a failed seek cannot pass for a good one.
  EXPECT_EQ(reader->seek(0).value_or(1), 0u);
  EXPECT_EQ(read_all(*reader, 0), "");
}

TEST(SeekSource, OpensSplitNamesAsSetsAndOtherNamesAlone) {
  ScratchFolder folder;
  folder.write("one.7z", "single");
  folder.write("set.7Z.001", "ab");
  folder.write("set.7Z.002", "cd");
  // The second name has an upper-case marker and a number not on disk, yet must open the whole
  // set.
  for (const auto& [name, whole] : {std::pair{"one.7z", "single"}, std::pair{"set.7Z.2", "abcd"}}) {
    auto source = SeekSource::open(folder / name);
    ASSERT_TRUE(source) << name;
    EXPECT_EQ(source->seek_end().value_or(0), std::string_view(whole).size());
    ASSERT_TRUE(source->seek(0));
    std::string bytes(std::string_view(whole).size(), '\0');
    ASSERT_TRUE(source->read_exact(bytes));
    EXPECT_EQ(bytes, whole);
    std::string more(1, '\0');
    auto end = source->read_exact(more);
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), file_io::unexpected_end());
    ASSERT_TRUE(source->seek(1));
    EXPECT_EQ(source->stream_position().value_or(0), 1u);
  }
  EXPECT_FALSE(SeekSource::open(folder / "missing.7z"));
  auto none = SeekSource::open(folder / "gone.7z.001");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "No split 7z volumes were found");
}

}  // namespace
}  // namespace quorvel::comparison::archive
