/*
 * Checks the guesses made for a glyph that the font's ToUnicode map leaves out. The helpers build
 * a TrueType font whose letters t, i, f and l have chosen widths, and code 31 gets the width to be
 * explained. The guesses are letter groups whose summed widths come close to that, and decode_char
 * packs them with the font name and code between two marker characters.
 */
#include <gtest/gtest.h>

#include "formats/pdf/pagelift/internal/fonts.hpp"

namespace quorvel::pagelift {
namespace {

class GlyphGuesses : public ::testing::Test {
 protected:
  GlyphGuesses() { pdf.emptyPDF(); }
  // Codes 1 to 4 map to t, i, f and l with the given widths; code 31 is left out of the map.
  std::shared_ptr<const PdfSimpleFont> font(const std::string& base_font, const std::string& widths,
                                            const std::string& cmap = "4 beginbfchar <01> <0074> <02> <0069> <03> <0066> <04> <006C> endbfchar") {
    auto stream = pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, cmap));
    std::string ref = std::to_string(stream.getObjectID()) + " 0 R";
    auto made = make_font(QPDFObjectHandle::parse(
        &pdf, "<< /Subtype /TrueType " + base_font + " /FirstChar 0 /LastChar 31 /Widths [" + widths + "] /ToUnicode " + ref + " >>"));
    // Gives null if make_font returns another kind of font; the tests use the result unchecked.
    return std::dynamic_pointer_cast<const PdfSimpleFont>(made);
  }
  // Writes 32 widths for codes 0 to 31: a zero, the four letters, 26 zeros and the unknown glyph.
  // The count has to match FirstChar 0 and LastChar 31.
  static std::string widths(double t, double i, double f, double l, double glyph) {
    std::string out = "0 " + std::to_string(t) + " " + std::to_string(i) + " " + std::to_string(f) + " " + std::to_string(l);
    for (int k = 5; k < 31; ++k) out += " 0";
    return out + " " + std::to_string(glyph);
  }
  QPDF pdf;
};

TEST_F(GlyphGuesses, CandidatesWithinTenPerCentBestFirst) {
  auto f = font("/BaseFont /ABCDEF+Times-Roman", widths(333, 278, 333, 278, 556));
  // All three pairs add up to 611, 55 away from 556 and just inside the bound of 55.6; tt at 666
  // is outside.
  EXPECT_EQ(f->ligature_guesses(31), (std::vector<std::string>{"ti", "fi", "fl"}));
  EXPECT_EQ(f->decode_char(31), "\uFDD0ABCDEF+Times-Roman:31|ti|fi|fl\uFDD1");
  EXPECT_EQ(f->decode_char(1), "t");
  // Closer fits come first: 550, 583, 600 and 611 against 560.
  auto g = font("/BaseFont /G", widths(300, 250, 333, 278, 560));
  EXPECT_EQ(g->ligature_guesses(31), (std::vector<std::string>{"ti", "fi", "tt", "fl"}));
}

TEST_F(GlyphGuesses, TenPerCentIsTheBound) {
  // The bound is a tenth of the glyph's own width and is inclusive: ti is 550, exactly 50 over
  // 500, and 551 is refused. The 900 widths keep pairs with f or l out.
  EXPECT_EQ(font("/BaseFont /F", widths(300, 250, 900, 900, 500))->ligature_guesses(31), std::vector<std::string>{"ti"});
  EXPECT_EQ(font("/BaseFont /F", widths(300, 251, 900, 900, 500))->ligature_guesses(31), std::vector<std::string>{});
}

TEST_F(GlyphGuesses, FontPieceKeepsLettersDigitsAndThreeSigns) {
  // The #20 escapes are spaces; they and the comma are dropped from the name.
  auto spaced = font("/BaseFont /Times#20New#20Roman,Bold", widths(333, 278, 333, 278, 556));
  EXPECT_EQ(spaced->decode_char(31), "\uFDD0TimesNewRomanBold:31|ti|fi|fl\uFDD1");
  auto unnamed = font("", widths(333, 278, 333, 278, 556));
  EXPECT_EQ(unnamed->decode_char(31), "\uFDD0:31|ti|fi|fl\uFDD1");
}

TEST_F(GlyphGuesses, NoGuessesWithoutWidthsOrOneCharacterEntries) {
  EXPECT_TRUE(font("/BaseFont /F", widths(333, 278, 333, 278, 0))->ligature_guesses(31).empty());
  // With no guesses there are no markers either, just the plain result for an unmapped code.
  EXPECT_EQ(font("/BaseFont /F", widths(333, 278, 333, 278, 0))->decode_char(31), std::string(1, '\0'));
  EXPECT_TRUE(font("/BaseFont /F", widths(333, 278, 333, 278, 556))->ligature_guesses(40).empty());
  // Neither the two-letter entry nor the single ligature character gives a width for one letter,
  // so there is nothing to add up.
  auto two_letters = font("/BaseFont /F", widths(333, 278, 333, 278, 556), "2 beginbfchar <01> <00660069> <02> <FB01> endbfchar");
  EXPECT_TRUE(two_letters->ligature_guesses(31).empty());
}

}  // namespace
}  // namespace quorvel::pagelift
