/*
 * Runs compare_with_options on files written to a scratch folder and checks the result as a whole:
 * which kind of comparison was made, the metadata, the warnings and the summary counts. Most cases
 * go through compared_files, which unwraps the result; the options test calls the function
 * directly because it expects errors. The inputs range from plain text and damaged packages to PNG
 * files built in memory, so each test controls exactly which bytes, pixels or chunks differ.
 */
#include "engines/binary/front.hpp"

#include <gtest/gtest.h>

#include "formats/image/decoded/image_writers_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::binary {
namespace {

using namespace std::string_literals;

// A failed comparison is recorded as a test failure with its description, but the caller still
// gets a default result and runs on. Callers therefore assert an optional before they read through
// it.
BinaryComparisonResult compared_files(const std::filesystem::path& left, const std::filesystem::path& right,
                                      const BinaryCompareOptions& options = {}) {
  auto result = compare_with_options(left, right, options);
  EXPECT_TRUE(result) << (result ? "" : result.error().describe());
  return result ? std::move(*result) : BinaryComparisonResult{};
}

// Neither path exists, so getting an options error instead of a file error proves that the options
// are checked first.
TEST(BinaryFront, OptionsAreCheckedBeforeAnyFileIsRead) {
  BinaryCompareOptions options;
  // The match is exact: another spelling, another case and an empty string are all refused.
  for (const char* alignment : {"Top-Left", "centre", ""}) {
    options.alignment = alignment;
    auto refused = compare_with_options("missing-left", "missing-right", options);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().describe(), "Image alignment must be topLeft or center");
  }
  options.alignment = "center";
  // One past the limit of 16,384, the smallest positive offset that must be refused.
  options.offset_x = 16'385;
  auto offset = compare_with_options("missing-left", "missing-right", options);
  ASSERT_FALSE(offset);
  EXPECT_EQ(offset.error().describe(), "The image offset is limited to 16384 pixels in each direction");
  // With every option valid again, the same missing paths now give the Io error.
  options.offset_x = 0;
  auto missing = compare_with_options("missing-left", "missing-right", options);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), errors::AppError::Kind::Io);
}

TEST(BinaryFront, TwoFilesComparedByTheirBytes) {
  file_io::ScratchFolder folder;
  const BinaryComparisonResult result =
      compared_files(folder.write("a.txt", "one two\n"), folder.write("b.txt", "one three\n"));
  ASSERT_TRUE(result.byte_comparison);
  EXPECT_FALSE(result.byte_comparison->ranges.empty());
  // Byte findings stay in byte_comparison; the structured part carries only their counts.
  EXPECT_TRUE(result.structured.differences.empty());
  EXPECT_TRUE(result.structured.warnings.empty());
  EXPECT_TRUE(result.metadata.empty());
  EXPECT_TRUE(result.both_read_as_text);
  EXPECT_EQ(result.alignment, "topLeft");
  EXPECT_EQ(result.structured.summary.changed, result.byte_comparison->summary.changed);
  // With no warnings, the total is just the sum of the three byte counts.
  EXPECT_EQ(result.structured.summary.total,
            result.byte_comparison->summary.added + result.byte_comparison->summary.removed +
                result.byte_comparison->summary.changed);
}

