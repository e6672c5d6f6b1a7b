/*
 * Builds image files byte by byte in memory, writes them to a scratch folder and compares the
 * pixels, facts or refusal sentence that decode gives back. For PNG, samples go through a row
 * filter, are compressed, cut into IDAT chunks of chosen sizes and decoded, and the pixels are set
 * against those of a plainly written PNG of the same samples. Some files are decoded again from
 * bytes the caller holds, with callbacks that wipe what the decoder has released. Files stay in
 * the fixture's folder for later steps of the same test, and one test switches the shared
 * FULL_SIZE flag and has to set it back.
 */
#include "formats/image/decode.hpp"
#include "formats/image/decode_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "formats/image/decoded/pixels.hpp"
#include "formats/image/decoded/image_writers_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::image_decode {
namespace {

using namespace testing;
using Size = std::pair<std::uint32_t, std::uint32_t>;


// One number a pixel, red in the highest byte and alpha in the lowest: 0xFF000080 is expected back
// as 255, 0, 0, 128.
std::string rgba(std::initializer_list<std::uint32_t> pixels) {
  std::string out;
  for (std::uint32_t p : pixels) put32(out, p);
  return out;
}

// An owned copy, so that a test can hand it out as a span, let a callback overwrite it and still
// compare with the string it came from.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Each test gets a fixture object of its own, and so its own folder; file names may repeat between
// tests. Within a test, writing a name again replaces the earlier file.
class Decoding : public ::testing::Test {
 protected:
  // Goes through a real file, with no held bytes and no cancellation. The file stays behind under
  // `name`, which lets a test decode it a second time through `folder_ / name`.
  DecodeResult decode_bytes(std::string_view name, std::string_view bytes, std::uint32_t frame = 0) {
    return decode(folder_.write(name, bytes), frame, NEVER);
  }
  file_io::ScratchFolder folder_;
};

// Emptiness is reported ahead of anything the name suggests, so a PNG and an SVG name get the same
// sentence. A folder and a missing file also share one.
TEST_F(Decoding, FrontRefusals) {
  EXPECT_EQ(reason_of(decode_bytes("empty.png", "")), "the file is empty, so it holds no image");
  EXPECT_EQ(reason_of(decode_bytes("empty.svg", "")), "the file is empty, so it holds no image");
  EXPECT_EQ(reason_of(decode(folder_.path(), 0, NEVER)), "the image could not be opened");
  EXPECT_EQ(reason_of(decode(folder_ / "missing.png", 0, NEVER)), "the image could not be opened");
}

// The dot has to lie in the last component, past its first character, with text after it: "a/.svg"
// and "a.png/file" therefore have no extension. In the last case the escape ends at "g", which is
// no hex digit, leaving a lone 0xFF byte that is not valid UTF-8.
TEST_F(Decoding, ExtensionOfTheLastComponent) {
  EXPECT_EQ(path_extension("a/photo.SVGZ"), "svgz");
  EXPECT_EQ(path_extension("a/.svg"), "");
  EXPECT_EQ(path_extension("a/name."), "");
  EXPECT_EQ(path_extension("a.png/file"), "");
  EXPECT_EQ(path_extension("bad.p\xffg"), "");
}

// A drawing is known by its name or by the start of its content. Of the cases with no SVG
// extension, two have the root element near the start, after a byte order mark or an XML prolog,
// and are drawn.
TEST_F(Decoding, SvgByNameOrHead) {
  const std::string drawing = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='2'><rect width='4' height='2' fill='#f00'/></svg>";
  struct Case {
    std::string name;
    std::string bytes;
    bool drawing;
  };
  // ".svg" has no extension by path_extension's rule, so its content decides. In "late.dat" the
  // prolog takes 21 bytes and the comment 607, which puts the root element at byte 628, beyond the
  // 512 bytes of head that decode_raster's contract speaks of.
  const Case cases[] = {
      {"bom.dat", "\xEF\xBB\xBF\n  " + drawing, true},
      {"prolog.dat", "<?xml version='1.0'?>\n" + drawing, true},
      {".svg", "not a drawing at all", false},
      {"late.dat", "<?xml version='1.0'?><!--" + std::string(600, 'x') + "-->" + drawing, false},
  };
  for (const Case& c : cases) {
    const auto result = decode_bytes(c.name, c.bytes);
    if (c.drawing) {
      ASSERT_TRUE(result) << c.name << ": " << reason_of(result);
      EXPECT_EQ(result->facts.color_type, "Vector drawing");
      EXPECT_EQ(result->image.width, 4U);
      EXPECT_EQ(result->image.pixels[0], 255);
    } else {
      // Either outcome will do, a refusal or an image from some other decoder; what must not
      // happen is that the SVG renderer takes the file.
      EXPECT_TRUE(!result || result->facts.decoder != "librsvg") << c.name;
    }
  }
  // Named as compressed, but plain: read as it is.
  EXPECT_TRUE(decode_bytes("plain.SVGZ", drawing));
}

// The header promises 100 rows of 4 pixels at 3 bytes, 1200 bytes in all, and only 16 follow. The
// size is checked against the header, so the answer is the cut-file sentence and not a picture
// with missing rows.
TEST_F(Decoding, ShortBitmapIsRefusedBeforeDecoding) {
  const std::string promised = bitmap_header(4, 100, 24, 0) + std::string(16, '\0');
  EXPECT_EQ(reason_of(decode_bytes("short.bmp", promised)), CUT);
  // Run-length rows are not counted by the header: one end-of-bitmap mark is a whole image.
  std::string rle = bitmap_header(4, 100, 8, 1) + std::string(1024, '\0') + std::string("\0\x01", 2);
  // Bytes 10 to 13 of a bitmap hold the offset of its pixel data, low byte first. 0x0436 is 1078:
  // 54 bytes of headers and 256 colours of 4 bytes.
  rle[11] = '\x04';  // the data follows the 256 colours
  rle[10] = '\x36';
  // reason_of answers "(decoded)" for a result that holds an image, so one comparison covers
  // success and failure alike.
  EXPECT_EQ(reason_of(decode_bytes("rle.bmp", rle)), "(decoded)");
}

// The pixels come out as 8-bit RGBA whatever the file holds, while the facts keep the file's own
// colour type and depth, such as 1 or 16 bits.
TEST_F(Decoding, PngColourTypesAndDepths) {
  struct Case {
    std::string what;
    std::string file;
    std::vector<std::uint8_t> pixels;
    std::string color_type;
    std::uint8_t bit_depth;
  };
  std::string sixteen;
  put16(sixteen, 0x8000);
  put16(sixteen, 0xFFFF);
  // The transparent grey is written as two bytes even for an 8-bit image, as the tRNS chunk has
  // it.
  std::string trns_grey;
  put16(trns_grey, 7);
  // Worked by hand: 0xA0 is 1010 0000, so three 1-bit pixels are white, black, white. With grey 7
  // as the key, the first pixel keeps its colour and gets alpha 0. The palette image names entry 1
  // first, hence 20, 21, 22 with alpha 0x40, that is 64, then entry 0 with alpha 255.
  const Case cases[] = {
      {"rgba", png(2, 1, 6, rgba({0xFF000080, 0x00FF00FF})), {255, 0, 0, 128, 0, 255, 0, 255}, "RGB with alpha", 8},
      {"rgb", png(1, 1, 2, "\x01\x02\x03"), {1, 2, 3, 255}, "RGB", 8},
      {"grey 16", png(2, 1, 0, sixteen, {}, 16), {128, 128, 128, 255, 255, 255, 255, 255}, "Grayscale", 16},
      {"grey 1", png(3, 1, 0, "\xA0", {}, 1), {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}, "Grayscale", 1},
      {"grey key", png(2, 1, 0, "\x07\x08", chunk("tRNS", trns_grey)), {7, 7, 7, 0, 8, 8, 8, 255}, "Grayscale", 8},
      {"palette", png(2, 1, 3, std::string("\x01\x00", 2), chunk("PLTE", "\x0A\x0B\x0C\x14\x15\x16") + chunk("tRNS", "\xFF\x40")),
       {20, 21, 22, 64, 10, 11, 12, 255}, "Indexed", 8},
      {"grey alpha", png(1, 1, 4, "\x10\x20"), {16, 16, 16, 32}, "Grayscale with alpha", 8},
  };
  for (const Case& c : cases) {
    const auto result = decode_bytes(c.what + ".png", c.file);
    // Stops the test on a failure, since the lines below read through the result.
    ASSERT_TRUE(result) << c.what << ": " << reason_of(result);
    EXPECT_EQ(result->image.pixels, c.pixels) << c.what;
    EXPECT_EQ(result->facts.color_type, c.color_type) << c.what;
    EXPECT_EQ(result->facts.bit_depth, c.bit_depth) << c.what;
    EXPECT_EQ(result->facts.decoder, BUILT_IN_DECODER);
    EXPECT_EQ(result->facts.orientation, 1);
  }
}

// The same 9 by 7 picture is stored twice, row by row and in the seven Adam7 passes, and must
// decode to the same pixels.
TEST_F(Decoding, InterlacedPngMatchesPlain) {
  std::string samples;
  for (int i = 0; i < 9 * 7; ++i) samples += {static_cast<char>(i), static_cast<char>(i * 3), static_cast<char>(255 - i)};
  const std::string plain = png(9, 7, 2, samples);
  // Adam7: the passes' rows, each filtered with type 0.
  std::string raw;
  // First column and row of each pass, then its steps. Pass 2, for instance, starts at column 4,
  // row 0 and takes every eighth pixel both ways.
  const std::uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1}, dx[7] = {8, 8, 4, 4, 2, 2, 1},
                      dy[7] = {8, 8, 8, 4, 4, 2, 2};
  for (int p = 0; p < 7; ++p) {
    for (std::uint32_t y = y0[p]; y < 7; y += dy[p]) {
      // A pass without columns has no rows in the stream, not even their filter bytes. At width 9
      // no pass is left out, as the starts go no further than 4.
      if (x0[p] >= 9) break;
      raw += '\0';
      for (std::uint32_t x = x0[p]; x < 9; x += dx[p]) raw += samples.substr((y * 9 + x) * 3, 3);
    }
  }
  const std::string interlaced =
      std::string("\x89PNG\r\n\x1a\n", 8) + header(9, 7, 8, 2, 1) + chunk("IDAT", zlib(raw)) + chunk("IEND", "");
  const auto a = decode_bytes("plain.png", plain);
  const auto b = decode_bytes("interlaced.png", interlaced);
  ASSERT_TRUE(a && b) << reason_of(a) << reason_of(b);
  EXPECT_EQ(a->image.pixels, b->image.pixels);
}

