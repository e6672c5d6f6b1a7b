/*
 * Checks the pull tokenizer by flattening what a Reader returns into strings and comparing them.
 * events() and trace() call next() until end of input or an error. The table tests hold events and
 * errors against literals, while the stream tests feed their bytes through pieces() and small
 * windows. For whole streams the expected answer is the trace of a slice reader, so both must
 * agree in content, offsets and errors. The other tests cover read_to_end, which consumes the
 * matching end tag, and very deep nesting.
 */
#include "formats/xml/pull/reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::comparison::xml::pull {
namespace {

// These words are the prefixes in the expected strings below, so changing one means changing the
// tables too. With no default label, the final return serves only a value outside the enumerators.
std::string kind_word(EventKind kind) {
  switch (kind) {
    case EventKind::start: return "start";
    case EventKind::end: return "end";
    case EventKind::empty: return "empty";
    case EventKind::text: return "text";
    case EventKind::cdata: return "cdata";
    case EventKind::comment: return "comment";
    case EventKind::declaration: return "decl";
    case EventKind::processing_instruction: return "pi";
    case EventKind::doctype: return "doctype";
    case EventKind::reference: return "ref";
    case EventKind::end_of_input: return "eof";
  }
  return "?";
}

// Every event as "kind:content", then "error@position" when reading fails.
std::vector<std::string> events(std::string_view input) {
  Reader reader(input);
  std::vector<std::string> out;
  // A hundred calls is far more than the longest row needs; the bound turns a reader that never
  // reaches its end into a failure instead of a hang.
  for (int guard = 0; guard < 100; ++guard) {
    const auto event = reader.next();
    if (!event) {
      out.push_back("error@" + std::to_string(event.error().position));
      EXPECT_EQ(reader.error_position(), event.error().position);
      return out;
    }
    // Every piece is a view into the input and lies within the event's range.
    EXPECT_LE(event->begin, event->end);
    // Checked before the return below, so it covers end_of_input as well as the events that are
    // listed.
    EXPECT_EQ(reader.position(), event->end);
    // An empty view may carry a null pointer, so only content with bytes is held against the
    // event's range.
    if (!event->content.empty()) {
      EXPECT_GE(event->content.data(), input.data() + event->begin);
      EXPECT_LE(event->content.data() + event->content.size(), input.data() + event->end);
    }
    // The end is not listed, which is why empty input expects an empty list.
    if (event->kind == EventKind::end_of_input) return out;
    out.push_back(kind_word(event->kind) + ":" + std::string(event->content));
  }
  ADD_FAILURE() << "no end of input";
  return out;
}

struct EventCase {
  std::string_view input;
  std::vector<std::string> expected;
};

// Text is cut at each reference, so the row with x, amp, y and #65 gives four events between its
// tags. A start tag's content keeps a blank after the name, but an end tag's content is the bare
// name. The target xml-stylesheet makes an ordinary processing instruction, not a declaration.
// Text outside the root, a lower-case doctype and a reference with an empty name are all accepted.
TEST(PullReader, Events) {
  const EventCase cases[] = {
      {"", {}},
      {"<a/>", {"empty:a"}},
      {"<a b='1' c=\"2\"/>", {"empty:a b='1' c=\"2\""}},
      {"<a>x</a>", {"start:a", "text:x", "end:a"}},
      {"<a >x</a >", {"start:a ", "text:x", "end:a"}},
      // A ">" inside a quoted value does not end the tag.
      {"<a b='>'/>", {"empty:a b='>'"}},
      {"<a>x&amp;y&#65;</a>", {"start:a", "text:x", "ref:amp", "text:y", "ref:#65", "end:a"}},
      {"<a><![CDATA[<&>]]></a>", {"start:a", "cdata:<&>", "end:a"}},
      {"<!-- c -- d --><a/>", {"comment: c -- d ", "empty:a"}},
      {"<?xml version='1.0'?><a/>", {"decl:xml version='1.0'", "empty:a"}},
      {"<?xml version=\"1.1\" encoding='UTF-8'?>", {"decl:xml version=\"1.1\" encoding='UTF-8'"}},
      {"<?xml-stylesheet href='s'?><a/>", {"pi:xml-stylesheet href='s'", "empty:a"}},
      {"<!DOCTYPE a><a/>", {"doctype: a", "empty:a"}},
      {"<!doctype a><a/>", {"doctype: a", "empty:a"}},
      {"<!DOCTYPE a [<!ENTITY e 'x>y'><!-- don't -->]><a/>",
       {"doctype: a [<!ENTITY e 'x>y'><!-- don't -->]", "empty:a"}},
      {"<a>\r\n </a>", {"start:a", "text:\r\n ", "end:a"}},
      {"<p:a xmlns:p='u'></p:a>", {"start:p:a xmlns:p='u'", "end:p:a"}},
      {"x<a/>y", {"text:x", "empty:a", "text:y"}},
      {"&e;", {"ref:e"}},
      {"&;", {"ref:"}},
  };
  for (const auto& c : cases) EXPECT_EQ(events(c.input), c.expected) << c.input;
}

// The position is a byte offset. For markup that never closes it is where the markup begins, not
// where the input ran out: both unclosed quotes report 0, the start of their tag. An element left
// open is only known at the end, so two open tags in six bytes give 6.
struct ErrorCase {
  std::string_view input;
  ErrorKind kind;
  std::size_t position;
  std::string_view description;
};

TEST(PullReader, Errors) {
  const ErrorCase cases[] = {
      {"<!x>", ErrorKind::unknown_markup, 0, "syntax error: unknown or missed symbol in markup"},
      {"<a><?pi x", ErrorKind::unclosed_processing_instruction, 3,
       "syntax error: processing instruction not closed: `?>` not found before end of input"},
      {"<?xml version='1.0'", ErrorKind::unclosed_declaration, 0,
       "syntax error: XML declaration not closed: `?>` not found before end of input"},
      {"<!-- x", ErrorKind::unclosed_comment, 0,
       "syntax error: comment not closed: `-->` not found before end of input"},
      {"<!DOCTYPE a [", ErrorKind::unclosed_doctype, 0,
       "syntax error: DOCTYPE not closed: `>` not found before end of input"},
      {"<a><![CDATA[x", ErrorKind::unclosed_cdata, 3,
       "syntax error: CDATA not closed: `]]>` not found before end of input"},
      {"<a b", ErrorKind::unclosed_tag, 0, "syntax error: tag not closed: `>` not found before end of input"},
      {"<", ErrorKind::unclosed_tag, 0, "syntax error: tag not closed: `>` not found before end of input"},
      {"<a b='1>", ErrorKind::unclosed_single_quoted_value, 0,
       "syntax error: attribute value not closed: `'` not found before end of input"},
      {"<a b=\"1>", ErrorKind::unclosed_double_quoted_value, 0,
       "syntax error: attribute value not closed: `\"` not found before end of input"},
      {"<?xml?>", ErrorKind::declaration_without_version, 0,
       "ill-formed document: an XML declaration does not contain `version` attribute"},
      {"<?xml encoding='x'?>", ErrorKind::declaration_not_starting_with_version, 0,
       "ill-formed document: an XML declaration must start with `version` attribute, but in starts with `encoding`"},
      {"<?xml version='2.0'?>", ErrorKind::unknown_version, 0,
       "ill-formed document: unknown XML version: either 1.0 or 1.1 is expected"},
      {"<!DOCTYPE >", ErrorKind::doctype_without_name, 0,
       "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type"},
      {"<a><b>", ErrorKind::unclosed_element, 6,
       "ill-formed document: start tag not closed: `</b>` not found before end of input"},
      {"</a>", ErrorKind::unmatched_end_tag, 0, "ill-formed document: the end tag `</a>` closes no open element"},
      {"<a></b>", ErrorKind::mismatched_end_tag, 3, "ill-formed document: expected `</a>`, but `</b>` was found"},
      {"<a>x &amp y</a>", ErrorKind::unclosed_reference, 5, "ill-formed document: a reference is not closed by `;`"},
      {"<a>&</a>", ErrorKind::unclosed_reference, 3, "ill-formed document: a reference is not closed by `;`"},
      {"< a/>", ErrorKind::tag_without_name, 0, "syntax error: a tag does not begin with a name"},
  };
  for (const auto& c : cases) {
    Reader reader(c.input);
    std::expected<Event, Error> event;
    for (int guard = 0; guard < 100; ++guard) {
      event = reader.next();
      // Events before the failure are passed over. A row that never fails leaves the loop with
      // end_of_input, and the assertion below then stops the test before error() is called on a
      // value.
      if (!event || event->kind == EventKind::end_of_input) break;
    }
    ASSERT_FALSE(event.has_value()) << c.input;
    EXPECT_EQ(event.error().kind, c.kind) << c.input;
    EXPECT_EQ(event.error().position, c.position) << c.input;
    EXPECT_EQ(event.error().description(), c.description) << c.input;
    // An error repeats: the reader never resumes after one.
    EXPECT_FALSE(reader.next().has_value());
  }
}

TEST(PullReader, ErrorNamesAreViewsOfTheInput) {
  Reader reader("<outer><inner></outer>");
  ASSERT_TRUE(reader.next());
  ASSERT_TRUE(reader.next());
  // The third tag closes outer while inner is the innermost open element, so inner is expected and
  // outer is found.
  const auto failed = reader.next();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().expected, "inner");
  EXPECT_EQ(failed.error().found, "outer");
}

