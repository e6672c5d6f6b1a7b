/*
 * Checks EXIF parsing against blocks and container files assembled in memory, so expected values
 * can be traced back to bytes written by the helpers. The simplest tests use a hand-laid block of
 * one field, and the others use BlockWriter and wrap its output as JPEG, PNG, WebP or HEIF.
 * Together they cover both byte orders, lookup by context, conversion by field type and input that
 * is cut short or points outside itself.
 */
#include "formats/image/exif/exif.hpp"
#include "formats/image/exif/exif_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::comparison::exif {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A block with one directory of one SHORT field, in either byte order.
std::vector<std::uint8_t> block(bool big, std::uint16_t tag, std::uint16_t value, std::string_view prefix = {}) {
  std::string out(prefix);
  const auto put16 = [&](std::uint16_t v) {
    out += big ? static_cast<char>(v >> 8) : static_cast<char>(v & 0xFF);
    out += big ? static_cast<char>(v & 0xFF) : static_cast<char>(v >> 8);
  };
  const auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(big ? v >> (24 - 8 * i) & 0xFF : v >> (8 * i) & 0xFF);
  };
  out += big ? "MM" : "II";
  put16(42);
  // The directory starts right after the header, at byte 8. Offsets count from the byte-order
  // mark, so a prefix does not change them.
  put32(8);
  put16(1);
  put16(tag);
  put16(3);
  put32(1);
  // A SHORT fills the first two of the entry's four value bytes in either byte order, and the
  // other two are padding.
  put16(value);
  put16(0);
  put32(0);
  return bytes(out);
}

TEST(Exif, OrientationInEitherByteOrder) {
  EXPECT_EQ(orientation_of(block(true, 0x0112, 6)), 6);
  EXPECT_EQ(orientation_of(block(false, 0x0112, 8)), 8);
  // The "Exif\0\0" prefix must be removed before offsets are applied, or the directory would be
  // sought six bytes too early.
  EXPECT_EQ(orientation_of(block(false, 0x0112, 3, std::string_view("Exif\0\0", 6))), 3);
}

TEST(Exif, NothingFromOddBlocks) {
  // 9 is just above the valid range, and the next case has a valid value under a different tag.
  EXPECT_EQ(orientation_of(block(true, 0x0112, 9)), std::nullopt);
  EXPECT_EQ(orientation_of(block(true, 0x0110, 6)), std::nullopt);
  // Neither text gets as far as a directory: the first is shorter than the eight-byte header, and
  // the second has no byte-order mark.
  EXPECT_EQ(orientation_of(bytes("MM\0*")), std::nullopt);
  EXPECT_EQ(orientation_of(bytes("not exif at all")), std::nullopt);
  auto pointing_away = block(true, 0x0112, 6);
  // Byte 7 is the low byte of the big-endian directory offset, so the offset changes from 8 to 200
  // in a block of 26 bytes.
  pointing_away[7] = static_cast<std::uint8_t>(200);  // the directory lies past the end
  EXPECT_EQ(orientation_of(pointing_away), std::nullopt);
}

TEST(Exif, FieldsByContext) {
  const auto read = Block::read(block(false, 0x0112, 1));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->number(Context::primary, 0x0112), 1U);
  // The block has no EXIF pointer, so that context stays empty even though the tag exists in the
  // primary one.
  EXPECT_EQ(read->number(Context::exif, 0x0112), std::nullopt);
}


// The span only refers to the string, which must stay alive while the span, or anything cut from
// it, is in use.
std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 8 & 0xFF),
          static_cast<char>(v & 0xFF)};
}

// The size covers the box's own 8-byte header, so 16 bytes of content give a box of 24.
std::string box(std::string_view type, std::string_view content) { return be32(static_cast<std::uint32_t>(content.size() + 8)) + std::string(type) + std::string(content); }

// A HEIF file whose "Exif" item (number 2) holds the block after a four-byte header offset of 0.
std::string heif_with(const std::string& block) {
  const std::string ftyp = box("ftyp", std::string("heic\0\0\0\0mif1heic", 16));
  // The 13 bytes are version 2 with flags, a two-byte item number, two protection bytes, the item
  // type and an empty name. An image item comes first, so the search has to pass over an entry
  // that is not "Exif".
  const std::string infe_image = box("infe", std::string("\2\0\0\0\0\1\0\0hvc1\0", 13));
  const std::string infe_exif = box("infe", std::string("\2\0\0\0\0\2\0\0Exif\0", 13));
  const std::string iinf = box("iinf", std::string("\0\0\0\0\0\2", 6) + infe_image + infe_exif);
  const std::string payload = std::string(4, '\0') + block;
  // Version 0, offsets and lengths of four bytes, no base offset; the offset is patched below.
  const auto iloc_with = [&](std::uint32_t at) {
    return box("iloc", std::string("\0\0\0\0\x44\0\0\1\0\2\0\0\0\1", 14) + be32(at) +
                           be32(static_cast<std::uint32_t>(payload.size())));
  };
  const std::string hdlr = box("hdlr", std::string(24, '\0'));
  const auto meta_with = [&](std::uint32_t at) { return box("meta", std::string(4, '\0') + hdlr + iinf + iloc_with(at)); };
  // The payload follows the 8-byte "mdat" header. The "meta" box has the same size whatever offset
  // it holds, so one built with 0 can be measured and then rebuilt with the real position.
  const std::uint32_t at = static_cast<std::uint32_t>(ftyp.size() + meta_with(0).size() + 8);
  return ftyp + meta_with(at) + box("mdat", payload);
}

