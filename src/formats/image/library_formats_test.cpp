/*
 * Takes images through the format libraries' own encoders and checks what the decoder makes of
 * them: pixels, colour type, orientation, notes or the reason for a failure. Helpers build JPEG
 * and GIF files in memory, and the fixture writes them to a scratch folder for decoding; the TIFF
 * and OpenEXR tests let the library write its file there directly. Lossless formats are compared
 * exactly, while JPEG pixels are held to a tolerance or a bound. Failures are provoked by cutting
 * or patching a good file.
 */
#include <cstdio>
#include <cstdlib>

#include <gif_lib.h>
#include <jpeglib.h>
#include <qoi.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <ImfRgbaFile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formats/image/decode.hpp"
#include "formats/image/decode_test_support.hpp"
#include "formats/image/decoded/image_writers_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

// Images made by the libraries' own encoders, decoded by ours.

namespace quorvel::comparison::image_decode {
namespace {

using testing::NEVER;
using testing::reason_of;


// A JPEG of w × h RGB pixels of one colour, with an EXIF orientation when one is given.
std::string jpeg(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                 std::optional<std::uint16_t> orientation = std::nullopt) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error manager must be in place before the compressor is created, since creation can
  // already report errors through it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = w;
  info.image_height = h;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that has to be set first; the quality then adjusts
  // the tables the defaults made.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  // An application marker has its place between the start of compression and the first scanline.
  if (orientation) {
    // A smallest EXIF block: the Exif prefix, a big-endian TIFF header and a directory of one
    // entry, tag 0x0112 (orientation), holding one 16-bit value.
    std::string exif("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 24);
    testing::put16(exif, *orientation);
    // The value field is 4 bytes wide, so a 16-bit orientation is filled up with two zeros; the
    // four zeros after it say that no further directory follows.
    exif.append(2, '\0');
    exif.append(4, '\0');
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()), static_cast<unsigned>(exif.size()));
  }
  std::vector<unsigned char> row(std::size_t{w} * 3);
  for (std::uint32_t x = 0; x < w; ++x) {
    row[x * 3] = r;
    row[x * 3 + 1] = g;
    row[x * 3 + 2] = b;
  }
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (info.next_scanline < h) {
    // The left half keeps the colour, the right half is black, to see turns.
    std::vector<unsigned char> line = row;
    // Only rows of the upper half are blackened, so a single quarter is black and each turn or
    // mirroring gives a different picture. For 16 × 8 that is columns 8 to 15 of rows 0 to 3,
    // starting at byte 8 × 3 = 24 of the row.
    if (info.next_scanline < h / 2) std::fill(line.begin() + static_cast<std::ptrdiff_t>(w / 2 * 3), line.end(), 0);
    JSAMPROW p = line.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  // The buffer and its size are final only once compression has finished. Destroying the
  // compressor does not release the buffer, so it is copied here and freed separately.
  std::string bytes(reinterpret_cast<char*>(out), size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

struct GifBuffer {
  std::string bytes;
};

// Output callback for giflib: UserData is the pointer that was given to EGifOpen. Returning the
// full length reports success, as giflib takes a smaller count for a failed write.
int write_gif(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<GifBuffer*>(gif->UserData)->bytes.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  return length;
}

// An animated GIF of 2 × 2 frames, frame i filled with palette index i.
std::string gif(int frames) {
  // Must outlive the GIF handle, because closing the file still appends its last bytes here.
  GifBuffer buffer;
  int error = 0;
  GifFileType* file = EGifOpen(&buffer, write_gif, &error);
  // Frame numbers serve as palette indices, so these 8 entries allow at most 8 frames. giflib also
  // wants the size of a colour map to be a power of two.
  GifColorType colours[8] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {9, 9, 9}, {1, 1, 1}};
  ColorMapObject* map = GifMakeMapObject(8, colours);
  // The version goes out with the screen descriptor, so it has to be chosen before that call.
  EGifSetGifVersion(file, true);
  EGifPutScreenDesc(file, 2, 2, 3, 0, map);
  for (int i = 0; i < frames; ++i) {
    // Without a colour map of its own, the frame uses the screen's map.
    EGifPutImageDesc(file, 0, 0, 2, 2, false, nullptr);
    GifPixelType line[2] = {static_cast<GifPixelType>(i), static_cast<GifPixelType>(i)};
    EGifPutLine(file, line, 2);
    EGifPutLine(file, line, 2);
  }
  EGifCloseFile(file, &error);
  GifFreeMapObject(map);
  return buffer.bytes;
}

class LibraryFormats : public ::testing::Test {
 protected:
  // The name's extension goes to the decoder with the path; frame counts from 0 and matters only
  // for animated files.
  DecodeResult decode_bytes(std::string_view name, std::string_view bytes, std::uint32_t frame = 0) {
    return decode(folder_.write(name, bytes), frame, NEVER);
  }
  file_io::ScratchFolder folder_;
};

TEST_F(LibraryFormats, Jpeg) {
  const auto plain = decode_bytes("photo.jpg", jpeg(16, 8, 200, 100, 50));
  ASSERT_TRUE(plain) << reason_of(plain);
  EXPECT_EQ(plain->facts.color_type, "RGB");
  EXPECT_EQ(plain->facts.bit_depth, 8);
  // Row 7, column 0, red channel. JPEG is lossy, hence the margin of 12.
  EXPECT_NEAR(plain->image.pixels[(7 * 16) * 4], 200, 12);  // bottom left: the colour
  const auto turned = decode_bytes("turned.jpg", jpeg(16, 8, 200, 100, 50, 6));
  ASSERT_TRUE(turned) << reason_of(turned);
  // Orientation 6 is a quarter turn clockwise, so 16 × 8 becomes 8 × 16.
  EXPECT_EQ(turned->image.width, 8U);
  EXPECT_EQ(turned->image.height, 16U);
  EXPECT_EQ(turned->facts.orientation, 6);
  // Turned clockwise, the stored top-right black quarter lies bottom-right.
  EXPECT_LT(turned->image.pixels[(15 * 8 + 7) * 4], 20);
  // The stored top-left corner, which has the colour, lands top right: row 0, column 7.
  EXPECT_GT(turned->image.pixels[(0 * 8 + 7) * 4], 180);
  std::string damaged = jpeg(16, 8, 1, 2, 3);
  // A frame header that gives the image a component count of zero.
  const std::size_t frame = damaged.find("\xFF\xC0");
  // Without this stop, a missing marker would leave npos to be used as an index.
  ASSERT_NE(frame, std::string::npos);
  // The component count follows the marker (2 bytes), the length (2), the precision (1), the
  // height (2) and the width (2), which puts it at offset 9.
  damaged[frame + 9] = '\0';
  EXPECT_EQ(reason_of(decode_bytes("damaged.jpg", damaged)), "it is not a readable JPG image");
  const std::string whole = jpeg(64, 64, 9, 9, 9);
  // libjpeg only warns when the data runs out and would fill the rest with grey; read_jpeg notes
  // that warning and reports truncation instead of returning such a picture.
  EXPECT_EQ(reason_of(decode_bytes("cut.jpg", whole.substr(0, whole.size() - 200))),
            "the file ends before its image data does, so it could not be decoded");
}

TEST_F(LibraryFormats, GifFrames) {
  const std::string file = gif(5);
  // Frame 9 does not exist among the five, so the last one, index 4, is expected in its place.
  const std::pair<std::uint32_t, std::array<std::uint8_t, 3>> cases[] = {
      {0, {255, 0, 0}}, {1, {0, 255, 0}}, {4, {0, 255, 255}}, {9, {0, 255, 255}}};
  for (const auto& [frame, colour] : cases) {
    const auto result = decode_bytes("anim.gif", file, frame);
    ASSERT_TRUE(result) << reason_of(result);
    EXPECT_EQ(result->image.pixels[0], colour[0]) << frame;
    EXPECT_EQ(result->image.pixels[1], colour[1]) << frame;
    EXPECT_EQ(result->image.pixels[2], colour[2]) << frame;
    EXPECT_EQ(result->facts.color_type, "RGB with alpha");
  }
  // A frame that lies beside a 1 × 1 screen is clipped away (found by fuzzing).
  const std::string beside =
      std::string("GIF89a\x01\0\x01\0\x80\0\0\xff\0\0\0\0\0,\x04\0\0\0\x01\0\x01\0\0\x02\x02D\x01", 33) +
      std::string(56, '\0') + ";";
  const auto clipped = decode_bytes("beside.gif", beside);
  ASSERT_TRUE(clipped) << reason_of(clipped);
  // Nothing was painted, so the single canvas pixel stays fully transparent.
  EXPECT_EQ(clipped->image.pixels, (std::vector<std::uint8_t>{0, 0, 0, 0}));
  // The header and screen descriptor take 13 bytes and the 8 colours 24 more, so 20 bytes end
  // inside the colour table.
  EXPECT_EQ(reason_of(decode_bytes("cut.gif", file.substr(0, 20))),
            "the file ends before its image data does, so it could not be decoded");
}

TEST_F(LibraryFormats, WebP) {
  std::vector<std::uint8_t> pixels = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
  std::uint8_t* out = nullptr;
  // The stride of 8 is 2 pixels of 4 bytes. The lossless encoder lets the pixels be compared
  // exactly, and the buffer it allocates goes back through WebPFree.
  const std::size_t size = WebPEncodeLosslessRGBA(pixels.data(), 2, 2, 8, &out);
  const std::string file(reinterpret_cast<char*>(out), size);
  WebPFree(out);
  const auto result = decode_bytes("image.webp", file);
  ASSERT_TRUE(result) << reason_of(result);
  EXPECT_EQ(result->image.pixels, pixels);
  EXPECT_EQ(result->facts.color_type, "RGB");
  // Sixteen bytes hold the 12-byte RIFF header and only the name of the first chunk.
  EXPECT_EQ(reason_of(decode_bytes("cut.webp", file.substr(0, 16))),
            "the file ends before its image data does, so it could not be decoded");
  // A still WebP asked for a later frame is decoded normally.
  EXPECT_TRUE(decode_bytes("image.webp", file, 4));
}

TEST_F(LibraryFormats, Tiff) {
  const auto path = folder_ / "image.tif";
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  // The tags describe how the rows are laid out, so they are set before the first scanline is
  // written.
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 3);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  unsigned char rows[2][9] = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}};
  TIFFWriteScanline(tiff, rows[0], 0, 0);
  TIFFWriteScanline(tiff, rows[1], 1, 0);
  // Closing writes out the remaining data and the directory; the file cannot be decoded before
  // that.
  TIFFClose(tiff);
  const auto result = decode(path, 0, NEVER);
  ASSERT_TRUE(result) << reason_of(result);
  EXPECT_EQ(result->image.pixels, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255,
                                                             13, 14, 15, 255, 16, 17, 18, 255}));
  EXPECT_EQ(result->facts.color_type, "RGB");
}

