/*
 * Checks how StreamFile reads sound and damaged compound files built in memory. Each test starts
 * from bytes made by stream_file_bytes; the damage tests then overwrite chosen table, directory or
 * header fields and look at what comes back. The patches rely on a fixed sector layout, so these
 * offsets and the helper's layout must change together. A broken regular chain is expected to give
 * short or bounded data, a broken mini chain a failure.
 */
#include "formats/archive/compound_file/streams.hpp"

#include "formats/archive/compound_file/compound_file_test_support.hpp"
#include "base/file_io/file.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::compound_file {
namespace {

constexpr std::size_t sector = 512;

// The text repeats every 23 bytes, which does not divide 512 (6 are left over), so neighbouring
// sectors differ and a skipped or repeated one shows in a comparison.
std::string pattern(std::size_t size, char seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + i % 23);
  return out;
}

// Sector n of the test files begins at byte (n + 1) * 512; sector 0 holds the allocation table.
void set_fat(std::string& file, std::uint32_t sector_number, std::uint32_t next) {
  // The table starts right after the 512-byte header and has four bytes per entry, so the entry of
  // sector 5 is at byte 512 + 20 = 532.
  put_cfb_le(file, sector + 4 * sector_number, next, 4);
}

TEST(StreamFile, ReadsSmallAndLargeStreamsByExactName) {
  const std::string small = pattern(100, 'a');
  const std::string large = pattern(5000, 'A');
  auto file = StreamFile::from_bytes(stream_file_bytes({{"WordDocument", large}, {"1Table", small}, {"Empty", ""}}));
  ASSERT_TRUE(file) << file.error();
  ASSERT_EQ(file->streams().size(), 3u);
  EXPECT_EQ(file->streams()[0].name, "WordDocument");
  EXPECT_EQ(file->stream("WordDocument").value_or(""), large);
  EXPECT_EQ(file->stream("1Table").value_or(""), small);
  EXPECT_EQ(file->stream("Empty").value_or("x"), "");
  EXPECT_FALSE(file->stream("worddocument"));
  EXPECT_FALSE(file->stream("0Table"));
  EXPECT_FALSE(file->cut());
}

TEST(StreamFile, ReadsThroughAnOpenFile) {
  file_io::ScratchFolder folder;
  const auto path = folder.write("a.doc", stream_file_bytes({{"Stream", "text"}}));
  auto open = file_io::File::open_read(path);
  ASSERT_TRUE(open);
  auto file = StreamFile::read(*open);
  ASSERT_TRUE(file) << file.error().reason;
  EXPECT_EQ(file->stream("Stream").value_or(""), "text");
}

TEST(StreamFile, RefusesFilesThatAreNoCompoundFile) {
  const std::string good = stream_file_bytes({{"Stream", "text"}});
  std::string bad_shift = good;
  bad_shift[30] = 13;
  std::string missing_table = good;
  put_cfb_le(missing_table, 76, 5000, 4);  // a table sector past the end of the file
  for (const std::string& bytes : {std::string("plain text"), good.substr(0, 20), good.substr(0, 65), bad_shift, missing_table})
    EXPECT_FALSE(StreamFile::from_bytes(bytes)) << bytes.size();
  EXPECT_TRUE(StreamFile::from_bytes(good.substr(0, 72)));  // a bare header lists nothing
}

