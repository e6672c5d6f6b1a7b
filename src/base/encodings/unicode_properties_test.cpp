/*
 * Checks the character properties, case mappings and normal forms on characters chosen for their
 * exceptions, such as those that are both letter and number, change length or have no counterpart.
 * The last two tests cover character_before and prefix_length from the text scanning header, which
 * work on byte offsets in UTF-8.
 */
#include "base/encodings/unicode_properties.hpp"

#include <gtest/gtest.h>

#include "base/encodings/text_scan.hpp"

namespace quorvel::encodings {
namespace {

TEST(UnicodeProperties, AlphabeticAndNumeric) {
  EXPECT_TRUE(is_alphabetic(U'a'));
  EXPECT_TRUE(is_alphabetic(U'\u00E9'));
  EXPECT_TRUE(is_alphabetic(U'\u2160'));  // a Roman numeral is alphabetic and numeric
  EXPECT_TRUE(is_numeric(U'\u2160'));
  EXPECT_FALSE(is_alphabetic(U'1'));
  EXPECT_TRUE(is_numeric(U'\u0663'));  // Arabic-Indic three
  EXPECT_TRUE(is_numeric(U'\u00B2'));  // superscript two, No
  EXPECT_FALSE(is_numeric(U'_'));
  EXPECT_FALSE(is_alphanumeric(U'-'));
}

TEST(UnicodeProperties, FullLowerCaseMapping) {
  EXPECT_EQ(unicode_lowercase("Hello World"), "hello world");
  EXPECT_EQ(unicode_lowercase("\u0130"), "i\u0307");  // capital I with dot above becomes two characters
  // The first sigma has no letter before it and takes the ordinary form; the last has one before
  // and none after, so it takes the final form.
  EXPECT_EQ(unicode_lowercase("\u03A3\u0391\u03A3"), "\u03C3\u03B1\u03C2");  // final sigma
  // The "A" is lowered before ICU sees the text, but it is still a letter, so the sigma still
  // counts as final.
  EXPECT_EQ(unicode_lowercase("A\u03A3"), "a\u03C2");  // the sigma follows an ASCII letter
  EXPECT_EQ(unicode_lowercase("Stra\u00DFe"), "stra\u00DFe");
  EXPECT_EQ(unicode_lowercase("\u00C9"), "\u00E9");
  EXPECT_EQ(unicode_lowercase(""), "");
}

TEST(UnicodeProperties, CanonicalComposition) {
  EXPECT_EQ(nfc("e\u0301"), "\u00E9");
  EXPECT_EQ(nfc("\u00E9"), "\u00E9");
  // The dot below has a lower combining class than the ring, so it moves next to the "A" and
  // composes with it to U+1EA0; the ring stays separate.
  EXPECT_EQ(nfc("A\u030A\u0323"), "\u1EA0\u030A");  // marks reordered, then composed
  EXPECT_EQ(nfc("plain"), "plain");
  EXPECT_EQ(nfc(""), "");
}

TEST(UnicodeProperties, UpperAndLowerCase) {
  EXPECT_TRUE(is_uppercase(U'A'));
  EXPECT_TRUE(is_uppercase(U'\u00C9'));
  EXPECT_TRUE(is_uppercase(U'\u2160'));  // Roman numeral one: Other_Uppercase
  EXPECT_FALSE(is_uppercase(U'a'));
  EXPECT_FALSE(is_uppercase(U'1'));
  EXPECT_TRUE(is_lowercase(U'z'));
  EXPECT_TRUE(is_lowercase(U'\u00DF'));
  // An ideograph has no case at all.
  EXPECT_FALSE(is_lowercase(U'\u4E00'));
  EXPECT_EQ(simple_uppercase(U'a'), U'A');
  EXPECT_EQ(simple_uppercase(U'\u00E9'), U'\u00C9');
  // The simple mapping cannot give "SS", so the character maps to itself.
  EXPECT_EQ(simple_uppercase(U'\u00DF'), U'\u00DF');  // no single-character capital
  EXPECT_EQ(simple_lowercase(U'\u2160'), U'\u2170');
  EXPECT_EQ(simple_lowercase(U'1'), U'1');
}

TEST(UnicodeProperties, CompatibilityFormOfOneCharacter) {
  EXPECT_EQ(nfkc_character(U'\u2F00'), "\u4E00");  // Kangxi radical one
  EXPECT_EQ(nfkc_character(U'\u2E9F'), "\u6BCD");  // a supplement radical with a mapping
  EXPECT_EQ(nfkc_character(U'\u2E80'), "\u2E80");  // none: stays
  // One character may become several, which is why the result is a string.
  EXPECT_EQ(nfkc_character(U'\uFB01'), "fi");
  EXPECT_EQ(nfkc_character(U'x'), "x");
}

TEST(UnicodeText, ReadsTheCharacterBefore) {
  // The characters start at bytes 0, 1, 3 and 7 of 8. Each offset below is the end of the
  // character wanted, so 3 finds the two bytes of U+00E9 and 7 the four bytes of the emoji.
  const std::string_view text = "a\u00E9\xF0\x9F\x98\x80\xFF";
  EXPECT_EQ(character_before(text, 1).code_point, U'a');
  EXPECT_EQ(character_before(text, 3).code_point, U'\u00E9');
  EXPECT_EQ(character_before(text, 3).length, 2u);
  EXPECT_EQ(character_before(text, 7).code_point, U'\U0001F600');
  EXPECT_EQ(character_before(text, 8).code_point, U'\uFFFD');
  EXPECT_EQ(character_before(text, 8).length, 1u);
  // A continuation byte with no lead before it reads as the replacement character.
  EXPECT_EQ(character_before("\x80", 1).code_point, U'\uFFFD');
}

TEST(UnicodeText, MeasuresPrefixes) {
  // The count is in characters and the result in bytes: 1 for "a" and 2 for U+00E9 make 3.
  EXPECT_EQ(prefix_length("a\u00E9b", 2), 3u);
  // A count past the end gives the length of the whole text.
  EXPECT_EQ(prefix_length("ab", 5), 2u);
  EXPECT_EQ(prefix_length("", 1), 0u);
}

}  // namespace
}  // namespace quorvel::encodings