TEST(BinaryFront, ImageMetadataIsPairedAndCountedOnRequest) {
  namespace png = image_decode::testing;
  file_io::ScratchFolder folder;
  // Two by two pixels of four channels, 16 equal bytes. Both files share them, so only the text
  // chunks differ.
  const std::string pixels(4 * 2 * 2, '\x40');
  // The s suffix keeps the NUL between keyword and text; a plain literal would end there when
  // turned into a string.
  const auto left = folder.write("a.png", png::png(2, 2, 6, pixels, png::chunk("tEXt", "Comment\0one"s)));
  const auto right = folder.write("b.png", png::png(2, 2, 6, pixels, png::chunk("tEXt", "Comment\0two"s)));
  const auto changed = [](const BinaryComparisonResult& result) {
    std::vector<std::string> keys;
    for (const auto& property : result.metadata)
      if (property.changed) keys.push_back(property.key);
    return keys;
  };
  BinaryComparisonResult result = compared_files(left, right);
  EXPECT_EQ(changed(result), std::vector<std::string>{"png.text.Comment"});
  // Fatal, because front() on an empty vector is undefined.
  ASSERT_FALSE(result.metadata.empty());
  EXPECT_EQ(result.metadata.front().key, "image.format");
  // The pixels are equal and the metadata is not counted by default, so the changed comment is
  // listed while the count stays 0.
  EXPECT_EQ(result.structured.summary.changed, 0U);
  // Metadata that differ make the bytes' difference no mystery: no "stored another way" warning.
  EXPECT_TRUE(result.structured.warnings.empty());
  BinaryCompareOptions counting;
  counting.count_metadata = true;
  result = compared_files(left, right, counting);
  EXPECT_TRUE(result.metadata_counted);
  // The one changed text property, and nothing from the pixels.
  EXPECT_EQ(result.structured.summary.changed, 1U);

  // Pixels that cannot be compared: bytes are, and the metadata still is.
  const auto broken = folder.write("c.png", "\x89PNG\r\n\x1a\n"s + png::header(2, 2, 8, 6) +
                                                png::chunk("tEXt", "Comment\0three"s) + png::chunk("IDAT", "xx"));
  result = compared_files(left, broken);
  EXPECT_TRUE(result.byte_comparison);
  EXPECT_EQ(changed(result), std::vector<std::string>{"png.text.Comment"});
  EXPECT_FALSE(result.metadata_counted);
}

TEST(BinaryFront, LargeImagesReadAgainAfterDecodingKeepTheirLastChunks) {
  // Files large enough that their bytes are given back as they are decoded and read again after,
  // both at once: a chunk after the image data is still there for the metadata.
  namespace png = image_decode::testing;
  file_io::ScratchFolder folder;
  const std::uint32_t width = 1600, height = 2000;
  // 1600 x 2000 pixels of 4 bytes are 12,800,000 bytes. The size matters: a small image would not
  // reach the path tested here.
  std::string pixels(std::size_t{width} * height * 4, '\0');
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // A fixed seed gives the same noise on every run, and noise hardly compresses, which keeps the
    // encoded file large. Unsigned overflow wraps by definition.
    seed = seed * 1'103'515'245U + 12'345U;
    // Every fourth byte is alpha and is kept opaque, so the noise is in the colours alone.
    pixels[i] = i % 4 == 3 ? '\xff' : static_cast<char>(seed >> 16);
  }
  // Flipping bit 0x40 moves the first channel by 64, well above the default threshold of 16, in 10
  // rows of 30 pixels.
  std::string changed = pixels;
  for (std::size_t y = 100; y < 110; ++y)
    for (std::size_t x = 200; x < 230; ++x) changed[(y * width + x) * 4] = static_cast<char>(changed[(y * width + x) * 4] ^ 0x40);
  const auto with_text = [&](const std::string& samples, const std::string& text) {
    std::string file = png::png(width, height, 6, samples);
    // The closing IEND chunk takes 12 bytes: length, type and checksum of 4 each, with no data.
    // Inserting before it puts the text after the image data and keeps the file valid.
    return file.insert(file.size() - 12, png::chunk("tEXt", "Comment\0"s + text));
  };
  const std::string left = with_text(pixels, "one");
  // Guards the test's own premise: if the writer made smaller files, the test could pass without
  // reading them again.
  ASSERT_GT(left.size(), std::size_t{8} << 20);
  const BinaryComparisonResult result =
      compared_files(folder.write("a.png", left), folder.write("b.png", with_text(changed, "two")));
  EXPECT_FALSE(result.byte_comparison);
  // 10 rows by 30 columns, so no noise pixel outside the block was misread.
  EXPECT_EQ(result.changed_pixels, 300U);
  std::vector<std::string> keys;
  for (const auto& property : result.metadata)
    if (property.changed) keys.push_back(property.key);
  EXPECT_EQ(keys, std::vector<std::string>{"png.text.Comment"});
}