TEST(StreamFile, ChainWalksEndWithoutLoopingOrReadingPastTheData) {
  // Layout: sector 0 table, 1 directory, 2 mini table, 3 mini stream, 4-13 the large stream.
  const std::string large = pattern(5000, 'A');
  const std::string base = stream_file_bytes({{"Big", large}, {"Small", pattern(200, 'a')}});
  struct Case {
    const char* what;
    std::uint32_t sector_number, next;
    std::size_t big_size;
  };
  // The sound walk goes 4, 5, 6 and on. With 5 pointing at itself, sector 5 repeats until 5000
  // bytes are there, so the size is right but just the first two sectors are sure to match. With
  // the chain stopped at 6, three sectors come back, 1536 bytes.
  for (const Case& c : {Case{"a stream whose chain loops on itself", 5, 5, 5000},
                        Case{"a stream whose chain ends early", 6, 0xFFFFFFFE, 3 * sector},
                        Case{"a stream whose chain leaves the table", 6, 100000, 3 * sector}}) {
    std::string bytes = base;
    set_fat(bytes, c.sector_number, c.next);
    auto file = StreamFile::from_bytes(bytes);
    ASSERT_TRUE(file) << c.what;
    auto big = file->stream("Big");
    ASSERT_TRUE(big) << c.what;
    EXPECT_EQ(big->size(), c.big_size) << c.what;
    EXPECT_EQ(big->substr(0, 2 * sector), large.substr(0, 2 * sector)) << c.what;
  }
  std::string looping_directory = base;
  set_fat(looping_directory, 1, 1);
  auto file = StreamFile::from_bytes(looping_directory);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->loops(*file->find("Small")));
  // The entry belongs to a second temporary, which lives until the whole expression is evaluated,
  // so the pointer from find stays valid.
  EXPECT_FALSE(StreamFile::from_bytes(base)->loops(*StreamFile::from_bytes(base)->find("Big")));
  std::string looping_stream = base;
  set_fat(looping_stream, 6, 5);
  EXPECT_TRUE(StreamFile::from_bytes(looping_stream)->loops(*StreamFile::from_bytes(looping_stream)->find("Big")));
  EXPECT_FALSE(StreamFile::from_bytes(looping_stream)->loops(*StreamFile::from_bytes(looping_stream)->find("Small")));
  // A loop ends once it has taken as many sectors as the file holds.
  EXPECT_EQ(file->chain(1).size(), (looping_directory.size() / sector) * sector);
  EXPECT_EQ(file->stream("Small").value_or(""), pattern(200, 'a'));
  EXPECT_EQ(file->chain(0xFFFFFFFE), "");
  EXPECT_EQ(file->chain(4, 10).size(), 10u);
}

TEST(StreamFile, SmallStreamsCutShortOrOutsideTheMiniStreamAreDamaged) {
  const std::string base = stream_file_bytes({{"Small", pattern(200, 'a')}});
  // Mini table at sector 2: mini sectors 0 to 3 hold the stream.
  struct Case {
    const char* what;
    std::uint32_t mini_sector, next;
  };
  // The 200 bytes need four mini sectors of 64. Ending at mini sector 1 leaves 128 bytes, and 200
  // lies past the 128 entries one table sector holds.
  for (const Case& c : {Case{"ends early", 1, 0xFFFFFFFE}, Case{"leaves the mini table", 0, 200}}) {
    std::string bytes = base;
    put_cfb_le(bytes, 3 * sector + 4 * c.mini_sector, c.next, 4);
    auto file = StreamFile::from_bytes(bytes);
    ASSERT_TRUE(file) << c.what;
    EXPECT_FALSE(file->stream("Small")) << c.what;
  }
  std::string short_mini_stream = base;
  // Directory sector 1 begins at byte 1024, with the root entry first. A size of 128 leaves two
  // mini sectors, too few for 200 bytes.
  put_cfb_le(short_mini_stream, 2 * sector + 120, 128, 4);  // the root entry's size
  auto file = StreamFile::from_bytes(short_mini_stream);
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->stream("Small"));
}

TEST(StreamFile, AHostileDoubleIndirectListStaysAsSmallAsTheFile) {
  // One double-indirect sector pointing at itself, full of the table sector's number: a naive
  // walk would list a million table sectors of 127 repeats each.
  std::string bytes = stream_file_bytes({{"Big", pattern(5000, 'A')}});
  // The header fills the room of one sector, so the block count less one is the number of the
  // sector appended next: 15 blocks give number 14, at byte 15 * 512.
  const std::size_t extra = bytes.size() / sector - 1;
  bytes.append(sector, '\0');
  for (std::size_t i = 0; i < sector / 4 - 1; ++i) put_cfb_le(bytes, (extra + 1) * sector + 4 * i, 0, 4);
  // The last four bytes name the next sector of the list, here the sector itself, which makes the
  // list endless.
  put_cfb_le(bytes, (extra + 1) * sector + sector - 4, extra, 4);
  put_cfb_le(bytes, 68, extra, 4);
  auto file = StreamFile::from_bytes(bytes);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->stream("Big").value_or(""), pattern(5000, 'A'));
}

}  // namespace
}  // namespace quorvel::comparison::compound_file
