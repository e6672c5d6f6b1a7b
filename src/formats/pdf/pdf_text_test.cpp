/*
 * Pins down how PDF text is recognized, tidied, joined, salvaged and reported, including the
 * wording of the notes a user reads. The first groups feed byte strings straight to the helpers,
 * while the PdfRoad tests write whole files into a ScratchFolder and run extract_pdf_cancellable
 * over them. Damaged, encrypted and blank PDFs are expected to succeed with notes; cancellation, a
 * missing file and a file of another kind come back as errors. Since notes are compared by their
 * wording, rewording one in the code needs the same change here.
 */
#include "formats/pdf/pdf_text.hpp"

#include <gtest/gtest.h>

#include "formats/pdf/pdf_salvage.hpp"
#include "base/file_io/scratch_test_support.hpp"
#include "formats/pdf/pagelift/test_pdf_test_support.hpp"

namespace quorvel::comparison::document {
namespace {

using namespace std::string_literals;

// Overwrites five bytes instead of inserting them, so the result keeps the given length as long as
// offset + 5 does not pass it.
std::string with_mark_at(std::size_t offset, std::size_t length) {
  std::string bytes(length, 'x');
  bytes.replace(offset, 5, "%PDF-");
  return bytes;
}

TEST(PdfRecognition, HeaderStructureAndKinds) {
  // The five-byte mark at 1019 ends at 1019 + 5 = 1024 and still counts; one byte further, its
  // hyphen falls outside the window.
  EXPECT_TRUE(has_pdf_header(with_mark_at(1019, 2000)));
  EXPECT_FALSE(has_pdf_header(with_mark_at(1020, 2000)));
  EXPECT_FALSE(has_pdf_header("%PDF"));
  // BT and Tj count even with nothing between them, but BT without a text-showing operator is not
  // enough.
  EXPECT_TRUE(has_pdf_structure("BTTj"));
  EXPECT_TRUE(has_pdf_structure("1 0 obj endobj"));
  EXPECT_TRUE(has_pdf_structure("%%EOF"));
  EXPECT_FALSE(has_pdf_structure("B"));
  EXPECT_FALSE(has_pdf_structure("BT only"));
  struct Case {
    std::string bytes;
    const char* kind;
  };
  // The s suffix keeps the zero bytes inside a literal, which would otherwise end the string
  // early. ELF stands in a literal of its own because its E is a hex digit and would be drawn into
  // the escape before it.
  const Case cases[] = {
      {"\x89PNG\r\n\x1A\n....", "a PNG image"}, {"\xFF\xD8\xFF\xE0", "a JPG image"},
      {"GIF89a", "a GIF image"},                {"RIFF\0\0\0\0WEBPVP8 "s, "a WEBP image"},
      {"BM....", "a BMP image"},                {"P6\n1 1\n255\n", "a PBM image"},
      {"\x7F" "ELF\x02\x01", "a program"},      {"MZ\x90\x00"s, "a program"},
      {"PK\x03\x04....", "an archive"},         {"\x1F\x8B\x08", "an archive"},
      {"Rar!\x1A\x07", "an archive"},           {"hello world\n", "not a PDF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_pdf_header_kind(c.bytes), c.kind) << c.bytes;
  }
}

TEST(PdfRecognition, PrecheckRefusesHugePredictorRows) {
  // The product of the three values decides: 100000 * 4 * 16 = 6,400,000 passes, 5000000 * 4 * 8 =
  // 160,000,000 does not.
  EXPECT_TRUE(pdf_precheck_passes("/Columns 100000 /Colors 4 /BitsPerComponent 16"));
  EXPECT_FALSE(pdf_precheck_passes("/Columns 5000000 /Colors 4 /BitsPerComponent 8"));
  // More digits than 64 bits can hold must be refused, not wrapped round to a small number that
  // would pass.
  EXPECT_FALSE(pdf_precheck_passes("/Columns 99999999999999999999999999"));
  EXPECT_TRUE(pdf_precheck_passes("/Columns +16777216"));  // times 1 and 8: just below the limit
  // One column more than the accepted 16777216 gives 16777217 * 8 = 134,217,736, so this pair of
  // cases fixes the limit to within a single column.
  EXPECT_FALSE(pdf_precheck_passes("/Columns 16777217"));
  EXPECT_TRUE(pdf_precheck_passes(""));
}

TEST(PageTidying, TidiesEachPage) {
  struct Case {
    std::string page;
    std::string tidied;
  };
  std::string block;
  // Each line is 5 + 34 + 1 = 40 bytes and uses another letter, so the repetition lies in the
  // block as a whole and not in its lines.
  for (int i = 0; i < 5; ++i) block += "line " + std::string(34, 'a' + i) + "\n";  // 200 bytes
  // Three copies of the block shrink to one, but two copies stay, since text printed twice may be
  // genuine. Trailing line feeds shrink to one, and a page that had none is not given one.
  const Case cases[] = {
      {"  \n\nHello  \nWorld\n\n\n", "Hello\nWorld\n"},
      {"\n \n", ""},
      {"\n x", " x"},  // a last line without a line feed stays
      {"a\r\nb", "a\nb"},
      {"abc", "abc"},
      {block + block + block, block},
      {block + block, block + block},
      {"x\t\n", "x\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tidy_page_text(c.page), c.tidied) << c.page;
  }
}

TEST(PageJoining, RecordsWherePagesBegin) {
  struct Case {
    std::vector<std::string> pages;
    std::string text;
    std::vector<std::size_t> offsets;
  };
  // A line feed is put before a page unless the text so far already ends in one. For "a", "", "b"
  // the text is "a\n" when the empty page comes, so it and "b" both begin at 2. An empty first
  // page leaves nothing that ends in a line feed, hence the "\n" before "x".
  const Case cases[] = {
      {{"a", "", "b"}, "a\nb", {0, 2, 2}},
      {{"a\n", "b\n"}, "a\nb\n", {0, 2}},
      {{"a", "b"}, "a\nb", {0, 2}},
      {{"", "x"}, "\nx", {0, 1}},
      {{}, "", {}},
  };
  for (const Case& c : cases) {
    JoinedPages joined = join_pages(c.pages);
    EXPECT_EQ(joined.text, c.text);
    EXPECT_EQ(joined.offsets, c.offsets);
  }
}

TEST(PdfNotes, RecognizedPagesNote) {
  const std::string s = "read by text recognition (OCR); a letter it misread would show as a difference";
  // Only the file name enters the note, not its folder.
  EXPECT_EQ(recognized_pages_note("/x/scan.pdf", {4, 5}, 9),
            "Pages 4, 5 of scan.pdf have only images, so their text was " + s);
  // Three pages in a row become a range with an en dash, while the pair 7, 8 stays listed.
  EXPECT_EQ(recognized_pages_note("scan.pdf", {1, 2, 3, 5, 7, 8}, 9),
            "Pages 1\u20133, 5, 7, 8 of scan.pdf have only images, so their text was " + s);
  EXPECT_EQ(recognized_pages_note("scan.pdf", {3}, 9), "Page 3 of scan.pdf has only an image, so its text was " + s);
  // When the list covers every page, the note speaks of the document and gives no page numbers.
  EXPECT_EQ(recognized_pages_note("scan.pdf", {1, 2}, 2), "scan.pdf has only page images, so its text was " + s);
  // The root path has no file name, so a general name takes its place.
  EXPECT_EQ(no_pdf_text_warning("/"), "No text was found in The PDF, not even by text recognition (OCR) of its page images");
}

TEST(PdfSalvage, ReadsStringsBetweenTextOperators) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Operators count only as whole words: BTX opens no block, and XET does not close one, so
  // "still" is kept. An escaped n turns into a space and octal escapes are not decoded, which
  // leaves "101" as digits. Strings in hex notation give no text.
  const Case cases[] = {
      {"BT (Hello) Tj ET", "Hello\n"},
      {"BT (---) Tj ET", ""},
      {"(outside) BT ET", ""},
      {"BT (a (b) c) Tj ET", "a (b) c\n"},
      {"BT (a \\) b) Tj ET", "a ) b\n"},
      {"BT (x\\ny\\101) Tj ET", "x y101\n"},
      {"BTX (no) ET", ""},
      {"BT (yes) XET (still) ET (after) ", "yes\nstill\n"},
      {"BT <48656C6C6F> Tj ET", ""},
      {"BT (  spaced  ) Tj ET", "spaced\n"},
      {"BT (a\n\nb) Tj ET", "a\n\nb\n"},  // a string keeps its own line breaks
  };
  for (const Case& c : cases) {
    EXPECT_EQ(salvaged_strings(c.bytes), c.text) << c.bytes;
  }
}

TEST(PdfSalvage, NotesNameTheDocumentAndReason) {
  file_io::ScratchFolder scratch;
  auto path = scratch.write("doc.pdf", "%PDF-1.4 BT (Hello) Tj ET");
  struct Case {
    PdfFailure failure;
    std::string note;
  };
  // For text failures the reason follows from how the message begins, so these prefixes, including
  // the spelling "Formating", have to match what the extractor reports.
  const Case cases[] = {
      {PrecheckRefused{}, "doc.pdf is too large or complex to read safely"},
      {FaultCaught{}, "doc.pdf has a part this app cannot read"},
      {"PDF safety limit exceeded: page count"s, "doc.pdf is too large or complex to read safely"},
      {"PDF error: xref not found"s, "doc.pdf is cut short or damaged"},
      {"Invalid PDF structure: page is missing MediaBox"s, "doc.pdf is cut short or damaged"},
      {"IO error: gone"s, "doc.pdf is cut short or damaged"},
      {"Formating error: x"s, "doc.pdf has a part this app cannot read"},
      {"PDF encryption not supported: unsupported encryption filter"s,
       "doc.pdf is encrypted in a way this app cannot read"},
  };
  for (const Case& c : cases) {
    auto result = salvage_pdf_text(path, std::nullopt, c.failure);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "Hello\n");
    EXPECT_EQ(result->notes,
              std::vector<std::string>{c.note + ", so only the text found in it was compared; page previews remain available"});
    EXPECT_EQ(result->page_offsets, std::vector<std::size_t>{0});
  }
  // The password wording decides here, in whatever case and although the message begins with "PDF
  // error". Nothing is salvaged then, even though the file holds a readable "Hello".
  auto password = salvage_pdf_text(path, std::nullopt, "PDF error: doc.pdf: invalid PASSWORD"s);
  ASSERT_TRUE(password);
  EXPECT_EQ(password->text, "");
  EXPECT_EQ(password->notes, std::vector<std::string>{"doc.pdf is password-protected, so its text was not compared. "
                                                      "Enter its password in the page view to compare its pages"});
  // Salvaged strings are not tied to pages, so a page limit cannot be applied to them; the result
  // is empty and flagged as incomplete.
  auto limited = salvage_pdf_text(path, 2, FaultCaught{});
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->text, "");
  EXPECT_TRUE(limited->pages_left_out);
  EXPECT_TRUE(limited->page_offsets.empty());
  // With no string found there is no page start either, so the offsets stay empty instead of
  // holding a single 0.
  auto empty = salvage_pdf_text(scratch.write("zip.pdf", "%PDF-1.4 xx"), std::nullopt, FaultCaught{});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->notes[0], "zip.pdf has a part this app cannot read, so none of its text could be read; page previews remain available");
  EXPECT_TRUE(empty->page_offsets.empty());
  EXPECT_FALSE(salvage_pdf_text(scratch / "missing.pdf", std::nullopt, FaultCaught{}));
}