// Rows filtered with the types of `types` in turn, as an encoder would write them.
std::string filtered(const std::string& samples, std::size_t row_bytes, std::size_t bpp,
                     const std::vector<std::uint8_t>& types) {
  // Works on the unfiltered samples of this row and the one above, because those are what a
  // decoder has rebuilt when it reverses the filter. `samples` must hold whole rows, since
  // row_bytes bytes are read of each, and `types` must not be empty.
  std::string out;
  std::size_t index = 0;
  // The row above the first one counts as zeros.
  std::string prev(row_bytes, '\0');
  // Picks whichever of left, above and upper left lies nearest to left + above - upper left; on a
  // tie left wins over above, and above over upper left. With 10, 20 and 15 the estimate is 15,
  // the distances are 5, 5 and 0, and 15 is chosen. Another tie order would not be undone by a PNG
  // decoder.
  const auto paeth = [](int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  };
  for (std::size_t at = 0; at < samples.size(); at += row_bytes) {
    const std::string row = samples.substr(at, row_bytes);
    // The list starts over when there are more rows than types. The type byte goes in front of its
    // row, so a filtered row is row_bytes + 1 long.
    const std::uint8_t type = types[index++ % types.size()];
    out += static_cast<char>(type);
    for (std::size_t i = 0; i < row_bytes; ++i) {
      const int x = static_cast<unsigned char>(row[i]);
      // The neighbour is the same byte of the pixel to the left, bpp bytes back and not one; the
      // first pixel of a row has none and uses 0.
      const int a = i >= bpp ? static_cast<unsigned char>(row[i - bpp]) : 0;
      const int b = static_cast<unsigned char>(prev[i]);
      const int c = i >= bpp ? static_cast<unsigned char>(prev[i - bpp]) : 0;
      // The average is taken in int, so 200 and 100 give 150 without wrapping at 256. A type other
      // than 0 to 3 is predicted as Paeth.
      const int predicted = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : paeth(a, b, c);
      // Differences wrap modulo 256: a sample of 5 predicted as 10 is stored as 251, and the
      // decoder's 251 + 10 comes back to 5.
      out += static_cast<char>((x - predicted) & 0xFF);
    }
    prev = row;
  }
  return out;
}

