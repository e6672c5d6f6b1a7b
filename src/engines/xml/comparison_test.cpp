/*
 * Tests the comparison from XML text to finished result. Most expectations go through entries,
 * which flattens each difference into one line so that type, paths, display path and description
 * are checked together. The remaining tests cover values and summary counts, the cap on the list,
 * error texts and the notes on unread markup. scan_unread_markup is also called directly, because
 * its corner cases are easier to see in the raw pieces it collects.
 */
#include "engines/xml/comparison.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/xml/differ.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::comparison::xml {
namespace {

// Each entry as "type path [rightPath] displayPath | description".
std::vector<std::string> entries(std::string_view left, std::string_view right) {
  auto result = compare_documents(left, right);
  // A failed comparison yields its error text as the only line, which lets the error test use the
  // same helper.
  if (!result) return {result.error().text()};
  std::vector<std::string> out;
  for (const auto& d : result->differences) {
    std::string line = std::string(domain::spelling(d.difference_type)) + " " + d.path;
    // The right path is set only where it differs from the left one, so the bracketed part marks
    // entries whose position changed between sides.
    if (d.right_path) line += " [" + *d.right_path + "]";
    line += " " + d.display_path.value_or("?") + " | " + d.description;
    out.push_back(line);
  }
  return out;
}

TEST(XmlComparison, Entries) {
  // Expected lines stand in the order the differ emits them: attributes by name, then a
  // reordering, then paired children, then removals, then additions. In the case with a, b and c,
  // the pair is b at left 1 and right 0. The added c at right 1 therefore gets the left position 1
  // + 1 = 2, shown as "$.content[2] [$.content[1]]". In the two urn cases the names look alike
  // without their namespaces, so the full names appear in the description.
  const struct {
    std::string_view left;
    std::string_view right;
    std::vector<std::string> expected;
  } cases[] = {
      {"<a x='1'>t</a>", "<a x='1'>t</a>", {}},
      {"<catalog/>", "<book/>", {"changed $.name /catalog | Element renamed from catalog to book"}},
      {"<i xmlns='urn:1'/>", "<i xmlns='urn:2'/>", {"changed $.name /i | Element renamed from {urn:1}i to {urn:2}i"}},
      {"<a z='1' b='1' c='1'/>", "<a c='2' z='1' d='1'/>",
       {"removed $.attributes.b /a/@b | Attribute b was removed", "changed $.attributes.c /a/@c | Attribute c changed",
        "added $.attributes.d /a/@d | Attribute d was added"}},
      {"<a>\n  word\n</a>", "<a>word</a>", {}},
      {"<a xml:space='preserve'>\n  word\n</a>", "<a xml:space='preserve'>word</a>",
       {"changed $.content[0].text /a/text() | Text changed"}},
      {"<r><a id='1'/><a id='2'/></r>", "<r><a id='2'/><a id='1'/></r>",
       {"arrayReordered $.content /r/* | Child elements were reordered"}},
      {"<r><a id='1'/><a id='2'>x</a></r>", "<r><a id='2'>y</a><a id='1'/></r>",
       {"arrayReordered $.content /r/* | Child elements were reordered",
        "changed $.content[1].element.content[0].text [$.content[0].element.content[0].text] "
        "/r/a[@id=\"2\"]/text() | Text changed"}},
      {"<r><a/><b/></r>", "<r><b/><c>t</c></r>",
       {"removed $.content[0] /r/a | Element a was removed",
        "added $.content[2] [$.content[1]] /r/c | Element c was added"}},
      {"<r xmlns:a='urn:x'><a:k/></r>", "<r xmlns:b='urn:x'><b:k/><b:m/></r>",
       {"added $.content[1] /r/a:m | Element a:m was added"}},
      {"<r><p>x</p><p>y</p></r>", "<r><p>x</p><p>z</p></r>",
       {"changed $.content[1].element.content[0].text /r/p[2]/text() | Text changed"}},
  };
  for (const auto& c : cases) EXPECT_EQ(entries(c.left, c.right), c.expected) << c.left << " " << c.right;
}

TEST(XmlComparison, ValuesAndSummary) {
  auto result = compare("<r><a id='1' v='x'/><old>t</old></r>", "<r><new/><a id='1' v='y'/></r>");
  ASSERT_TRUE(result);
  // The paired element a comes first with its attribute v, then the removed old, then the added
  // new, although new is first in its document.
  ASSERT_EQ(result->differences.size(), 3u);
  EXPECT_EQ(value::to_compact_json(*result->differences[0].left_value), "\"x\"");
  EXPECT_EQ(*result->differences[0].left_type, "attribute");
  // An element's value is a string holding its markup, not a nested object.
  EXPECT_EQ(value::to_compact_json(*result->differences[1].left_value), "\"<old>t</old>\"");
  EXPECT_EQ(*result->differences[1].left_type, "element");
  // A removed entry has a value on the left only.
  EXPECT_FALSE(result->differences[1].right_value);
  EXPECT_EQ(result->summary.added, 1u);
  EXPECT_EQ(result->summary.removed, 1u);
  EXPECT_EQ(result->summary.changed, 1u);
  EXPECT_EQ(domain::counted_total(result->summary), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(result->differences[i].id, i);
  // Fifteen characters are enough to show that the name comes first and is followed by a field
  // starting with "at".
  EXPECT_EQ(value::to_compact_json(result->left_document.root()).substr(0, 15), "{\"name\":\"r\",\"at");
  // A document that declares no namespaces still carries the field, with an empty object.
  EXPECT_NE(value::to_compact_json(result->right_document.root()).find("\"namespaces\":{}"), std::string::npos);
}

// Builds n elements whose k is unique and the same on both sides, while v is the given character.
// Comparing 'a' with 'b' thus gives exactly one changed attribute per element.
std::string many(std::size_t n, char value) {
  std::string text = "<r>";
  for (std::size_t i = 0; i < n; ++i) text += "<e k='" + std::to_string(i) + "' v='" + value + "'/>";
  return text + "</r>";
}

TEST(XmlComparison, TheListStopsAtTenThousand) {
  // The first size fills the list exactly and the second goes one past it, which is where the
  // warning must begin.
  for (const std::size_t n : {10'000u, 10'001u}) {
    auto result = compare_documents(many(n, 'a'), many(n, 'b'));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->differences.size(), 10'000u);
    // Ids start at 0, so the last of 10,000 entries has 9,999.
    EXPECT_EQ(result->differences.back().id, 9'999u);
    if (n == 10'000) {
      EXPECT_TRUE(result->warnings.empty());
      EXPECT_EQ(domain::counted_total(result->summary), 10'000u);
    } else {
      EXPECT_EQ(result->warnings, std::vector<std::string>{"The documents differ in more than 10,000 places; the first "
                                                           "10,000 are listed, and the rest were not compared"});
      // Of this total, 10,000 are the listed entries and one is the warning.
      EXPECT_EQ(domain::counted_total(result->summary), 10'001u);
      EXPECT_EQ(result->summary.unverified_warnings, 1u);
    }
  }
}

TEST(XmlComparison, ErrorsNameTheLeftSideFirst) {
  // Both documents are broken here, and only the left one is reported. The next case has a sound
  // left side, so the right error shows.
  EXPECT_EQ(entries("<a>", "<b"), std::vector<std::string>{"Left XML at line 1, column 4: ill-formed document: start "
                                                           "tag not closed: `</a>` not found before end of input"});
  EXPECT_EQ(entries("<a/>", "<b"), std::vector<std::string>{"Right XML at line 1, column 1: syntax error: tag not "
                                                            "closed: `>` not found before end of input"});
}

TEST(XmlComparison, UnreadMarkupNotes) {
  const auto notes = [](std::string_view left, std::string_view right) {
    auto result = compare_documents(left, right);
    return result ? result->notes : std::vector<std::string>{result.error().text()};
  };
  const std::string comments =
      "The documents' comments differ; an XML comparison compares elements, attributes, and text, not these";
  EXPECT_EQ(notes("<a><!--x--></a>", "<a><!--y--></a>"), std::vector<std::string>{comments});
  // The same two comments in another order still count as a difference, because the pieces are
  // compared as sequences.
  EXPECT_EQ(notes("<a><!--x--><!--y--></a>", "<a><!--y--><!--x--></a>"), std::vector<std::string>{comments});
  // The XML declaration is not treated as a processing instruction, so differing versions give no
  // note.
  EXPECT_TRUE(notes("<?xml version='1.0'?><a/>", "<?xml version='1.1'?><a/>").empty());
  // This one starts with "<?xml-" and not "<?xml " with a space, so it does count as a processing
  // instruction.
  EXPECT_EQ(notes("<?xml-stylesheet href='a'?><a/>", "<a/>"),
            std::vector<std::string>{"The documents' processing instructions differ; an XML comparison compares "
                                     "elements, attributes, and text, not these"});
  EXPECT_TRUE(notes("<a><![CDATA[<!--x-->]]></a>", "<a><![CDATA[<!--x-->]]></a>").empty());
  // One text with three corner cases: a lower-case doctype whose bracketed part contains a '>',
  // something that looks like a comment inside CDATA and must not be collected, and "<!-->", which
  // is taken as a whole comment.
  const auto scanned = scan_unread_markup("<!doctype a [<!ENTITY e 'v'>]><a><![CDATA[<!--c-->]]><!--></a>");
  EXPECT_EQ(scanned.document_types, std::vector<std::string_view>{"<!doctype a [<!ENTITY e 'v'>]>"});
  EXPECT_EQ(scanned.comments, std::vector<std::string_view>{"<!-->"});
}

}  // namespace
}  // namespace quorvel::comparison::xml
