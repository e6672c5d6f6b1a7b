/*
 * Compares the written XML with exact strings: escaping first, then single runs, then whole
 * paragraphs with their revision ids. Because the match is exact, a change in attribute order or
 * spacing fails these tests too.
 */
#include "engines/redline/writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::redline {
namespace {

// The NUL case gives its length explicitly, since a string built from the bare literal would end
// at the NUL. DEL (0x7F) stays because only controls below 0x20 are dropped, and a lone lead byte
// such as 0xC3 turns into U+FFFD.
TEST(RedlineEscaping, MarkupEscapedAndUnwritableCharactersDropped) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"a & b < c", "a &amp; b &lt; c"},
      {"\"q\" > 'a'", "&quot;q&quot; &gt; 'a'"},
      {std::string("x\0y", 3), "xy"},
      {"form\ffeed\vtab\x1F", "formfeedtab"},
      {"\t\n\r\x7F", "\t\n\r\x7F"},
      {"\uFFFE\uFFFF\uFFFD\u00E9", "\uFFFD\u00E9"},
      {"bad\xC3", "bad\uFFFD"},
  };
  for (const auto& c : cases) {
    std::string out;
    push_escaped(out, c.text);
    EXPECT_EQ(out, c.written) << c.text;
  }
}

TEST(RedlineRuns, TabsBecomeTabElements) {
  const struct {
    std::string text;
    std::string name;
    std::string written;
  } cases[] = {
      {"a\tb", "delText",
       "<w:r><w:delText xml:space=\"preserve\">a</w:delText><w:tab/><w:delText xml:space=\"preserve\">b</w:delText></w:r>"},
      {"\t", "t", "<w:r><w:tab/></w:r>"},
      {"x  ", "t", "<w:r><w:t xml:space=\"preserve\">x  </w:t></w:r>"},
      {"\t\ta", "t", "<w:r><w:tab/><w:tab/><w:t xml:space=\"preserve\">a</w:t></w:r>"},
  };
  // A text of one tab gives a run without any text element, and the two trailing spaces of "x  "
  // survive under xml:space="preserve".
  for (const auto& c : cases) {
    std::string out;
    push_run(out, c.text, c.name);
    EXPECT_EQ(out, c.written) << c.text;
  }
}

TEST(RedlineWriter, RevisionsAreNumberedInWritingOrder) {
  Writer writer;
  const std::vector<TrackedRun> deleted{{ChangeKind::Deleted, "one two"}};
  const std::vector<TrackedRun> inserted{{ChangeKind::Inserted, "three"}};
  // The mark takes id 1 and its run id 2, so the second paragraph goes on with 3 and 4.
  writer.paragraph(deleted, ChangeKind::Deleted);
  writer.paragraph(inserted, ChangeKind::Inserted);
  EXPECT_EQ(writer.body(),
            "<w:p><w:pPr><w:rPr><w:del w:id=\"1\" w:author=\"Quorvel\"/></w:rPr></w:pPr>"
            "<w:del w:id=\"2\" w:author=\"Quorvel\"><w:r><w:delText xml:space=\"preserve\">one two</w:delText></w:r></w:del>"
            "</w:p>"
            "<w:p><w:pPr><w:rPr><w:ins w:id=\"3\" w:author=\"Quorvel\"/></w:rPr></w:pPr>"
            "<w:ins w:id=\"4\" w:author=\"Quorvel\"><w:r><w:t xml:space=\"preserve\">three</w:t></w:r></w:ins></w:p>");
  EXPECT_EQ(writer.last_id(), 4u);
}

TEST(RedlineWriter, EmptyRunsTakeNoId) {
  Writer writer;
  const std::vector<TrackedRun> runs{{ChangeKind::Deleted, ""}, {ChangeKind::Unchanged, ""}};
  // Both runs are empty, so the mark's id 1 is the only one handed out.
  writer.paragraph(runs, ChangeKind::Deleted);
  // No runs and no mark still leave an empty w:p element, so the paragraph itself is not lost.
  writer.paragraph({});
  EXPECT_EQ(writer.body(), "<w:p><w:pPr><w:rPr><w:del w:id=\"1\" w:author=\"Quorvel\"/></w:rPr></w:pPr></w:p><w:p></w:p>");
  EXPECT_EQ(writer.last_id(), 1u);
}

}  // namespace
}  // namespace quorvel::redline