// Rows filtered with one filter type.
std::string filtered(const std::string& samples, std::size_t row_bytes, std::size_t bpp, std::uint8_t type) {
  // The braces make a list of one element; parentheses would make a vector of `type` zeros.
  return filtered(samples, row_bytes, bpp, std::vector<std::uint8_t>{type});
}

// Filtering changes how the rows are stored and not what they show, so each filtered file must
// match the plainly written one of the same samples.
TEST_F(Decoding, EveryPngFilterGivesTheSamePixels) {
  for (const std::uint8_t colour : {0, 2, 4, 6}) {
    // Bytes a pixel at 8 bits a sample: grey 1, grey with alpha 2, RGB 3, RGBA 4. The filters look
    // back by this distance, so a wrong value here would give a different picture.
    const std::size_t bpp = colour == 0 ? 1 : colour == 4 ? 2 : colour == 2 ? 3 : 4;
    std::string samples;
    for (std::size_t i = 0; i < 13 * 9 * bpp; ++i) samples += static_cast<char>((i * 37 + i / 7 * 11) % 256);
    const auto plain = decode_bytes("plain.png", png(13, 9, colour, samples));
    ASSERT_TRUE(plain) << reason_of(plain);
    for (std::uint8_t type = 1; type <= 4; ++type) {
      const std::string file = std::string("\x89PNG\r\n\x1a\n", 8) + header(13, 9, 8, colour) +
                               chunk("IDAT", zlib(filtered(samples, 13 * bpp, bpp, type))) + chunk("IEND", "");
      const auto result = decode_bytes("filtered.png", file);
      ASSERT_TRUE(result) << reason_of(result);
      EXPECT_EQ(result->image.pixels, plain->image.pixels) << "colour " << int(colour) << ", filter " << int(type);
    }
    // Rows of mixed types, pairs of one type among them, and an odd row at the end.
    const std::vector<std::uint8_t> mixed{4, 4, 3, 1, 1, 2, 0, 3, 3, 4, 1, 4, 4, 3, 2, 2};
    // Dropping the first 0, 1 or 2 types moves the equal neighbours to other rows: the two Subs
    // fall on rows 3 and 4, then 2 and 3, then 1 and 2. At least 14 types remain for 9 rows, so
    // the list does not start over.
    for (std::size_t shift = 0; shift < 3; ++shift) {
      std::vector<std::uint8_t> types(mixed.begin() + static_cast<std::ptrdiff_t>(shift), mixed.end());
      const std::string file = std::string("\x89PNG\r\n\x1a\n", 8) + header(13, 9, 8, colour) +
                               chunk("IDAT", zlib(filtered(samples, 13 * bpp, bpp, types))) + chunk("IEND", "");
      const auto result = decode_bytes("mixed.png", file);
      ASSERT_TRUE(result) << reason_of(result);
      EXPECT_EQ(result->image.pixels, plain->image.pixels) << "colour " << int(colour) << ", mixed from " << shift;
    }
  }
}

