/*
 * Builds small ZIP archives in memory, writes most of them to a scratch folder, and checks what
 * Archive makes of them: listing, lookup by name, reading whole or up to a limit, and refusal of
 * damaged input. The members' content is known beforehand, so a test compares what comes back with
 * what went in. Damage is made by editing the built bytes at offsets worked out from the ZIP
 * layout. Each ASSERT on an opened archive comes before its first use, since an expected without a
 * value must not be dereferenced.
 */
#include "formats/archive/zip/archive.hpp"

#include "formats/archive/zip/zip_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::zip {
namespace {

// One member is stored and the other deflated, so both ways of reading are taken, whole and cut
// off after 128 of 10,000 bytes.
TEST(ZipArchive, ListsAndReadsStoredAndDeflatedMembers) {
  file_io::ScratchFolder folder;
  const std::string long_text(10'000, 'a');
  const auto path = folder.write("a.zip", zip_bytes({{"one.txt", "first", false}, {"dir/two.txt", long_text, true}}));
  auto archive = Archive::open(path);
  ASSERT_TRUE(archive) << archive.error().text;
  ASSERT_EQ(archive->entries().size(), 2u);
  EXPECT_EQ(archive->entries()[0].name, "one.txt");
  EXPECT_EQ(archive->entries()[1].method, method_deflated);
  EXPECT_EQ(archive->read(0), "first");
  EXPECT_EQ(archive->read(*archive->find("dir/two.txt")), long_text);
  EXPECT_EQ(archive->read(1, 128), long_text.substr(0, 128));
  EXPECT_EQ(archive->find("missing"), std::nullopt);
}

// Members read front to back come from one read of many of them; read in any other order, or
// from an archive on disk and in memory, they are the same.
TEST(ZipArchive, ReadsMembersInAnyOrder) {
  file_io::ScratchFolder folder;
  std::vector<TestMember> members;
  for (int n = 0; n < 400; ++n) {
    // Sizes run from 0 to 2,999 bytes: member 0 is empty, and member 31 has 31 * 97 = 3,007, which
    // wraps to 7. Every third member is stored and the others are deflated.
    std::string text(static_cast<std::size_t>(n * 97 % 3000), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 13 + n) % 26);
    members.push_back({"m/" + std::to_string(n) + ".txt", text, n % 3 != 0});
  }
  // At 300,000 bytes this member is larger than the 256 KiB (262,144 byte) window of ByteSource,
  // so its data cannot all come from one window.
  members.push_back({"big.bin", std::string(300'000, 'z'), false});
  const std::string bytes = zip_bytes(members);
  const auto path = folder.write("many.zip", bytes);
  auto archive = Archive::open(path);
  auto held = Archive::open_bytes(bytes);
  ASSERT_TRUE(archive && held);
  ASSERT_EQ(archive->entries().size(), members.size());
  // Three passes over the members: front to back, back to front, then jumps. With 401 members the
  // jumps go to 0, 115, 230, 345, 59 and so on, forward and backward through the file.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < members.size(); ++i) order.push_back(i);
  // The test comes before the decrement, so the unsigned index runs from 400 down to 0 and the
  // loop ends without using a wrapped value.
  for (std::size_t i = members.size(); i-- > 0;) order.push_back(i);
  for (std::size_t i = 0; i < members.size(); i += 7) order.push_back((i * 131) % members.size());
  for (const std::size_t i : order) {
    EXPECT_EQ(archive->read(i), members[i].content) << i;
    EXPECT_EQ(held->read(i), members[i].content) << i;
    EXPECT_EQ(*archive->find(members[i].name), i);
  }
}

TEST(ZipArchive, KeepsTheLastOfRepeatedNames) {
  file_io::ScratchFolder folder;
  // The first and third records share a name: three records are counted but two entries remain,
  // and the content has to be that of the later one.
  const auto path = folder.write("dup.zip", zip_bytes({{"a.txt", "old"}, {"b.txt", "b"}, {"a.txt", "new"}}));
  auto archive = Archive::open(path);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->recorded_count(), 3u);
  ASSERT_EQ(archive->entries().size(), 2u);
  EXPECT_EQ(archive->read(*archive->find("a.txt")), "new");
}

TEST(ZipArchive, FindsAnArchiveBehindAStub) {
  file_io::ScratchFolder folder;
  // The archive starts 5,000 bytes into the file. Reading the member, beyond opening the archive,
  // shows that its local header is found behind those bytes too.
  const auto path = folder.write("setup.exe", zip_bytes({{"inside.txt", "payload"}}, std::string(5'000, 'x')));
  auto archive = Archive::open(path);
  ASSERT_TRUE(archive) << archive.error().text;
  EXPECT_EQ(archive->read(0), "payload");
}

TEST(ZipArchive, RefusesWhatIsNoArchive) {
  file_io::ScratchFolder folder;
  using Kind = OpenFailure::Kind;
  // Gives nullopt when the archive opens, so a file accepted by mistake fails the comparison with
  // the expected kind.
  const auto kind_of = [](const std::filesystem::path& path) {
    auto archive = Archive::open(path);
    return archive ? std::nullopt : std::optional<Kind>(archive.error().kind);
  };
  EXPECT_EQ(kind_of(folder.write("text.zip", "just some text")), Kind::NoEndRecord);
  EXPECT_EQ(kind_of(folder.write("empty.zip", "")), Kind::NoEndRecord);
  EXPECT_EQ(kind_of(folder / "missing.zip"), Kind::Unreadable);
  std::string cut = zip_bytes({{"a.txt", "content"}});
  // The end record at the tail stays whole, so the failure is a damaged directory and not a
  // missing end record.
  cut.erase(10, 20);  // the central directory now points at the wrong place
  EXPECT_EQ(kind_of(folder.write("cut.zip", cut)), Kind::DirectoryDamaged);
  std::string split = zip_bytes({{"a.txt", "content"}});
  // An end record without a comment is 22 bytes long and holds the disk number at offset 4.
  split[split.size() - 22 + 4] = 1;  // the end record's disk number
  EXPECT_EQ(kind_of(folder.write("split.zip", split)), Kind::SplitOverDisks);
}

TEST(ZipArchive, ChecksTheContentAgainstItsChecksum) {
  file_io::ScratchFolder folder;
  std::string bytes = zip_bytes({{"a.txt", "content"}});
  bytes[30 + 5] = 'X';  // inside the stored data, after the 30-byte header and the 5-byte name
  // Opening still succeeds, as the content is checked when it is read.
  auto archive = Archive::open(folder.write("bad.zip", bytes));
  ASSERT_TRUE(archive);
  EXPECT_EQ(failure_of(archive->read(0)), "an entry does not match its checksum");
}

TEST(ZipArchive, HandsContentOnInPiecesUpToALimit) {
  file_io::ScratchFolder folder;
  std::string long_text;
  // The numbers 0 to 49,999 in a row make 238,890 digits, so the limit of 100,000 below falls well
  // inside the content and leaves more to follow.
  for (int i = 0; i < 50'000; ++i) long_text += std::to_string(i);
  auto archive = Archive::open(folder.write("p.zip", zip_bytes({{"s.txt", long_text, false}, {"d.txt", long_text, true}})));
  ASSERT_TRUE(archive);
  for (std::size_t index : {0u, 1u}) {
    std::string whole;
    auto streamed = archive->read_pieces(index, UINT64_MAX, [&](std::string_view piece) { whole += piece; });
    ASSERT_TRUE(streamed) << streamed.error();
    EXPECT_EQ(whole, long_text);
    EXPECT_FALSE(streamed->beyond_limit);
    std::string start;
    auto cut = archive->read_pieces(index, 100'000, [&](std::string_view piece) { start += piece; });
    ASSERT_TRUE(cut);
    EXPECT_EQ(start, long_text.substr(0, 100'000));
    EXPECT_TRUE(cut->beyond_limit);
  }
  std::string bytes = zip_bytes({{"a.txt", "content"}});
  bytes[30 + 5] = 'X';
  auto damaged = Archive::open(folder.write("bad.zip", bytes));
  ASSERT_TRUE(damaged);
  EXPECT_EQ(damaged->read_pieces(0, UINT64_MAX, [](std::string_view) {}).error(), "an entry does not match its checksum");
}

}  // namespace
}  // namespace quorvel::comparison::zip

namespace quorvel::comparison::zip {
namespace {

TEST(ZipArchive, OpensBytesHeldInMemory) {
  const std::string bytes = zip_bytes({{"one.txt", "first", false}, {"two.txt", std::string(5'000, 'b'), true}});
  auto archive = Archive::open_bytes(bytes);
  ASSERT_TRUE(archive) << archive.error().text;
  ASSERT_EQ(archive->entries().size(), 2u);
  EXPECT_EQ(archive->read(0), "first");
  EXPECT_EQ(archive->read(1), std::string(5'000, 'b'));
  // Never past the declared size, as from a file.
  EXPECT_EQ(archive->read(1, 10), std::string(10, 'b'));
  // Without its last 5 bytes the 22-byte end record is incomplete. The temporary string lives
  // until the call's result has been tested, which is as long as the borrowed bytes are needed.
  EXPECT_FALSE(Archive::open_bytes(bytes.substr(0, bytes.size() - 5)));
  EXPECT_FALSE(Archive::open_bytes(""));
}

}  // namespace
}  // namespace quorvel::comparison::zip