TEST_F(LibraryFormats, TiffAlphaIsReadAsTheFileDeclaresIt) {
  // Two pixels half and one tenth covering: stored straight (unassociated) they are these values;
  // stored premultiplied (associated) the same colours come out straight again.
  const std::vector<std::uint8_t> straight = {200, 100, 50, 128, 255, 255, 255, 25};
  // Each colour times alpha / 255, rounded: 200 × 128 / 255 is 100, and 255 × 25 / 255 is 25.
  const std::vector<std::uint8_t> premultiplied = {100, 50, 25, 128, 25, 25, 25, 25};
  const auto write = [&](const char* name, std::uint16_t kind, const std::vector<std::uint8_t>& row) {
    const auto path = folder_ / name;
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // RGB accounts for three of the four samples; this tag says what the fourth means, and it is
    // the only tag that differs between the two files.
    const std::uint16_t extra[1] = {kind};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    // libtiff takes a pointer to writable data, so it gets a copy and the caller's row stays
    // const.
    std::vector<std::uint8_t> scanline = row;
    TIFFWriteScanline(tiff, scanline.data(), 0, 0);
    TIFFClose(tiff);
    return path;
  };
  const auto unassociated = decode(write("straight.tif", EXTRASAMPLE_UNASSALPHA, straight), 0, NEVER);
  ASSERT_TRUE(unassociated) << reason_of(unassociated);
  EXPECT_EQ(unassociated->image.pixels, straight);
  const auto associated = decode(write("premultiplied.tif", EXTRASAMPLE_ASSOCALPHA, premultiplied), 0, NEVER);
  ASSERT_TRUE(associated) << reason_of(associated);
  // Dividing the alpha out again shows the rounding of the stored values: 100 × 255 / 128 is
  // 199.2, so 199 comes back instead of 200, while 50 × 255 / 128 is 99.6 and gives 100.
  EXPECT_EQ(associated->image.pixels, (std::vector<std::uint8_t>{199, 100, 50, 128, 255, 255, 255, 25}));
}

