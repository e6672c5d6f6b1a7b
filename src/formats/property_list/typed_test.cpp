/*
 * Feeds small XML property lists to read_typed_xml and checks what comes back. One test walks the
 * typed tree of a dictionary, whose keys and items run in parallel; the other gathers inputs that
 * must yield no value at all.
 */
#include "formats/property_list/typed.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::comparison::property_list {
namespace {

using Kind = TypedValue::Kind;

constexpr std::string_view HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";

std::string wrapped(std::string_view body) { return std::string(HEAD) + std::string(body) + "</plist>"; }

TEST(PropertyListTyped, KeepsKindsAndMemberOrder) {
  auto read = read_typed_xml(wrapped("<dict><key>z</key><true/><key>a</key><array><string>x</string>"
                                     "<integer>-3</integer><real>0.5</real><date>2024-01-02T03:04:05Z</date>"
                                     "<data>AAEC</data></array><key>z</key><false/></dict>"),
                             "Entitlements");
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ(read->kind, Kind::dictionary);
  // Asserted because the items are indexed by these positions next: three keys go in, two come
  // out, and the array under "a" sits at 1.
  ASSERT_EQ(read->keys, (std::vector<std::string>{"z", "a"}));
  // A repeated key keeps its first place and its last value.
  EXPECT_EQ(read->items[0].kind, Kind::boolean);
  EXPECT_FALSE(read->items[0].boolean);
  const auto& items = read->items[1].items;
  ASSERT_EQ(items.size(), 5U);
  EXPECT_EQ(items[0].text, "x");
  EXPECT_EQ(items[1].kind, Kind::integer);
  EXPECT_TRUE(items[1].negative);
  // The integer is held as a bit pattern beside its sign flag, so casting the bits back must give
  // -3.
  EXPECT_EQ(static_cast<std::int64_t>(items[1].bits), -3);
  EXPECT_EQ(items[2].kind, Kind::real);
  EXPECT_EQ(items[2].number, 0.5);
  EXPECT_EQ(items[3].kind, Kind::date);
  EXPECT_EQ(items[4].kind, Kind::data);
  // For data, bits holds the byte count: four base64 characters without padding make 3 bytes.
  EXPECT_EQ(items[4].bits, 3U);
}

TEST(PropertyListTyped, RefusesWhatTheGuardsRefuse) {
  std::string nested;
  // Openings and closings balance at 600 each, so this input is well formed and tests depth alone.
  for (int i = 0; i < 600; ++i) nested += "<array>";
  for (int i = 0; i < 600; ++i) nested += "</array>";
  const std::string deep = wrapped(nested);
  for (const std::string& text : {std::string(), std::string("  "), std::string("bplist00"),
                                  std::string("{a = b;}"), wrapped("<dict><key>a</key></dict>"), deep,
                                  std::string("<!DOCTYPE plist [<!ENTITY a \"b\">]><plist><string>&a;</string></plist>")})
    EXPECT_FALSE(read_typed_xml(text, "Entitlements")) << text.substr(0, 80);
}

}  // namespace
}  // namespace quorvel::comparison::property_list