TEST(Exif, BlockOfEachContainer) {
  const std::string block = testing::BlockWriter(false).ascii(Context::primary, 271, "Maker").write();
  // The three-byte "VP8 " chunk carries a padding byte, so the "EXIF" chunk is found only if odd
  // sizes are rounded up. The RIFF size can stay 0, as the reader does not use it.
  std::string webp = "RIFF" + std::string(4, '\0') + "WEBPVP8 " + std::string("\3\0\0\0abc\0", 8) + "EXIF";
  // One byte is enough for the size: this block has 8 + 18 + 6 = 32 bytes.
  webp += {static_cast<char>(block.size()), 0, 0, 0};
  webp += block;
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + be32(static_cast<std::uint32_t>(block.size())) +
                          "eXIf" + block + "CRC!" + be32(0) + "IEND" + "CRC!";
  const std::vector<std::pair<std::string, std::string>> files{
      {"tiff", block},
      {"jpeg", testing::jpeg_with(block, testing::jfif(1, 72, 72))},
      {"png", png},
      {"webp", webp},
      {"heif", heif_with(block)},
  };
  for (const auto& [name, file] : files) {
    const auto read = Block::of_file(span_of(file));
    // Asserted before the optionals are dereferenced; the streamed name tells which container
    // failed.
    ASSERT_TRUE(read) << name;
    const auto make = read->field(Context::primary, 271);
    ASSERT_TRUE(make) << name;
    EXPECT_EQ(display(*make), "Maker") << name;
  }
  // A JPEG without an EXIF segment and a file of an unsupported format both give none.
  EXPECT_FALSE(Block::of_file(span_of(testing::jpeg_with(""))));
  EXPECT_FALSE(Block::of_file(span_of(std::string("GIF89a........"))));
  // Cut anywhere, no container reads past its end.
  for (const auto& [name, file] : files)
    for (std::size_t n = 0; n < file.size(); ++n) (void)Block::of_file(span_of(file.substr(0, n)));
}

TEST(Exif, ValuesByKind) {
  // The rationals need 16 bytes and are stored through an offset, while the two SHORTs fill the
  // four inline bytes exactly, so both ways of storing a value are read back.
  const std::string block = testing::BlockWriter()
                                .rationals(Context::exif, 33437, {{28, 10}, {4, 1}})
                                .shorts(Context::exif, 34855, {100, 200})
                                .ascii(Context::primary, 272, std::string_view("Model\0Two", 9))
                                .bytes(Context::gps, 5, {1})
                                .raw(Context::exif, 37500, 7, 3, std::string("abc", 3))
                                .write();
  const auto read = Block::read(span_of(block));
  ASSERT_TRUE(read);
  EXPECT_EQ(display(*read->field(Context::exif, 33437)), "2.8, 4");
  EXPECT_EQ(integers(*read->field(Context::exif, 34855)), (std::vector<std::uint32_t>{100, 200}));
  EXPECT_EQ(display(*read->field(Context::exif, 34855)), "100, 200");
  EXPECT_EQ(strings(*read->field(Context::primary, 272)), (std::vector<std::string>{"Model", "Two"}));
  EXPECT_EQ(read->number(Context::gps, 5), 1U);
  // Type 7 is kept as a field but has no text form. The rationals check below likewise shows that
  // a type mismatch gives an empty list.
  EXPECT_EQ(display(*read->field(Context::exif, 37500)), "");
  EXPECT_TRUE(rationals(*read->field(Context::exif, 34855)).empty());
}

TEST(Exif, ShortestDecimals) {
  // 1e21 must be written out without an exponent, and 0.1 + 0.2 needs all 17 digits to read back
  // as the same double.
  const std::vector<std::pair<double, std::string>> cases{
      {2.8, "2.8"}, {50.0, "50"}, {0.004, "0.004"}, {1e21, "1000000000000000000000"}, {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(decimal(value), text);
}

TEST(Exif, EachDirectoryOnce) {
  // The EXIF pointer leads back to the primary directory: its fields are not read a second time.
  std::string block = testing::BlockWriter().ascii(Context::primary, 271, "Maker").longs(Context::primary, 0x8769, {8}).write();
  const auto read = Block::read(span_of(block));
  ASSERT_TRUE(read);
  // The pointer holds 8, the offset of the primary directory, which read has already noted as
  // seen.
  EXPECT_TRUE(read->field(Context::primary, 271));
  EXPECT_FALSE(read->field(Context::exif, 271));
}

TEST(Exif, PngChunksStopWhereTheyNoLongerFit) {
  const std::string head = std::string("\x89PNG\r\n\x1A\n", 8);
  const std::string one = be32(3) + "tEXt" + "a\0b" + "CRC!";
  EXPECT_EQ(png_chunks(span_of(head + one + be32(0) + "IEND" + "CRC!" + one)).size(), 1U);
  EXPECT_EQ(png_chunks(span_of(head + one + be32(0xFFFFFFF0) + "tEXt" + "abcd")).size(), 1U);
  // Signature and text make 12 bytes, under the minimum of 16. The case below is long enough but
  // differs in the last byte of the signature.
  EXPECT_TRUE(png_chunks(span_of(head + "abcd")).empty());
  EXPECT_TRUE(png_chunks(span_of(std::string("\x89PNG\r\n\x1A\x0B", 8) + one)).empty());
}

}  // namespace
}  // namespace quorvel::comparison::exif
