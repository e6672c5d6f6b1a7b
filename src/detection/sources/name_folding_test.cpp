/*
 * Checks folded names against each other and against literal keys: expansion of "ß", final sigma,
 * composed and decomposed accents, and the dotless i.
 */
#include "detection/sources/name_folding.hpp"

#include <gtest/gtest.h>

namespace quorvel::sources {
namespace {

TEST(NameFolding, NamesThatCollideOnACaseInsensitiveDisk) {
  EXPECT_EQ(name_as_disk_holds_it("Straße"), name_as_disk_holds_it("STRASSE"));
  EXPECT_EQ(name_as_disk_holds_it("Straße"), "strasse");
  // The word ends in "ς" on one side only; both fold to "σ".
  EXPECT_EQ(name_as_disk_holds_it("ΣΊΣΥΦΟΣ"), name_as_disk_holds_it("σίσυφος"));
  EXPECT_EQ(name_as_disk_holds_it("e\xCC\x81"), name_as_disk_holds_it("\xC3\xA9"));  // e + combining acute, é
  EXPECT_EQ(name_as_disk_holds_it("\xC4\xB1"), "\xC4\xB1");  // the dotless i stays
  EXPECT_NE(name_as_disk_holds_it("a.txt"), name_as_disk_holds_it("b.txt"));
}

}  // namespace
}  // namespace quorvel::sources
