/*
 * Checks what is learned of a file before it is compared, using PNG, GIF, JPEG, WebP, TIFF and
 * icon bytes put together by hand. The helpers at the top build the bytes; of_bytes hands them
 * straight to inspect_bytes, while tests of reading, refusals, digests and given-back memory write
 * a scratch file and go through inspect. The built images carry little more than the lengths,
 * offsets and markers that a walk over the format follows, so the expected counts and dimensions
 * depend directly on the helpers' byte layouts.
 */
#include "engines/binary/inspection.hpp"

#include <gtest/gtest.h>

#include "base/encodings/sha256.hpp"
#include "base/file_io/scratch_test_support.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::comparison::binary {
namespace {

using namespace std::string_literals;

std::string big_endian(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}
// Lowest byte first: little_endian(5, 2) gives 05 00. `bytes` may be at most 4, since shifting a
// 32-bit value by 32 or more is undefined; 8-byte fields are therefore written as two calls.
std::string little_endian(std::uint32_t n, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(n >> (8 * i));
  return out;
}
// The length counts the data alone, so a chunk takes 12 bytes more than its data. The closing four
// bytes are not computed from the data, so the expectations hold only while inspection does not
// verify checksums.
std::string png_chunk(std::string_view type, std::string_view data) {
  return big_endian(static_cast<std::uint32_t>(data.size())) + std::string(type) + std::string(data) + "CRC!";
}
// The signature's 8 bytes and a 25-byte IHDR chunk, 33 in all, announcing an image 3 wide and 2
// high. Width stands at bytes 16 to 19 and height at 20 to 23.
const std::string PNG_START = "\x89PNG\r\n\x1a\n"s + png_chunk("IHDR", big_endian(3) + big_endian(2) + "\x08\x06\0\0\0"s);

// Skips the file system, so the fields that inspect takes from the file, such as `identity`, keep
// their defaults. Pass `whole` as false to treat the bytes as the head of a larger file.
FileInspection of_bytes(std::string bytes, std::string_view extension = "", bool whole = true) {
  FileInspection inspection;
  inspection.bytes = std::move(bytes);
  inspect_bytes(inspection, extension, whole);
  return inspection;
}

std::string gif(int images, bool trailer) {
  // A 5×4 screen; the flag byte 0x80 announces a colour table of two entries, which are the six
  // zero bytes. Without them a walk would take the next block for colours.
  std::string bytes = "GIF89a"s + little_endian(5, 2) + little_endian(4, 2) + "\x80\0\0"s + std::string(6, '\0');
  bytes += "!\xF9\x04\0\0\0\0\0"s;
  // One 1×1 image of 14 bytes: a 10-byte descriptor, the code size, then a data block of length 1
  // and the zero that ends the blocks.
  for (int i = 0; i < images; ++i) bytes += ",\0\0\0\0\x01\0\x01\0\0\x02\x01\x00\0"s;
  if (trailer) bytes += ";";
  return bytes;
}

std::string icon(const std::vector<std::string>& images) {
  std::string header = "\0\0\1\0"s + little_endian(static_cast<std::uint32_t>(images.size()), 2);
  std::string data;
  // Image data starts after the 6-byte header and one 16-byte entry per image. For "one", "two"
  // and "three" that is 6 + 48 = 54, so the offsets are 54, 57 and 60.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const std::string& image : images) {
    header += std::string(8, '\0') + little_endian(static_cast<std::uint32_t>(image.size()), 4) + little_endian(offset, 4);
    offset += static_cast<std::uint32_t>(image.size());
    data += image;
  }
  return header + data;
}

