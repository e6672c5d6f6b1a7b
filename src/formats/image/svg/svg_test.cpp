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

// A PNG whose header gives it this size; its image data is a token.
std::string png_header(std::uint32_t width, std::uint32_t height) {
  const auto be = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  return std::string("\x89PNG\r\n\x1a\n", 8) + be(13) + "IHDR" + be(width) + be(height) + std::string("\x08\x02\0\0\0", 5) +
         be(0) + be(0) + "IDAT" + be(0);
}

std::string base64(std::string_view bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += digits[n >> 18 & 63];
    out += digits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? digits[n & 63] : '=';
  }
  return out;
}

TEST(SvgRefusal, EmbeddedImagesStayWithinThePixelLimits) {
  const std::string too_large =
      "the SVG drawing embeds an image too large to draw: the image's header gives it a size of 30000×30000 pixels; "
      "pixel comparison is limited to 120 megapixels and 65535 pixels per side";
  const std::string big = "data:image/png;base64," + base64(png_header(30'000, 30'000));
  const std::string small = "data:image/png;base64," + base64(png_header(100, 100));
  std::string big_escaped;
  for (const char c : big) big_escaped += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
  std::string inner_percent;
  for (const char c : drawing("<image href='" + big + "'/>")) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
    inner_percent += hex;
  }
  std::string nested_drawing = drawing("<image href='" + big + "'/>");
  for (int i = 0; i < 9; ++i) nested_drawing = drawing("<image href='data:image/svg+xml;base64," + base64(nested_drawing) + "'/>");
  struct Case {
    std::string what;
    std::string bytes;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"an image within the limits", drawing("<image width='10' height='10' href='" + small + "'/>"), std::nullopt},
      {"an image past them", drawing("<image width='10' height='10' xlink:href=\"" + big + "\"/>"), too_large},
      {"in capitals, with white space in its data", drawing("<image href=' DATA:image/PNG;BASE64, " + big.substr(22, 20) +
                                                             "\n" + big.substr(42) + "'/>"),
       too_large},
      {"written as character references", drawing("<image href='" + big_escaped + "'/>"), too_large},
      {"through an entity", "<!DOCTYPE svg [<!ENTITY pic \"" + big + "\">]>" + drawing("<image href='&pic;'/>"), too_large},
      {"as a filter's image", drawing("<filter id='f'><feImage href='" + big + "'/></filter>"), too_large},
      {"in a style sheet", drawing("<style>g { fill: url(\"" + big + "\") }</style>"), too_large},
      {"inside an embedded drawing", drawing("<image href='data:image/svg+xml," + inner_percent + "'/>"), too_large},
      {"drawings embedded too deep", nested_drawing, "the SVG drawing embeds drawings in one another more than 8 deep"},
      {"data that is no image", drawing("<image href='data:text/plain,hello'/>"), std::nullopt},
      {"base64 that does not decode", drawing("<image href='data:image/png;base64,%%%'/>"), std::nullopt},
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
