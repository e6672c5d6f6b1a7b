#include "comparison/archive/archive_format.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include "comparison/archive/stream_decoder.hpp"
#include "comparison/zip/zip_test_support.hpp"
#include "file_io/scratch_test_support.hpp"

namespace quorvel::comparison::archive {
namespace {

using F = ArchiveFormat;

std::string gzip_of(std::string_view data) { return zip::deflated(data, 16 + MAX_WBITS); }

std::string bzip2_of(std::string data) {
  std::string out(data.size() + data.size() / 100 + 1024, '\0');
  auto size = static_cast<unsigned>(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &size, data.data(), static_cast<unsigned>(data.size()), 9, 0, 0);
  out.resize(size);
  return out;
}

std::string xz_of(std::string_view data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t size = 0;
  lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                          reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size());
  out.resize(size);
  return out;
}

std::string zstd_of(std::string_view data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
  return out;
}

std::string tar_of(std::string_view content) {
  std::string header(512, '\0');
  header.replace(0, 8, "file.txt");
  header.replace(257, 6, std::string("ustar\0", 6));
  std::string body(content);
  body.resize((content.size() + 511) / 512 * 512, '\0');
  return header + body + std::string(1024, '\0');
}

TEST(ArchiveFormat, Names) {
  struct Case {
    const char* name;
    std::optional<F> format;
  };
  const Case cases[] = {
      {"a.tar.gz", F::TarGz},   {".tgz", F::TarGz},         {"a.tbz", F::TarBz2},   {"a.tar.xz", F::TarXz},
      {"a.tzst", F::TarZst},    {"set.7z.001", F::SevenZip}, {"a.7z", F::SevenZip}, {"a.rar", F::Rar},
      {"old.r07", F::Rar},      {"old.s11", F::Rar},         {"old.r7", std::nullopt}, {"old.rab", std::nullopt},
      {"book.epub", F::Zip},    {"x.xlam", F::Zip},          {"a.tar", F::Tar},     {"a.gz", F::Gzip},
      {"a.bz2", F::Bzip2},      {"a.xz", F::Xz},             {"a.zstd", F::Zstd},   {"notes.txt", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(format_from_name(c.name), c.format) << c.name;
  EXPECT_TRUE(is_numbered_suffix("set.7z.001"));
  EXPECT_FALSE(is_numbered_suffix("set.7z."));
  EXPECT_FALSE(is_numbered_suffix("set.7z.1a"));
}

TEST(ArchiveFormat, SingleEntryNames) {
  EXPECT_EQ(single_entry_name("dir/log.txt.gz"), "log.txt");
  EXPECT_EQ(single_entry_name("Report.TXT.GZ"), "Report.TXT");
  EXPECT_EQ(single_entry_name("x.zstd"), "x");
  EXPECT_EQ(single_entry_name(".gz"), "");
  EXPECT_EQ(single_entry_name("data"), "compressed-content");
  EXPECT_EQ(single_entry_name("data.tgz"), "compressed-content");
}

TEST(ArchiveFormat, ContentBeforeName) {
  file_io::ScratchFolder folder;
  const std::string tar = tar_of("hello");
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<F> format;
  };
  const Case cases[] = {
      {"backup.tar.gz", gzip_of("not even a tar"), F::TarGz},  // the name spares the probe
      {"backup.gz", gzip_of(tar), F::TarGz},
      {"notes.gz", gzip_of(std::string(2'000, 'n')), F::Gzip},
      {"short.gz", gzip_of(tar.substr(0, 300)), F::Gzip},
      {"x.tar.gz", bzip2_of(tar), F::TarBz2},
      {"x.zip", bzip2_of("plain words, many of them"), F::Bzip2},
      {"data", xz_of(tar), F::TarXz},
      {"data.xz", xz_of("text"), F::Xz},
      {"data.bin", zstd_of(tar), F::TarZst},
      {"data.zst", zstd_of("text"), F::Zstd},
      {"plain.tar", tar, F::Tar},
      {"a.bin", std::string("\x37\x7A\xBC\xAF\x27\x1C rest", 11), F::SevenZip},
      {"a.bin", "Rar!\x1A\x07\x01" + std::string(1, '\0') + "rest", F::Rar},
      {"a.bin", "RE~^rest", F::Rar},
      {"empty.zip", zip::zip_bytes({}), F::Zip},
      {"empty.zip", "", F::Zip},
      {"x", "x", std::nullopt},
      {"empty.bin", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto path = folder.write(std::string("case/") + c.name, c.bytes);
    EXPECT_EQ(detect_archive_format(path), c.format) << c.name;
    std::filesystem::remove(path);
  }
}

TEST(ArchiveFormat, EmbeddedArchives) {
  file_io::ScratchFolder folder;
  std::string rar_and_zip(80'000, 'x');
  rar_and_zip.replace(5'000, 8, std::string("Rar!\x1A\x07\x01\0", 8));
  rar_and_zip.replace(70'000, 4, "PK\x03\x04");
  EXPECT_EQ(detect_archive_format(folder.write("setup.exe", rar_and_zip)), F::Rar);
  EXPECT_EQ(detect_archive_format(folder.write("noext", rar_and_zip)), F::Rar);
  EXPECT_EQ(detect_archive_format(folder.write("self.sfx", zip::zip_bytes({{"a", "b"}}, std::string(100, 'x')))), F::Zip);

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
  EXPECT_FALSE(has_leading_archive_signature(folder.write("f", "\x1F")));
  EXPECT_FALSE(has_leading_archive_signature(folder / "missing"));
  const auto missing = archive_format(folder / "missing.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), errors::AppError::Kind::Io);
}

TEST(ArchiveFormat, DecodersReadConcatenatedStreams) {
  file_io::ScratchFolder folder;
  const std::string tar = tar_of("content");
  struct Case {
    Compression compression;
    std::string bytes;
  };
  const Case cases[] = {
      {Compression::Gzip, gzip_of(tar.substr(0, 200)) + gzip_of(tar.substr(200))},
      {Compression::Bzip2, bzip2_of(tar.substr(0, 200)) + bzip2_of(tar.substr(200))},
      {Compression::Xz, xz_of(tar.substr(0, 200)) + xz_of(tar.substr(200))},
      {Compression::Zstd, zstd_of(tar.substr(0, 200)) + zstd_of(tar.substr(200))},
  };
  for (const Case& c : cases) {
    auto decoder = open_decoder(folder.write("stream", c.bytes), c.compression);
    ASSERT_TRUE(decoder);
    std::string out;
    std::array<char, 100> buffer{};
    for (;;) {
      auto n = (*decoder)->read(buffer);
      ASSERT_TRUE(n) << n.error();
      if (*n == 0) break;
      out.append(buffer.data(), *n);
    }
    EXPECT_EQ(out, tar) << static_cast<int>(c.compression);
  }
  auto damaged = open_decoder(folder.write("damaged", gzip_of(tar).substr(0, 12)), Compression::Gzip);
  ASSERT_TRUE(damaged);
  EXPECT_FALSE(reader_starts_with_tar(**damaged));
}

}  // namespace
}  // namespace quorvel::comparison::archive