TEST_F(Decoding, PngRowPairsOfEveryLength) {
  // Widths of one pixel up, with and without alpha, every row Paeth, Average or Sub, so that rows
  // go in pairs; heights odd and even.
  for (const std::uint8_t colour : {2, 6}) {
    const std::size_t bpp = colour == 2 ? 3 : 4;
    // At width 1 no pixel has a left neighbour, and at height 1 the only row has zeros above it
    // and no second row to pair with; the sizes grow from there.
    for (std::uint32_t width = 1; width <= 5; ++width) {
      for (std::uint32_t height = 1; height <= 4; ++height) {
        std::string samples;
        for (std::size_t i = 0; i < width * height * bpp; ++i) samples += static_cast<char>((i * 53 + i / 5 * 17) % 256);
        const auto plain = decode_bytes("plain.png", png(width, height, colour, samples));
        ASSERT_TRUE(plain) << reason_of(plain);
        for (const std::uint8_t type : {1, 3, 4}) {
          const std::string file = std::string("\x89PNG\r\n\x1a\n", 8) + header(width, height, 8, colour) +
                                   chunk("IDAT", zlib(filtered(samples, width * bpp, bpp, type))) + chunk("IEND", "");
          const auto result = decode_bytes("pairs.png", file);
          ASSERT_TRUE(result) << reason_of(result);
          EXPECT_EQ(result->image.pixels, plain->image.pixels) << width << "x" << height << " filter " << int(type);
        }
      }
    }
  }
}

// The image data in pieces of `piece` bytes, a text chunk after the first.
std::string split_png(std::uint32_t w, std::uint32_t h, std::uint8_t colour, const std::string& samples,
                      std::size_t bpp, std::size_t piece) {
  // Each row uses Paeth, which needs the left, upper and upper left bytes, so an error at a seam
  // between pieces would spread into the pixels after it.
  const std::string data = zlib(filtered(samples, w * bpp, bpp, 4));
  std::string out = std::string("\x89PNG\r\n\x1a\n", 8) + header(w, h, 8, colour);
  for (std::size_t at = 0; at < data.size(); at += piece) {
    out += chunk("IDAT", data.substr(at, piece));
    // The explicit length keeps the text after the zero byte, where a plain literal would end. If
    // one piece holds all the data, this chunk merely follows it.
    if (at == 0) out += chunk("tEXt", std::string("Comment\0between the pieces", 27));
  }
  return out + chunk("IEND", "");
}

// Reading from the path and from held bytes must agree in pixels and in failure, and the held
// bytes must be unchanged afterwards, however the data is split.
TEST_F(Decoding, PngFromTheCallersBytesIsTheFilesAndLeavesThemAsTheyWere) {
  std::string samples;
  for (std::size_t i = 0; i < 40 * 30 * 4; ++i) samples += static_cast<char>((i * 29 + i / 13 * 7) % 256);
  const std::string plain = png(40, 30, 6, samples);
  // From one data byte a chunk up to a size that takes all the data in a single chunk.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{100}, std::size_t{1} << 20}) {
    const std::string file = split_png(40, 30, 6, samples, 4, piece);
    const std::filesystem::path path = folder_.write("split.png", file);
    const auto from_path = decode(path, 0, NEVER);
    ASSERT_TRUE(from_path) << reason_of(from_path);
    EXPECT_EQ(from_path->image.pixels, decode_bytes("plain.png", plain)->image.pixels) << piece;
    std::vector<std::uint8_t> held = bytes_of(file);
    // The braces make a HeldFile whose span looks into `held` without copying it; both callbacks
    // stay empty. A decoder that wrote into its input would therefore show in the comparison
    // below.
    const auto from_bytes = decode(path, 0, NEVER, {held});
    ASSERT_TRUE(from_bytes) << reason_of(from_bytes);
    EXPECT_EQ(from_bytes->image.pixels, from_path->image.pixels) << piece;
    EXPECT_EQ(held, bytes_of(file)) << piece;
    // Cut inside the last piece: the same answer either way, and the bytes as they were.
    const std::string cut = file.substr(0, file.size() - 40);
    const std::filesystem::path cut_path = folder_.write("cut.png", cut);
    std::vector<std::uint8_t> cut_held = bytes_of(cut);
    // Compares the two answers with each other and not with a fixed sentence, since agreement is
    // the point here.
    EXPECT_EQ(reason_of(decode(cut_path, 0, NEVER, {cut_held})), reason_of(decode(cut_path, 0, NEVER))) << piece;
    EXPECT_EQ(cut_held, bytes_of(cut)) << piece;
  }
}

// A PNG of the header chunks `head` whose image data `data` is cut into chunks of the sizes of
// `pieces` in turn.
std::string png_in_pieces(const std::string& head, const std::string& data, const std::vector<std::size_t>& pieces) {
  std::string out = std::string("\x89PNG\r\n\x1a\n", 8) + head;
  std::size_t index = 0;
  // The step varies, so the loop advances in its body. `pieces` must not be empty and needs a size
  // above zero, or `at` would never move on. substr shortens the last chunk, and empty data gives
  // no IDAT chunk at all.
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t size = pieces[index++ % pieces.size()];
    out += chunk("IDAT", data.substr(at, size));
    at += size;
  }
  return out + chunk("IEND", "");
}

// Samples of a smooth ramp with a little noise, as a photograph's are: the filters all matter, and
// the data compresses to a few pieces a row.
std::string ramp_samples(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // A small generator with unsigned wrap-around: the same seed gives the same bytes on each run,
    // so a failure can be repeated.
    seed = seed * 1'103'515'245U + 12'345U;
    // A step up every third byte, back to the start after 200 steps, a slow drift, and noise of 0
    // to 7 from bits 16 to 18 of the seed. At i = 12288 that is 96 + 3 plus noise, so 99 to 106.
    out[i] = static_cast<char>(i / 3 % 200 + i / 4096 + (seed >> 16 & 7));
  }
  return out;
}