TEST(PullReader, ReadToEndGivesTheRawContent) {
  const std::string_view input = "<d><key>a&amp;<b>c</b>d</key><x/></d>";
  Reader reader(input);
  ASSERT_EQ(reader.next()->name, "d");
  ASSERT_EQ(reader.next()->name, "key");
  const auto inner = reader.read_to_end();
  ASSERT_TRUE(inner);
  EXPECT_EQ(*inner, "a&amp;<b>c</b>d");
  // read_to_end has passed over the nested b and consumed the end tag of key, so the next event is
  // the empty x.
  EXPECT_EQ(reader.next()->kind, EventKind::empty);
  // An empty tag opens nothing and key is closed, which leaves only d.
  EXPECT_EQ(reader.open_elements(), std::vector<std::string_view>{"d"});
}

// Every event and error of a reader as "kind@begin-end:content" lines.
std::vector<std::string> trace(Reader& reader) {
  std::vector<std::string> out;
  for (int guard = 0; guard < 10000; ++guard) {
    const auto event = reader.next();
    if (!event) {
      const Error& e = event.error();
      out.push_back("error " + e.description() + "@" + std::to_string(e.position) + " " + std::string(e.expected) +
                    "/" + std::string(e.found) + " at " + std::to_string(reader.error_position()));
      return out;
    }
    // Content and name are copied here because a stream's views last only until the next call.
    // Position and depth go into the line too, so a comparison also covers the reader's own state.
    out.push_back(kind_word(event->kind) + "@" + std::to_string(event->begin) + "-" + std::to_string(event->end) + ":" +
                  std::string(event->content) + "|" + std::string(event->name) + " " + std::to_string(reader.position()) +
                  " depth " + std::to_string(reader.open_elements().size()));
    // Unlike in events(), the end is listed, so its offsets are compared as well.
    if (event->kind == EventKind::end_of_input) return out;
  }
  return out;
}