// The loop writes 126 - 32 + 1 = 95 widths, one for each code from FirstChar to LastChar; change
// these bounds together. At size 10 a width of 500 advances 5 units.
std::string wide_font() {
  std::string w;
  for (int i = 32; i <= 126; ++i) w += "500 ";
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Plain /FirstChar 32 /LastChar 126 /Widths [" + w +
         "] /Encoding /WinAnsiEncoding >>";
}

// Takes one content stream per page; F1 is the font name those streams must select to have glyph
// widths.
pagelift::test_pdf::PdfSpec pages(std::vector<std::string> contents) {
  pagelift::test_pdf::PdfSpec spec;
  spec.pages = std::move(contents);
  spec.fonts = {{"F1", wide_font()}};
  return spec;
}

TEST(PdfRoad, ExtractsJoinsAndLimitsPages) {
  file_io::ScratchFolder scratch;
  auto path = scratch.write("five.pdf", pagelift::test_pdf::make_pdf(pages(
                                            {"BT /F1 10 Tf 0 700 Td (one) Tj ET", "BT /F1 10 Tf 0 700 Td (two) Tj ET",
                                             "", "BT /F1 10 Tf 0 700 Td (four) Tj 0 -20 Td (4b) Tj ET",
                                             "BT /F1 10 Tf 0 700 Td (five) Tj ET"})));
  // The empty CancelCheck has to be accepted as "not cancelled", as calling an empty std::function
  // throws.
  auto all = extract_pdf_cancellable(path, std::nullopt, std::nullopt, {});
  ASSERT_TRUE(all);
  // The drop of 20 units at font size 10 leaves a blank line between "four" and "4b". That page
  // therefore holds 4 + 2 + 2 = 8 bytes from offset 8, and the joining line feed puts "five" at
  // 17.
  EXPECT_EQ(all->text, "one\ntwo\nfour\n\n4b\nfive");
  EXPECT_EQ(all->page_offsets, (std::vector<std::size_t>{0, 4, 8, 8, 17}));
  EXPECT_EQ(all->format, "PDF");
  EXPECT_TRUE(all->notes.empty());
  EXPECT_FALSE(all->pages_left_out);
  auto two = extract_pdf_cancellable(path, 2, std::nullopt, {});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->text, "one\ntwo");
  EXPECT_TRUE(two->pages_left_out);
  // A limit equal to the page count leaves nothing out, so the flag must not be set just because a
  // limit was given.
  auto five = extract_pdf_cancellable(path, 5, std::nullopt, {});
  ASSERT_TRUE(five);
  EXPECT_FALSE(five->pages_left_out);
  auto cancelled = extract_pdf_cancellable(path, std::nullopt, std::nullopt, [] { return true; });
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(), "Comparison canceled");
}