TEST_F(Decoding, PngDataInflatedAcrossWindowsAndOddPieces) {
  // Images of several windows of rows, their rows of every filter type with pairs among them, the
  // output the rows themselves or widened from them; the data in chunks of odd sizes.
  struct Shape {
    // `bpp` is the distance the filters look back, in whole bytes: 2 for one 16-bit grey sample, 1
    // for a palette index. `extra` holds chunks that must stand before the image data.
    std::uint8_t colour, depth, bpp;
    std::string extra;
  };
  std::string palette;
  // All 256 entries are there because the samples, used as indices, may take any byte value.
  for (int i = 0; i < 256; ++i) palette += {static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i * 7)};
  const std::vector<Shape> shapes{{6, 8, 4, ""}, {2, 8, 3, ""}, {0, 16, 2, ""}, {4, 8, 2, ""},
                                  {3, 8, 1, chunk("PLTE", palette)}, {2, 8, 3, chunk("tRNS", std::string(6, '\0'))}};
  // 19 types over 450 rows: the list starts over many times and its equal neighbours fall on odd
  // and even rows in turn.
  const std::vector<std::uint8_t> types{4, 4, 3, 3, 1, 1, 2, 0, 4, 1, 3, 2, 2, 4, 4, 4, 0, 0, 3};
  const std::uint32_t width = 301, height = 450;
  for (const Shape& shape : shapes) {
    const std::size_t row = std::size_t{width} * shape.bpp;
    const std::string samples = ramp_samples(row * height, shape.colour * 131U + shape.depth);
    const auto plain = decode_bytes("plain.png", png(width, height, shape.colour, samples, shape.extra, shape.depth));
    ASSERT_TRUE(plain) << reason_of(plain);
    const std::string head = header(width, height, shape.depth, shape.colour) + shape.extra;
    const std::string data = zlib(filtered(samples, row, shape.bpp, types));
    // The whole data at once, a large piece followed by a tiny one, and pieces 3 bytes longer than
    // 64 KiB, so that the seams drift against round buffer sizes.
    std::vector<std::vector<std::size_t>> cuts{{data.size()}, {4097, 5}, {65'539}};
    // Pieces of a few bytes cost a chunk each: one shape has them.
    if (&shape == &shapes.front()) cuts.insert(cuts.end(), {{3, 7, 13}, {1, 2}});
    for (const std::vector<std::size_t>& pieces : cuts) {
      const std::string file = png_in_pieces(head, data, pieces);
      const std::filesystem::path path = folder_.write("pieces.png", file);
      const auto from_path = decode(path, 0, NEVER);
      ASSERT_TRUE(from_path) << reason_of(from_path);
      EXPECT_EQ(from_path->image.pixels, plain->image.pixels) << int(shape.colour) << " in " << pieces.front();
      // What the decoder says it has read past is gone from the caller's bytes at once: the
      // pixels are the same.
      std::vector<std::uint8_t> held = bytes_of(file);
      std::vector<std::size_t> told;
      // The span and the first callback both refer to `held`, which therefore has to outlive the
      // decode. Restoring is refused: the data is sound, so the decoder should get through without
      // asking for bytes again.
      HeldFile given{held,
                     [&](std::size_t count) {
                       told.push_back(count);
                       // The count runs from the start of the file each time, so the fill begins
                       // at the first byte again. Zeroing at once makes any later read of released
                       // bytes show up as wrong pixels or a failure.
                       std::fill(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(std::min(count, held.size())), 0);
                     },
                     [] { return false; }};
      const auto from_bytes = decode(path, 0, NEVER, given);
      ASSERT_TRUE(from_bytes) << reason_of(from_bytes);
      EXPECT_EQ(from_bytes->image.pixels, plain->image.pixels) << int(shape.colour) << " in " << pieces.front();
      // Has to stop the test when nothing was told, as back() on an empty vector is undefined.
      ASSERT_FALSE(told.empty());
      // The released part may only grow, and in the end it takes in the whole file, the closing
      // chunk included.
      EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
      EXPECT_EQ(told.back(), file.size());
    }
  }
}

TEST_F(Decoding, InterlacedPngInPieces) {
  // Interlaced data is inflated whole before its passes are placed, from pieces all the same.
  const std::string samples = ramp_samples(std::size_t{37} * 29 * 4, 5);
  std::string raw;
  // Same pass tables as in the smaller interlaced test. No check for a pass without columns is
  // needed, since 37 columns reach past every start.
  const std::uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1}, dx[7] = {8, 8, 4, 4, 2, 2, 1},
                      dy[7] = {8, 8, 8, 4, 4, 2, 2};
  for (int p = 0; p < 7; ++p) {
    for (std::uint32_t y = y0[p]; y < 29; y += dy[p]) {
      raw += '\0';
      for (std::uint32_t x = x0[p]; x < 37; x += dx[p]) raw += samples.substr((y * 37 + x) * 4, 4);
    }
  }
  const auto plain = decode_bytes("plain.png", png(37, 29, 6, samples));
  ASSERT_TRUE(plain) << reason_of(plain);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{333}}) {
    const auto result = decode_bytes("interlaced.png", png_in_pieces(header(37, 29, 8, 6, 1), zlib(raw), {piece}));
    ASSERT_TRUE(result) << reason_of(result);
    EXPECT_EQ(result->image.pixels, plain->image.pixels) << piece;
  }
  // Half a file is reported as cut, and not as unreadable, for interlaced data too.
  const std::string whole = png_in_pieces(header(37, 29, 8, 6, 1), zlib(raw), {7});
  EXPECT_EQ(reason_of(decode_bytes("cut.png", whole.substr(0, whole.size() / 2))), CUT);
}

