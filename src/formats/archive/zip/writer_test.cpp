/*
 * Checks write_archive from two sides: its archives are read back through Archive, and chosen
 * header fields are compared at their byte offsets. The second check catches values that a lenient
 * reader would accept, and byte equality of two runs guards the promise of repeatable output.
 */
#include "formats/archive/zip/writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/archive/zip/archive.hpp"

namespace quorvel::comparison::zip {
namespace {

// Goes from the highest byte down, so 14 03 gives 0x0314. The cast keeps bytes above 0x7F from
// being sign-extended, and a width of up to 4 fits the result.
std::uint32_t zip_writer_le(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST(ZipWriter, WritesWhatTheReaderReadsBack) {
  const std::string long_text(100'000, 'q');
  const std::vector<WrittenEntry> entries{{"[Content_Types].xml", "<Types/>"},
                                          {"word/document.xml", long_text},
                                          {"empty", ""}};
  auto bytes = write_archive(entries);
  ASSERT_TRUE(bytes) << bytes.error();
  // The long entry alone has 100,000 bytes, so this holds only if the content was really
  // compressed.
  EXPECT_LT(bytes->size(), 2'000u);
  auto archive = Archive::open_bytes(*bytes);
  ASSERT_TRUE(archive) << archive.error().text;
  ASSERT_EQ(archive->entries().size(), 3u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = archive->entries()[i];
    EXPECT_EQ(entry.name, entries[i].name);
    EXPECT_EQ(entry.method, method_deflated);
    EXPECT_EQ(entry.unix_mode(), 0100644u);
    EXPECT_EQ(entry.modified_time, 0u);
    EXPECT_FALSE(entry.has_data_descriptor());
    EXPECT_EQ(archive->read(i), std::string(entries[i].content));
  }
}

TEST(ZipWriter, FixesTheHeaderFieldsAndGivesTheSameBytesTwice) {
  const std::vector<WrittenEntry> entries{{"a.xml", "<a/>"}};
  auto first = write_archive(entries);
  auto second = write_archive(entries);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  const std::string& bytes = *first;
  EXPECT_EQ(zip_writer_le(bytes, 0, 4), 0x04034b50u);
  EXPECT_EQ(zip_writer_le(bytes, 6, 2), 0u);       // flags
  EXPECT_EQ(zip_writer_le(bytes, 8, 2), 8u);       // Deflate
  EXPECT_EQ(zip_writer_le(bytes, 10, 2), 0u);      // 00:00:00
  EXPECT_EQ(zip_writer_le(bytes, 12, 2), 0x21u);   // 1980-01-01
  EXPECT_EQ(zip_writer_le(bytes, 28, 2), 0u);      // no extra field
  const std::size_t directory = bytes.find("PK\x01\x02");
  ASSERT_NE(directory, std::string::npos);
  EXPECT_EQ(zip_writer_le(bytes, directory + 4, 2), 0x0314u);          // made by Unix
  // Signature 4, made-by 2, shared fields 26, then comment length, disk and internal attributes at
  // 2 each: 38 bytes come before this field.
  EXPECT_EQ(zip_writer_le(bytes, directory + 38, 4), 0100644u << 16);  // external attributes
  EXPECT_EQ(bytes.substr(bytes.size() - 22, 4), std::string("PK\x05\x06"));
}

TEST(ZipWriter, AnEmptyListIsAnEmptyArchive) {
  auto bytes = write_archive({});
  ASSERT_TRUE(bytes);
  // Just the end record, which takes 22 bytes without a comment.
  EXPECT_EQ(bytes->size(), 22u);
  auto archive = Archive::open_bytes(*bytes);
  ASSERT_TRUE(archive) << archive.error().text;
  EXPECT_TRUE(archive->entries().empty());
}

}  // namespace
}  // namespace quorvel::comparison::zip
