/*
 * Checks the encoding found in declarations with either quote style, and that none is reported
 * when the declaration is absent, misplaced, unclosed or names no encoding.
 */
#include "formats/xml/declaration.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::xml {
namespace {

TEST(XmlDeclaration, NamesTheDeclaredEncoding) {
  EXPECT_EQ(declared_encoding("<?xml version=\"1.0\" encoding=\"IBM855\"?><r/>"), "IBM855");
  EXPECT_EQ(declared_encoding("\xEF\xBB\xBF<?xml version='1.0' encoding = 'utf-8' standalone='yes'?>"), "utf-8");
  EXPECT_EQ(declared_encoding("<?xml version=\"1.0\"?><r/>"), std::nullopt);
  // Only a declaration at the start counts, and only a closed one.
  EXPECT_EQ(declared_encoding(" <?xml version=\"1.0\" encoding=\"latin1\"?>"), std::nullopt);
  // A hyphen follows the first five characters, where whitespace is required.
  EXPECT_EQ(declared_encoding("<?xml-stylesheet encoding=\"x\"?>"), std::nullopt);
  EXPECT_EQ(declared_encoding("<?xml version=\"1.0\" encoding=\"x\""), std::nullopt);
  // The value is cut at the ?>, so its opening quote finds no partner.
  EXPECT_EQ(declared_encoding("<?xml version=\"1.0\" encoding=\"x?>"), std::nullopt);
  EXPECT_EQ(declared_encoding(""), std::nullopt);
}

}  // namespace
}  // namespace quorvel::comparison::xml