// Sets out which answer each kind of damage gets and holds it steady over chunk sizes and over
// both ways of reading. A file that ends early is called cut; a file whose chunks are complete but
// whose data is bad is called unreadable.
TEST_F(Decoding, DamagedPngDataIsTheSameFailureInAnyPieces) {
  // The verdicts of one inflation of the whole data into a buffer of the image's size.
  const std::uint32_t width = 150, height = 200;
  const std::string samples = ramp_samples(std::size_t{width} * height * 3, 9);
  const std::vector<std::uint8_t> types{1, 4, 4, 3, 2};
  const std::string raw = filtered(samples, width * 3, 3, types);
  const std::string data = zlib(raw);
  const std::string head = header(width, height, 8, 2);
  // Takes the string by value, so each case changes a copy and `data` stays whole for the next.
  const auto with = [&](std::string changed, std::size_t at, char value) {
    changed[at] = value;
    return changed;
  };
  std::string unknown_filter = raw;
  // A filtered row is 1 + 450 bytes, so this is byte 2255, the filter byte of the sixth row. Types
  // end at 4, which makes 9 unknown.
  unknown_filter[std::size_t{5} * (width * 3 + 1)] = 9;
  std::string dictionary = data;
  dictionary[1] = static_cast<char>(0x20 | 0x1E);  // FDICT set, the check bits still right
  std::string too_long = raw + std::string(1000, '\7');
  const std::string readable = "it is not a readable PNG image";
  struct Case {
    const char* what;
    std::string data;
    bool cut;
    std::string reason;
  };
  // Data beyond the last row is ignored, while ten bytes too few are a failure. In "not deflate"
  // the low four bits of the first byte are 9, where zlib has 8 for deflate. The last case has two
  // troubles at once, and being cut is the one reported.
  const std::vector<Case> cases{
      {"whole", data, false, "(decoded)"},
      {"more data than the image", zlib(too_long), false, "(decoded)"},
      {"checksum wrong", with(data, data.size() - 1, static_cast<char>(data.back() ^ 1)), false, readable},
      {"checksum missing", data.substr(0, data.size() - 4), false, readable},
      // Read all the same by the whole-buffer inflation, which keeps the last four bytes for the
      // checksum and meets the end of the image before the end of its data.
      {"checksum half there", data.substr(0, data.size() - 2), false, "(decoded)"},
      {"too short", zlib(raw.substr(0, raw.size() - 10)), false, readable},
      {"header check wrong", with(data, 1, static_cast<char>(data[1] ^ 1)), false, readable},
      {"not deflate", with(data, 0, 0x79), false, readable},
      {"preset dictionary", dictionary, false, readable},
      {"damaged in the middle", with(data, data.size() / 2, static_cast<char>(data[data.size() / 2] ^ 0x55)), false, readable},
      {"no data", "", false, readable},
      {"five bytes", data.substr(0, 5), false, readable},
      {"unknown filter", zlib(unknown_filter), false, readable},
      {"cut in the data", data, true, CUT},
      {"unknown filter, cut", zlib(unknown_filter), true, CUT},
  };
  for (const Case& c : cases) {
    // The first size is larger than the data and so gives a single chunk.
    for (const std::vector<std::size_t>& pieces : std::vector<std::vector<std::size_t>>{{1 << 30}, {3, 7, 13}, {4097}}) {
      // png_in_pieces writes no IDAT chunk for empty data, so the chunk of length zero is put in
      // by hand.
      std::string file = c.data.empty() ? std::string("\x89PNG\r\n\x1a\n", 8) + head + chunk("IDAT", "") + chunk("IEND", "")
                                        : png_in_pieces(head, c.data, pieces);
      // Takes off half as many bytes as the data has, far more than the closing chunk, so the end
      // falls among the data chunks.
      if (c.cut) file.resize(file.size() - c.data.size() / 2);
      EXPECT_EQ(reason_of(decode_bytes("damaged.png", file)), c.reason) << c.what << " in " << pieces.front();
      std::vector<std::uint8_t> held = bytes_of(file);
      // Relies on the line above having just written this same content to "damaged.png"; path and
      // held bytes are the same file.
      EXPECT_EQ(reason_of(decode(folder_ / "damaged.png", 0, NEVER, {held})), c.reason) << c.what << " held";
    }
  }
}

