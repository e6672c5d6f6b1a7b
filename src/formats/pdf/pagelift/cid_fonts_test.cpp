/*
 * Checks how composite PDF fonts turn the bytes of a shown string into CIDs, widths and Unicode
 * text. The first test reads `ToUnicode` CMaps straight from strings; the others share a fixture
 * that builds small font dictionaries inside an empty QPDF document. A font's encoding splits the
 * bytes into codes and CIDs, its `/W` and `/DW` entries give the widths, and its Unicode map gives
 * the text. Some malformed input falls back to a default, while other input raises a `Fault` whose
 * message is compared.
 */
#include <gtest/gtest.h>

#include "formats/pdf/pagelift/fault.hpp"
#include "formats/pdf/pagelift/internal/fonts.hpp"

namespace quorvel::pagelift {
namespace {

using namespace std::string_literals;

// Keeps a missing map, "none", apart from one that was read but holds no entries, which gives an
// empty string.
std::string describe(const std::optional<UnicodeMap>& map) {
  if (!map) return "none";
  std::string out;
  for (const auto& [code, text] : *map) out += std::to_string(code) + "=" + text + ";";
  return out;
}

TEST(UnicodeMaps, BuildsFromCharsAndRanges) {
  struct Case {
    std::string cmap;
    std::string map;
  };
  // A later entry for the same code wins, whatever its length: `<0001>` replaces `<01>`. Range
  // targets count up as one number, so `<0000FFFF>` carries into `<00010000>`, while `<FFFF>` has
  // no room left and `<D83DDFFF>` would leave the low surrogates; both refuse the map. A lone
  // surrogate refuses it in a `bfchar`, but in a one-code range it just adds no entry. An array
  // must hold as many targets as its range has codes. The `s` suffix keeps the zero bytes in the
  // expected text.
  const Case cases[] = {
      {"2 beginbfchar <01> <0041> <02> <00420043> endbfchar", "1=A;2=BC;"},
      {"2 beginbfchar <01> <0041> <02> <00420043> endbfchar 1 beginbfchar <0001> <0044> endbfchar", "1=D;2=BC;"},
      {"1 beginbfchar <0001> <D800> endbfchar", "none"},
      {"1 beginbfrange <0001> <0001> <D800> endbfrange", ""},
      {"1 beginbfrange <0000> <0002> [<0041> <0042>] endbfrange", "none"},
      {"1 beginbfrange <0000> <0001> [<0041> <0042>] endbfrange", "0=A;1=B;"},
      {"1 beginbfrange <0000> <0001> <FFFF> endbfrange", "none"},
      {"1 beginbfrange <0000> <0001> <D83DDFFF> endbfrange", "none"},
      {"1 beginbfrange <0000> <0001> <0000FFFF> endbfrange", "0=\0\xEF\xBF\xBF;1=\x01\0;"s},
      {"1 beginbfrange <0000> <000F4240> <0041> endbfrange", "none"},
      {"1 beginbfrange <0041> <0043> <00E9> endbfrange", "65=\u00E9;66=\u00EA;67=\u00EB;"},
      {"1 beginbfrange <01> <02> <D83DDE00> endbfrange", "1=\U0001F600;2=\U0001F601;"},
      {"1 beginbfrange <01> <03> <E9> endbfrange", "1=\u00E9;2=\u00EA;3=\u00EB;"},
      {"1 beginbfrange <01> <02> <00D7FF> endbfrange", "none"},
      {"1 beginbfrange <01> <02> 5 endbfrange", "none"},
      {"1 beginbfrange <01> <02>", "none"},
      {"beginbfchar", "none"},
      {"-1 beginbfchar", "none"},
      {"1 beginbfchar <0102030405> <0041> endbfchar", "none"},
      {"1 beginbfchar <01> 5 endbfchar", "none"},
      {"1 begincodespacerange <00> <FF> endcodespacerange 0 beginbfchar endbfchar", ""},
      {"{", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(read_unicode_map(c.cmap)), c.map) << c.cmap;
  }
}

class CidFonts : public ::testing::Test {
 protected:
  // The document has to be set up before objects can be added to it.
  CidFonts() { pdf.emptyPDF(); }
  QPDFObjectHandle parse(const std::string& text) { return QPDFObjectHandle::parse(&pdf, text); }
  // A stream can only be an indirect object, so tests put it in the document first and name it in
  // dictionary text through `ref`.
  QPDFObjectHandle stream(const std::string& data) { return pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, data)); }
  std::string ref(QPDFObjectHandle object) {
    return std::to_string(object.getObjectID()) + " " + std::to_string(object.getGeneration()) + " R";
  }
  // Builds a Type0 font with one descendant. `type0_extra` goes into the outer dictionary, where
  // `/Encoding` and `/ToUnicode` belong, and `descendant_extra` into the inner one, which holds
  // `/W` and `/DW`.
  SharedFont font(const std::string& type0_extra, const std::string& descendant_extra = "") {
    return make_font(parse("<< /Subtype /Type0 /BaseFont /F " + type0_extra +
                           " /DescendantFonts [<< /Subtype /CIDFontType2 /FontDescriptor << >> " + descendant_extra +
                           " >>] >>"));
  }
  // Catches `Fault` alone; any other exception leaves the helper and fails the test.
  std::string fault_of(const std::function<void()>& run) {
    try {
      run();
    } catch (const Fault& f) {
      return f.what();
    }
    return "no fault";
  }
  // The (CID, length) list a shown string gives.
  static std::string codes(const PdfFont& font, std::string_view bytes) {
    std::string out;
    std::size_t pos = 0;
    while (auto next = font.next_char(bytes, pos)) out += std::to_string(next->first) + "/" + std::to_string(next->second) + " ";
    return out;
  }
  QPDF pdf;
};

