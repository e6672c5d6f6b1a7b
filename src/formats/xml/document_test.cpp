/*
 * Checks the XML reader from text to finished value, mostly by comparing complete output strings.
 * The tables pass their rows through one helper, which turns a success into compact JSON and a
 * failure into its message, so both kinds of outcome are plain string comparisons. The limit tests
 * build large inputs in code and try the largest accepted size next to the smallest refused one.
 * Tests that would have to print huge values call the parser directly and inspect the tree
 * instead. The last tests cover name resolution under hand-made scopes and the value reader built
 * on the same parser.
 */
#include "formats/xml/document.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "formats/xml/value_form.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::xml {
namespace {

// The value form of a document as compact JSON, or its error's message.
std::string read(std::string_view text) {
  // Fresh maps for each call: the first declaration wins in them, so bindings left by one row
  // would otherwise change the "namespaces" of the next.
  DocumentNamespaces namespaces;
  auto root = parse_document(text, "Left", namespaces);
  if (!root) return root.error().text();
  return value::to_compact_json(root->root());
}

// Builds the JSON of a root without attributes or namespace declarations. The content is spliced
// in unescaped, so callers pass finished JSON items joined by commas, with a line feed written as
// \\n. Rows whose root has attributes or declarations spell out the whole object.
std::string element(std::string_view content, std::string_view name = "a") {
  return "{\"name\":\"" + std::string(name) + "\",\"attributes\":{},\"content\":[" + std::string(content) +
         "],\"namespaces\":{}}";
}

// Whole strings are compared, so member order counts too: name, attributes, content, then
// namespaces. That last member belongs to the root alone, which is why nested elements in the
// expected text end with their content.
TEST(XmlDocument, Reading) {
  const struct {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"<a>  </a>", element("")},
      {"<a xml:space='preserve'>  </a>",
       "{\"name\":\"a\",\"attributes\":{\"xml:space\":\"preserve\"},\"content\":[{\"text\":\"  \"}],\"namespaces\":{}}"},
      {"<a xml:space='preserve'><b>  </b></a>",
       "{\"name\":\"a\",\"attributes\":{\"xml:space\":\"preserve\"},\"content\":[{\"element\":{\"name\":\"b\","
       "\"attributes\":{},\"content\":[{\"text\":\"  \"}]}}],\"namespaces\":{}}"},
      {"<a> <b/> x </a>",
       element("{\"text\":\" \"},{\"element\":{\"name\":\"b\",\"attributes\":{},\"content\":[]}},{\"text\":\" x \"}")},
      {"<a>x<!--c-->y<![CDATA[z]]>&amp;</a>", element("{\"text\":\"xyz&\"}")},
      {"<a>1\r\n2\r3</a>", element("{\"text\":\"1\\n2\\n3\"}")},
      // What references stand for is not a line break to normalize.
      {"<!DOCTYPE a [<!ENTITY e 'x\ry'>]><a>&e;&#13;z\r\n</a>", element("{\"text\":\"x\\ry\\rz\\n\"}")},
      // Layout whitespace, also from a reference, goes when nothing else is text.
      {"<a> &#32;\n<b/> </a>", element("{\"element\":{\"name\":\"b\",\"attributes\":{},\"content\":[]}}")},
      // Runs of layout whitespace are kept in their places once a later text makes the element mixed.
      {"<a>\r\n <b>\n<c/>&#32;</b>\n<c/>\n y</a>",
       element("{\"text\":\"\\n \"},{\"element\":{\"name\":\"b\",\"attributes\":{},\"content\":[{\"element\":{"
               "\"name\":\"c\",\"attributes\":{},\"content\":[]}}]}},{\"text\":\"\\n\"},{\"element\":{\"name\":"
               "\"c\",\"attributes\":{},\"content\":[]}},{\"text\":\"\\n y\"}")},
      {"<a/>\n \r\n", element("")},
      {"\xEF\xBB\xBF<a/>", element("")},
      {"<a b='2' a='1'/>", "{\"name\":\"a\",\"attributes\":{\"a\":\"1\",\"b\":\"2\"},\"content\":[],\"namespaces\":{}}"},
      {"<e xmlns='urn:d' a='1'/>",
       "{\"name\":\"{urn:d}e\",\"attributes\":{\"a\":\"1\"},\"content\":[],\"namespaces\":{\"\":\"urn:d\"}}"},
      {"<p:e xmlns:p=''/>", element("", "e")},
      {"<q:e/>", element("", "q:e")},
      {"<!DOCTYPE a [<!ENTITY e 'v'>]><a>&e;</a>", element("{\"text\":\"v\"}")},
      {"<a>&#+65;&#x41;&#0;</a>", element("{\"text\":\"AA\\u0000\"}")},
      // A prefix bound twice keeps its first namespace; a namespace keeps its first prefix.
      {"<r xmlns:p='urn:1'><x xmlns:p='urn:2' xmlns:q='urn:1'/></r>",
       "{\"name\":\"r\",\"attributes\":{},\"content\":[{\"element\":{\"name\":\"x\",\"attributes\":{},\"content\":[]}}],"
       "\"namespaces\":{\"p\":\"urn:1\",\"q\":\"urn:1\"}}"},
      {"<r xmlns:p='urn:p' b='2' a='1'><p:c/>hi</r>",
       "{\"name\":\"r\",\"attributes\":{\"a\":\"1\",\"b\":\"2\"},\"content\":[{\"element\":{\"name\":\"{urn:p}c\","
       "\"attributes\":{},\"content\":[]}},{\"text\":\"hi\"}],\"namespaces\":{\"p\":\"urn:p\"}}"},
      {"<a xmlns:xml='http://www.w3.org/XML/1998/namespace' xml:space='preserve'> </a>",
       "{\"name\":\"a\",\"attributes\":{\"{http://www.w3.org/XML/1998/namespace}space\":\"preserve\"},"
       "\"content\":[{\"text\":\" \"}],\"namespaces\":{\"xml\":\"http://www.w3.org/XML/1998/namespace\"}}"},
      // Attributes in the order of their canonical names, plain, namespaced and unbound alike.
      {"<a xmlns:p='urn:b' xmlns:q='urn:a' xmlns:e='' z='1' p:a='2' b='3' q:c='4' p:b='5' e:d='6' u:f='7'/>",
       "{\"name\":\"a\",\"attributes\":{\"b\":\"3\",\"d\":\"6\",\"u:f\":\"7\",\"z\":\"1\",\"{urn:a}c\":\"4\","
       "\"{urn:b}a\":\"2\",\"{urn:b}b\":\"5\"},\"content\":[],\"namespaces\":{\"p\":\"urn:b\",\"q\":\"urn:a\"}}"},
  };
  // The input is streamed into the failure message because the rows have no names, and EXPECT
  // rather than ASSERT lets the remaining rows still run.
  for (const auto& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

// Positions count lines and columns from 1. In <a></b> the opening tag fills columns 1 to 3, so
// the wrong closing tag is reported at column 4; in <a b='1' b='2'/> column 10 is the start of the
// second b, not of the tag. Messages about the document as a whole, such as a missing root or a
// limit, carry no position.
TEST(XmlDocument, Failures) {
  const struct {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"<!--c-->", "Left XML has no root element"},
      {"", "Left XML has no root element"},
      {"<a/><b/>", "Left XML contains more than one root element"},
      {"<a/>x", "Left XML contains text outside the root element"},
      {"<a/><![CDATA[ ]]>", "Left XML contains text outside the root element"},
      {"<a/>&amp;", "Left XML contains text outside the root element"},
      {"</a>", "Left XML at line 1, column 1: </a> closes no element that is open"},
      {"<a></b>", "Left XML at line 1, column 4: the element <a> is closed by </b>"},
      {"<a>", "Left XML at line 1, column 4: ill-formed document: start tag not closed: `</a>` not found before end of "
              "input"},
      {"<a>x & y</a>", "Left XML at line 1, column 6: write a lone & as &amp;: an & starts a reference such as &lt;"},
      {"<a>&amp b</a>", "Left XML at line 1, column 4: the reference &amp has no ; at its end"},
      {"<a>\n<b c=\"1/>", "Left XML at line 2, column 6: the quotation mark of an attribute value is never closed; add "
                          "the closing one"},
      {"<a b=\"1<\" c=\"2/>", "Left XML at line 1, column 6: the quotation mark of an attribute value is never closed; add "
                        "the closing one"},
      {"<a b c='1'/>", "Left XML at line 1, column 4: an attribute name is not followed by ="},
      {"<a b='1' b='2'/>", "Left XML at line 1, column 10: an element gives an attribute twice"},
      {"<a>\n <b c='&x;'/></a>", "Left XML at line 2, column 8: the entity &x; is not declared"},
      {"<a>&x;</a>", "Left XML at line 1, column 4: the entity &x; is not declared"},
      {"<a>&#X41;</a>", "Left XML at line 1, column 4: a character reference is not the number of a character, as "
                        "&#65; and &#x41; are"},
      {"<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><a>&e;</a>",
       "Left XML uses the entity &e;, which it declares as markup, as other entities, or as an outside file; such "
       "entities are not read, for safety"},
      // In an attribute as in text, an entity declared but not read is refused for what it is.
      {"<!DOCTYPE a [<!ENTITY e SYSTEM 'x'>]><a b='&e;'/>",
       "Left XML uses the entity &e;, which it declares as markup, as other entities, or as an outside file; such "
       "entities are not read, for safety"},
      {"<!DOCTYPE a [<!ENTITY e 'v'>]><a b='&f;'/>", "Left XML at line 1, column 37: the entity &f; is not declared"},
      // "<?xml" written in EBCDIC and read as windows-1252.
      {"Lo\xC2\xA7\xE2\x80\x9D\xE2\x80\x9C@\xC2\xA5", "Left XML seems to be written in EBCDIC, which is read only when "
                                                   "named; name its code page with --encoding, such as --encoding IBM037"},
      {"<!DOCTYPE a [<!ENTITY e 'a\tb'>]><a b='&e;'/>",
       "Left XML at line 1, column 39: too many nested entities in an attribute value"},
      {"<a xmlns:a='urn:x' xmlns:b='urn:x' a:k='1' b:k='2'/>",
       "Left XML gives the element <a> the attribute k of the namespace urn:x twice, under two prefixes"},
      {"<a>\xff</a>", "Left XML: cannot decode input using UTF-8: invalid byte sequence at offset 0"},
      {"<a><!x></a>", "Left XML at line 1, column 4: syntax error: unknown or missed symbol in markup"},
  };
  // Messages are matched in full, wording and position included, so rewording an error in the
  // parser or in the attribute reader means changing its row here.
  for (const auto& c : cases) EXPECT_EQ(read(c.text), c.message) << c.text;
}

// The root counts as the first level: 256 nested elements are accepted and 257 are refused.
TEST(XmlDocument, NestingLimit) {
  const auto nested = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "<a>";
    for (std::size_t i = 0; i < depth; ++i) text += "</a>";
    return text;
  };
  // The quoted key is found in the JSON form but not in the limit message, so finding it proves
  // that the document was accepted.
  EXPECT_NE(read(nested(256)).find("\"name\":\"a\""), std::string::npos);
  EXPECT_EQ(read(nested(257)), "Left XML exceeds the safe nesting limit of 256 elements");
}