// A source handing out the input a few bytes at a time, the counts cycling through 1 to 7.
Reader::Source pieces(std::string_view input) {
  // The lambda keeps its place in at and step, hence mutable. It holds only a view, so the input
  // must outlive the reader.
  return [input, at = std::size_t{0}, step = std::size_t{0}](std::span<char> buffer) mutable {
    // The smallest of the room, the bytes left and the step wins. With enough room, 16 bytes are
    // handed out as 1, 2, 3, 4, 5 and 1; after that nothing is left, and the 0 tells the reader
    // that the stream has ended.
    const std::size_t n = std::min({buffer.size(), input.size() - at, step++ % 7 + 1});
    std::copy_n(input.data() + at, n, buffer.data());
    at += n;
    return n;
  };
}

TEST(PullReader, AStreamReadsAsTheSlice) {
  // Longer than the windows of 16 and 40 bytes, so this run of text has to make them grow.
  std::string long_text(100, 'x');
  const std::string inputs[] = {
      "<?xml version='1.0'?><!DOCTYPE a [<!ENTITY e 'x>y'>]><a b='>' c=\"q\">x&amp;y&#65;<![CDATA[<&>]]><!-- c --><?pi x?>"
      "<p:long-element-name-here xmlns:p='u'>" + long_text + "</p:long-element-name-here><e/>\r\n</a>",
      "<a><b><c>" + long_text + "</c></b>",
      "<a><b></a>",
      "<a>x &amp y</a>",
      "<a><!x></a>",
      "<a><!-- never closed",
      "<a b='1>" + long_text,
      "",
      "text only " + long_text,
  };
  for (const std::string& input : inputs) {
    Reader slice(input);
    const auto expected = trace(slice);
    for (const std::size_t window : {16, 40, 1 << 16}) {
      // Each window needs a new source, since a used one has already moved on through the input.
      Reader stream(pieces(input), window);
      EXPECT_EQ(trace(stream), expected) << input << " window " << window;
    }
  }
}

TEST(PullReader, AStreamReadsToTheEnd) {
  const std::string input = "<d><key>a&amp;<b>" + std::string(200, 'c') + "</b>d</key><x/></d>";
  Reader reader(pieces(input), 16);
  ASSERT_EQ(reader.next()->name, "d");
  ASSERT_EQ(reader.next()->name, "key");
  // The raw content is 214 bytes against a window of 16 and must come back as one view, so the
  // bytes after the start tag have to stay in the window until the end tag is read.
  const auto inner = reader.read_to_end();
  ASSERT_TRUE(inner);
  // Compared before the next call, which may move the bytes that inner points to.
  EXPECT_EQ(*inner, "a&amp;<b>" + std::string(200, 'c') + "</b>d");
  EXPECT_EQ(reader.next()->kind, EventKind::empty);
  EXPECT_EQ(reader.open_elements(), std::vector<std::string_view>{"d"});
  EXPECT_EQ(reader.next()->kind, EventKind::end);
  EXPECT_EQ(reader.next()->kind, EventKind::end_of_input);
}

// Recursion would take stack for each level, and 100000 levels could exhaust it; the open elements
// are kept in a vector instead.
TEST(PullReader, ManyOpenElementsNeedNoRecursion) {
  std::string input;
  for (int i = 0; i < 100000; ++i) input += "<a>";
  for (int i = 0; i < 100000; ++i) input += "</a>";
  Reader reader(input);
  std::size_t count = 0;
  // An error before the last tag ends the loop early and leaves the count short of 100000 starts
  // plus 100000 ends.
  for (auto event = reader.next(); event && event->kind != EventKind::end_of_input; event = reader.next()) ++count;
  EXPECT_EQ(count, 200000u);
}

}  // namespace
}  // namespace quorvel::comparison::xml::pull
