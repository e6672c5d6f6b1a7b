/*
 * Checks that opening gives null, not an error of another kind, for a missing file, for a format
 * not supported and for content that belies its extension.
 */
#include "base/platform/image_io/image_source.hpp"

#include <gtest/gtest.h>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::platform::image_io {
namespace {

TEST(ImageSource, OpensOnlyWhatTheStandInReads) {
  file_io::ScratchFolder folder;
  EXPECT_EQ(ImageSource::open(folder / "missing.heic"), nullptr);
  EXPECT_EQ(ImageSource::open(folder.write("photo.png", "\x89PNG\r\n\x1a\n")), nullptr);
  // The extension alone is not enough.
  EXPECT_EQ(ImageSource::open(folder.write("photo.heic", "not a HEIF file")), nullptr);
  // A raw name whose content libraw cannot identify.
  EXPECT_EQ(ImageSource::open(folder.write("photo.nef", std::string(64, 'x'))), nullptr);
}

}  // namespace
}  // namespace quorvel::platform::image_io