TEST(PdfRoad, FaultsAndBlankFilesEndInNotes) {
  file_io::ScratchFolder scratch;
  // The stream shows text without selecting a font, which the extractor cannot handle, so the text
  // comes from the salvage.
  auto fault = scratch.write("fault.pdf", pagelift::test_pdf::make_pdf(pages({"BT (Hello) Tj ET"})));
  auto salvaged = extract_pdf_cancellable(fault, std::nullopt, std::nullopt, {});
  ASSERT_TRUE(salvaged);
  EXPECT_EQ(salvaged->text, "Hello\n");
  EXPECT_EQ(salvaged->notes, std::vector<std::string>{"fault.pdf has a part this app cannot read, so only the text "
                                                      "found in it was compared; page previews remain available"});
  auto blank = scratch.write("blank.pdf", pagelift::test_pdf::make_pdf(pages({"", "0 0 m 1 1 l S"})));
  auto none = extract_pdf_cancellable(blank, std::nullopt, std::nullopt, {});
  ASSERT_TRUE(none);
  // Two empty pages still join to one line feed, so a blank document has to be recognized by more
  // than an empty string.
  EXPECT_EQ(none->text, "\n");
  EXPECT_EQ(none->notes, std::vector<std::string>{"No text was found in blank.pdf, not even by text recognition "
                                                  "(OCR) of its page images"});
  auto png = scratch.write("report.pdf", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s);
  auto refused = extract_pdf_cancellable(png, std::nullopt, std::nullopt, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "report.pdf is a PNG image although its name ends in .pdf, so it has no document text to compare. "
            "Compare it in the Binary mode, or give it the extension of what it really is");
  // Without a header the structure check lets the file through. The header note comes first, then
  // the salvage reason, which here makes no mention of page previews.
  auto headless = scratch.write("headless.pdf", "1 0 obj endobj BT (Kept) Tj ET");
  auto read = extract_pdf_cancellable(headless, std::nullopt, std::nullopt, {});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->notes,
            (std::vector<std::string>{"headless.pdf does not start with a PDF header, so its text was read as far as it could be",
                                      "headless.pdf is cut short or damaged, so only the text found in it was compared"}));
}

