/*
 * Reads single members out of small archives made in a scratch folder and compares the text, or
 * the exact error message, with what is expected. Zip archives, tar archives plain and under four
 * compressions, and lone compressed files each have a test. read_text folds success and failure
 * into one string, so a single comparison checks both. The password test looks at error kinds
 * instead, since those are what tell a missing password from a wrong one.
 */
#include "engines/archive/scan/member_read.hpp"

#include "formats/archive/compression/compression_test_support.hpp"
#include "formats/archive/zip/zip_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::archive {
namespace {

using compression::TarHeader;
using compression::tar_end;
using compression::tar_member;

// The member's bytes as text, or the error's message.
std::string read_text(const std::filesystem::path& archive, std::string_view name,
                      std::optional<std::string_view> password = std::nullopt) {
  auto bytes = read_member(archive, name, password);
  if (!bytes) return "error: " + bytes.error().message();
  return std::string(bytes->begin(), bytes->end());
}

TEST(ReadMember, ZipTakesTheLastOfRepeatedNames) {
  file_io::ScratchFolder folder;
  // The first and third names normalise to the same path, docs/.gitignore, so the read has two
  // candidates and must give the later one's "second".
  const auto path = folder.write(
      "a.zip", zip::zip_bytes({{"docs/.gitignore", "first"}, {"docs/", ""}, {"./docs//.gitignore", "second", true}}));
  EXPECT_EQ(read_text(path, "docs/.gitignore"), "second");
  EXPECT_EQ(read_text(path, "missing"), "error: Archive entry missing was not found");
  EXPECT_EQ(read_text(path, "/"), "error: Archive entry / was not found");
  // a.txt is sound and comes first, yet reading it fails: one unusable name anywhere in the list
  // refuses the whole archive.
  const auto empty_name = folder.write("b.zip", zip::zip_bytes({{"a.txt", "a"}, {"", "x"}}));
  EXPECT_EQ(read_text(empty_name, "a.txt"),
            "error: Archive could not be read safely: it holds an entry whose name is empty, too long, or holds a NUL character");
  // Here the stored backslash counts as a separator, so the member answers to dir/f.txt. The tar
  // test below keeps a backslash as part of the name.
  const auto windows = folder.write("c.zip", zip::zip_bytes({{"dir\\f.txt", "win", false, std::nullopt, std::nullopt, 0x0014}}));
  EXPECT_EQ(read_text(windows, "dir/f.txt"), "win");
}

TEST(ReadMember, ZipPasswords) {
  file_io::ScratchFolder folder;
  const auto path = zip::seven_zip(folder.path(), "secret.zip", {{".gitignore", "*.o\n"}}, "-psecret -mem=AES256");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(read_text(path, ".gitignore", "secret"), "*.o\n");
  EXPECT_EQ(read_member(path, ".gitignore", std::nullopt).error().kind(), errors::AppError::Kind::ArchivePasswordRequired);
  EXPECT_EQ(read_member(path, ".gitignore", "wrong").error().kind(), errors::AppError::Kind::ArchivePasswordIncorrect);
}

TEST(ReadMember, TarMembersOfEveryCompression) {
  file_io::ScratchFolder folder;
  // The '2' header is a symbolic link of the same name, placed after the regular file. The read
  // still gives "file", so a link does not displace the content before it.
  const std::string tar = tar_member({"./docs/.gitignore"}, "file") + tar_member({"docs/.gitignore", '2', 0, "elsewhere"}, "") +
                          tar_member({"docs\\.gitignore"}, "backslash") + tar_end();
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {{"a.tar", tar},
                        {"a.tar.gz", compression::gzip_of(tar)},
                        {"a.tar.bz2", compression::bzip2_of(tar)},
                        {"a.tar.xz", compression::xz_of(tar)},
                        {"a.tar.zst", compression::zstd_of(tar)}};
  for (const Case& c : cases) {
    const auto path = folder.write(c.name, c.bytes);
    EXPECT_EQ(read_text(path, "docs/.gitignore"), "file") << c.name;
    EXPECT_EQ(read_text(path, "docs\\.gitignore"), "backslash") << c.name;
  }
  // Damage after the member still fails the read.
  std::string damaged = tar_member({"docs/.gitignore"}, "file") + tar_member({"later.txt"}, "later") + tar_end();
  // A tar member is a 512-byte header and its content padded to 512, so the first member fills
  // bytes 0 to 1023. Byte 1024 therefore opens the header of later.txt, and one flipped bit breaks
  // that header's checksum.
  damaged[512 * 2] ^= 1;
  EXPECT_EQ(read_text(folder.write("damaged.tar", damaged), "docs/.gitignore"),
            "error: Archive could not be read safely: a header of the archive is damaged: it does not match its checksum");
}

TEST(ReadMember, SingleCompressedFiles) {
  file_io::ScratchFolder folder;
  // A lone compressed file has one member, named after the file without its compression suffix.
  // The suffix is matched in either case, as Report.TXT.XZ shows below.
  const auto path = folder.write("notes.gz", compression::gzip_of("the notes"));
  EXPECT_EQ(read_text(path, "notes"), "the notes");
  EXPECT_EQ(read_text(path, ".gitignore"), "error: Archive entry .gitignore was not found");
  const auto xz = folder.write("Report.TXT.XZ", compression::xz_of("report"));
  EXPECT_EQ(read_text(xz, "Report.TXT"), "report");
  const auto trailing = folder.write("data.bz2", compression::bzip2_of("data") + "garbage");
  EXPECT_EQ(read_text(trailing, "data"), "error: Archive could not be read safely: its compressed data is damaged");
  // Twenty bytes hold the ten-byte gzip header but not the whole stream, so the input runs out
  // early. That has its own message, apart from the one for damaged data.
  const auto cut = folder.write("cut.gz", compression::gzip_of(std::string(10'000, 'z')).substr(0, 20));
  EXPECT_EQ(read_text(cut, "cut"), "error: Archive could not be read safely: the file ends before the archive does, so it is cut short or damaged");
}

}  // namespace
}  // namespace quorvel::comparison::archive
