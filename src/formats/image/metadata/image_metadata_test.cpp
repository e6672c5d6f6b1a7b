/*
 * Checks the metadata reader on small JPEG and PNG files built in memory, and calls `number`,
 * `inflate` and `icc_description` directly where a whole file would add nothing. `listed` shows
 * the full list in order, so it also catches entries that should be missing, while `value_of`
 * picks out one key. Files are held as strings and passed on as views, so the string must outlive
 * the call to `read`. Literals with zero bytes are given an explicit length, as they would
 * otherwise end at the first zero.
 */
#include "formats/image/metadata/image_metadata.hpp"

#include <gtest/gtest.h>

#include <string>

#include "formats/image/exif/exif_test_support.hpp"
#include "formats/image/decoded/image_writers_test_support.hpp"

namespace quorvel::comparison::image_metadata {
namespace {

using exif::Context;
using exif::testing::BlockWriter;
namespace png = image_decode::testing;

// Borrows the string's bytes. A temporary string may be passed only if the view is used up within
// the same full expression.
std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Copies the characters; a negative char converts modulo 256, so '\xE9' becomes 0xE9.
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// The entries of a file as "key=value", and the labels of the PNG texts.
std::vector<std::string> listed(const std::string& file, const image_decode::DecodedFacts* facts = nullptr,
                                std::string_view format = {}) {
  // Dimensions and frames stay empty, so that what is listed comes from the file, the facts or the
  // format.
  ImageMetadataInput input{span_of(file), format, std::nullopt, std::nullopt, facts};
  std::vector<std::string> out;
  for (const auto& entry : read(input)) out.push_back(entry.key + "=" + entry.value);
  return out;
}

std::string value_of(const std::string& file, std::string_view key, const image_decode::DecodedFacts* facts = nullptr) {
  for (const auto& entry : read({span_of(file), {}, std::nullopt, std::nullopt, facts}))
    if (entry.key == key) return entry.value;
  // Stands for a missing entry, so a table of cases can expect absence in the same way as a value.
  return "(none)";
}

// Puts the given chunks between the header and the end chunk. There is no image data, because
// reading metadata does not decode pixels.
std::string png_with(const std::string& chunks) {
  return std::string("\x89PNG\r\n\x1A\n", 8) + png::header(1, 1, 8, 6) + chunks + png::chunk("IEND", "");
}

// Four bytes in the order that `big32` reads, for densities, counts and offsets.
std::string be32(std::uint32_t v) {
  std::string out;
  png::put32(out, v);
  return out;
}

TEST(ImageMetadata, Numbers) {
  // 72.009 rounds up and 72.0144 rounds down to the same text, while 0 must keep its one digit
  // when the zeros are stripped.
  const std::vector<std::pair<double, std::string>> cases{
      {72.0, "72"}, {72.5, "72.5"}, {72.009, "72.01"}, {0.0, "0"}, {72.0144, "72.01"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(number(value), text) << value;
  // Infinity is passed through as text rather than stripped or refused.
  EXPECT_EQ(number(1.0 / 0.0), "inf");
}

TEST(ImageMetadata, ImageFactsInOrder) {
  // The file itself has no EXIF and no profile, so bit depth, color type, profile name and
  // orientation can only come from these facts.
  image_decode::DecodedFacts facts;
  facts.bit_depth = 8;
  facts.color_type = "RGBA";
  facts.profile_name = "Display P3";
  facts.orientation = 6;
  const std::string file = png_with("");
  ImageMetadataInput input{span_of(file), "PNG", std::pair<std::uint32_t, std::uint32_t>{640, 480}, 3, &facts};
  std::vector<std::string> got;
  // Joins all four parts of an entry, so that labels, groups and order are checked together.
  for (const auto& entry : read(input)) got.push_back(entry.key + "|" + entry.label + "|" + entry.group + "|" + entry.value);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "image.format|Format|Image|PNG",
                     "image.dimensions|Dimensions|Image|640 × 480 pixels",
                     "image.bitDepth|Bit depth|Image|8 bits per channel",
                     "image.colorType|Color type|Image|RGBA",
                     "image.colorProfile|Color profile|Image|Display P3",
                     "image.orientation|Orientation|Image|Rotated 90° clockwise",
                     "image.frames|Frames|Image|3",
                 }));
  input.frames = 1;
  input.format = " ";
  // `input.facts` still points at this object, so clearing it also empties what the next `read`
  // sees.
  facts = {};
  EXPECT_EQ(read(input).size(), 1U);  // the dimensions only: a blank format and one frame add nothing
}

TEST(ImageMetadata, ResolutionSources) {
  // Builds an EXIF block with whole-number densities; without a unit the tag is left out
  // altogether, which differs from stating unit 1.
  const auto exif_resolution = [](std::uint32_t x, std::uint32_t y, std::optional<std::uint16_t> unit) {
    BlockWriter w;
    w.rationals(Context::primary, 282, {{x, 1}}).rationals(Context::primary, 283, {{y, 1}});
    if (unit) w.shorts(Context::primary, 296, {*unit});
    return w.write();
  };
  // 2835 and 3780 dots per metre times 0.0254 are 72.009 and 96.012, so x and y round to different
  // texts and a swap would show. The last byte is the unit, the metre.
  const std::string phys = png::chunk("pHYs", be32(2835) + be32(3780) + std::string(1, '\1'));
  // The rows go through the sources in order of rank. EXIF with unit 1 or a zero denominator must
  // hand over to the JFIF density, 150 or 96 here. In the last two rows a pHYs chunk has unit 0 or
  // lacks its unit byte, and neither gives a resolution.
  const std::vector<std::pair<std::string, std::string>> cases{
      {exif::testing::jpeg_with(exif_resolution(72, 72, 2)), "72 × 72 dpi"},
      {exif::testing::jpeg_with(exif_resolution(300, 300, 3)), "762 × 762 dpi"},
      {exif::testing::jpeg_with(exif_resolution(72, 96, std::nullopt)), "72 × 96 dpi"},
      // No absolute unit: the JFIF header decides, and without one there is none.
      {exif::testing::jpeg_with(exif_resolution(72, 72, 1), exif::testing::jfif(1, 150, 150)), "150 × 150 dpi"},
      {exif::testing::jpeg_with(exif_resolution(72, 72, 1)), "(none)"},
      {exif::testing::jpeg_with(BlockWriter()
                                    .rationals(Context::primary, 282, {{72, 0}})
                                    .rationals(Context::primary, 283, {{72, 1}})
                                    .write(),
                                exif::testing::jfif(1, 96, 96)),
       "96 × 96 dpi"},
      {exif::testing::jpeg_with("", exif::testing::jfif(2, 100, 100)), "254 × 254 dpi"},
      {exif::testing::jpeg_with("", exif::testing::jfif(0, 1, 1)), "(none)"},
      {png_with(phys), "72.01 × 96.01 dpi"},
      {png_with(png::chunk("pHYs", be32(2835) + be32(2835) + std::string(1, '\0'))), "(none)"},
      {png_with(png::chunk("pHYs", be32(2835) + be32(2835))), "(none)"},
  };
  for (const auto& [file, text] : cases) EXPECT_EQ(value_of(file, "image.resolution"), text) << text;
}

TEST(ImageMetadata, Orientation) {
  // 8 and 1 are the two kinds of decoder answer: one that is worth listing and one that is not.
  image_decode::DecodedFacts rotated;
  rotated.orientation = 8;
  image_decode::DecodedFacts upright;
  upright.orientation = 1;
  const auto stated = [](std::uint16_t v) {
    return exif::testing::jpeg_with(BlockWriter().shorts(Context::primary, 274, {v}).write());
  };
  const std::string plain = exif::testing::jpeg_with("");
  // The file's own 1 outranks the decoder's 8 and is listed as "Normal".
  EXPECT_EQ(value_of(stated(1), "image.orientation", &rotated), "Normal");
  EXPECT_EQ(value_of(stated(9), "image.orientation"), "Unknown");
  // 0 and 9 lie just outside the valid range of 1 to 8, yet they count as stated and are shown as
  // "Unknown".
  EXPECT_EQ(value_of(stated(0), "image.orientation"), "Unknown");
  // 300 is too large to count as stated, so the decoder's 8 is used.
  EXPECT_EQ(value_of(stated(300), "image.orientation", &rotated), "Rotated 90° counterclockwise");
  // With no EXIF value, a decoder's 1 leaves the entry out.
  EXPECT_EQ(value_of(plain, "image.orientation", &upright), "(none)");
  EXPECT_EQ(value_of(plain, "image.orientation", &rotated), "Rotated 90° counterclockwise");
}

TEST(ImageMetadata, CameraFields) {
  // Fills every camera field once, with two that must vanish: the Software text is blank, and the
  // longitude's seconds are 0/0, which spoils the whole sum. The lens holds two strings split by a
  // zero byte.
  const std::string block = BlockWriter(false)
                                .ascii(Context::primary, 271, "  Maker  ")
                                .ascii(Context::primary, 272, "Model X")
                                .ascii(Context::primary, 305, "   ")
                                .ascii(Context::exif, 42036, std::string_view("Lens\0Other", 10))
                                .rationals(Context::exif, 33434, {{1, 250}})
                                .rationals(Context::exif, 33437, {{28, 10}})
                                .shorts(Context::exif, 34855, {400})
                                .rationals(Context::exif, 37386, {{50, 1}})
                                .ascii(Context::exif, 36867, "2024:05:06 07:08:09")
                                .rationals(Context::gps, 2, {{47, 1}, {22, 1}, {3693, 100}})
                                .ascii(Context::gps, 1, "N")
                                .rationals(Context::gps, 4, {{8, 1}, {32, 1}, {0, 0}})
                                .ascii(Context::gps, 3, "E")
                                .rationals(Context::gps, 6, {{25, 2}})
                                .write();
  // Neither "exif.software" nor "exif.gpsLongitude" may appear. The latitude is 47 + 22/60 +
  // 36.93/3600, and the lens strings are joined with a comma.
  EXPECT_EQ(listed(exif::testing::jpeg_with(block)),
            (std::vector<std::string>{
                "exif.make=Maker", "exif.model=Model X", "exif.lens=Lens, Other", "exif.exposureTime=1/250 s",
                "exif.fNumber=f/2.8", "exif.iso=400", "exif.focalLength=50 mm",
                "exif.dateTimeOriginal=2024-05-06 07:08:09", "exif.gpsLatitude=47.376925° N",
                "exif.gpsAltitude=12.5 m"}));
}

TEST(ImageMetadata, CameraForms) {
  // Wraps the writer's block in a JPEG and reads back one key, so each line below tests one form
  // of one field.
  const auto one = [](BlockWriter w, std::string_view key) { return value_of(exif::testing::jpeg_with(w.write()), key); };
  // Three exposure cases: a numerator above the denominator is shown in decimals, 10/40 is brought
  // to one over 4, and a zero numerator must not become a divisor.
  EXPECT_EQ(one(BlockWriter().rationals(Context::exif, 33434, {{5, 2}}), "exif.exposureTime"), "2.5 s");
  EXPECT_EQ(one(BlockWriter().rationals(Context::exif, 33434, {{10, 40}}), "exif.exposureTime"), "1/4 s");
  EXPECT_EQ(one(BlockWriter().rationals(Context::exif, 33434, {{0, 10}}), "exif.exposureTime"), "0 s");
  // Nineteen blanks, and below the same with the four colons in place, both mean that the camera
  // did not know the date.
  EXPECT_EQ(one(BlockWriter().ascii(Context::exif, 36867, "                   "), "exif.dateTimeOriginal"), "unknown");
  EXPECT_EQ(one(BlockWriter().ascii(Context::exif, 36867, "    :  :     :  :  "), "exif.dateTimeOriginal"), "unknown");
  // Ten characters do not have the length of the full form, so the colons stay.
  EXPECT_EQ(one(BlockWriter().ascii(Context::exif, 36867, "2024:05:06"), "exif.dateTimeOriginal"), "2024:05:06");
  // Bytes that are not UTF-8 are replaced, in the date's own form as in the texts.
  EXPECT_EQ(one(BlockWriter().ascii(Context::exif, 36867, "2024\xFF"), "exif.dateTimeOriginal"), "2024\uFFFD");
  EXPECT_EQ(one(BlockWriter().ascii(Context::primary, 271, "Ma\xFFker"), "exif.make"), "Ma\uFFFDker");
  EXPECT_EQ(one(BlockWriter().ascii(Context::gps, 1, "S").rationals(Context::gps, 2, {{12, 1}}), "exif.gpsLatitude"),
            "12.000000° S");
  // Two parts are enough: 12 + 30/60 = 12.5. Without a reference no space may remain after the
  // degree sign.
  EXPECT_EQ(one(BlockWriter().rationals(Context::gps, 2, {{12, 1}, {30, 1}}), "exif.gpsLatitude"), "12.500000°");
  // 12/0 is infinite and is dropped. On the next line the number is a SHORT instead of a RATIONAL
  // and is refused for its type.
  EXPECT_EQ(one(BlockWriter().rationals(Context::gps, 2, {{12, 0}}), "exif.gpsLatitude"), "(none)");
  EXPECT_EQ(one(BlockWriter().shorts(Context::gps, 2, {12}), "exif.gpsLatitude"), "(none)");
  // Reference 1 turns the altitude into one below sea level; the number itself stays positive.
  EXPECT_EQ(one(BlockWriter().rationals(Context::gps, 6, {{3, 1}}).bytes(Context::gps, 5, {1}), "exif.gpsAltitude"),
            "3 m below sea level");
  // The same fields outside their own directory are not theirs.
  EXPECT_EQ(one(BlockWriter().ascii(Context::exif, 271, "Maker"), "exif.make"), "(none)");
}

TEST(ImageMetadata, PngTexts) {
  // Covers plain, compressed and international texts. Three chunks give no entry: one with a
  // broken zlib stream, one without a zero byte after the keyword, and one whose text is only
  // blanks.
  const std::string chunks = png::chunk("tEXt", std::string("Comment\0one", 11)) +
                             png::chunk("tEXt", std::string("Title\0T\xE9", 8)) +
                             png::chunk("zTXt", std::string("Comment\0\0", 9) + png::zlib("two")) +
                             png::chunk("zTXt", std::string("Broken\0\0notzlib", 15)) +
                             png::chunk("iTXt", std::string("Comment\0\0\0de\0Kommentar\0dr\xC3\xBC", 27)) +
                             png::chunk("iTXt", std::string("Packed\0\1\0\0\0", 11) + png::zlib("\xE2\x9C\x93")) +
                             png::chunk("tEXt", "no zero byte") + png::chunk("tEXt", std::string("Comment\0  ", 10)) +
                             png::chunk("tEXt", std::string("Comment\0five", 12));
  // The blank text is the fourth "Comment": it is not listed but keeps its number, so "five"
  // becomes "Comment#5". The broken chunks use up no number.
  EXPECT_EQ(listed(png_with(chunks)),
            (std::vector<std::string>{"png.text.Comment=one", "png.text.Title=T\xC3\xA9", "png.text.Comment#2=two",
                                      "png.text.Comment#3=dr\xC3\xBC", "png.text.Packed=\xE2\x9C\x93",
                                      "png.text.Comment#5=five"}));
  // The file is a temporary that is gone after this statement; the checks below read the entries'
  // own strings.
  std::vector<domain::MetadataEntry> entries = read({span_of(png_with(chunks)), {}, std::nullopt, std::nullopt, nullptr});
  EXPECT_EQ(entries[2].label, "Comment (2)");
  EXPECT_EQ(entries[2].group, "PNG text");
}

TEST(ImageMetadata, PngTextBounds) {
  std::string many;
  // Sixty different keywords, ten more than are listed, so no numbering comes into play.
  for (int i = 0; i < 60; ++i) many += png::chunk("tEXt", "K" + std::to_string(i) + std::string(1, '\0') + "v");
  const auto entries = listed(png_with(many));
  ASSERT_EQ(entries.size(), 50U);
  // The first fifty texts are kept in file order, K0 to K49.
  EXPECT_EQ(entries.back(), "png.text.K49=v");
  const std::string long_text = png_with(png::chunk("tEXt", std::string("Long\0", 5) + std::string(1'001, '\xE9')));
  const std::string value = value_of(long_text, "png.text.Long");
  // 1,000 of the 1,001 characters remain at two bytes each, and the ellipsis takes three more.
  // This shows that the limit counts characters, not bytes.
  EXPECT_EQ(value.size(), 2'000U + 3U);
  EXPECT_TRUE(value.ends_with("é…"));
  // Two limits act in turn: inflating stops at 65,536 bytes, then the text is cut to 1,000
  // characters.
  const std::string bomb = png_with(png::chunk("zTXt", std::string("Bomb\0\0", 6) + png::zlib(std::string(200'000, 'a'))));
  EXPECT_EQ(value_of(bomb, "png.text.Bomb"), std::string(1'000, 'a') + "…");
  EXPECT_EQ(inflate(span_of(png::zlib(std::string(200'000, 'a'))))->size(), MOST_INFLATED);
  // The first five bytes of a stream end before its data does, which is damage and not a cut at
  // the limit.
  EXPECT_FALSE(inflate(span_of(png::zlib("abc").substr(0, 5))));
}

TEST(ImageMetadata, ColourProfile) {
  image_decode::DecodedFacts with_icc;
  // One byte short of the 132 that a profile needs, so no description can be read. The profile is
  // still listed under the fixed label, and the name set below must not replace it.
  with_icc.icc_profile = std::vector<std::uint8_t>(131, 0);
  with_icc.profile_name = "ignored";
  EXPECT_EQ(value_of(png_with(""), "image.colorProfile", &with_icc), "Embedded ICC profile");
  EXPECT_EQ(value_of(png_with(png::chunk("sRGB", std::string(1, '\0'))), "image.colorProfile"), "sRGB");
  EXPECT_EQ(value_of(png_with(""), "image.colorProfile"), "(none)");
}

// A profile of 132 header bytes and one "desc" tag whose data follows the tag table.
std::vector<std::uint8_t> profile_with(const std::string& data, std::uint32_t stated_size = 0) {
  // 128 header bytes, a count of four and one entry of twelve make 144, the offset given for the
  // data. A stated size of 0 stands for the real one; another value lets a test claim more than is
  // there.
  std::string out(128, '\0');
  out += be32(1) + "desc" + be32(144) + be32(stated_size != 0 ? stated_size : static_cast<std::uint32_t>(data.size()));
  return bytes_of(out + data);
}

// Writes each code unit as it is, so a test can also store half of a surrogate pair.
std::string utf16(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) png::put16(out, c);
  return out;
}

// Builds the table and the strings side by side, because each record needs the offset at which its
// string will lie.
std::string mluc(const std::vector<std::pair<std::string, std::u16string>>& records) {
  std::string head = "mluc" + std::string(4, '\0') + be32(static_cast<std::uint32_t>(records.size())) + be32(12);
  std::string strings;
  std::string table;
  // The strings follow the 16-byte head and the 12-byte records: with two records they start at
  // 40.
  const std::uint32_t strings_at = static_cast<std::uint32_t>(16 + 12 * records.size());
  for (const auto& [language, text] : records) {
    const std::string encoded = utf16(text);
    // Two letters of language, two of country, then length and offset in bytes. The offset is
    // taken before the string is appended, so it points at the string's start.
    table += language + "US" + be32(static_cast<std::uint32_t>(encoded.size())) +
             be32(strings_at + static_cast<std::uint32_t>(strings.size()));
    strings += encoded;
  }
  return head + table + strings;
}

TEST(ImageMetadata, IccDescriptions) {
  // The count of 12 includes a closing zero. The two leading blanks and the zero must go, and the
  // byte E9 must come out as UTF-8.
  const std::string desc_tag = std::string("desc\0\0\0\0", 8) + be32(12) + std::string("  Wide\xE9 RGB\0\0", 12);
  EXPECT_EQ(icc_description(profile_with(desc_tag)), "Wide\xC3\xA9 RGB");
  // English is chosen although it comes second; without it, as on the next line, the first record
  // is used.
  EXPECT_EQ(icc_description(profile_with(mluc({{"de", u"Breit"}, {"en", u"Wide"}}))), "Wide");
  EXPECT_EQ(icc_description(profile_with(mluc({{"de", u"Breit"}, {"fr", u"Large"}}))), "Breit");
  // Half of a surrogate pair is decoded to the replacement character and does not spoil the rest
  // of the text.
  EXPECT_EQ(icc_description(profile_with(mluc({{"en", u"A\xD800"}}))), "A\xEF\xBF\xBD");
  EXPECT_EQ(icc_description(profile_with(mluc({{"en", u"\0 \0"}}))), std::nullopt);
  EXPECT_EQ(icc_description(std::vector<std::uint8_t>(131, 0)), std::nullopt);
  // The tag is found, but its data has a type that is not read as text.
  EXPECT_EQ(icc_description(profile_with("XYZ " + std::string(20, '\0'))), std::nullopt);
  // A count past the tag's data, and a tag whose data runs past the profile.
  EXPECT_EQ(icc_description(profile_with(std::string("desc\0\0\0\0", 8) + be32(100) + "abcd")), std::nullopt);
  // The data is sound, but the table claims 1,000 bytes, which run past the profile's end.
  EXPECT_EQ(icc_description(profile_with(desc_tag, 1'000)), std::nullopt);
}

TEST(ImageMetadata, CutFilesAreReadCalmly) {
  // One file carries EXIF and JFIF data and the other a compressed and an international text, so
  // the cuts fall inside each of these structures.
  const std::string block = BlockWriter().ascii(Context::primary, 271, "Maker").rationals(Context::gps, 2, {{1, 1}}).write();
  const std::vector<std::string> files{
      exif::testing::jpeg_with(block, exif::testing::jfif(1, 72, 72)),
      png_with(png::chunk("zTXt", std::string("C\0\0", 3) + png::zlib("text")) + png::chunk("iTXt", std::string("K\0\0\0\0\0x", 7))),
  };
  // Reads every prefix, from the empty file to the whole one. The result is thrown away: what
  // counts is that each call returns.
  for (const auto& file : files)
    for (std::size_t n = 0; n <= file.size(); ++n) (void)listed(file.substr(0, n));
}

}  // namespace
}  // namespace quorvel::comparison::image_metadata