// The root is counted as well, so 499,999 children make exactly 500,000 elements and pass, while
// 500,000 children make one too many.
TEST(XmlDocument, ElementLimit) {
  const auto flat = [](std::size_t children) {
    std::string text = "<r>";
    for (std::size_t i = 0; i < children; ++i) text += "<e/>";
    return text + "</r>";
  };
  DocumentNamespaces namespaces;
  // Parsed directly rather than through the helper, so that the children can be counted in the
  // tree without writing half a million of them out as JSON.
  const auto accepted = parse_document(flat(499'999), "Left", namespaces);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->root().get("content")->size(), 499'999u);
  EXPECT_EQ(read(flat(500'000)), "Left XML exceeds the safe limit of 500,000 elements");
}

TEST(XmlDocument, ElementsHoldAnyNumberOfAttributes) {
  // The extra text goes in straight after the tag name, so it has to bring its own leading space.
  // The numbered attributes follow as a0, a1 and so on.
  const auto element = [](std::size_t attributes, std::string_view first = "") {
    std::string text = "<r";
    text += first;
    for (std::size_t i = 0; i < attributes; ++i) text += fmt::format(" a{}='1'", i);
    return text + "/>";
  };
  // One pair of maps serves several reads in this test. That does no harm here, since each of them
  // binds p to the same namespace.
  DocumentNamespaces namespaces;
  for (const std::size_t count : {std::size_t{10'001}, std::size_t{200'000}}) {
    // p:a0 and a0 share a local part but differ both as written and as canonical names, so they
    // are two attributes and not a repeat.
    const auto accepted = parse_document(element(count, " xmlns:p='urn:p' p:a0='2'"), "Left", namespaces);
    ASSERT_TRUE(accepted) << count;
    const value::Node* attributes = accepted->root().get("attributes");
    ASSERT_NE(attributes, nullptr);
    // The namespace declaration is not listed among the attributes, so p:a0 alone adds one to the
    // numbered ones.
    EXPECT_EQ(attributes->size(), count + 1);
    EXPECT_EQ(attributes->get("{urn:p}a0")->as_string(), "2");
    EXPECT_EQ(attributes->get("a9999")->as_string(), "1");
  }
  // A repeated name is found however many attributes stand between.
  EXPECT_EQ(read(element(20'000, " a19999='x'")).find("an element gives an attribute twice") != std::string::npos, true);
  // The elements after a very large tag read their attributes as before it.
  std::string text = "<r xmlns:p='urn:p'>" + element(10'001, " p:v='a&amp;b'");
  // The second child follows a tag of 10,002 attributes and has references and a prefix of its
  // own, so state left over from the large tag would show up in its values or its count.
  text += "<s p:v='c&lt;d' b='2' a='1'/></r>";
  const auto read_on = parse_document(text, "Left", namespaces);
  ASSERT_TRUE(read_on);
  const auto content = read_on->root().get("content")->items();
  ASSERT_EQ(content.size(), 2u);
  const value::Node* large = content[0].get("element")->get("attributes");
  // The 10,001 numbered attributes plus p:v.
  EXPECT_EQ(large->size(), 10'002u);
  EXPECT_EQ(large->get("{urn:p}v")->as_string(), "a&b");
  const value::Node* small = content[1].get("element")->get("attributes");
  ASSERT_EQ(small->size(), 3u);
  // The tag gives p:v, b, a, but fields come in the order of canonical names. The brace that opens
  // {urn:p}v sorts after the lowercase letters, which puts that attribute third.
  EXPECT_EQ(small->fields()[0].name(), "a");
  EXPECT_EQ(small->fields()[1].name(), "b");
  EXPECT_EQ(small->get("{urn:p}v")->as_string(), "c<d");
}

// 1,000 references to 100,000 bytes come to 100,000,000 expanded bytes, above the limit of
// 67,108,864, although the text itself is only a little over 100 KB. Cutting off the last four
// characters removes </a>; the limit is still what gets reported, so the estimate has to come
// before the check for unclosed tags.
TEST(XmlDocument, ExpansionEstimate) {
  std::string text = "<!DOCTYPE a [<!ENTITY e '" + std::string(100'000, 'x') + "'>]><a>";
  for (int i = 0; i < 1000; ++i) text += "&e;";
  text += "</a>";
  EXPECT_EQ(read(text), "Left XML exceeds the safe limit of 64 MB with its entities expanded");
  // Counted even when the document would fail later.
  EXPECT_EQ(read(text.substr(0, text.size() - 4)), "Left XML exceeds the safe limit of 64 MB with its entities expanded");
}

// Many declarations are priced against one count of the references, not one scan each.
TEST(XmlDocument, ManyDeclarationsReadInLinearTime) {
  // No time is measured. With 200,000 declarations in a text of several megabytes, one scan for
  // each declaration would show itself as a test that hardly ends.
  std::string text = "<!DOCTYPE a [";
  for (int i = 0; i < 200'000; ++i) text += "<!ENTITY e" + std::to_string(i) + " 'v'>";
  text += "]><a>";
  // The remainder keeps the references to e0 through e6, so nearly every declaration has a count
  // of zero and still has to be priced cheaply.
  for (int i = 0; i < 200'000; ++i) text += "&e" + std::to_string(i % 7) + ";";
  text += "</a>";
  const auto value = read(text);
  // The value holds 200,000 characters of text, so a failure prints just its beginning.
  EXPECT_TRUE(value.starts_with("{\"name\":\"a\"")) << value.substr(0, 200);
}

// The scope covers the separate cases: a default namespace, a bound prefix and a prefix bound to
// the empty name. The default applies to the element e but not to the attribute a. The prefix u is
// dropped because its namespace is empty, while q, which has no binding, stays in the name as
// written. xml:space also keeps its prefix, as this scope does not bind xml.
TEST(XmlDocument, CanonicalNames) {
  const Scope empty;
  const Scope scope{{"", "urn:d"}, {"p", "urn:p"}, {"u", ""}};
  EXPECT_EQ(canonical_name("e", empty, NameRole::element), "e");
  EXPECT_EQ(canonical_name("e", scope, NameRole::element), "{urn:d}e");
  EXPECT_EQ(canonical_name("a", scope, NameRole::attribute), "a");
  EXPECT_EQ(canonical_name("p:a", scope, NameRole::attribute), "{urn:p}a");
  EXPECT_EQ(canonical_name("u:a", scope, NameRole::element), "a");
  EXPECT_EQ(canonical_name("q:a", scope, NameRole::element), "q:a");
  EXPECT_EQ(canonical_name("xml:space", scope, NameRole::attribute), "xml:space");
}

// This entry point takes no side from its caller; the failing document shows that its messages
// open with "Target".
TEST(XmlValueForm, ReadValue) {
  const auto value = read_value("<a/>");
  ASSERT_TRUE(value);
  // Null for a value of another kind, so this checks that an element is read as an object.
  const auto* object = value->if_object();
  ASSERT_NE(object, nullptr);
  const auto failed = read_value("<a>");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text().starts_with("Target XML"));
}

}  // namespace
}  // namespace quorvel::comparison::xml
