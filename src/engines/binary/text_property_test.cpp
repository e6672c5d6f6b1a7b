/*
 * Checks how the text property is built, without running a real recognizer. Fake recognitions are
 * passed to the overload that accepts one, giving each side a fixed text or an exception. The
 * cases cover which sides hold text, which differences count as a change, where long texts are cut
 * and what a failed recognition yields.
 */
#include "engines/binary/text_property.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace quorvel::comparison::binary {
namespace {

using Texts = std::map<std::string, std::optional<std::string>>;

std::optional<domain::ImageMetadataProperty> property_of(const std::optional<std::string>& left,
                                                         const std::optional<std::string>& right) {
  // The map is const and only read, so both recognitions can look up their text at once without a
  // lock.
  const Texts texts{{"left.png", left}, {"right.png", right}};
  return image_text_property("left.png", "right.png",
                             [&](const std::filesystem::path& path) { return texts.at(path.native()); });
}

TEST(ImageTextProperty, ComparesWordsOfTrimmedTexts) {
  struct Case {
    const char* name;
    std::optional<std::string> left;
    std::optional<std::string> right;
    bool present;
    bool changed;
  };
  const std::vector<Case> cases{
      {"neither", std::nullopt, std::nullopt, false, false},
      {"blank on both", "  \n", "", false, false},
      {"only white space between words differs", "Total  due\n42", " Total due 42 ", true, false},
      {"one side only", "Invoice", std::nullopt, true, true},
      {"words differ", "Invoice 41", "Invoice 42", true, true},
  };
  for (const auto& c : cases) {
    auto property = property_of(c.left, c.right);
    // A mismatch ends the whole test here, and the next line skips absent properties, so the
    // dereferences below have a value.
    ASSERT_EQ(property.has_value(), c.present) << c.name;
    if (!property) continue;
    EXPECT_EQ(property->changed, c.changed) << c.name;
    EXPECT_EQ(property->key, "image.text");
    EXPECT_EQ(property->label, "Text in the image");
    EXPECT_EQ(property->group, "Image");
  }
  auto one_sided = property_of("  Invoice\n", std::nullopt);
  ASSERT_TRUE(one_sided);
  EXPECT_EQ(one_sided->left, "Invoice");
  EXPECT_FALSE(one_sided->right);
}

TEST(ImageTextProperty, CutsLongTextsAt4000Characters) {
  std::string long_text;
  // Each character takes two bytes, so the first 8,000 bytes hold exactly 4,000 characters: the
  // left text is one over the limit, the right one just at it.
  for (int i = 0; i < 4'001; ++i) long_text += "\xc3\xa9";
  auto property = property_of(long_text, long_text.substr(0, 8'000));
  ASSERT_TRUE(property);
  EXPECT_EQ(property->left, long_text.substr(0, 8'000) + "\xe2\x80\xa6");
  EXPECT_EQ(property->right, long_text.substr(0, 8'000));
  // The ellipsis joined to the left text makes its single word differ from the right one.
  EXPECT_TRUE(property->changed);
}

TEST(ImageTextProperty, ARecognitionThatThrowsGivesNoProperty) {
  auto property = image_text_property("left.png", "right.png", [](const std::filesystem::path& path) {
    // The left side still returns text, so the missing property comes from the failure on the
    // right alone.
    if (path == "right.png") throw std::runtime_error("recognizer broke");
    return std::optional<std::string>("text");
  });
  EXPECT_FALSE(property);
}

}  // namespace
}  // namespace quorvel::comparison::binary
