/*
 * Checks against real archives how member names are decoded, how opening reports passwords, and
 * how LZMA members are read. The name cases build small archives from raw name bytes, while the
 * other tests pack a file of 20,000 equal characters with 7-Zip. LZMA members pass from
 * open_zip_entry to zip_member_reader and are drained by copy_limited, which is where size and
 * checksum errors show up.
 */
#include "formats/archive/zip_members.hpp"

#include "formats/archive/limited_copy.hpp"
#include "formats/archive/zip/zip_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::archive {
namespace {

using encodings::WhatwgEncoding;

// Gives the raw bytes a name has in a legacy encoding, so that the Japanese literals can stay
// readable as UTF-8 in the source.
std::string in_encoding(WhatwgEncoding encoding, std::string_view text) {
  return encodings::TextEncoding(encoding).encode(text).value();
}

TEST(ZipNameEncoding, FindsOneEncodingOrNone) {
  file_io::ScratchFolder folder;
  const std::string sjis1 = in_encoding(WhatwgEncoding::ShiftJis, "日本語の資料.txt");
  const std::string sjis2 = in_encoding(WhatwgEncoding::ShiftJis, "報告書/会議.txt");
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::optional<WhatwgEncoding> encoding;
  };
  // Valid UTF-8 names need no legacy encoding, and ASCII names such as readme.txt do not stand in
  // the way of one. One lone accented byte, or one Japanese character on its own, is expected to
  // give none.
  const Case cases[] = {
      {"utf8", {"plain.txt", "caf\xC3\xA9.txt"}, std::nullopt},
      {"shift_jis", {sjis1, sjis2, "readme.txt"}, WhatwgEncoding::ShiftJis},
      {"latin1", {"caf\xE9.txt"}, std::nullopt},
      {"single", {in_encoding(WhatwgEncoding::ShiftJis, "日.txt")}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<zip::TestMember> members;
    for (const std::string& name : c.names) members.push_back({name, "x"});
    auto archive = zip::Archive::open(folder.write("names.zip", zip::zip_bytes(members)));
    ASSERT_TRUE(archive) << c.name;
    auto encoding = zip_name_encoding(*archive);
    ASSERT_TRUE(encoding) << c.name;
    EXPECT_EQ(*encoding, c.encoding) << c.name;
  }
  EXPECT_EQ(zip_entry_name(sjis1, WhatwgEncoding::ShiftJis), "日本語の資料.txt");
  // Without an encoding the name falls to code page 437, where byte E9 is the Greek capital theta
  // and not an accented e.
  EXPECT_EQ(zip_entry_name("caf\xE9.txt", std::nullopt), "caf\u0398.txt");
  // Valid UTF-8 wins even when the archive has a legacy encoding.
  EXPECT_EQ(zip_entry_name("caf\xC3\xA9", WhatwgEncoding::ShiftJis), "caf\xC3\xA9");
}

TEST(OpenZipEntry, PasswordsAndLzma) {
  file_io::ScratchFolder folder;
  const std::string text(20'000, 'q');
  const auto aes = zip::seven_zip(folder.path(), "aes.zip", {{"a.txt", text}}, "-psecret -mem=AES256");
  const auto lzma = zip::seven_zip(folder.path(), "lzma.zip", {{"a.txt", text}}, "-mm=LZMA");
  ASSERT_FALSE(aes.empty());
  ASSERT_FALSE(lzma.empty());
  auto encrypted = zip::Archive::open(aes);
  ASSERT_TRUE(encrypted);
  EXPECT_EQ(open_zip_entry(*encrypted, 0, std::nullopt, true).error().kind(), errors::AppError::Kind::ArchivePasswordRequired);
  EXPECT_EQ(open_zip_entry(*encrypted, 0, "wrong", true).error().kind(), errors::AppError::Kind::ArchivePasswordIncorrect);

  auto plain = zip::Archive::open(lzma);
  ASSERT_TRUE(plain);
  auto opened = open_zip_entry(*plain, 0, std::nullopt, false);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->raw_lzma);
  auto reader = zip_member_reader(std::move(*opened), plain->entries()[0]);
  ASSERT_TRUE(reader);
  std::vector<char> out;
  LimitedWriter writer(out);
  EXPECT_EQ(copy_limited(**reader, writer), text.size());
  EXPECT_EQ(std::string(out.begin(), out.end()), text);
}

TEST(CheckedMember, SizeAndChecksumAtTheEnd) {
  file_io::ScratchFolder folder;
  const std::string text(20'000, 'q');
  const auto lzma = zip::seven_zip(folder.path(), "lzma.zip", {{"a.txt", text}}, "-mm=LZMA");
  ASSERT_FALSE(lzma.empty());
  auto archive = zip::Archive::open(lzma);
  ASSERT_TRUE(archive);
  // Only the copied entry is altered, while the member is still opened from the untouched archive,
  // so just the expected size and checksum differ. The byte count or the error message comes back
  // as text, which lets one comparison cover both outcomes.
  const auto copy_with = [&](std::uint64_t size, std::uint32_t crc) {
    zip::Entry entry = archive->entries()[0];
    entry.uncompressed_size = size;
    entry.crc32 = crc;
    auto reader = zip_member_reader(open_zip_entry(*archive, 0, std::nullopt, false).value(), entry);
    std::vector<char> out;
    LimitedWriter writer(out);
    auto copied = copy_limited(**reader, writer);
    return copied ? std::to_string(*copied) : copied.error().message();
  };
  const zip::Entry& entry = archive->entries()[0];
  EXPECT_EQ(copy_with(entry.uncompressed_size, entry.crc32), "20000");
  // Flipping one bit keeps the size right, so only the checksum can fail.
  EXPECT_EQ(copy_with(entry.uncompressed_size, entry.crc32 ^ 1),
            "Archive could not be read safely: the archive entry does not match its checksum");
  // A recorded size below the stream's stops the output there.
  EXPECT_EQ(copy_with(100, entry.crc32), "Archive could not be read safely: the archive entry does not match its checksum");
}

}  // namespace
}  // namespace quorvel::comparison::archive