TEST(BinaryFront, FilesNamedAsDocumentsOrTextSayWhyTheirBytesAreCompared) {
  file_io::ScratchFolder folder;
  // This side's name raises no warning of its own, so every warning below comes from the left
  // file.
  const auto other = folder.write("other.bin", "\x01\x02"s);
  const auto warnings_of = [&](const std::filesystem::path& left) {
    return compared_files(left, other).structured.warnings;
  };
  EXPECT_EQ(warnings_of(folder.write("report.docx", "")),
            (std::vector<std::string>{"report.docx is named as a document or workbook but is empty, so its bytes are compared"}));
  // The content starts with the ZIP signature a workbook has, which is why the message adds that
  // the file is cut short or damaged. The old.doc case below lacks it and gets the shorter
  // message.
  EXPECT_EQ(warnings_of(folder.write("book.xlsx", "PK\x03\x04 not the rest of a package"s)),
            (std::vector<std::string>{"book.xlsx is named as a document or workbook but could not be read as one, so its "
                                      "bytes are compared: the file is cut short or damaged"}));
  EXPECT_EQ(warnings_of(folder.write("old.doc", "not a document")),
            (std::vector<std::string>{"old.doc is named as a document or workbook but could not be read as one, so its "
                                      "bytes are compared"}));
  EXPECT_EQ(warnings_of(folder.write("notes.txt", "a\0b"s)),
            (std::vector<std::string>{"notes.txt is named as text but holds bytes text does not, such as NUL, so its bytes "
                                      "are compared"}));
  // The same bytes as in notes.txt: these names do not promise text, so there is nothing to
  // explain.
  EXPECT_TRUE(warnings_of(folder.write("data.plist", "a\0b"s)).empty());
  EXPECT_TRUE(warnings_of(folder.write("db.sqlite", "a\0b"s)).empty());
  EXPECT_TRUE(warnings_of(folder.write("noname", "a\0b"s)).empty());
}

TEST(BinaryFront, WarningsAreSortedAndTheByteWarningsFollowAndCount) {
  file_io::ScratchFolder folder;
  // An equal leading NUL on both sides keeps the files from reading as text without adding a
  // difference.
  std::string left = "\0"s;
  std::string right = "\0"s;
  // Eight equal bytes before each differing one keep the differences apart as separate ranges.
  // 10,001 rounds is one more than the 10,000 reported.
  for (int i = 0; i < 10'001; ++i) {
    left += "........x";
    right += "........y";
  }
  // The left file sorts after the right one by name, so the order checked below cannot come from
  // the order of the arguments.
  const BinaryComparisonResult result =
      compared_files(folder.write("z.json", left), folder.write("a.csv", right));
  const auto& warnings = result.structured.warnings;
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_TRUE(warnings[0].starts_with("a.csv is named as text"));
  EXPECT_TRUE(warnings[1].starts_with("z.json is named as text"));
  EXPECT_TRUE(warnings[2].starts_with("Only the first 10,000 byte differences are reported"));
  const domain::ComparisonSummary& summary = result.structured.summary;
  EXPECT_EQ(summary.changed, 10'000u);
  EXPECT_EQ(summary.warnings, 3u);
  EXPECT_EQ(summary.unverified_warnings, 1u);
  // The 10,000 changes plus the one unverified warning. Counting all three warnings would give
  // 10,003.
  EXPECT_EQ(summary.total, 10'001u);
  EXPECT_FALSE(result.both_read_as_text);
}

TEST(BinaryFront, ImagesWithoutAPixelComparisonAreComparedByTheirBytes) {
  file_io::ScratchFolder folder;
  const BinaryComparisonResult result =
      compared_files(folder.write("a.png", "not really a picture"), folder.write("b.png", "not really pictures"));
  ASSERT_TRUE(result.byte_comparison);
  // The decoder's reason, the same for both sides, is one warning.
  ASSERT_EQ(result.structured.warnings.size(), 1u);
  // Only the start is compared, since the rest is the decoder's own reason.
  EXPECT_TRUE(result.structured.warnings[0].starts_with("Pixel comparison unavailable for both images: "));
  EXPECT_FALSE(result.changed_pixels);
  EXPECT_FALSE(result.frame_counts);
}

}  // namespace
}  // namespace quorvel::comparison::binary
