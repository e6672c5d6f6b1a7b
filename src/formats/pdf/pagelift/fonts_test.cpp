/*
 * Checks how fonts choose widths and characters, how encodings are read from embedded font
 * programs, which colour spaces are accepted, and how far page attributes are inherited. The
 * dictionaries are written as PDF source and parsed against an empty document owned by the
 * fixture, then passed to the function under test. Malformed input is expected to throw a Fault,
 * and fault_of turns its message into a string to compare. The font program tests need no PDF and
 * use byte strings put together by hand.
 */
#include "formats/pdf/pagelift/internal/fonts.hpp"

#include <gtest/gtest.h>

#include "formats/pdf/pagelift/fault.hpp"
#include "formats/pdf/pagelift/internal/colour.hpp"
#include "formats/pdf/pagelift/internal/font_programs.hpp"
#include "formats/pdf/pagelift/internal/processor.hpp"

namespace quorvel::pagelift {
namespace {

class Fonts : public ::testing::Test {
 protected:
  // The empty document gives parsed references and new indirect objects something to belong to.
  Fonts() { pdf.emptyPDF(); }
  // The document is passed along because qpdf refuses to parse a reference such as 1 0 R without
  // one.
  QPDFObjectHandle parse(const std::string& text) { return QPDFObjectHandle::parse(&pdf, text); }
  SharedFont font(const std::string& text) { return make_font(parse(text)); }
  // Returns "no fault" when nothing is thrown, so a missing fault shows up as a plain mismatch.
  // Exceptions of other types are not caught and fail the test.
  std::string fault_of(const std::function<void()>& run) {
    try {
      run();
    } catch (const Fault& f) {
      return f.what();
    }
    return "no fault";
  }
  QPDF pdf;
};

TEST_F(Fonts, StandardFontsTakeTheirBuiltInMetrics) {
  auto helvetica = font("<< /Subtype /Type1 /BaseFont /Helvetica >>");
  EXPECT_EQ(helvetica->get_width(32), 278);
  EXPECT_EQ(helvetica->get_width(34), 355);
  EXPECT_EQ(helvetica->decode_char(32), " ");
  EXPECT_EQ(helvetica->decode_char(0x27), "\u2019");  // the standard encoding's quoteright
  auto win = font("<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // 0xA0 is the no-break space in WinAnsiEncoding and takes the width of the space.
  EXPECT_EQ(win->get_width(0xA0), 278);
  EXPECT_EQ(win->get_width(0xC4), 667);
  EXPECT_EQ(win->decode_char(0xC4), "\u00C4");
  auto bold = font("<< /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
  EXPECT_EQ(bold->get_width(33), 333);
  auto times = font("<< /Subtype /Type1 /BaseFont /Times-Roman >>");
  EXPECT_EQ(times->get_width(34), 408);
  auto symbol = font("<< /Subtype /Type1 /BaseFont /Symbol >>");
  EXPECT_EQ(symbol->get_width(34), 713);
  EXPECT_EQ(symbol->decode_char(34), "\u2200");
  auto zapf = font("<< /Subtype /Type1 /BaseFont /ZapfDingbats >>");
  EXPECT_EQ(zapf->get_width(33), 974);
  EXPECT_EQ(zapf->decode_char(33), "\u2701");
  // A subset prefix stops the name from matching a built-in font, so the space is 500 from
  // MissingWidth rather than Helvetica's 278. Without a descriptor it is 0.
  auto subset = font("<< /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /FontDescriptor << /MissingWidth 500 >> >>");
  EXPECT_EQ(subset->get_width(32), 500);
  auto no_descriptor = font("<< /Subtype /Type1 /BaseFont /ABCDEF+Helvetica >>");
  EXPECT_EQ(no_descriptor->get_width(32), 0);
}

TEST_F(Fonts, EncodingsAndDifferences) {
  // A TrueType font without an encoding falls back to WinAnsiEncoding, where 0x93 is the left
  // double quote; PDFDocEncoding has the fi ligature there.
  auto truetype = font("<< /Subtype /TrueType /BaseFont /Arial >>");
  EXPECT_EQ(truetype->decode_char(0x93), "\u201C");
  // An encoding dictionary that names no base starts from PDFDocEncoding, where 0x80 is the
  // bullet.
  auto base_pdfdoc = font("<< /Subtype /Type1 /BaseFont /X /Encoding << >> >>");
  EXPECT_EQ(base_pdfdoc->decode_char(0x80), "\u2022");
  auto differences = font("<< /Subtype /Type1 /BaseFont /X /Encoding << /Differences [39 /quoteright 96 /quoteleft] >> >>");
  EXPECT_EQ(differences->decode_char(39), "\u2019");
  EXPECT_EQ(differences->decode_char(96), "\u2018");
  // With FirstChar, LastChar and Widths all present, even Helvetica uses the file's widths, and a
  // code outside them is 0 instead of the built-in 355.
  auto complete = font("<< /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 33 /Widths [100 200] >>");
  EXPECT_EQ(complete->get_width(33), 200);
  EXPECT_EQ(complete->get_width(34), 0);
  EXPECT_EQ(complete->decode_char(0x80), "\u2022");  // no encoding at all: PDFDocEncoding
  // FirstChar plus the number of widths minus one must equal LastChar: 0 + 2 - 1 is 1, not 255.
  EXPECT_EQ(fault_of([&] { font("<< /Subtype /Type1 /FirstChar 0 /LastChar 255 /Widths [1 2] >>"); }),
            "assertion `left == right` failed (left: 1, right: 255)");
  // The same sum at the top of the 64-bit range must be reported as too large instead of
  // overflowing.
  EXPECT_EQ(fault_of([&] { font("<< /Subtype /Type1 /FirstChar 9223372036854775807 /LastChar 1 /Widths [1 2] >>"); }),
            "assertion `left == right` failed (left: beyond 64 bits, right: 1)");
  // A huge starting code is refused like the 300 below, since a code has to fit a table of 256.
  EXPECT_EQ(fault_of([&] { font("<< /Subtype /Type1 /Encoding << /Differences [9223372036854775807 /A /B] >> >>"); }),
            "index out of range");
  EXPECT_EQ(fault_of([&] { font("<< /Subtype /Type1 /Encoding << /Differences [1 (x)] >> >>"); }), "wrong type (x)");
  EXPECT_EQ(fault_of([&] { font("<< /Subtype /Type1 /Encoding << /Differences [300 /A] >> >>"); }), "index out of range");
  EXPECT_EQ(fault_of([&] { font("<< /Subtype /Type1 /Encoding 5 >>"); }), "unexpected encoding");
  EXPECT_EQ(fault_of([&] { font("<< /Subtype /Type1 /FirstChar 0 /LastChar 0 /Widths [/A] >>"); }), "wrong type");
}

TEST_F(Fonts, Type3FontsReadTheirOwnEncodingAndWidths) {
  // A number in Differences sets the code and each name after it takes the next one. The unknown
  // name at 200 changes nothing but still uses up its code, so C lands on 201.
  auto type3 = font("<< /Subtype /Type3 /FirstChar 65 /LastChar 67 /Widths [1 2 3] "
                    "/Encoding << /Differences [65 /A /B 200 /notAGlyphName /C] >> >>");
  EXPECT_EQ(type3->decode_char(65), "A");
  EXPECT_EQ(type3->decode_char(66), "B");
  EXPECT_EQ(type3->decode_char(201), "C");
  EXPECT_EQ(type3->decode_char(200), "\u00C8");  // left as PDFDocEncoding has it
  EXPECT_EQ(type3->get_width(67), 3);
  // A Type3 font faults on a code outside its widths, where the simple font above returns 0.
  EXPECT_TRUE(fault_of([&] { type3->get_width(68); }).starts_with("missing width for 68 <<"));
  // 32 + 2 - 1 gives 33, one short of LastChar.
  EXPECT_EQ(fault_of([&] { font("<< /Subtype /Type3 /FirstChar 32 /LastChar 34 /Widths [1 2] /Encoding /WinAnsiEncoding >>"); }),
            "assertion `left == right` failed (left: 33, right: 34)");
  EXPECT_EQ(fault_of([&] { font("<< /Subtype /Type3 /LastChar 34 /Widths [1 2] /Encoding /WinAnsiEncoding >>"); }),
            "FirstChar");
  pdf.makeIndirectObject(QPDFObjectHandle::newName("/A"));
  EXPECT_EQ(fault_of([&] { font("<< /Subtype /Type3 /Encoding << /Differences [65 1 0 R] >> /FirstChar 0 /LastChar 0 /Widths [1] >>"); }),
            "wrong type");
  EXPECT_EQ(fault_of([&] { font("<< /Subtype /Type0 >>"); }), "Descendant fonts required");
}

TEST(FontPrograms, Type1EncodingFromClearTextAndPfb) {
  // The encoding stands in the clear text before eexec; the two bytes after it stand for the
  // encrypted part.
  std::string text = "%!PS-AdobeFont-1.0: T\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
                     "dup 31 /fi put\ndup 65 /A put\nreadonly def\ncurrentfile eexec\x01\x02";
  auto encoding = font_programs::type1_encoding(text);
  ASSERT_TRUE(encoding);
  EXPECT_EQ(encoding->at(31), "fi");
  EXPECT_EQ(encoding->at(65), "A");
  // A PFB segment starts with 0x80, a type byte and a four-byte length, lowest byte first. The
  // text is 143 bytes, so one length byte is enough; past 255 the second would be needed as well.
  std::string pfb = "\x80\x01" + std::string{static_cast<char>(text.size()), 0, 0, 0} + text;
  EXPECT_EQ(font_programs::type1_encoding(pfb)->at(65), "A");
  EXPECT_EQ(font_programs::type1_encoding("/Encoding StandardEncoding def")->at(0x27), "quoteright");
  EXPECT_FALSE(font_programs::type1_encoding("no encoding here"));
}

// A bare CFF program with one custom glyph name and an encoding with a supplement.
std::string small_cff() {
  std::string cff = std::string("\x01\x00\x04\x01", 4);
  cff += std::string("\x00\x01\x01\x01\x02", 5) + "T";  // Name INDEX: "T"
  // Top DICT: charset offset (15), Encoding offset (16), CharStrings offset (17), filled below.
  std::string dict;
  // Writes the five-byte integer form of a DICT operand, so the dictionary keeps its size whatever
  // the offsets are. It fills the low 16 bits only, which covers the offsets used here.
  auto number = [](int v) { return std::string{'\x1d', 0, 0, static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; };
  // Fixed positions with room to spare: the data before the charset ends at byte 45, the charset
  // at 69 and the encoding at 88. If one of them grew past the next position, resize would cut it
  // off instead of padding.
  const int charset_at = 64, encoding_at = 80, charstrings_at = 96;
  dict = number(charset_at) + "\x0f" + number(encoding_at) + "\x10" + number(charstrings_at) + "\x11";
  // INDEX offsets count from 1, so the end offset is the size plus one: 19 for the 18 bytes here.
  cff += std::string("\x00\x01\x01\x01", 4) + static_cast<char>(dict.size() + 1) + dict;
  cff += std::string("\x00\x01\x01\x01\x08", 5) + "myglyph";  // String INDEX: SID 391
  cff.resize(charset_at, '\0');
  cff += std::string("\x00\x01\x87\x00\xa8", 5);  // format 0: glyph 1 SID 391, glyph 2 SID 168
  cff.resize(encoding_at, '\0');
  cff += std::string("\x80\x02\x41\x42\x01\x20\x00\x01", 8);  // format 0 + supplement: 0x20 -> SID 1
  cff.resize(charstrings_at, '\0');
  // Three glyphs: the implied .notdef and the two named by the charset. The letters are a separate
  // literal because a hex escape would otherwise swallow them.
  cff += std::string("\x00\x03\x01\x01\x02\x03\x04", 7) + "abc";
  return cff;
}

TEST(FontPrograms, CffEncodingWithCharsetAndSupplement) {
  auto cff = font_programs::read_cff(small_cff());
  ASSERT_TRUE(cff) << cff.error();
  EXPECT_EQ(cff->strings, std::vector<std::string>{"myglyph"});
  // Code 0x41 selects glyph 1, whose charset entry 0x0187 is 391, the first identifier after the
  // standard strings and so "myglyph".
  EXPECT_EQ(cff->code_to_sid.at(0x41), 391u);
  EXPECT_EQ(cff->code_to_sid.at(0x42), 168u);
  EXPECT_EQ(cff->code_to_sid.at(0x20), 1u);
  // Twenty bytes end inside the Top DICT, which starts at byte 10 and runs to 33.
  EXPECT_FALSE(font_programs::read_cff(small_cff().substr(0, 20)));
  EXPECT_FALSE(font_programs::read_cff(""));
}

TEST_F(Fonts, ColourSpacesAreChecked) {
  auto resources = parse(
      "<< /ColorSpace << /Gray /DeviceGray /Pat /Pattern /Idx [/Indexed /DeviceRGB 1 <00>] /N [/DeviceN [/A] /DeviceCMYK 1 0 R] "
      "/P2 [/Pattern /DeviceRGB] /Lab [/Lab << /WhitePoint [1 1 1 9] >>] /LabRef [/Lab 1 0 R] "
      "/Sep [/Separation /Spot /DeviceCMYK << /FunctionType 2 /N 1 >>] "
      "/Sep4 [/Separation /Spot /DeviceCMYK << /FunctionType 4 >>] /WP [/CalGray << /WhitePoint [1 1] >>] >> >>");
  pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /WhitePoint [1 1 1] >>"));
  // A device space is recognised by name, so empty resources are enough.
  EXPECT_TRUE(std::holds_alternative<colour::DeviceRGB>(colour::make_colorspace("DeviceRGB", parse("<< >>"))));
  EXPECT_TRUE(std::holds_alternative<colour::DeviceGray>(colour::make_colorspace("Gray", resources)));
  EXPECT_TRUE(std::holds_alternative<colour::DeviceN>(colour::make_colorspace("N", resources)));
  EXPECT_TRUE(std::holds_alternative<colour::Pattern>(colour::make_colorspace("P2", resources)));
  EXPECT_TRUE(std::holds_alternative<colour::Lab>(colour::make_colorspace("Lab", resources)));
  EXPECT_TRUE(std::holds_alternative<colour::Separation>(colour::make_colorspace("Sep", resources)));
  // A resource that is just the name Pattern is refused, while the array form with a base space,
  // P2, is accepted.
  EXPECT_EQ(fault_of([&] { colour::make_colorspace("Pat", resources); }), "unexpected color space Pattern");
  EXPECT_TRUE(fault_of([&] { colour::make_colorspace("Idx", resources); }).starts_with("color_space Idx Indexed ["));
  // LabRef gives its second element as a reference, and it is refused where the direct dictionary
  // in Lab passes.
  EXPECT_EQ(fault_of([&] { colour::make_colorspace("LabRef", resources); }), "second arg must be a dict");
  EXPECT_EQ(fault_of([&] { colour::make_colorspace("Sep4", resources); }), "type 4 functions should be streams");
  // A white point needs three values: the two here fault, while the fourth in Lab is ignored.
  EXPECT_EQ(fault_of([&] { colour::make_colorspace("WP", resources); }), "absent value");
  EXPECT_EQ(fault_of([&] { colour::make_colorspace("Missing", resources); }), "missing colorspace Missing");
  EXPECT_EQ(fault_of([&] { colour::make_colorspace("X", parse("<< >>")); }), "ColorSpace");
  // Starts with a mask set, so the check after apply_state shows that /None removes it.
  std::optional<QPDFObjectHandle> mask = parse("<< >>");
  colour::apply_state(parse("<< /Type /ExtGState /SMask /None /LW 3 >>"), mask);
  EXPECT_FALSE(mask);
  EXPECT_TRUE(fault_of([&] { colour::apply_state(parse("<< /Type /Pattern >>"), mask); }).starts_with("assertion"));
  EXPECT_EQ(fault_of([&] { colour::apply_state(parse("<< /SMask /Other >>"), mask); }), "unexpected smask name");
}

TEST_F(Fonts, InheritedAttributesWalkAtMost1024Dictionaries) {
  // Builds a page with the given number of ancestors, the topmost holding the MediaBox. The loop
  // starts at 1 because that top node is already one of them.
  auto chain = [&](int ancestors) {
    QPDFObjectHandle top = pdf.makeIndirectObject(parse("<< /MediaBox [0 0 1 1] >>"));
    for (int i = 1; i < ancestors; ++i) {
      QPDFObjectHandle node = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
      node.replaceKey("/Parent", top);
      top = node;
    }
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Parent", top);
    return page;
  };
  auto is_array = [](QPDFObjectHandle v) { return v.isArray(); };
  // The page counts towards the limit: with 1,023 ancestors the MediaBox is in dictionary 1,024
  // and is found, and with one more it is in dictionary 1,025 and is not.
  EXPECT_TRUE(inherited_attribute(chain(1023), "MediaBox", is_array));
  EXPECT_FALSE(inherited_attribute(chain(1024), "MediaBox", is_array));
}

}  // namespace
}  // namespace quorvel::pagelift
