/*
 * Checks the capitals rewriting from the single on/off value up to whole paragraphs. A small
 * styles part is shared by the lookup tests and most of the rewriting cases, each of its styles
 * isolating one rule. Tests that need a long based-on chain or a default that is on build their
 * own styles. Rewriting cases compare the complete markup, so a change outside the intended text
 * fails too.
 */
#include "formats/office/word_caps/word_caps.hpp"

namespace quorvel::comparison::document::word_caps {
namespace {

TEST(SwitchedOn, OnlyTheFourOffValuesAreOff) {
  EXPECT_TRUE(switched_on(std::nullopt));
  // Matching is exact, which is why "OFF" in capitals still counts as on.
  for (const std::string_view on : {"1", "true", "on", "", "OFF"}) EXPECT_TRUE(switched_on(on)) << on;
  for (const std::string_view off : {"0", "off", "none", "false"}) EXPECT_FALSE(switched_on(off)) << off;
}

// The default is explicitly off, so text without a style stays as written. Mixed turns caps off
// and smallCaps on, MarkOnly sets caps for the paragraph mark alone, and LoopA and LoopB are based
// on each other.
constexpr std::string_view styles_part =
    "<w:styles><w:docDefaults><w:rPrDefault><w:rPr><w:caps w:val=\"0\"/></w:rPr></w:rPrDefault></w:docDefaults>"
    "<w:style w:styleId=\"Caps\"><w:rPr><w:caps/></w:rPr></w:style>"
    "<w:style w:styleId=\"Child\"><w:basedOn w:val=\"Caps\"/></w:style>"
    "<w:style w:styleId=\"Mixed\"><w:rPr><w:caps w:val=\"0\"/><w:smallCaps/></w:rPr></w:style>"
    "<w:style w:styleId=\"MarkOnly\"><w:pPr><w:rPr><w:caps/></w:rPr></w:pPr></w:style>"
    "<w:style w:styleId=\"LoopA\"><w:basedOn w:val=\"LoopB\"/></w:style>"
    "<w:style w:styleId=\"LoopB\"><w:basedOn w:val=\"LoopA\"/></w:style>"
    "<w:style w:styleId=\"Off\"><w:rPr><w:caps w:val=\"false\"/></w:rPr></w:style></w:styles>";

TEST(CapsStyles, FollowBasedOnChains) {
  const CapsStyles styles = CapsStyles::read(styles_part);
  EXPECT_EQ(styles.document_default(), Switch::Off);
  EXPECT_EQ(styles.caps("Caps"), Switch::On);
  EXPECT_EQ(styles.caps("Child"), Switch::On);
  EXPECT_EQ(styles.caps("Mixed"), Switch::On);
  EXPECT_EQ(styles.caps("MarkOnly"), Switch::Unset);
  // The circular pair holds no switch, so the lookup ends at the chain limit instead of running
  // forever.
  EXPECT_EQ(styles.caps("LoopA"), Switch::Unset);
  EXPECT_EQ(styles.caps("Off"), Switch::Off);
  EXPECT_EQ(styles.caps("Unknown"), Switch::Unset);
}

TEST(CapsStyles, StopAfterThirtyTwoStyles) {
  std::string part = "<w:styles><w:style w:styleId=\"s0\"><w:rPr><w:caps/></w:rPr></w:style>";
  // Style s0 holds the switch and each later one is based on the one before. From s31 the walk
  // looks at s31 down to s0, exactly 32 styles; from s32 it would need a 33rd.
  for (int i = 1; i <= 40; ++i)
    part += "<w:style w:styleId=\"s" + std::to_string(i) + "\"><w:basedOn w:val=\"s" + std::to_string(i - 1) + "\"/></w:style>";
  part += "</w:styles>";
  const CapsStyles styles = CapsStyles::read(part);
  EXPECT_EQ(styles.caps("s31"), Switch::On);
  EXPECT_EQ(styles.caps("s32"), Switch::Unset);
}

TEST(InCapitals, UpperCasesTheRunsShownInCapitals) {
  const CapsStyles styles = CapsStyles::read(styles_part);
  struct Case {
    std::string_view what;
    std::string_view part;
    std::string_view result;
  };
  // The sharp s becomes "SS", which takes full case mapping rather than a letter-by-letter one.
  // The &amp; reference must stay in lower case, because XML names are case-sensitive and &AMP; is
  // not predefined.
  const Case cases[] = {
      {"a run's own caps", "<w:p><w:r><w:rPr><w:caps/></w:rPr><w:t>stra\u00dfe</w:t></w:r><w:r><w:t>low</w:t></w:r></w:p>",
       "<w:p><w:r><w:rPr><w:caps/></w:rPr><w:t>STRASSE</w:t></w:r><w:r><w:t>low</w:t></w:r></w:p>"},
      {"a run's caps off beats its style",
       "<w:p><w:r><w:rPr><w:rStyle w:val=\"Caps\"/><w:caps w:val=\"0\"/></w:rPr><w:t>keep</w:t></w:r></w:p>",
       "<w:p><w:r><w:rPr><w:rStyle w:val=\"Caps\"/><w:caps w:val=\"0\"/></w:rPr><w:t>keep</w:t></w:r></w:p>"},
      {"the paragraph style's parent",
       "<w:p><w:pPr><w:pStyle w:val=\"Child\"/></w:pPr><w:r><w:t>up &amp; on</w:t></w:r></w:p>",
       "<w:p><w:pPr><w:pStyle w:val=\"Child\"/></w:pPr><w:r><w:t>UP &amp; ON</w:t></w:r></w:p>"},
      {"paragraph-mark properties change nothing",
       "<w:p><w:pPr><w:rPr><w:caps/></w:rPr></w:pPr><w:r><w:t>x</w:t></w:r></w:p>",
       "<w:p><w:pPr><w:rPr><w:caps/></w:rPr></w:pPr><w:r><w:t>x</w:t></w:r></w:p>"},
      {"field codes and deleted text keep their case",
       "<w:p><w:r><w:rPr><w:caps/></w:rPr><w:instrText>page</w:instrText><w:delText>old</w:delText></w:r></w:p>",
       "<w:p><w:r><w:rPr><w:caps/></w:rPr><w:instrText>page</w:instrText><w:delText>old</w:delText></w:r></w:p>"},
  };
  for (const Case& c : cases) EXPECT_EQ(in_capitals(c.part, styles), c.result) << c.what;
}

TEST(InCapitals, DocumentDefaultsApplyToRunsWithoutASetting) {
  // Here the default is on, so "a" is capitalised without any setting of its own, while the Off
  // style of "b" is found first and keeps the default from applying.
  const CapsStyles styles = CapsStyles::read(
      "<w:styles><w:docDefaults><w:rPrDefault><w:rPr><w:caps/></w:rPr></w:rPrDefault></w:docDefaults>"
      "<w:style w:styleId=\"Off\"><w:rPr><w:caps w:val=\"off\"/></w:rPr></w:style></w:styles>");
  EXPECT_EQ(in_capitals("<w:p><w:r><w:t>a</w:t></w:r><w:r><w:rPr><w:rStyle w:val=\"Off\"/></w:rPr><w:t>b</w:t></w:r></w:p>", styles),
            "<w:p><w:r><w:t>A</w:t></w:r><w:r><w:rPr><w:rStyle w:val=\"Off\"/></w:rPr><w:t>b</w:t></w:r></w:p>");
}

}  // namespace
}  // namespace quorvel::comparison::document::word_caps
