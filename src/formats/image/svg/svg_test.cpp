#include "formats/image/svg/render.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::image_decode::svg {
namespace {

const std::function<bool()> NEVER = [] { return false; };

std::string nested(int depth, std::string_view attributes = {}) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += "<g" + std::string(attributes) + ">";
  for (int i = 0; i < depth; ++i) out += "</g>";
  return out;
}

std::string drawing(std::string_view body) {
  return "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>" + std::string(body) + "</svg>";
}

TEST(SvgRefusal, CheapChecksBeforeParsing) {
  const std::string depth = "the SVG drawing nests its elements more than 256 levels deep";
  const std::string effects = "the SVG drawing nests more than 16 effects inside one another";
  const std::string entities = "the SVG drawing's entities expand to more than the 32 MB that are rendered for comparison";
  const std::string text = "the SVG drawing holds more than 100 KB of text, more than is drawn for comparison";
  const std::string octaves = "the SVG drawing asks for more than 64 octaves of turbulence";
  const std::string thousand(1000, 'x');
  std::string references40000, references10;
  for (int i = 0; i < 40000; ++i) references40000 += "&e;";
  for (int i = 0; i < 10; ++i) references10 += "&e;";
  const std::string entity = "<!DOCTYPE svg [<!ENTITY e \"" + thousand + "\">]>";
  struct Case {
    std::string what;
    std::string bytes;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"255 groups in the root", drawing(nested(255)), std::nullopt},
      {"256 groups in the root", drawing(nested(256)), depth},
      {"self-closing at depth", drawing(nested(255).insert(255 * 3, "<g/>")), std::nullopt},
      {"16 effects", drawing(nested(16, " opacity='0.5'")), std::nullopt},
      {"17 effects", drawing(nested(17, " opacity='0.5'")), effects},
      {"17 siblings", drawing([] { std::string s; for (int i = 0; i < 17; ++i) s += "<g opacity='0.5'></g>"; return s; }()), std::nullopt},
      {"fill-opacity", drawing(nested(17, " fill-opacity='0.5'")), std::nullopt},
      {"filters", drawing(nested(17, " filter='url(#f)'")), effects},
      {"entity bomb", entity + drawing(references40000), entities},
      {"entity in text", entity + drawing("<text>" + references10 + "</text>"), std::nullopt},
      {"entity within entity", "<!DOCTYPE svg [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;\">]>" + drawing(""), entities},
      {"character reference", "<!DOCTYPE svg [<!ENTITY b \"&#65;\">]>" + drawing(""), std::nullopt},
      {"text over 100 KB", drawing("<text>" + std::string(100001, 'a') + "</text>"), text},
      {"text of 100 KB", drawing("<text>" + std::string(100000, 'a') + "</text>"), std::nullopt},
      {"64 octaves", drawing("<feTurbulence numOctaves='64'/>"), std::nullopt},
      {"65 octaves", drawing("<feTurbulence numOctaves='65'/>"), octaves},
      {"octaves without digits", "numOctaves and nothing else", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.bytes), c.reason) << c.what;
}

TEST(SvgRefusal, EntityDeclarationsArePricedInOnePass) {
  // A million declarations: pricing each by a scan of the whole text would take hours.
  std::string text = "<!DOCTYPE svg [";
  for (int i = 0; i < 1'000'000; ++i) text += "<!ENTITY e" + std::to_string(i) + " 'v'>";
  text += "]>" + drawing("");
  EXPECT_EQ(refusal(text), std::nullopt);
}

class SvgRendering : public ::testing::Test {
 protected:
  file_io::ScratchFolder folder_;
};

TEST_F(SvgRendering, SizesAndNotes) {
  struct Case {
    std::string size;
    std::uint32_t width, height;
    std::optional<std::string> note;
  };
  const Case cases[] = {
      {"width='100' height='50'", 100, 50, std::nullopt},
      {"width='20000' height='10000'", 5793, 2896,
       "The SVG drawing is rendered at 5793\u00d72896, 29% of its 20000\u00d710000 size, to stay within the pixel "
       "comparison limits"},
      {"width='16384.4' height='10'", 16384, 10,
       "The SVG drawing is rendered at 16384\u00d710, 100% of its 16384\u00d710 size, to stay within the pixel "
       "comparison limits"},
  };
  for (const Case& c : cases) {
    const auto path = folder_.write("d.svg", "<svg xmlns='http://www.w3.org/2000/svg' " + c.size + "/>");
    const auto result = render(path, NEVER);
    ASSERT_TRUE(result) << c.size << ": " << result.error().reason;
    EXPECT_EQ(result->image.width, c.width) << c.size;
    EXPECT_EQ(result->image.height, c.height) << c.size;
    EXPECT_EQ(result->notes.empty() ? std::nullopt : std::optional(result->notes.front()), c.note) << c.size;
    EXPECT_EQ(result->facts.decoder, RENDERER_LABEL);
    EXPECT_FALSE(result->facts.orientation);
  }
}

TEST_F(SvgRendering, ReadingFailures) {
  const auto message = [&](std::string_view name, std::string_view bytes) {
    const auto result = render(folder_.write(name, bytes), NEVER);
    return result ? std::string("(image)") : result.error().reason;
  };
  EXPECT_TRUE(message("bad.svg", "<svg").starts_with("the SVG drawing could not be read ("));
  EXPECT_EQ(message("gz.svg", std::string("\x1F\x8B\x08\0garbage", 11)), "the compressed SVG drawing could not be read");
  EXPECT_EQ(message("big.svg", std::string(33'554'433, ' ')),
            "the SVG drawing is larger than the 32 MB that are rendered for comparison");
  const auto missing = render(folder_ / "missing.svg", NEVER);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().reason, "the SVG drawing could not be opened");
}

TEST_F(SvgRendering, GivesUpAfterThirtySecondsOnItsClock) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  const Renderer slow = [release](const std::filesystem::path&) -> Rendered {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::string("finished");
  };
  auto now = std::chrono::steady_clock::time_point{};
  int asked = 0;
  const Clock clock = [&] {
    // 30 s exactly still waits; a moment later it does not.
    ++asked;
    return now + (asked <= 2 ? std::chrono::seconds(30) * (asked - 1) : std::chrono::milliseconds(30001));
  };
  const auto result = render_with("x.svg", NEVER, slow, clock);
  release->store(true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().reason, "the SVG drawing took longer than 30 seconds to render");
  EXPECT_EQ(asked, 3);
}

TEST_F(SvgRendering, CancelEndsTheWaitWithinASlice) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  const Renderer slow = [release](const std::filesystem::path&) -> Rendered {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::string("finished");
  };
  const auto start = std::chrono::steady_clock::now();
  const auto result = render_with("x.svg", [] { return true; }, slow, [] { return std::chrono::steady_clock::now(); });
  const auto waited = std::chrono::steady_clock::now() - start;
  release->store(true);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().canceled);
  EXPECT_LT(waited, std::chrono::milliseconds(500));
}

TEST_F(SvgRendering, ARendererThatFailsIsUnreadable) {
  const Renderer throwing = [](const std::filesystem::path&) -> Rendered { throw std::runtime_error("boom"); };
  const auto result = render_with("x.svg", NEVER, throwing, [] { return std::chrono::steady_clock::now(); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().reason, "the SVG drawing could not be read");
}

}  // namespace
}  // namespace quorvel::comparison::image_decode::svg
