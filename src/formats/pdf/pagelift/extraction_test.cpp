/*
 * Runs the extractor from end to end on small PDFs built in memory and compares the text, error or
 * fault that comes out. Most tests go through one_page or extract, which load the bytes, list the
 * pages and read them in order with a single Processor. Error values come back as display strings,
 * while a Fault passes through the helpers as an exception, and the malformed operand test depends
 * on that difference. The form test builds its file directly with qpdf because it needs a form
 * that calls itself.
 */
#include "formats/pdf/pagelift/extraction.hpp"

#include <gtest/gtest.h>

#include "formats/pdf/pagelift/fault.hpp"
#include "formats/pdf/pagelift/test_pdf_test_support.hpp"

namespace quorvel::pagelift {
namespace {

using test_pdf::make_pdf;
using test_pdf::PdfSpec;

PdfSpec spec(std::vector<std::string> pages, std::map<std::string, std::string> fonts,
             std::string media_box = "[0 0 612 792]") {
  PdfSpec s;
  s.pages = std::move(pages);
  s.fonts = std::move(fonts);
  s.media_box = std::move(media_box);
  return s;
}

// Every page's text, or the first error's display text.
std::expected<std::vector<std::string>, std::string> extract(const std::string& bytes,
                                                             std::optional<std::string> password = std::nullopt) {
  auto document = load_with("test.pdf", bytes, password);
  if (!document) return std::unexpected(document.error().display());
  auto numbers = page_numbers(*document);
  if (!numbers) return std::unexpected(numbers.error().display());
  // Shared by all pages of the document, so the per-page resets in extract_text_by_page are
  // exercised too.
  Processor processor;
  std::vector<std::string> pages;
  for (auto n : *numbers) {
    auto text = extract_text_by_page(*document, processor, n);
    if (!text) return std::unexpected(text.error().display());
    pages.push_back(*text);
  }
  return pages;
}

// An error is returned as text with an "error: " prefix, so a plain string comparison covers
// success and failure and shows the message on a mismatch.
std::string one_page(const std::string& content, std::map<std::string, std::string> fonts = {{"F1", test_pdf::helvetica}}) {
  auto pages = extract(make_pdf(spec({content}, fonts)));
  if (!pages) return "error: " + pages.error();
  return pages->at(0);
}

// A font whose every code from 32 to 126 is 500 units wide.
const std::string wide_font =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Plain /FirstChar 32 /LastChar 126 /Widths [" +
    [] {
      // Codes 32 to 126 make 95 widths, which has to agree with FirstChar and LastChar or building
      // the font faults.
      std::string w;
      for (int i = 32; i <= 126; ++i) w += "500 ";
      return w;
    }() +
    "] /Encoding /WinAnsiEncoding >>";

// The text is the first on its page, yet two line breaks come before it; the expected strings of
// the later tests begin the same way.
TEST(PageText, WorkedExampleStartsWithTwoLineBreaks) {
  EXPECT_EQ(one_page("BT /F1 12 Tf 72 700 Td (Hi) Tj ET"), "\n\nHi");
}

// A gap wider than a tenth of the font size gives a space, and the size is the one after scaling.
// Under the doubling cm, "ab" ends at 20: a move of 6 starts "cd" at 12, before that end, and a
// move of 12 starts it at 24, 4 past it. With 50 Tz, "ab" ends at 5, so 6 leaves a gap of 1 and
// gives no space, while 8 leaves 3 and does. In the nested BT case "ab" covers 50 to 60 and "cd"
// starts at 55; without the reset it would start at 105 and get a space.
TEST(PageText, SpacesAndLineBreaksComeFromPositions) {
  struct Case {
    const char* content;
    const char* text;
  };
  // Size 10, each glyph 5 wide: "ab" ends at x + 10.
  const Case cases[] = {
      {"BT /F1 10 Tf 0 0 Td (ab) Tj 12 0 Td (cd) Tj ET", "\n\nab cd"},       // gap 2 > 1
      {"BT /F1 10 Tf 0 0 Td (ab) Tj 10.5 0 Td (cd) Tj ET", "\n\nabcd"},      // gap 0.5 < 1
      {"BT /F1 10 Tf 0 0 Td (ab) Tj 0 -12 Td (cd) Tj ET", "\n\nab\ncd"},     // 1.2 sizes below, left
      {"BT /F1 10 Tf 0 0 Td (ab) Tj 0 -20 Td (cd) Tj ET", "\n\nab\n\ncd"},   // 2 sizes below, left
      {"BT /F1 10 Tf 0 0 Td (ab) Tj 40 -20 Td (cd) Tj ET", "\n\nab\n cd"},   // 2 sizes below, right
      {"BT /F1 10 Tf 0 0 Td [(ab) -1000 (cd)] TJ ET", "\n\nab cd"},          // TJ moves 10 right
      {"BT /F1 10 Tf 0 0 Td [(ab) -50 (cd)] TJ ET", "\n\nabcd"},
      {"BT /F1 10 Tf 0 0 Td (a   b) Tj ET", "\n\na   b"},                    // one string, no tests
      {"BT /F1 10 Tf 10 TL 0 0 Td (ab) Tj T* (cd) Tj ET", "\n\nab\ncd"},
      {"BT /F1 10 Tf 0 -10 TD (ab) Tj T* (cd) Tj ET", "\n\nab\ncd"},
      {"BT /F1 10 Tf 10 TL (ab) Tj (cd) ' ET", "\n\nab\ncd"},
      {"BT /F1 10 Tf 10 TL (ab) Tj 0 0 (cd) \" ET", "\n\nab\ncd"},
      {"q BT /F1 10 Tf (ab) Tj ET Q Q Q BT /F1 10 Tf 30 0 Td (cd) Tj ET", "\n\nab cd"},
      {"BT /F1 10 Tf 1 0 0 1 50 0 Tm (ab) Tj BT 55 0 Td (cd) Tj ET", "\n\nabcd"},  // BT resets the matrices
      {"2 0 0 2 0 0 cm BT /F1 10 Tf (ab) Tj 6 0 Td (cd) Tj ET", "\n\nabcd"},
      {"2 0 0 2 0 0 cm BT /F1 10 Tf (ab) Tj 12 0 Td (cd) Tj ET", "\n\nab cd"},
      {"BT /F1 10 Tf 3 Tc (ab) Tj 10.5 0 Td (cd) Tj ET", "\n\nabcd"},
      {"BT /F1 10 Tf 50 Tz (ab) Tj 6 0 Td (cd) Tj ET", "\n\nabcd"},
      {"BT /F1 10 Tf 50 Tz (ab) Tj 8 0 Td (cd) Tj ET", "\n\nab cd"},
  };
  for (const Case& c : cases) {
    // The content is printed on failure because it is what tells the table rows apart.
    EXPECT_EQ(one_page(c.content, {{"F1", wide_font}}), c.text) << c.content;
  }
}

// The replacement text X must not appear in the output. The two raw bytes between ID and EI are
// image data and must not be read as operators, and the unknown foo is passed over.
TEST(PageText, SkipsMarkedContentImagesAndUnknownOperators) {
  EXPECT_EQ(one_page("/Span << /ActualText (X) >> BDC BT /F1 10 Tf (ab) Tj ET EMC "
                     "BI /W 1 /H 1 /BPC 8 /CS /G ID \x01\x02 EI 1 0 0 rg 0 g BX foo EX",
                     {{"F1", wide_font}}),
            "\n\nab");
}

TEST(PageText, LimitsAndStructure) {
  // The content is 25 characters long with the open parenthesis at 24, so the reported offset is
  // the end of the input.
  EXPECT_EQ(one_page("BT /F1 10 Tf (ab) Tj ET ("), "error: PDF error: content stream: unterminated string at offset 25");
  // A MediaBox of 5 is no array, so the lookup passes over it and the page counts as having none.
  auto no_box = extract(make_pdf(spec({"BT ET"}, {}, "5")));
  ASSERT_FALSE(no_box);
  EXPECT_EQ(no_box.error(), "Invalid PDF structure: page is missing MediaBox");
  // Three values do pass the array test and are stopped by the length check instead.
  auto short_box = extract(make_pdf(spec({"BT ET"}, {}, "[0 0 612]")));
  ASSERT_FALSE(short_box);
  EXPECT_EQ(short_box.error(), "Invalid PDF structure: MediaBox has fewer than four values");
}

// These mistakes throw a Fault instead of returning an OutputError. A resource that cannot be
// found is reported by the missing key, such as F9 or XObject, and a wrong operand count shows
// both numbers. The v operator fails in two ways: with no path at all a value is absent, and after
// re there is a path but no current point.
TEST(PageText, FaultsOnMalformedOperands) {
  struct Case {
    const char* content;
    const char* message;
  };
  const Case cases[] = {
      {"(ab) Tj", "absent value"},
      {"BT /F9 10 Tf ET", "F9"},
      {"1 0 0 1 0 cm", "assertion `left == right` failed (left: 5, right: 6)"},
      {"1 Td", "assertion `left == right` failed (left: 1, right: 2)"},
      {"/X w", "not a number"},
      {"Tc", "index out of range"},
      {"/Im0 Do", "XObject"},
      {"/G0 gs", "ExtGState"},
      {"BT /F1 10 Tf 5 Tj ET", "unexpected Tj operand Operation { operator: \"Tj\", operands: [5] }"},
      {"0 0 1 1 re 1 2 3 4 v", "no current point"},
      {"1 2 3 4 v", "absent value"},
      {"/CS0 cs", "ColorSpace"},
  };
  for (const Case& c : cases) {
    try {
      auto text = extract(make_pdf(spec({c.content}, {{"F1", test_pdf::helvetica}})));
      // Also reached when extract returns an error value, so an ordinary error does not count as a
      // fault.
      ADD_FAILURE() << c.content << " gave no fault";
    } catch (const Fault& f) {
      EXPECT_STREQ(f.what(), c.message) << c.content;
    }
  }
}

// DeviceRGB and Pattern are accepted by name without a ColorSpace resource, unlike /CS0 in the
// fault table, and the text comes out as it would without them.
TEST(PageText, ColourSpacesAreCheckedButChangeNothing) {
  EXPECT_EQ(one_page("/DeviceRGB cs 1 0 0 sc /Pattern cs /P1 scn BT /F1 10 Tf (ab) Tj ET", {{"F1", wide_font}}),
            "\n\nab");
}

TEST(Loading, EncryptedFilesOpenWithTheirPasswords) {
  PdfSpec encrypted = spec({"BT /F1 10 Tf (ab) Tj ET"}, {{"F1", wide_font}});
  for (int revision : {4, 6}) {
    // An empty user password lets the file open with no password given.
    encrypted.encryption = test_pdf::Encryption{revision, "", "owner"};
    auto open = extract(make_pdf(encrypted));
    ASSERT_TRUE(open) << revision << open.error();
    EXPECT_EQ(open->at(0), "\n\nab");
    // Now the file needs a password: none and a wrong one both fail, and either the user or the
    // owner password opens it.
    encrypted.encryption = test_pdf::Encryption{revision, "user", "owner"};
    std::string bytes = make_pdf(encrypted);
    auto without = extract(bytes);
    ASSERT_FALSE(without);
    EXPECT_NE(without.error().find("password"), std::string::npos) << without.error();
    EXPECT_FALSE(extract(bytes, "wrong"));
    EXPECT_TRUE(extract(bytes, "user"));
    EXPECT_TRUE(extract(bytes, "owner"));
  }
}

TEST(Loading, DamagedFilesAreReaderErrors) {
  auto result = load_with("x.pdf", "%PDF-1.4\nnothing here", std::nullopt);
  // qpdf may try to rebuild a damaged file, so both outcomes are accepted: loading fails with a
  // reader error, or it succeeds and the page list then fails or is empty.
  if (result) {
    auto pages = page_numbers(*result);
    EXPECT_TRUE(!pages || pages->empty());
  } else {
    EXPECT_EQ(result.error().display().rfind("PDF error: ", 0), 0u);
  }
}

TEST(Forms, FormsRunWithTheirOwnStateAndRecursionIsLimited) {
  QPDF pdf;
  pdf.emptyPDF();
  auto font = pdf.makeIndirectObject(QPDFObjectHandle::parse(wide_font));
  // The form ends by drawing Fm0, which is itself. Its dictionary has no Resources, so both F1 and
  // Fm0 have to be found through the page's resources for the recursion to go on.
  auto form = QPDFObjectHandle::newStream(&pdf, "BT /F1 10 Tf 0 0 Td (in) Tj ET /Fm0 Do");
  form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  auto resources = QPDFObjectHandle::parse("<< >>");
  resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
  resources.getKey("/Font").replaceKey("/F1", font);
  resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
  resources.getKey("/XObject").replaceKey("/Fm0", form);
  auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "/Fm0 Do"));
  page.replaceKey("/Resources", resources);
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
  QPDFWriter writer(pdf);
  // The memory target has to be chosen before write, and the buffer can be fetched only after it.
  writer.setOutputMemory();
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  // Copied into a named string because the loaded document reads from these bytes for as long as
  // it lives.
  std::string bytes(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  auto result = extract(bytes);
  ASSERT_FALSE(result);
  // The recursion ends as an error value at max_form_depth, 64, rather than by exhausting the
  // stack.
  EXPECT_EQ(result.error(), "PDF safety limit exceeded: form recursion depth");
}

TEST(Pages, ContentInflatingPastTheLimitStopsAtIt) {
  PdfSpec bomb;
  // One byte over the limit: 134,217,729 spaces.
  bomb.pages = {std::string(max_stream_bytes_per_page + 1, ' ')};
  bomb.compress = true;
  std::string bytes = make_pdf(bomb);
  // Shows that the file itself is under 1 MiB, so the limit has to act on the decoded size.
  ASSERT_LT(bytes.size(), 1u << 20);
  auto result = extract(bytes);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "PDF safety limit exceeded: processed stream bytes per page");
  // A large page below the limit still works: 1 MiB of spaces before an empty text object.
  bomb.pages = {std::string(1 << 20, ' ') + "BT ET"};
  EXPECT_TRUE(extract(make_pdf(bomb)));
}

TEST(Pages, PageCountLimit) {
  PdfSpec many;
  many.pages.assign(max_pages + 1, "");
  std::string bytes = make_pdf(many);
  auto document = load_with("many.pdf", bytes, std::nullopt);
  // Loading accepts the 10,001 pages; the limit belongs to page_numbers.
  ASSERT_TRUE(document);
  auto numbers = page_numbers(*document);
  ASSERT_FALSE(numbers);
  EXPECT_EQ(numbers.error().display(), "PDF safety limit exceeded: page count");
}

}  // namespace
}  // namespace quorvel::pagelift
