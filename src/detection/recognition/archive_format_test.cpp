/*
 * Pins down how an archive's format is found from its name, its leading bytes or bytes buried
 * further in. Archives come from the compression and ZIP test helpers, go into a scratch folder
 * and are then judged by path, so that reading the file is tested too. Between them the tests fix
 * the order of evidence: content outranks the name, and the name decides when the bytes say
 * nothing.
 */
#include "detection/recognition/archive_format.hpp"

#include "formats/archive/compression/compression_test_support.hpp"
#include "formats/archive/zip/zip_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::detection {
namespace {

using A = ArchiveFormat;
using comparison::compression::bzip2_of;
using comparison::compression::gzip_of;
using comparison::compression::tar_of;
using comparison::compression::xz_of;
using comparison::compression::zstd_of;
namespace zip = comparison::zip;

// A split RAR volume needs two digits after its letter, so "old.r07" and "old.s11" pass while
// "old.r7" and "old.rab" do not.
TEST(ArchiveFormat, Names) {
  struct Case {
    const char* name;
    std::optional<A> format;
  };
  const Case cases[] = {
      {"a.tar.gz", A::TarGz},   {".tgz", A::TarGz},         {"a.tbz", A::TarBz2},   {"a.tar.xz", A::TarXz},
      {"a.tzst", A::TarZst},    {"set.7z.001", A::SevenZip}, {"a.7z", A::SevenZip}, {"a.rar", A::Rar},
      {"old.r07", A::Rar},      {"old.s11", A::Rar},         {"old.r7", std::nullopt}, {"old.rab", std::nullopt},
      {"book.epub", A::Zip},    {"x.xlam", A::Zip},          {"a.tar", A::Tar},     {"a.gz", A::Gzip},
      {"a.bz2", A::Bzip2},      {"a.xz", A::Xz},             {"a.zstd", A::Zstd},   {"notes.txt", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(format_from_name(c.name), c.format) << c.name;
  // At least one digit must follow ".7z." and nothing but digits may: "set.7z." has none and
  // "set.7z.1a" mixes in a letter.
  EXPECT_TRUE(is_numbered_suffix("set.7z.001"));
  EXPECT_FALSE(is_numbered_suffix("set.7z."));
  EXPECT_FALSE(is_numbered_suffix("set.7z.1a"));
}

TEST(ArchiveFormat, ContentBeforeName) {
  file_io::ScratchFolder folder;
  const std::string tar = tar_of("hello");
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<A> format;
  };
  // "short.gz" unpacks to 300 bytes, less than one 512-byte TAR header block, so it stays plain
  // Gzip. "x.tar.gz" holding bzip2 data shows the bytes overruling the name, and the empty
  // "empty.zip" shows the name deciding when there are no bytes.
  const Case cases[] = {
      {"backup.tar.gz", gzip_of("not even a tar"), A::TarGz},  // the name spares the probe
      {"backup.gz", gzip_of(tar), A::TarGz},
      {"notes.gz", gzip_of(std::string(2'000, 'n')), A::Gzip},
      {"short.gz", gzip_of(tar.substr(0, 300)), A::Gzip},
      {"x.tar.gz", bzip2_of(tar), A::TarBz2},
      {"x.zip", bzip2_of("plain words, many of them"), A::Bzip2},
      {"data", xz_of(tar), A::TarXz},
      {"data.xz", xz_of("text"), A::Xz},
      {"data.bin", zstd_of(tar), A::TarZst},
      {"data.zst", zstd_of("text"), A::Zstd},
      {"plain.tar", tar, A::Tar},
      {"a.bin", std::string("\x37\x7A\xBC\xAF\x27\x1C rest", 11), A::SevenZip},
      {"a.bin", "Rar!\x1A\x07\x01" + std::string(1, '\0') + "rest", A::Rar},
      {"a.bin", "RE~^rest", A::Rar},
      {"empty.zip", zip::zip_bytes({}), A::Zip},
      {"empty.zip", "", A::Zip},
      {"x", "x", std::nullopt},
      {"empty.bin", "", std::nullopt},
  };
  for (const Case& c : cases) {
    // Names recur among the cases ("a.bin" three times, "empty.zip" twice), so each file is
    // removed before the next one is written.
    const auto path = folder.write(std::string("case/") + c.name, c.bytes);
    EXPECT_EQ(detect_archive_format(path), c.format) << c.name;
    std::filesystem::remove(path);
  }
}

TEST(ArchiveFormat, EmbeddedArchives) {
  file_io::ScratchFolder folder;
  std::string rar_and_zip(80'000, 'x');
  // The signature's eighth byte is NUL, which would end a plain C string, so its length is given.
  // The RAR mark at 5,000 must win over the ZIP mark at 70,000.
  rar_and_zip.replace(5'000, 8, std::string("Rar!\x1A\x07\x01\0", 8));
  rar_and_zip.replace(70'000, 4, "PK\x03\x04");
  EXPECT_EQ(detect_archive_format(folder.write("setup.exe", rar_and_zip)), A::Rar);
  EXPECT_EQ(detect_archive_format(folder.write("noext", rar_and_zip)), A::Rar);
  EXPECT_EQ(detect_archive_format(folder.write("self.sfx", zip::zip_bytes({{"a", "b"}}, std::string(100, 'x')))), A::Zip);

  // Four bytes of a ZIP local header inside an .exe are not enough to count as an embedded
  // archive.
  std::string zip_header_only(1'000, 'x');
  zip_header_only.replace(100, 4, "PK\x03\x04");
  const auto unsupported = archive_format(folder.write("setup2.exe", zip_header_only));
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().message(), unsupported_archive_message);
  // Only self-extracting names are searched.
  EXPECT_FALSE(detect_archive_format(folder.write("photo.jpg", zip::zip_bytes({{"a", "b"}}, std::string(100, 'x')))));
}

TEST(ArchiveFormat, LeadingSignaturesOnly) {
  file_io::ScratchFolder folder;
  EXPECT_TRUE(has_leading_archive_signature(folder.write("a", gzip_of("x"))));
  EXPECT_TRUE(has_leading_archive_signature(folder.write("b", "BZh9")));
  EXPECT_TRUE(has_leading_archive_signature(folder.write("c", "PK\x07\x08")));
  EXPECT_TRUE(has_leading_archive_signature(folder.write("d", tar_of("x"))));
  EXPECT_FALSE(has_leading_archive_signature(folder.write("e", "x" + zip::zip_bytes({{"a", "b"}}))));
  // One byte of gzip's two-byte signature is not a match.
  EXPECT_FALSE(has_leading_archive_signature(folder.write("f", "\x1F")));
  EXPECT_FALSE(has_leading_archive_signature(folder / "missing"));
  // The name ends in ".zip", yet a file that cannot be read is reported as an I/O error and not
  // judged by its name.
  const auto missing = archive_format(folder / "missing.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), errors::AppError::Kind::Io);
}

}  // namespace
}  // namespace quorvel::detection
