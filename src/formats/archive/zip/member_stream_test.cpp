/*
 * Reads members out of ZIP archives and compares either their text or the condition that ended the
 * read. The archives come from zip_bytes, which can write records that disagree with the data, or
 * from the 7z and zip programs. content_of drains a member's stream into a string or an error, and
 * condition_of reduces that to the condition alone. Where text is expected, a failed read is
 * replaced by the word "failed", so it shows up as a mismatch.
 */
#include "formats/archive/compression/compression_test_support.hpp"
#include "formats/archive/zip/archive.hpp"
#include "formats/archive/zip/zip_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::zip {
namespace {

using compression::Condition;

// The whole content of a member stream, or the condition that ended it.
std::expected<std::string, compression::ReadError> content_of(const Archive& archive, std::size_t index,
                                                              std::optional<std::string_view> password = std::nullopt) {
  // An error from opening and one from reading come back in the same form, so the tests do not
  // depend on which step notices the problem.
  auto member = archive.open_member(index, password);
  if (!member) return std::unexpected(member.error());
  std::string out;
  // Much smaller than the sample text of 114,450 bytes, so reading that text takes at least 115
  // calls and the stream has to keep its state between them.
  std::array<char, 1'000> buffer{};
  for (;;) {
    auto n = (*member)->read(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(buffer.data(), *n);
  }
}

// An empty result means the read succeeded, so a comparison with a condition fails when a bad
// member is read without complaint.
std::optional<Condition> condition_of(const std::expected<std::string, compression::ReadError>& result) {
  return result ? std::nullopt : std::optional(result.error().condition);
}

std::string sample_text() {
  std::string text;
  for (int i = 0; i < 5'000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the sample\n";
  return text;
}

TEST(ZipMemberStream, ReadsEveryMethodBuiltHere) {
  file_io::ScratchFolder folder;
  const std::string text = sample_text();
  // For members with a method of their own, zip_bytes stores the ready compressed bytes but takes
  // size and CRC-32 from the plain text, so the records describe what decoding must produce.
  const auto path = folder.write(
      "methods.zip", zip_bytes({{"stored.txt", text},
                                {"deflate.txt", text, true},
                                {"bzip2.txt", text, false, method_bzip2, compression::bzip2_of(text)},
                                {"zstd.txt", text, false, method_zstd, compression::zstd_of(text)},
                                {"xz.txt", text, false, method_xz, compression::xz_of(text)},
                                {"empty.txt", "", false}}));
  auto archive = Archive::open(path);
  ASSERT_TRUE(archive);
  for (std::size_t i = 0; i < archive->entries().size(); ++i)
    EXPECT_EQ(content_of(*archive, i).value_or("failed"), archive->entries()[i].name == "empty.txt" ? "" : text)
        << archive->entries()[i].name;
}

TEST(ZipMemberStream, ReadsWhatTheSevenZipProgramWrites) {
  file_io::ScratchFolder folder;
  const std::string text = sample_text();
  struct Case {
    const char* name;
    const char* options;
    std::optional<std::string_view> password;
  };
  const Case cases[] = {
      {"deflate64.zip", "-mm=Deflate64", std::nullopt},
      {"lzma.zip", "-mm=LZMA", std::nullopt},
      {"zipcrypto.zip", "-psecret -mem=ZipCrypto", "secret"},
      {"aes256.zip", "-psecret -mem=AES256", "secret"},
      {"aes128-lzma.zip", "-psecret -mem=AES128 -mm=LZMA", "secret"},
      {"zipcrypto-deflate64.zip", "-psecret -mem=ZipCrypto -mm=Deflate64", "secret"},
  };
  for (const Case& c : cases) {
    const auto path = seven_zip(folder.path(), c.name, {{"a.txt", text}, {"b.txt", "short"}}, c.options);
    ASSERT_FALSE(path.empty()) << c.name;
    auto archive = Archive::open(path);
    ASSERT_TRUE(archive) << c.name;
    EXPECT_EQ(content_of(*archive, *archive->find("a.txt"), c.password).value_or("failed"), text) << c.name;
    EXPECT_EQ(content_of(*archive, *archive->find("b.txt"), c.password).value_or("failed"), "short") << c.name;
    // Asks for some failure, not a certain one: ZipCrypto can check a password against no more
    // than a byte or two, so a wrong one may pass that check and show up later as damaged data or
    // a wrong checksum.
    if (c.password) {
      EXPECT_TRUE(condition_of(content_of(*archive, 0, "wrong")).has_value()) << c.name;
    }
  }
}

TEST(ZipMemberStream, WrongPasswordsAndUnreadMethods) {
  file_io::ScratchFolder folder;
  const std::string text = sample_text();
  const auto aes = seven_zip(folder.path(), "aes.zip", {{"a.txt", text}}, "-psecret -mem=AES256");
  const auto ppmd = seven_zip(folder.path(), "ppmd.zip", {{"a.txt", text}}, "-mm=PPMd");
  ASSERT_FALSE(aes.empty());
  ASSERT_FALSE(ppmd.empty());
  auto aes_archive = Archive::open(aes);
  ASSERT_TRUE(aes_archive);
  EXPECT_EQ(condition_of(content_of(*aes_archive, 0, "wrong")), Condition::AuthenticationFailed);
  auto ppmd_archive = Archive::open(ppmd);
  ASSERT_TRUE(ppmd_archive);
  EXPECT_EQ(condition_of(content_of(*ppmd_archive, 0)), Condition::UnsupportedMethod);
}

TEST(ZipMemberStream, ChecksTheMemberAgainstItsRecords) {
  file_io::ScratchFolder folder;
  const std::string text = sample_text();
  std::string damaged = zip_bytes({{"a.txt", text}});
  // The local header takes 30 bytes and the name a.txt 5, so this flips one bit in the eleventh
  // byte of the content. The member is stored, so its sizes still agree and only the CRC-32 is
  // off.
  damaged[30 + 5 + 10] ^= 1;
  std::string cut_deflate = deflated(text);
  // zip_bytes records the length of the shortened data, so the headers agree with it and it is the
  // Deflate stream that runs out early.
  cut_deflate.resize(cut_deflate.size() / 2);
  struct Case {
    const char* name;
    std::string bytes;
    Condition condition;
  };
  // The text has 114,450 bytes, so a recorded size of 100 is passed while inflating and 1,000,000
  // is never reached. The local header case gives method 0 there against 8 in the directory.
  const Case cases[] = {
      {"crc", damaged, Condition::ChecksumMismatch},
      {"longer", zip_bytes({{"a.txt", text, true, std::nullopt, std::nullopt, 0x0314, 0100644u << 16, 100}}),
       Condition::ZipInconsistent},
      {"shorter", zip_bytes({{"a.txt", text, true, std::nullopt, std::nullopt, 0x0314, 0100644u << 16, 1'000'000}}),
       Condition::Other},
      {"local header", zip_bytes({{"a.txt", text, true, std::nullopt, std::nullopt, 0x0314, 0100644u << 16, std::nullopt, 0}}),
       Condition::HeaderChecksum},
      {"cut deflate", zip_bytes({{"a.txt", text, false, method_deflated, cut_deflate}}), Condition::UnexpectedEnd},
      {"bad deflate", zip_bytes({{"a.txt", text, false, method_deflated, std::string(100, '\xFF')}}), Condition::DeflateDamaged},
      {"bad deflate64", zip_bytes({{"a.txt", text, false, method_deflate64, std::string(100, '\xFF')}}), Condition::DeflateDamaged},
  };
  for (const Case& c : cases) {
    auto archive = Archive::open(folder.write("case.zip", c.bytes));
    ASSERT_TRUE(archive) << c.name;
    EXPECT_EQ(condition_of(content_of(*archive, 0)), c.condition) << c.name;
  }
}

TEST(ZipEntry, UnixModeOnlyFromUnixHosts) {
  // The high byte of made_by is the host, 3 for Unix, and the mode sits in the upper 16 bits of
  // the attributes. With host 0 the same attributes must give no mode.
  Entry entry;
  entry.made_by = 0x0314;
  entry.external_attributes = 0100755u << 16;
  EXPECT_EQ(entry.unix_mode(), 0100755u);
  entry.made_by = 0x0014;
  EXPECT_EQ(entry.unix_mode(), std::nullopt);
}

}  // namespace
}  // namespace quorvel::comparison::zip

namespace quorvel::comparison::zip {
namespace {

// An archive made by Info-ZIP's zip with its options, from the files, run in `folder`.
std::filesystem::path info_zip(const std::filesystem::path& folder, const std::string& command) {
  // The command runs inside the folder and has to leave its result in out.zip, the one path handed
  // back.
  const std::string line = "cd '" + folder.string() + "' && " + command + " 2>/dev/null";
  if (std::system(line.c_str()) != 0) return {};
  return folder / "out.zip";
}

TEST(ZipMemberStream, Zip64RecordsAndDataDescriptors) {
  file_io::ScratchFolder folder;
  const std::string text = sample_text();
  folder.write("a.txt", text);
  const auto zip64 = info_zip(folder.path(), "zip -q -fz out.zip a.txt");
  ASSERT_FALSE(zip64.empty());
  auto archive = Archive::open(zip64);
  ASSERT_TRUE(archive);
  EXPECT_EQ(content_of(*archive, *archive->find("a.txt")).value_or("failed"), text);
  // Streamed from standard input: sizes and CRC-32 follow the data in a descriptor.
  std::filesystem::remove(folder.path() / "out.zip");
  // Writing into a pipe, zip cannot seek back to fill in the local header, so it has to add a
  // descriptor after the data.
  const auto streamed = info_zip(folder.path(), "zip -q - - < a.txt | cat > out.zip");
  ASSERT_FALSE(streamed.empty());
  auto described = Archive::open(streamed);
  ASSERT_TRUE(described) << described.error().text;
  ASSERT_EQ(described->entries().size(), 1u);
  EXPECT_TRUE(described->entries()[0].has_data_descriptor());
  EXPECT_EQ(content_of(*described, 0).value_or("failed"), text);
}

// Deflate normally writes a final block even for empty input. Without one, the member must still
// read as empty and not as cut short.
TEST(ZipMemberStream, AnEmptyMemberWithNoCompressedBytes) {
  file_io::ScratchFolder folder;
  auto archive = Archive::open(folder.write("empty.zip", zip_bytes({{"e.txt", "", false, method_deflated, ""}})));
  ASSERT_TRUE(archive);
  EXPECT_EQ(content_of(*archive, 0).value_or("failed"), "");
}

}  // namespace
}  // namespace quorvel::comparison::zip