TEST_F(CidFonts, ToUnicodeEntries) {
  EXPECT_EQ(describe(get_unicode_map(parse("<< >>"))), "none");
  EXPECT_EQ(describe(get_unicode_map(parse("<< /ToUnicode /Identity-H >>"))), "none");
  EXPECT_EQ(describe(get_unicode_map(parse("<< /ToUnicode 5 >>"))), "none");
  // Object 99 does not exist, and a reference to a missing object counts as null in PDF.
  EXPECT_EQ(describe(get_unicode_map(parse("<< /ToUnicode 99 0 R >>"))), "none");
  auto cmap = stream("1 beginbfchar <0041> <0061> endbfchar");
  EXPECT_EQ(describe(get_unicode_map(parse("<< /ToUnicode " + ref(cmap) + " >>"))), "65=a;");
  // With 8 MiB of spaces in front, the CMap is over the size limit and is ignored. The next stream
  // has 40 spaces fewer, and as the CMap text is 37 characters long, it ends 3 bytes below 8 MiB
  // and is read.
  auto huge = stream(std::string(std::size_t{8} << 20, ' ') + "1 beginbfchar <0041> <0061> endbfchar");
  EXPECT_EQ(describe(get_unicode_map(parse("<< /ToUnicode " + ref(huge) + " >>"))), "none");
  auto just = stream(std::string((std::size_t{8} << 20) - 40, ' ') + "1 beginbfchar <0041> <0061> endbfchar");
  EXPECT_EQ(describe(get_unicode_map(parse("<< /ToUnicode " + ref(just) + " >>"))), "65=a;");
}

TEST_F(CidFonts, IdentityAndNamedEncodingsSplitTwoByteCodes) {
  auto cmap = stream("2 beginbfchar <0041> <0061> <0042> <0062> endbfchar");
  // A named encoding other than Identity, and even a number, is read like Identity: two bytes per
  // code, with the code as the CID.
  for (std::string name : {"/Identity-H", "/UniJIS-UCS2-H", "5"}) {
    auto f = font("/Encoding " + name + " /ToUnicode " + ref(cmap));
    EXPECT_EQ(codes(*f, "\x00\x41\x00\x42"s), "65/2 66/2 ") << name;
    // A single byte left at the end is half a code and is dropped.
    EXPECT_EQ(codes(*f, "\x00\x41\x00"s), "65/2 ") << name;
    EXPECT_EQ(f->decode_char(65), "a");
    EXPECT_EQ(f->decode_char(67), "");
  }
  auto silent = font("/Encoding /Identity-H");
  EXPECT_EQ(silent->decode_char(65), "");
  EXPECT_EQ(silent->get_width(65), 1000);
}

TEST_F(CidFonts, EmbeddedEncodingCMaps) {
  auto one_byte = stream("1 begincodespacerange <00> <FF> endcodespacerange 1 begincidrange <20> <7E> 1 endcidrange");
  auto f = font("/Encoding " + ref(one_byte), "/W [34 [250]]");
  // The range maps 0x20 to CID 1, so `A`, 0x41, becomes 65 - 32 + 1 = 34.
  EXPECT_EQ(codes(*f, "A"), "34/1 ");
  EXPECT_EQ(f->get_width(34), 250);
  // 0x10 lies in the codespace but in no CID range, so reading stops there and the last `A` is not
  // reached. The literal is split because `\x10A` would be read as one hex escape.
  EXPECT_EQ(codes(*f, "AA\x10" "A"), "34/1 34/1 ");

  auto mixed = stream("2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange "
                      "2 begincidrange <00> <80> 0 <8140> <9FFC> 1000 endcidrange");
  auto g = font("/Encoding " + ref(mixed));
  // 0x81 lies outside the one-byte range, so it takes the next byte with it: 0x8141 - 0x8140 +
  // 1000 = 1001.
  EXPECT_EQ(codes(*g, "A\x81\x41" "B"), "65/1 1001/2 66/1 ");

  auto no_space = stream("1 begincidrange <00> <FF> 0 endcidrange");
  // Without a codespace range no code has a known length, so nothing is read, although the CID
  // range itself is valid.
  EXPECT_EQ(codes(*font("/Encoding " + ref(no_space)), "AB"), "");

  for (std::string bad : {"{"s, "1 begincidrange <0010> <000F> 0 endcidrange"s,
                          std::string(std::size_t{8} << 20, ' ') + "1 begincidrange <00> <FF> 0 endcidrange"}) {
    // A CMap that cannot be parsed, has a backward range or is over the size limit is dropped, and
    // the font reads two-byte Identity codes instead.
    auto refused = stream(bad);
    EXPECT_EQ(codes(*font("/Encoding " + ref(refused)), "\x00\x41"s), "65/2 ");
  }
}

