/*
 * Checks that sound and empty texts are accepted, and that an unquoted word, a repeated key, an
 * unclosed header and a byte that is not UTF-8 are each refused.
 */
#include "formats/toml/reads_as_toml.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::toml {
namespace {

TEST(ReadsAsToml, TellsTomlDocumentsApart) {
  EXPECT_TRUE(reads_as_toml("[server]\nport = 8080\nhost = \"a\"\n"));
  EXPECT_TRUE(reads_as_toml(""));
  EXPECT_FALSE(reads_as_toml("[server]\nhost = localhost\n"));
  EXPECT_FALSE(reads_as_toml("a = 1\na = 2\n"));
  EXPECT_FALSE(reads_as_toml("[a\nb = 1"));
  EXPECT_FALSE(reads_as_toml(std::string_view("a = \"\xFF\"\n")));
}

}  // namespace
}  // namespace quorvel::comparison::toml