// Released bytes are truly gone here, so a decoder that starts over has to call `restore` first.
// The answer must be the one the file on disk gives.
TEST_F(Decoding, DamagedLargePngFromHeldBytesIsReadAgainFromTheStart) {
  // Data of a few MiB, so that the decoder lets bytes go before it meets the damage: it has them
  // brought back and answers as from the file.
  const std::uint32_t width = 1500, height = 1200;
  const std::string samples = ramp_samples(std::size_t{width} * height * 3, 11);
  const std::string data = zlib(filtered(samples, width * 3, 3, std::vector<std::uint8_t>{4, 1, 3}));
  // Guards the premise: with less data the decoder might meet the damage before it had let
  // anything go, and the test would show nothing.
  ASSERT_GT(data.size(), std::size_t{2} << 20);
  const std::string head = header(width, height, 8, 2);
  std::string damaged = data;
  damaged[data.size() * 3 / 4] = static_cast<char>(damaged[data.size() * 3 / 4] ^ 0x55);
  const std::string whole = png_in_pieces(head, data, {32'768});
  // Four ways to go wrong late: half the checksum missing, a byte changed three quarters in, the
  // last 18 bytes gone (12 of the closing chunk, 4 of a chunk's CRC, 2 more), and a third of the
  // file gone.
  const std::vector<std::string> files{png_in_pieces(head, data.substr(0, data.size() - 2), {32'768}),
                                       png_in_pieces(head, damaged, {32'768}), whole.substr(0, whole.size() - 18),
                                       whole.substr(0, whole.size() * 2 / 3)};
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::filesystem::path path = folder_.write("large.png", files[k]);
    const auto from_path = decode(path, 0, NEVER);
    std::vector<std::uint8_t> held = bytes_of(files[k]);
    std::size_t let_go = 0, restored = 0;
    HeldFile given{held,
                   [&](std::size_t count) {
                     // Keeps the furthest point released, which is compared with the file's size
                     // below.
                     let_go = std::max(let_go, count);
                     std::fill(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(count), 0);
                   },
                   [&] {
                     ++restored;
                     // Copies into the existing buffer, which is of equal length, so the span
                     // given to the decoder stays valid.
                     std::copy(files[k].begin(), files[k].end(), held.begin());
                     return true;
                   }};
    const auto from_bytes = decode(path, 0, NEVER, given);
    EXPECT_EQ(reason_of(from_bytes), reason_of(from_path)) << k;
    // Not every one of these files need fail; pixels are compared only when both reads gave an
    // image.
    if (from_path && from_bytes) {
      EXPECT_EQ(from_bytes->image.pixels, from_path->image.pixels) << k;
    }
    // One restore is enough for the second attempt, and the whole file is let go at the end even
    // when the answer is a failure.
    EXPECT_EQ(restored, 1U) << k;
    EXPECT_EQ(let_go, files[k].size()) << k;
    // A file that cannot be brought back is a failure of its own.
    std::copy(files[k].begin(), files[k].end(), held.begin());
    HeldFile lost{held, [&](std::size_t count) { std::fill(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(count), 0); },
                  [] { return false; }};
    // The file is still on disk under `path`, yet the decode must fail: the held bytes are what
    // counts, and the disk is no way out when they cannot be restored.
    EXPECT_NE(reason_of(decode(path, 0, NEVER, lost)), "(decoded)") << k;
  }
}

TEST_F(Decoding, LargePngWrittenWhilePagesAheadAreFaultedIn) {
  // An output of several huge pages, faulted in ahead of its rows by a worker: every byte is the
  // image's, and data found damaged or cut after some pages were asked for fails as it does whole.
  const std::uint32_t width = 1700, height = 1400;
  // 1700 by 1400 pixels at 4 bytes are 9,520,000 bytes of output, about 9 MiB.
  const std::string samples = ramp_samples(std::size_t{width} * height * 4, 23);
  const std::string data = zlib(filtered(samples, width * 4, 4, std::vector<std::uint8_t>{4, 1, 3, 2}));
  const std::string head = header(width, height, 8, 6);
  std::string damaged = data;
  damaged[data.size() * 3 / 4] = static_cast<char>(damaged[data.size() * 3 / 4] ^ 0x55);
  const std::string whole = png_in_pieces(head, data, {65'536});
  const auto sound = decode_bytes("large.png", whole);
  ASSERT_TRUE(sound) << reason_of(sound);
  // 8-bit RGBA passes through unchanged, so the samples themselves are the expected pixels. Both
  // ends are given, so a difference in length fails too. The cast matters where char is signed:
  // 0x80 would otherwise compare as -128 with 128.
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), sound->image.pixels.begin(), sound->image.pixels.end(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
  EXPECT_EQ(reason_of(decode_bytes("damaged.png", png_in_pieces(head, damaged, {65'536}))), "it is not a readable PNG image");
  EXPECT_EQ(reason_of(decode_bytes("cut.png", whole.substr(0, whole.size() * 2 / 3))), CUT);
}

TEST_F(Decoding, DamagedAndCutPng) {
  std::string samples(64 * 64 * 3, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>(i * 7 % 251);
  const std::string whole = png(64, 64, 2, samples);
  EXPECT_EQ(reason_of(decode_bytes("cut.png", whole.substr(0, whole.size() / 2))), CUT);
  std::string bad_crc = whole;
  // Past the signature (8), the chunk's length and type (8) and the 13 header bytes lies the first
  // byte of the header's CRC. The header values stay right, and only the check on them fails.
  bad_crc[8 + 8 + 13] ^= 1;
  EXPECT_EQ(reason_of(decode_bytes("crc.png", bad_crc)), "it is not a readable PNG image");
  // A PNG named as an icon is still read by its signature.
  EXPECT_TRUE(decode_bytes("named.ico", whole));
}

TEST_F(Decoding, ApngFrames) {
  const std::string file = apng(2, 2, {0xFF0000FF, 0x00FF00FF, 0x0000FFFF});
  // Each frame is filled with one primary colour, so the channel that reads 255 tells which frame
  // was decoded. Frame 9 is past the end and gives the last one, frame 2.
  const std::pair<std::uint32_t, std::uint8_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {9, 2}};
  for (const auto& [frame, channel] : cases) {
    const auto result = decode_bytes("anim.png", file, frame);
    ASSERT_TRUE(result) << frame << ": " << reason_of(result);
    EXPECT_EQ(result->image.pixels[channel], 255) << frame;
    EXPECT_EQ(result->image.pixels[3], 255);
  }
  // A still PNG asked for a later frame is decoded normally.
  EXPECT_TRUE(decode_bytes("still.png", png(1, 1, 2, "abc"), 3));
}

// 48 megapixels come down to 4579 by 3434, about 15.7, with the 4:3 shape kept and the old size
// noted in scaled_from. With the full-size flag set, the same file keeps its size and scaled_from
// is empty.
TEST_F(Decoding, LargeImageWithAlphaIsScaledUnlessFullSize) {
  const std::string wide = png(8000, 6000, 6, std::string(std::size_t{8000} * 6000 * 4, '\x80'));
  const auto scaled_down = decode_bytes("big.png", wide);
  ASSERT_TRUE(scaled_down) << reason_of(scaled_down);
  EXPECT_EQ(Size(scaled_down->image.width, scaled_down->image.height), Size(4579, 3434));
  EXPECT_EQ(scaled_down->scaled_from, Size(8000, 6000));
  FULL_SIZE = true;
  const auto full = decode(folder_ / "big.png", 0, NEVER);
  // Set back before the assertion, because a failing ASSERT leaves the test at once and would
  // leave the flag on for the tests that follow.
  FULL_SIZE = false;
  ASSERT_TRUE(full);
  EXPECT_EQ(Size(full->image.width, full->image.height), Size(8000, 6000));
  EXPECT_FALSE(full->scaled_from);
}

TEST_F(Decoding, OpaqueImageIsScaledBeforeConversion) {
  // 108 megapixels, still within the limit of 120. The opaque picture ends at the same size as the
  // 48 megapixel one of the same shape, and its single grey of 0x10 must come through scaling as
  // 16.
  const auto result = decode_bytes("wide.png", png(12000, 9000, 2, std::string(std::size_t{12000} * 9000 * 3, '\x10')));
  ASSERT_TRUE(result) << reason_of(result);
  EXPECT_EQ(Size(result->image.width, result->image.height), Size(4579, 3434));
  EXPECT_EQ(result->scaled_from, Size(12000, 9000));
  EXPECT_EQ(result->image.pixels[0], 16);
}

TEST_F(Decoding, HeaderSizeRefusedBeforePixels) {
  // 300 megapixels, though each side is below 65535. There is no image data at all, so the size
  // sentence can only come from the header.
  const std::string huge = std::string("\x89PNG\r\n\x1a\n", 8) + header(20000, 15000, 8, 2) + chunk("IEND", "");
  EXPECT_EQ(reason_of(decode_bytes("huge.png", huge)),
            "the image's header gives it a size of 20000\u00d715000 pixels; pixel comparison is limited to 120 "
            "megapixels and 65535 pixels per side");
}

// Two PNG images in one icon, the larger stored second, so taking simply the first would be
// noticed.
TEST_F(Decoding, IconRetryTakesTheLargestPng) {
  const std::string small = png(1, 1, 2, "abc");
  const std::string large = png(2, 2, 2, std::string(12, '\x33'));
  std::string icon;
  put16le(icon, 0);
  put16le(icon, 1);
  put16le(icon, 2);
  // Where the first image begins: 6 bytes of icon header and two directory entries of 16 bytes
  // each.
  const std::uint32_t first = 6 + 32;
  for (const auto& [image, side, offset] : {std::tuple{&small, 1, first}, std::tuple{&large, 0, first + static_cast<std::uint32_t>(small.size())}}) {
    // A side is one byte, and 0 stands for 256 in an icon's directory. So the second entry is the
    // larger by the directory as well as by its PNG, which is really 2 by 2.
    icon += static_cast<char>(side);
    icon += static_cast<char>(side);
    icon.append(6, '\0');
    put32le(icon, static_cast<std::uint32_t>(image->size()));
    put32le(icon, offset);
  }
  icon += small + large;
  const auto result = decode_bytes("icon.ico", icon);
  ASSERT_TRUE(result) << reason_of(result);
  EXPECT_EQ(result->image.width, 2U);
  // Reads the icon that decode_bytes left in the folder; the picked bytes must be the embedded PNG
  // exactly, with nothing of its neighbour.
  const auto picked = largest_icon_png(folder_ / "icon.ico");
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, bytes_of(large));
}

// Three ways to the platform's decoder: a camera raw name over a TIFF header, a HEIF name over
// plain text, and no extension but a HEIF brand in the content. Its refusal shows that the file
// got there.
TEST_F(Decoding, PlatformFilesGoToTheStandIn) {
  const std::string tiff_bytes("II*\0\x08\0\0\0\0\0", 10);
  EXPECT_EQ(reason_of(decode_bytes("photo.dng", tiff_bytes)), "ImageIO could not open the image");
  EXPECT_EQ(reason_of(decode_bytes("photo.heic", "not a heif file")), "ImageIO could not open the image");
  // The literal is split after \x18 because the "f" of "ftyp" would otherwise be read as a further
  // hex digit. 0x18 is 24, the length of the whole box: 16 bytes here and 8 of brands.
  const std::string branded = std::string("\0\0\0\x18" "ftypheic\0\0\0\0", 16) + "mif1heic";
  EXPECT_EQ(reason_of(decode_bytes("noext", branded)), "ImageIO could not open the image");
}

// Text that no decoder recognises gets a sentence about its format, and not the one for a damaged
// image.
TEST_F(Decoding, UnknownContentIsNotAnImage) {
  EXPECT_EQ(reason_of(decode_bytes("notes.txt", "just text")), "its image format is not one the image decoder reads");
}

}  // namespace
}  // namespace quorvel::comparison::image_decode
