/*
 * Covers the extension rules, the answer by extension alone, the answer by content, and paths that
 * are not plain files. The content cases use names whose extension is missing or not in the list,
 * so that the bytes have to decide.
 */
#include "engines/binary/image_recognition.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::binary {
namespace {

TEST(PathExtension, LastComponentLowerCased) {
  EXPECT_EQ(path_extension("photo.JPG"), "jpg");
  EXPECT_EQ(path_extension("dir.d/archive.tar.GZ"), "gz");
  EXPECT_EQ(path_extension("dir.png/README"), "");
  EXPECT_EQ(path_extension("dir/photo.png/"), "png");
  EXPECT_EQ(path_extension(".png"), "");
  EXPECT_EQ(path_extension(".."), "");
  EXPECT_EQ(path_extension("name."), "");
  // U+212A, the Kelvin sign, has the ordinary letter k as its lower case, so the result matches a
  // listed extension. ASCII-only lowering would miss it.
  EXPECT_EQ(path_extension("scan.\u212ADC"), "kdc");
  EXPECT_EQ(path_extension("bad.p\xffg"), "");
}

TEST(LooksLikeImage, ByExtensionWithoutOpening) {
  for (const char* name : {"missing/photo.JPG", "a.png", "b.svgz", "c.CR3", "d.x3f", "e.Tiff"})
    EXPECT_TRUE(looks_like_image(name)) << name;
  // None of these gives a listed extension: one is unlisted, one has no dot, and one has its dot
  // first. Recognition goes on to open the file, which does not exist.
  for (const char* name : {"missing/notes.dat", "missing/png", "missing/.png"})
    EXPECT_FALSE(looks_like_image(name)) << name;
}

TEST(LooksLikeImage, ByContent) {
  file_io::ScratchFolder folder;
  struct Case {
    std::string name;
    std::string bytes;
    bool image;
  };
  // Contents with zero bytes that matter are given an explicit length, as a plain literal ends at
  // its first zero: the "BM" case writes just three bytes. The WAVE case shows that "RIFF" alone
  // does not make an image.
  const Case cases[] = {
      {"png-without-extension", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true},
      {"jpeg.bin", "\xff\xd8\xff\xe0", true},
      {"gif.dat", "GIF89a....", true},
      {"webp.dat", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), true},
      {"tiff.dat", std::string("MM\0*\0\0\0\x08", 8), true},
      {"bitmap.dat", "BM\x36\0\0\0", true},
      {"icon.dat", std::string("\0\0\1\0\1\0", 6), true},
      {"exr.dat", "v/1\x01\x02\0\0\0", true},
      {"qoi.dat", "qoif\0\0\0\x01", true},
      {"pnm.dat", "P6\n3 2\n255\n", true},
      {"notes.dat", "just some text\n", false},
      {"empty.dat", "", false},
      {"riff.dat", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), false},
  };
  for (const Case& c : cases) {
    const auto path = folder.write(c.name, c.bytes);
    EXPECT_EQ(looks_like_image(path.string()), c.image) << c.name;
  }
  EXPECT_FALSE(looks_like_image((folder / "no-such-file").string()));
}

TEST(LooksLikeImage, FoldersAndPipesAreNotOpenedForReading) {
  file_io::ScratchFolder folder;
  // A folder can be opened read-only, so it is the plain-file check after opening that turns it
  // away.
  EXPECT_FALSE(looks_like_image(folder.path().string()));
  const auto fifo = folder / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nothing writes to the pipe: recognizing must not wait for a writer.
  EXPECT_FALSE(looks_like_image(fifo.string()));
}

}  // namespace
}  // namespace quorvel::comparison::binary