TEST(FileInspection, DevNullIsAnEmptyFileWithTheFactsOfNothing) {
  auto inspection = inspect("/dev/null");
  ASSERT_TRUE(inspection);
  EXPECT_TRUE(inspection->bytes.empty());
  EXPECT_EQ(inspection->format, "");
  EXPECT_EQ(inspection->frames, 1u);
  EXPECT_EQ(inspection->pages, 1u);
  EXPECT_FALSE(inspection->dimensions);
  EXPECT_EQ(value::to_compact_json(inspection->facts),
            R"({"format":"","sizeBytes":0,"width":null,"height":null,"colorProfile":null,)"
            R"("sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"})");
}

TEST(FileInspection, BytesGivenBackComeBackFromTheFile) {
  file_io::ScratchFolder folder;
  std::string content(12 << 20, '\0');
  // 4,096 × 131 is a multiple of 256, so without i / 4096 each 4,096-byte stretch would be the
  // same. With it neighbouring stretches differ, and one read back to its neighbour's place would
  // show.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + i / 4096);
  const auto path = folder.write("large.bin", content);
  auto inspection = inspect(path);
  ASSERT_TRUE(inspection);
  // In steps, as a decoder reads past them; the pages that went read as zeros meanwhile.
  for (const std::size_t count : {std::size_t{1} << 20, std::size_t{5} << 20, std::size_t{5} << 20, content.size()})
    give_back_bytes(*inspection, count);
  // The counts are totals from the start, not increments, so the repeated 5 MiB changes nothing
  // and the range ends at the last count given.
  EXPECT_EQ(inspection->given_back.second, content.size());
  EXPECT_NE(inspection->bytes, content);
  ASSERT_TRUE(restore_bytes(*inspection, path, "left"));
  EXPECT_EQ(inspection->bytes, content);
  // The empty range marks the bytes as complete. The next call relies on it: it succeeds with a
  // path that does not exist because nothing needs reading.
  EXPECT_EQ(inspection->given_back, (std::pair<std::size_t, std::size_t>{0, 0}));
  // Nothing given back: nothing read.
  ASSERT_TRUE(restore_bytes(*inspection, folder / "missing.bin", "left"));
  // A small file keeps its bytes.
  auto small = inspect(folder.write("small.bin", content.substr(0, 100'000)));
  ASSERT_TRUE(small);
  give_back_bytes(*small, 100'000);
  EXPECT_EQ(small->bytes, content.substr(0, 100'000));
  // A file that changed meanwhile is not read into the old one's place.
  give_back_bytes(*inspection, content.size());
  // Four more bytes change the file's size, so it no longer matches the identity recorded by
  // inspect.
  folder.write("large.bin", content + "more");
  const auto changed = restore_bytes(*inspection, path, "right");
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().describe(), "The right file changed while it was compared. Compare the files again");
}

TEST(FileInspection, FactsOfAFileAndItsRefusals) {
  file_io::ScratchFolder folder;
  const std::string png = PNG_START + png_chunk("iCCP", "ICC_PROFILE") + png_chunk("IEND", "");
  auto inspection = inspect(folder.write("picture.png", png));
  ASSERT_TRUE(inspection);
  EXPECT_EQ(inspection->bytes, png);
  EXPECT_EQ(inspection->identity.size, png.size());
  EXPECT_EQ(inspection->mime_type, "image/png");
  EXPECT_EQ(inspection->warnings, (std::vector<std::string>{std::string(ICC_PROFILE_WARNING)}));
  EXPECT_EQ(value::to_compact_json(inspection->facts),
            R"({"format":"PNG","sizeBytes":)" + std::to_string(png.size()) +
                R"(,"width":3,"height":2,"colorProfile":"Embedded ICC","sha256":")" + encodings::sha256_hex(png) + R"("})");
  // The extension is upper-cased whatever its case in the name, and the colour profile is found by
  // its text even in a file that is no image.
  auto text = inspect(folder.write("notes.Txt", "in sRGB"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->format, "TXT");
  EXPECT_EQ(*text->facts.get("colorProfile"), value::Value("sRGB"));
  auto missing = inspect(folder / "missing.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), errors::AppError::Kind::Io);
  // Reading this device would never reach an end, so it has to be refused for what it is.
  // /dev/null is the device that is accepted, as an empty file.
  auto device = inspect("/dev/zero");
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().describe(), "zero is a device, not a file, so it cannot be compared");
}

TEST(FileInspection, ProfileTextsAnywhereInTheBytes) {
  file_io::ScratchFolder folder;
  // Uses EXPECT_TRUE because ASSERT_TRUE returns without a value and so cannot stand in a lambda
  // that returns one; a failed inspection yields a null value instead.
  const auto profile = [&](const std::string& bytes) {
    auto inspection = inspect(folder.write("bytes.bin", bytes));
    EXPECT_TRUE(inspection);
    return inspection ? *inspection->facts.get("colorProfile") : value::Value();
  };
  // Every place in and across the blocks searched at a time, the last one included, among bytes
  // that hold the texts' first bytes alone and their first pairs.
  const std::string filler = "IIsIsRICC_PROFILsRGsIC";
  // Size 11 leaves a single place for the longer text, size 45 leaves 35 of them, so the text
  // meets many alignments with both the start and the end.
  for (std::size_t size = 11; size <= 45; ++size) {
    std::string base;
    while (base.size() < size) base += filler;
    base.resize(size);
    EXPECT_EQ(profile(base), value::Value()) << size;
    for (std::size_t at = 0; at + 11 <= size; ++at) {
      std::string bytes = base;
      bytes.replace(at, 11, "ICC_PROFILE");
      EXPECT_EQ(profile(bytes), value::Value("Embedded ICC")) << size << " " << at;
    }
    for (std::size_t at = 0; at + 4 <= size; ++at) {
      std::string bytes = base;
      bytes.replace(at, 4, "sRGB");
      if (bytes.find("ICC_PROFILE") != std::string::npos) continue;
      EXPECT_EQ(profile(bytes), value::Value("sRGB")) << size << " " << at;
    }
  }
  // One letter short of the ICC text is no match, and "sRGB" must be found even in bytes too few
  // to hold the longer text.
  EXPECT_EQ(profile("ICC_PROFIL"), value::Value());
  EXPECT_EQ(profile("sRGB"), value::Value("sRGB"));
}

TEST(FileInspection, ProfileTextsInALargeFileSearchedInHalves) {
  file_io::ScratchFolder folder;
  // The size is 16,777,222 and half of it 8,388,611. The cases put a text across that middle,
  // right before it, right after it and at both ends: half - 3 leaves three letters in the first
  // half and eight in the second.
  constexpr std::size_t size = 16'777'216 + 6;
  const std::size_t half = size / 2;
  struct Case {
    std::vector<std::pair<std::size_t, std::string_view>> texts;
    value::Value expected;
  };
  const std::vector<Case> cases = {
      {{}, value::Value()},
      {{{0, "sRGB"}}, value::Value("sRGB")},
      {{{size - 4, "sRGB"}}, value::Value("sRGB")},
      {{{half - 3, "ICC_PROFILE"}}, value::Value("Embedded ICC")},
      {{{half - 11, "ICC_PROFILE"}}, value::Value("Embedded ICC")},
      {{{half, "ICC_PROFILE"}}, value::Value("Embedded ICC")},
      {{{size - 11, "ICC_PROFILE"}}, value::Value("Embedded ICC")},
      {{{size - 10, "ICC_PROFIL"}}, value::Value()},
      {{{half - 2, "sRGB"}}, value::Value("sRGB")},
      // The ICC text wins in whichever half each text stands.
      {{{10, "sRGB"}, {size - 20, "ICC_PROFILE"}}, value::Value("Embedded ICC")},
      {{{10, "ICC_PROFILE"}, {size - 20, "sRGB"}}, value::Value("Embedded ICC")},
  };
  for (const Case& one : cases) {
    // The filler is the first letter of the ICC text, so a possible match begins at nearly each
    // byte.
    std::string bytes(size, 'I');
    for (const auto& [at, text] : one.texts) bytes.replace(at, text.size(), text);
    auto inspection = inspect(folder.write("large.bin", bytes));
    ASSERT_TRUE(inspection);
    EXPECT_EQ(*inspection->facts.get("colorProfile"), one.expected) << one.texts.size();
    // Only the embedded profile brings the warning; sRGB is reported as a fact without one.
    EXPECT_EQ(inspection->warnings.size(), one.expected == value::Value("Embedded ICC") ? 1u : 0u);
  }
}

TEST(FileInspection, FormatsAndHeaderDimensions) {
  const auto png = of_bytes(PNG_START);
  EXPECT_EQ(png.format, "PNG");
  EXPECT_EQ(png.dimensions, (std::pair<std::uint32_t, std::uint32_t>{3, 2}));
  const auto gif_file = of_bytes(gif(1, true));
  EXPECT_EQ(gif_file.format, "GIF");
  EXPECT_EQ(gif_file.dimensions, (std::pair<std::uint32_t, std::uint32_t>{5, 4}));
  // The first segment has length 4, which includes the length field itself, and must be stepped
  // over to reach the frame header. There the height, 0x20 = 32, comes before the width, 0x40 =
  // 64, while the expected pair is width first.
  const std::string jpeg = "\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08\x00\x20\x00\x40\x03"s + std::string(10, '\0');
  const auto jpeg_file = of_bytes(jpeg);
  EXPECT_EQ(jpeg_file.format, "JPEG");
  EXPECT_EQ(jpeg_file.dimensions, (std::pair<std::uint32_t, std::uint32_t>{64, 32}));
  EXPECT_EQ(of_bytes("RIFF\0\0\0\0WEBPVP8 "s).mime_type, "image/webp");
  const auto bitmap = of_bytes("BM", "bmp");
  EXPECT_EQ(bitmap.format, "BMP");
  EXPECT_EQ(bitmap.mime_type, "image/bmp");
  // Too short to be a PNG file, but checked as one for being cut short.
  const auto short_png = of_bytes(PNG_START.substr(0, 23), "dat");
  // 23 bytes end one short of the height's last byte, so the format falls back to the extension.
  EXPECT_EQ(short_png.format, "DAT");
  EXPECT_FALSE(short_png.mime_type);
  EXPECT_TRUE(short_png.truncated);
}

TEST(FileInspection, FilesCutShort) {
  struct Case {
    std::string bytes;
    bool truncated;
  };
  const std::string jpeg = "\xFF\xD8\xFF\xE0\x00\x02\xFF\xDA\x00\x02scan data\xFF\xD9"s;
  // For the IDAT case, 12 bytes keep the length, the type and four of the six data bytes
  // announced. The JPEG case loses its two-byte end marker, and the GIF case its trailer.
  const Case cases[] = {
      {PNG_START + png_chunk("IEND", ""), false},
      {PNG_START, false},                                        // ends right after a whole chunk
      {PNG_START + png_chunk("IDAT", "abcdef").substr(0, 12), true},  // ends inside a chunk
      {PNG_START + "\0\0\0"s, true},                             // fewer than 8 bytes left over
      {jpeg, false},
      {jpeg.substr(0, jpeg.size() - 2), true},
      {gif(2, true), false},
      {gif(2, false), true},
      {"GIF89a\x01"s, true},
  };
  for (const Case& c : cases) EXPECT_EQ(of_bytes(c.bytes).truncated, c.truncated) << c.bytes.size();
  // When only the head of a file is kept, its end says nothing about the file's end, so the
  // missing trailer is not reported.
  EXPECT_FALSE(of_bytes(gif(2, false), "", false).truncated);
}

TEST(FileInspection, FramesOfAnimations) {
  const std::string control = png_chunk("fcTL", std::string(26, '\0'));
  const std::string three_frames = control + png_chunk("IDAT", "x") + control + png_chunk("fdAT", "y") + control +
                                   png_chunk("fdAT", "z") + png_chunk("IEND", "");
  EXPECT_EQ(of_bytes(PNG_START + png_chunk("acTL", big_endian(3) + big_endian(0)) + three_frames).frames, 3u);
  // A header may announce any number of frames: the file's own count them.
  const std::string announced = PNG_START + png_chunk("acTL", big_endian(100'000) + big_endian(0)) + three_frames;
  EXPECT_EQ(of_bytes(announced).frames, 3u);
  EXPECT_FALSE(of_bytes(announced).more_frames);
  // Announcing three frames without holding any leaves a whole file at one frame.
  EXPECT_EQ(of_bytes(PNG_START + png_chunk("acTL", big_endian(3) + big_endian(0))).frames, 1u);
  // Of a file kept only in part, the announced count stands.
  EXPECT_EQ(of_bytes(PNG_START + png_chunk("acTL", big_endian(3) + big_endian(0)), "", false).frames, 3u);
  EXPECT_EQ(of_bytes(PNG_START + png_chunk("acTL", big_endian(0) + big_endian(0))).frames, 1u);
  // Ten bytes hold the chunk's length, its type and two bytes of the count. The animation is known
  // but its count unreadable, so 2 is reported rather than 1.
  EXPECT_EQ(of_bytes(PNG_START + png_chunk("acTL", big_endian(3) + big_endian(0)).substr(0, 10)).frames, 2u);
  // The animation chunk has to come before the image data; after it, the file counts as a still
  // image.
  EXPECT_EQ(of_bytes(PNG_START + png_chunk("IDAT", "x") + png_chunk("acTL", big_endian(3) + big_endian(0))).frames, 1u);
  EXPECT_EQ(of_bytes(gif(3, true)).frames, 3u);
  // The count stops at MAXIMUM_FRAMES, and `more_frames` tells 12,000 frames from exactly 10,000.
  EXPECT_EQ(of_bytes(gif(12'000, true)).frames, 10'000u);
  EXPECT_TRUE(of_bytes(gif(12'000, true)).more_frames);
  EXPECT_FALSE(of_bytes(gif(10'000, true)).more_frames);
  // The flag byte 0x02 marks an animation. Each frame chunk announces 3 bytes and has a fourth as
  // padding to an even length; a walk that ignored it would miss the next frame.
  const std::string vp8x = "RIFF\0\0\0\0WEBPVP8X"s + little_endian(10, 4) + "\x02"s + std::string(9, '\0');
  const std::string frame = "ANMF"s + little_endian(3, 4) + "abc\0"s;
  EXPECT_EQ(of_bytes(vp8x + frame + frame).frames, 2u);
  EXPECT_EQ(of_bytes(vp8x + frame + frame + frame).frames, 3u);
  // The flag without any frame chunk still gives 2, as with the unreadable PNG count.
  EXPECT_EQ(of_bytes(vp8x).frames, 2u);
}

TEST(FileInspection, PagesOfTiffAndIconFiles) {
  // Two directories, the second leading back to the first.
  const std::string looping = "II*\0"s + little_endian(8, 4) + little_endian(0, 2) + little_endian(14, 4) +
                              little_endian(0, 2) + little_endian(8, 4);
  // The walk ends on meeting a directory again; otherwise the loop from 8 to 14 and back would run
  // up to the page limit.
  EXPECT_EQ(of_bytes(looping).pages, 2u);
  const std::string big_endian_tiff = "MM\0*"s + big_endian(8) + "\0\x01"s + std::string(12, '\0') + big_endian(0);
  EXPECT_EQ(of_bytes(big_endian_tiff).pages, 1u);
  const std::string bigtiff = "II+\0\x08\0\0\0"s + little_endian(16, 4) + little_endian(0, 4) + little_endian(0, 4) +
                              little_endian(0, 4) + little_endian(16, 4) + little_endian(0, 4);
  // The 8-byte form of TIFF: its first directory, at 16, has no entries and names itself as the
  // next, so it counts once.
  EXPECT_EQ(of_bytes(bigtiff).pages, 1u);
  const std::string three = icon({"one", "two", "three"});
  EXPECT_EQ(of_bytes(three).pages, 3u);
  // An icon without images still has one page, though icon_images returns an empty list for it.
  EXPECT_EQ(of_bytes(icon({})).pages, 1u);
}

TEST(IconImages, DigestsOfEachImageSorted) {
  const auto three = icon_images(icon({"one", "two", "three"}));
  ASSERT_TRUE(three);
  std::vector<std::string> expected{encodings::sha256_hex("one"), encodings::sha256_hex("two"),
                                    encodings::sha256_hex("three")};
  // Sorting makes the result independent of the order in which an icon stores its images.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*three, expected);
  EXPECT_EQ(icon_images(icon({})), std::vector<std::string>{});
  std::string outside = icon({"one"});
  // The entry claims bytes 22 to 24, but the file now ends after byte 23. One image out of bounds
  // gives no list at all, unlike the empty list of an icon without images.
  outside.resize(outside.size() - 1);
  EXPECT_FALSE(icon_images(outside));
  EXPECT_FALSE(icon_images("GIF89a"));
}

TEST(ReadsAsText, TheFirst65536BytesDecide) {
  EXPECT_FALSE(reads_as_text(""));
  EXPECT_TRUE(reads_as_text("plain"));
  EXPECT_FALSE(reads_as_text("nul\0inside"s));
  EXPECT_FALSE(reads_as_text("\xFF"));
  // The two-byte character starts at the last byte examined, offset 65,535, and is completed by
  // the byte after it. In the next case nothing follows the first half, so the bytes are invalid.
  std::string cut = std::string(65'535, 'a') + "\xC3\xA9" + std::string(4'463, 'b');
  EXPECT_TRUE(reads_as_text(cut));
  EXPECT_FALSE(reads_as_text(std::string(65'535, 'a') + "\xC3"));
  // The NUL is the first byte past those examined, so it does not count.
  EXPECT_TRUE(reads_as_text(std::string(65'536, 'a') + "\0"s));
}

TEST(AnimationWarning, FrameAndCounts) {
  // Frame indexes start at 0 and are shown from 1. Equal counts are given once, differing ones for
  // each side.
  EXPECT_EQ(animation_warning(0, 3, 3), "Animated image detected; pixel comparison compares one frame at a time, frame 1 of 3");
  EXPECT_EQ(animation_warning(1, 3, 5),
            "Animated image detected; pixel comparison compares one frame at a time, frame 2 of 3 in the original and 5 "
            "in the updated image");
  // Both counts are 10,000, but only the left is a capped one, so the sides count as different and
  // are both named.
  EXPECT_EQ(animation_warning(3, 10'000, 10'000, true, false),
            "Animated image detected; pixel comparison compares one frame at a time, frame 4 of more than 10,000 in "
            "the original and 10000 in the updated image");
  EXPECT_EQ(animation_warning(0, 10'000, 10'000, true, true),
            "Animated image detected; pixel comparison compares one frame at a time, frame 1 of more than 10,000");
  EXPECT_EQ(frames_held(3, false), "3 frames");
  EXPECT_EQ(frames_held(10'000, true), "more than 10,000 frames");
}

TEST(CountedMetadata, ChangedPropertiesButTheDimensions) {
  const std::vector<domain::ImageMetadataProperty> properties{
      {"image.dimensions", "Dimensions", "Image", "1×1", "2×2", true},
      {"exif.model", "Model", "Camera", "A", "B", true},
      {"exif.make", "Make", "Camera", "C", "C", false},
  };
  // Only the model counts: the dimensions changed but are left out, and the make is unchanged.
  EXPECT_EQ(counted_metadata_differences(properties), 1u);
}

}  // namespace
}  // namespace quorvel::comparison::binary
