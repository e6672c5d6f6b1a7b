#include "comparison/archive/plain_reason.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::archive {
namespace {

TEST(PlainReason, ZipOpenFailuresInPlainWords) {
  using Kind = zip::OpenFailure::Kind;
  EXPECT_EQ(plain_reason({Kind::NoEndRecord, "it has no end of central directory record"}),
            "it is not a complete ZIP archive: the file ends before its list of entries, or never had one");
  EXPECT_EQ(plain_reason({Kind::DirectoryDamaged, "its central directory is damaged"}),
            "it is not a complete ZIP archive: its list of entries is damaged");
  EXPECT_EQ(plain_reason({Kind::SplitOverDisks, "it is split over several disks"}),
            "it is one part of a split ZIP archive, which is not supported");
  EXPECT_EQ(plain_reason({Kind::Unreadable, "Permission denied (os error 13)"}), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace quorvel::comparison::archive
