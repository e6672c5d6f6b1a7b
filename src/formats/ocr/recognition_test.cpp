/*
 * Checks how recognized lines become text and how recognition chooses among its passes, using a
 * scripted recognizer that hands out prepared answers in order and notes the level and size of
 * each request. The number of requests matters as much as the text, since it shows which passes
 * ran. Several tests are tables of cases run in one loop. Page sizes and image cuts are checked
 * against small numbers that can be worked out by hand.
 */
#include "formats/ocr/recognition.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/ocr/ocr_test_support.hpp"

namespace quorvel::comparison::ocr {
namespace {

using quorvel::platform::Observation;
using quorvel::platform::RecognitionImage;

// Lines are taken in the order given and not sorted, as the two cases with the same boxes show: 42
// lies to the right of Total and joins its row when it comes second, not when it comes first. In
// the gap case three starts 0.40 - 0.31 = 0.09 below two, which is 0.9 of the median height 0.10,
// while two starts just 0.01 below one.
TEST(OcrPageText, JoinsRowsAndSeparatesColumnsAndGaps) {
  struct Case {
    const char* name;
    std::vector<Line> lines;
    std::string text;
  };
  const std::vector<Case> cases{
      {"no lines", {}, ""},
      {"only white space", {{" \t", 0, 0, 0.1}, {"\xe2\x80\x83", 0, 0.2, 0.3}}, ""},
      {"one line trimmed", {{"  Hello  ", 0.1, 0.1, 0.2}}, "Hello\n"},
      {"same row", {{"Total", 0.1, 0.10, 0.20}, {"42", 0.6, 0.11, 0.21}}, "Total 42\n"},
      {"same boxes the other way round", {{"42", 0.6, 0.11, 0.21}, {"Total", 0.1, 0.10, 0.20}}, "42\nTotal\n"},
      {"next line", {{"one", 0.1, 0.10, 0.20}, {"two", 0.1, 0.21, 0.31}}, "one\ntwo\n"},
      {"a gap of more than 0.8 median heights",
       {{"one", 0.1, 0.10, 0.20}, {"two", 0.1, 0.21, 0.31}, {"three", 0.1, 0.40, 0.50}},
       "one\ntwo\n\nthree\n"},
      {"a new column above", {{"left", 0.1, 0.50, 0.60}, {"right", 0.6, 0.10, 0.20}}, "left\n\nright\n"},
      {"heights all 0: no blank lines", {{"a", 0.1, 0.1, 0.1}, {"b", 0.1, 0.9, 0.9}}, "a\nb\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_text(c.lines), c.text) << c.name;
}

// Whole division shares out the characters, so 10 over 3 lines gives 3 each. With 0 lines the
// division is not reached. The first box runs from 0.05 to 0.10 below the top, and each further
// one lies 0.1 lower.
std::vector<Observation> observed(std::size_t characters, std::size_t lines = 1) {
  std::vector<Observation> out;
  for (std::size_t i = 0; i < lines; ++i)
    out.push_back(Observation{std::string(characters / lines, 'x'), 0.1, 0.9 - 0.1 * static_cast<double>(i), 0.5, 0.05});
  return out;
}

RecognitionImage blank(std::uint32_t width, std::uint32_t height) {
  // The width is widened before the multiplication, so the product is not cut to 32 bits.
  return RecognitionImage{width, height, 1, std::vector<std::uint8_t>(std::size_t{width} * height, 255)};
}

TEST(OcrRecognize, ConvertsBoxesFromTheLowerLeft) {
  testing::ScriptedRecognizer recognizer;
  recognizer.answers.push_back(std::vector<Observation>{{"Hi", 0.25, 0.5, 0.5, 0.25}});
  auto lines = platform::recognize_at(recognizer, blank(4, 4), 0);
  ASSERT_TRUE(lines);
  // The box starts 0.5 above the lower edge and is 0.25 high, so from above its top is 1 - 0.75 =
  // 0.25 and its bottom 1 - 0.5 = 0.5.
  EXPECT_EQ(*lines, (std::vector<Line>{{"Hi", 0.25, 0.25, 0.5}}));
}

TEST(OcrRecognize, ChoosesAmongThePasses) {
  struct Case {
    const char* name;
    std::vector<testing::ScriptedRecognizer::Answer> answers;
    std::size_t requests;
    std::size_t characters;  // of the result; npos: none
  };
  const std::size_t none = std::string::npos;
  // The split runs when fast finds more than twice accurate plus 100: with 50 the bound is 200, so
  // 200 keeps accurate and 300 splits. Halves with 200 together stay under half of 900, so fast is
  // kept there. The bottom half's line counts because its middle is at row 0.075 * 54 + 46 =
  // 50.05, just below row 50.
  const std::vector<Case> cases{
      {"accurate finds 500: no second pass", {observed(500)}, 1, 500},
      {"accurate fails", {std::nullopt}, 1, none},
      {"fast fails", {observed(10), std::nullopt}, 2, none},
      {"accurate finds nothing, fast little", {observed(0, 0), observed(100)}, 2, 100},
      {"fast within twice plus 100", {observed(50), observed(200)}, 2, 50},
      {"fast finds much more: split taken", {observed(50), observed(300), observed(200), observed(200)}, 4, 400},
      {"split finds less than half of fast", {observed(50), observed(900), observed(100), observed(100)}, 4, 900},
      {"a split piece fails", {observed(50), observed(300), observed(200), std::nullopt}, 4, none},
  };
  for (const auto& c : cases) {
    testing::ScriptedRecognizer recognizer;
    recognizer.answers.assign(c.answers.begin(), c.answers.end());
    auto lines = platform::recognize(recognizer, blank(10, 100));
    EXPECT_EQ(recognizer.asked.size(), c.requests) << c.name;
    EXPECT_EQ(lines ? character_count(*lines) : none, c.characters) << c.name;
  }
}

TEST(OcrRecognize, SplitPassCutsOverlappingHalvesAndKeepsEachHalfsLines) {
  testing::ScriptedRecognizer recognizer;
  recognizer.answers.push_back(observed(10));
  // 130 is above 2 * 10 + 100 = 120 and brings on the split; the 43 + 43 = 86 characters kept from
  // the halves are more than half of 130.
  recognizer.answers.push_back(observed(130));
  const std::string top = "top" + std::string(40, 't');
  const std::string low = "low" + std::string(40, 'l');
  // Top piece (54 rows): one line in its upper part, one whose middle lies below row 50.
  recognizer.answers.push_back(std::vector<Observation>{{top, 0.1, 0.8, 0.5, 0.1}, {"cut", 0.1, 0.0, 0.5, 0.05}});
  // Bottom piece (rows 46 to 99): one line near its top (middle above row 50), one lower down.
  recognizer.answers.push_back(std::vector<Observation>{{"edge", 0.1, 0.95, 0.5, 0.05}, {low, 0.1, 0.2, 0.5, 0.1}});
  auto lines = platform::recognize(recognizer, blank(10, 100));
  ASSERT_EQ(recognizer.asked.size(), 4U);
  EXPECT_EQ(recognizer.asked[2], (std::pair{0, std::pair<std::uint32_t, std::uint32_t>{10, 54}}));
  EXPECT_EQ(recognizer.asked[3], (std::pair{0, std::pair<std::uint32_t, std::uint32_t>{10, 54}}));
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 2U);
  EXPECT_EQ((*lines)[0].text, top);
  EXPECT_NEAR((*lines)[0].top, 0.1 * 0.54, 1e-12);
  EXPECT_EQ((*lines)[1].text, low);
  // In its piece the line's top is 1 - 0.3 = 0.7; scaled by 54 of 100 rows and moved down by 46 it
  // is 0.378 + 0.46 = 0.838 of the whole image.
  EXPECT_NEAR((*lines)[1].top, 0.7 * 0.54 + 0.46, 1e-12);
}

TEST(OcrPageDrawing, ScalesAndTurnsPages) {
  struct Case {
    quorvel::platform::PageBox box;
    double scale;
    std::uint32_t width;
    std::uint32_t height;
  };
  // Quarter turns either way swap the sides, so 842 * 3 = 2526 becomes the width; a half turn does
  // not. The larger page gets the smaller scale, 2800 * 1.5 = 4200.
  const std::vector<Case> cases{
      {{595, 842, 0}, 3.0, 1785, 2526},   {{1400, 2800, 0}, 1.5, 2100, 4200}, {{595, 842, 90}, 3.0, 2526, 1785},
      {{595, 842, 270}, 3.0, 2526, 1785}, {{595, 842, -90}, 3.0, 2526, 1785}, {{595, 842, 180}, 3.0, 1785, 2526},
  };
  for (const auto& c : cases) {
    auto drawing = page_drawing(c.box);
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->scale, c.scale);
    EXPECT_EQ(drawing->width, c.width) << c.box.rotation;
    EXPECT_EQ(drawing->height, c.height) << c.box.rotation;
  }
  EXPECT_FALSE(page_drawing({0.5, 842, 0}));
  EXPECT_FALSE(page_drawing({std::numeric_limits<double>::infinity(), 842, 0}));
}

TEST(OcrCropped, RefusesRectanglesOutsideTheImage) {
  RecognitionImage image{3, 2, 1, {1, 2, 3, 4, 5, 6}};
  auto piece = cropped(image, 1, 1, 2, 1);
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->pixels, (std::vector<std::uint8_t>{5, 6}));
  EXPECT_FALSE(cropped(image, 0, 0, 4, 1));
  // The rectangle ends exactly on the lower edge, so it is its height of 0 that gets it refused.
  EXPECT_FALSE(cropped(image, 0, 2, 3, 0));
}

}  // namespace
}  // namespace quorvel::comparison::ocr