TEST(PdfRoad, AnUnknownSecurityHandlerIsNamedAsSuch) {
  file_io::ScratchFolder scratch;
  // The handler name is one the extractor does not know, so the file must be reported as
  // unreadable encryption and not as waiting for a password.
  const std::string pdf =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [] /Count 0 >> "
      "endobj\n3 0 obj << /Filter /FooHandler /V 1 /R 2 /O <00> /U <00> /P -4 >> endobj\ntrailer << /Root 1 0 R "
      "/Encrypt 3 0 R /ID [<00><00>] >>\n%%EOF\n";
  auto read = extract_pdf_cancellable(scratch.write("handler.pdf", pdf), std::nullopt, std::nullopt, {});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->notes, std::vector<std::string>{"handler.pdf is encrypted in a way this app cannot read, so none of "
                                                  "its text could be read; page previews remain available"});
}

TEST(PdfRoad, PasswordProtectedFilesGetThePasswordNote) {
  file_io::ScratchFolder scratch;
  auto spec = pages({"BT /F1 10 Tf 0 700 Td (secret) Tj ET"});
  // The document opens with "user"; without a password the same file gives one note and no text.
  spec.encryption = pagelift::test_pdf::Encryption{4, "user", "owner"};
  auto path = scratch.write("locked.pdf", pagelift::test_pdf::make_pdf(spec));
  auto locked = extract_pdf_cancellable(path, std::nullopt, std::nullopt, {});
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->text, "");
  EXPECT_EQ(locked->notes.size(), 1u);
  EXPECT_TRUE(locked->notes[0].starts_with("locked.pdf is password-protected"));
  auto opened = extract_pdf_cancellable(path, std::nullopt, "user", {});
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->text, "secret");
}

}  // namespace
}  // namespace quorvel::comparison::document
