/*
 * Runs tables of inputs against the functions that sort a line of extracted text by its prefix,
 * fold a file extension to a format, name that format and tell its kind. The rows are checked with
 * EXPECT, so one failing row does not stop the rest, and the table loops print the input that
 * failed.
 */
#include "base/document/formats.hpp"
#include "base/document/lines.hpp"

namespace quorvel::comparison::document {
namespace {

TEST(ExtractedLineKind, TellsKindsByTheirExactPrefix) {
  struct Case {
    std::optional<std::string_view> line;
    std::string_view kind;
  };
  // The space after the bracket is part of a prefix: "[link] " is a link and "[link]" is nothing.
  // "[hidden slide]" matches with or without more text. A leading space or an absent line gives an
  // empty kind.
  const Case cases[] = {
      {"[comment] ", COMMENT_PREFIX},       {"[comment]", ""},
      {"[link] ", LINK_PREFIX},             {"[link]", ""},
      {"[alt text]x", ""},                  {"[alt text] x", ALT_TEXT_PREFIX},
      {"[hidden slide]", HIDDEN_SLIDE_LINE}, {"[hidden slide] more", HIDDEN_SLIDE_LINE},
      {"[slide]", ""},                      {" [notes] x", ""},
      {"[notes] x", NOTES_PREFIX},          {"[image] media/a b.png 0123456789ab", IMAGE_PREFIX},
      {std::nullopt, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(extracted_line_kind(c.line), c.kind) << c.line.value_or("(absent)");
}

TEST(DocumentFormat, FoldsVariantsExactly) {
  struct Case {
    std::string_view extension, format;
  };
  // Folding is case-sensitive, so "DOCM" comes back unchanged. An extension without a folding rule
  // is returned as it is: xltm becomes xlsx, but xlsm and xlsb stay.
  const Case cases[] = {{"ott", "odt"},   {"otp", "odp"},   {"ots", "ods"},   {"dot", "doc"},  {"xla", "xls"},
                        {"xlt", "xls"},   {"docm", "docx"}, {"dotx", "docx"}, {"dotm", "docx"}, {"pptm", "pptx"},
                        {"potx", "pptx"}, {"potm", "pptx"}, {"ppsx", "pptx"}, {"ppsm", "pptx"}, {"xltx", "xlsx"},
                        {"xltm", "xlsx"}, {"xlsm", "xlsm"}, {"xlsb", "xlsb"}, {"pps", "pps"},   {"DOCM", "DOCM"},
                        {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(document_format(c.extension), c.format) << c.extension;
  EXPECT_EQ(document_format_name("xlsb"), "an Excel workbook");
  EXPECT_EQ(document_format_name("doc"), "a Word 97-2003 document");
  EXPECT_EQ(document_format_name("ole"), "an older Microsoft Office file");
  // Unlike the folding above, the kind tests accept upper case.
  EXPECT_TRUE(is_word_kind("DOCM"));
  EXPECT_FALSE(is_word_kind("ODT"));
  EXPECT_TRUE(is_presentation_kind("PPSX"));
  EXPECT_TRUE(is_presentation_kind("odp"));
  EXPECT_FALSE(is_presentation_kind("pps"));
}

}  // namespace
}  // namespace quorvel::comparison::document