TEST_F(CidFonts, WidthsByCid) {
  // `/W` mixes two forms: 1 with an array gives widths to CIDs 1, 2 and so on, while `10 20 300`
  // gives one width to a whole range. CIDs outside both get the default of 1000.
  auto f = font("/Encoding /Identity-H", "/W [1 [500 600] 10 20 300]");
  EXPECT_EQ(f->get_width(1), 500);
  EXPECT_EQ(f->get_width(2), 600);
  EXPECT_EQ(f->get_width(10), 300);
  EXPECT_EQ(f->get_width(20), 300);
  EXPECT_EQ(f->get_width(21), 1000);
  // An entry cut short at the end of the array is ignored, as is a range that runs backwards. A
  // default width written as a real number is not taken either.
  EXPECT_EQ(font("/Encoding /Identity-H", "/W [5 10]")->get_width(5), 1000);
  EXPECT_EQ(font("/Encoding /Identity-H", "/W [20 10 300]")->get_width(15), 1000);
  EXPECT_EQ(font("/Encoding /Identity-H", "/DW 750")->get_width(3), 750);
  EXPECT_EQ(font("/Encoding /Identity-H", "/DW 750.0")->get_width(3), 1000);
  // A range over every CID is one entry; later entries win where they overlap.
  auto wide = font("/Encoding /Identity-H", "/W [0 4294967295 500 10 20 300 15 [700] 12 13 400]");
  EXPECT_EQ(wide->get_width(0), 500);
  EXPECT_EQ(wide->get_width(11), 300);
  EXPECT_EQ(wide->get_width(12), 400);
  EXPECT_EQ(wide->get_width(14), 300);
  EXPECT_EQ(wide->get_width(15), 700);
  EXPECT_EQ(wide->get_width(16), 300);
  EXPECT_EQ(wide->get_width(21), 500);
  EXPECT_EQ(wide->get_width(4294967295u), 500);
  // CIDs wrap at 2^32. The range 4294967295 to 4294967296 therefore covers the last CID and CID 0,
  // both with width 9, and -1 is the last CID again, whose width the later entry sets to 8.
  auto wrapped = font("/Encoding /Identity-H", "/W [4294967295 4294967296 9 -1 [8]]");
  EXPECT_EQ(wrapped->get_width(4294967295u), 8);
  EXPECT_EQ(wrapped->get_width(0), 9);
}

TEST_F(CidFonts, MalformedDictionariesFault) {
  EXPECT_EQ(fault_of([&] { make_font(parse("<< /Subtype /Type0 /Encoding /Identity-H >>")); }), "Descendant fonts required");
  // An empty array passes the check for a missing entry and fails only when its first element is
  // fetched, hence the different message.
  EXPECT_EQ(fault_of([&] { make_font(parse("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [] >>")); }),
            "index out of range");
  EXPECT_TRUE(fault_of([&] { make_font(parse("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [5] >>")); })
                  .starts_with("should be CID dict"));
  EXPECT_EQ(fault_of([&] { font(""); }), "Encoding required in type0 fonts");
  EXPECT_EQ(fault_of([&] { make_font(parse("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< >>] >>")); }),
            "required");
  EXPECT_TRUE(fault_of([&] {
                make_font(parse("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /FontDescriptor 3 >>] >>"));
              }).starts_with("must be dict"));
  // The second element decides which form is read, and with it the message: an array after `/a`
  // makes it an "id", a number makes it a "first".
  EXPECT_TRUE(fault_of([&] { font("/Encoding /Identity-H", "/W [/a [1]]"); }).starts_with("id should be num"));
  EXPECT_TRUE(fault_of([&] { font("/Encoding /Identity-H", "/W [/a 2 3]"); }).starts_with("first should be num"));
  EXPECT_TRUE(fault_of([&] { font("/Encoding /Identity-H", "/W [1 /b 3]"); }).starts_with("last should be num"));
  EXPECT_EQ(fault_of([&] { font("/Encoding /Identity-H", "/W [1 2 /c]"); }), "not a number");
  EXPECT_EQ(fault_of([&] { font("/Encoding /Identity-H", "/W [1 [/c]]"); }), "not a number");
}

}  // namespace
}  // namespace quorvel::pagelift