TEST_F(LibraryFormats, Qoi) {
  // Neither alpha is 255, so a decoder that dropped or forced alpha would fail here.
  const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  const qoi_desc desc{2, 1, 4, QOI_SRGB};
  int size = 0;
  void* out = qoi_encode(pixels.data(), &desc, &size);
  const std::string file(static_cast<char*>(out), static_cast<std::size_t>(size));
  // qoi_encode allocates its result with malloc by default, so it is released with free.
  std::free(out);
  const auto result = decode_bytes("image.qoi", file);
  ASSERT_TRUE(result) << reason_of(result);
  EXPECT_EQ(result->image.pixels, pixels);
  EXPECT_EQ(result->facts.color_type, "RGB with alpha");
}

TEST_F(LibraryFormats, OpenExrClipsBrighterThanWhite) {
  const auto write = [&](const char* name, float value) {
    const auto path = folder_ / name;
    Imf::RgbaOutputFile out(path.c_str(), 2, 1, Imf::WRITE_RGB);
    Imf::Rgba pixels[2] = {Imf::Rgba(value, 0.5F, 0.0F), Imf::Rgba(0.0F, 0.0F, 0.0F)};
    // Strides are counted in pixels: 1 to the next column, 2 to the next row.
    out.setFrameBuffer(pixels, 1, 2);
    out.writePixels(1);
    // The output file is completed when it goes out of scope on return, before the path is
    // decoded.
    return path;
  };
  const auto bright = decode(write("bright.exr", 2.0F), 0, NEVER);
  ASSERT_TRUE(bright) << reason_of(bright);
  EXPECT_EQ(bright->image.pixels[0], 255);
  // Linear 0.5 becomes about 0.735 in sRGB, and times 255 that rounds to 188; a plain linear
  // scaling would give 128.
  EXPECT_EQ(bright->image.pixels[1], 188);
  EXPECT_EQ(bright->notes, std::vector<std::string>{"High-dynamic-range values brighter than white are clipped to white for pixel comparison"});
  EXPECT_EQ(bright->facts.color_type, "RGB (floating point)");
  const auto infinite = decode(write("infinite.exr", std::numeric_limits<float>::infinity()), 0, NEVER);
  ASSERT_TRUE(infinite) << reason_of(infinite);
  // Infinity is expected as 0, not as white, and it does not count as a clipped value, so no note
  // appears.
  EXPECT_EQ(infinite->image.pixels[0], 0);
  EXPECT_TRUE(infinite->notes.empty());
}

}  // namespace
}  // namespace quorvel::comparison::image_decode
