/*
 * Feeds small hand-written property lists in the binary, XML and ASCII forms to the reader and
 * compares the resulting tree, tables and error wording with literal text. Three functions turn a
 * read into one string, which lets tables of cases be checked in a loop. Binary lists are
 * assembled object by object: arrays and dicts refer to earlier or later objects by index, and
 * `top` picks the root. Expected byte offsets and key lengths are counted by hand from the inputs,
 * so changing an input usually means counting again.
 */
#include "formats/property_list/reading.hpp"

#include <gtest/gtest.h>

#include <string>

#include "formats/property_list/bplist_test_support.hpp"
#include "formats/property_list/internal/forms.hpp"
#include "base/file_io/scratch_test_support.hpp"
#include "base/value/tree_bridge.hpp"

namespace quorvel::comparison::property_list {
namespace {

using testing::BinaryList;

// A failed read comes back as text too, so a mismatch shows the error in the test output instead
// of dereferencing an empty result.
std::string json_of(std::string_view bytes) {
  auto read = property_list::read(bytes, "Left");
  if (!read) return "error: " + read.error().text();
  return value::to_compact_json(read->value.root());
}

// Success gives the plain word "read", which no worded error here equals, so one string comparison
// covers both outcomes.
std::string error_of(std::string_view bytes) {
  auto read = property_list::read(bytes, "Left");
  if (read) return "read";
  return read.error().text();
}

// Writes path=text and a space per entry, in table order, so the comparison also fixes the order.
// The entries are views into the tables of `read`; they are copied into `out` before those tables
// go away.
std::string kinds_of(std::string_view bytes) {
  auto read = property_list::read(bytes, "Left");
  if (!read) return "error";
  std::string out;
  for (const auto& k : read->kinds) out.append(k.path).append("=").append(k.text).append(" ");
  return out;
}

TEST(PropertyListBinary, ReadsValues) {
  BinaryList list;
  const auto k1 = list.add(BinaryList::ascii("name"));
  // The two UTF-8 bytes of é are put in an ASCII string object on purpose. The reader takes each
  // byte as a character of its own: C3 becomes U+00C3 and A9 becomes U+00A9, hence the four bytes
  // c3 83 c2 a9 expected below.
  const auto v1 = list.add(BinaryList::ascii("caf\xc3\xa9") );
  const auto k2 = list.add(BinaryList::ascii("n"));
  // Negative integers are stored as 64-bit two's complement, so the cast supplies the bits that
  // must read back as -5.
  const auto v2 = list.add(BinaryList::integer(static_cast<std::uint64_t>(-5)));
  const auto k3 = list.add(BinaryList::ascii("r"));
  const auto v3 = list.add(BinaryList::real(2.5));
  const auto k4 = list.add(BinaryList::ascii("d"));
  const auto v4 = list.add(BinaryList::date(0.0));
  const auto k5 = list.add(BinaryList::ascii("b"));
  const auto v5 = list.add(BinaryList::data("hi"));
  const auto k6 = list.add(BinaryList::ascii("u"));
  // A UID object holding the number 7. It must come out as a plain 7, with `uid_seen` as the sign
  // that it was no ordinary integer.
  const auto v6 = list.add("\x80\x07");
  const auto k7 = list.add(BinaryList::ascii("t"));
  const auto v7 = list.add("\x09");
  const auto k8 = list.add(BinaryList::ascii("s"));
  // UTF-16 "é" and a surrogate pair.
  const auto v8 = list.add(std::string("\x63\x00\xe9\xd8\x3d\xde\x00", 7));
  // Key indexes come first, then value indexes in the same order; the tree is expected to keep
  // that member order.
  list.top = list.add(BinaryList::dict({k1, k2, k3, k4, k5, k6, k7, k8}, {v1, v2, v3, v4, v5, v6, v7, v8}));
  auto read = property_list::read(list.bytes(), "Left");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(value::to_compact_json(read->value.root()),
            "{\"name\":\"caf\xc3\x83\xc2\xa9\",\"n\":-5,\"r\":2.5,\"d\":\"2001-01-01T00:00:00Z\",\"b\":\"aGk=\",\"u\":7,"
            "\"t\":true,\"s\":\"\xc3\xa9\xf0\x9f\x98\x80\"}");
  EXPECT_TRUE(read->uid_seen);
  EXPECT_TRUE(read->date_seen);
  EXPECT_TRUE(read->data_seen);
  // The data value is two bytes long, so it is kept whole as Base64 and the flag for shortened
  // data stays off.
  EXPECT_FALSE(read->large_data_seen);
}

TEST(PropertyListBinary, HostileListsAreRefused) {
  const std::string past_end = "Left plist: it points to data past its end, so it is cut short or damaged";
  const std::string damaged = "Left plist: it holds data no property list writes, so it is damaged";
  {
    // Object 0 is an array whose one item is object 0, the shortest possible cycle.
    BinaryList self;
    self.add(BinaryList::array({0}));
    EXPECT_EQ(error_of(self.bytes()), damaged);
  }
  {
    // A cycle through two objects: 0 refers to 1 and 1 back to 0. A check that compares an object
    // only with its direct parent would miss it.
    BinaryList loop;
    loop.add(BinaryList::array({1}));
    loop.add(BinaryList::array({0}));
    EXPECT_EQ(error_of(loop.bytes()), damaged);
  }
  {
    // The list has one object, so index 9 has no entry in the offset table.
    BinaryList far;
    far.add(BinaryList::array({9}));
    EXPECT_EQ(error_of(far.bytes()), past_end);
  }
  {
    // The marker claims 2^60 bytes of data but one follows. The length has to be checked against
    // the input before anything is allocated for it.
    BinaryList big;
    big.add(BinaryList::marker(0x4, 1ull << 60) + "x");
    EXPECT_EQ(error_of(big.bytes()), past_end);
  }
  {
    BinaryList list;
    list.add(BinaryList::ascii("a"));
    std::string bytes = list.bytes();
    bytes[bytes.size() - 26] = 9;  // offset size
    EXPECT_EQ(error_of(bytes), past_end);
    // Starts again from undamaged bytes, so that one changed byte at a time is tested.
    bytes = list.bytes();
    bytes[bytes.size() - 9] = 0x7F;  // offset table far past the end
    EXPECT_EQ(error_of(bytes), past_end);
  }
  // Nine bytes hold the header and one object byte but cannot hold the 32-byte trailer that ends a
  // binary list. Here the input is reported as ending early, not as pointing past its end.
  EXPECT_EQ(error_of(std::string("bplist00\x08", 9)), "Left plist: it ends before its property list does");
  {
    BinaryList unknown;
    // Built by count because a literal "\0" converted to a string would be empty, and no object
    // would be added.
    unknown.add(std::string(1, '\0'));
    EXPECT_EQ(error_of(unknown.bytes()), damaged);
  }
}

TEST(PropertyListBinary, SharedFanOutSpendsTheBudget) {
  // Each level refers 14 times to the level below, down to one 4,000-byte data value: 14^5 reads
  // of it from a few kilobytes.
  BinaryList list;
  list.add(BinaryList::data(std::string(4000, 'x')));
  // Object i is an array of 14 references to object i - 1, so the reads multiply by 14 per level
  // while the file grows by a few bytes. From object 5 that is 537,824 reads of 4,000 bytes, over
  // 2 GB.
  for (std::uint64_t i = 1; i <= 5; ++i) list.add(BinaryList::array(std::vector<std::uint64_t>(14, i - 1)));
  list.top = 5;
  EXPECT_EQ(error_of(list.bytes()), "Left plist: it refers to its own objects more often than can be read safely");
  // Shared once or twice, the same objects read normally.
  list.top = 2;
  // From object 2 the data value is reached 14 x 14 = 196 times, 784,000 bytes in total, which
  // fits the budget. The bytes still contain the upper levels, so the refusal depends on what is
  // reached from the root and not on what is stored.
  EXPECT_EQ(error_of(list.bytes()), "read");
}

TEST(PropertyListBinary, NestingStopsAt500) {
  // Both sides of the limit are tried. Object 0 is the innermost array and `levels` more are
  // wrapped around it, so it lies exactly `levels` below the root: 500 reads and 501 is refused.
  for (const std::size_t levels : {500u, 501u}) {
    BinaryList list;
    list.add(BinaryList::array({}));
    for (std::uint64_t i = 1; i <= levels; ++i) list.add(BinaryList::array({i - 1}, 2));
    // Indexes go up to 501, which one byte cannot hold. The arrays were encoded with two-byte
    // references, and the list must declare the same width.
    list.ref_size = 2;
    list.objects[0] = BinaryList::array({}, 2);
    list.top = levels;
    const std::string error = error_of(list.bytes());
    if (levels == 500) EXPECT_EQ(error, "read");
    else EXPECT_EQ(error, "The left plist is nested more than 500 levels deep, which is not supported");
  }
}

TEST(PropertyListConversion, DataDatesRealsAndKinds) {
  BinaryList list;
  // 1,024 bytes is the longest data value kept as Base64; the value after it is one byte longer
  // and crosses over to the length and hash.
  const std::string kb(1024, 'x');
  const auto a = list.add(BinaryList::data(kb));
  const auto b = list.add(BinaryList::data(kb + "x"));
  // A whole real and an integer of the same size stand in one list, to show that the kinds table
  // tells them apart.
  const auto c = list.add(BinaryList::real(2.0));
  const auto d = list.add(BinaryList::real(2.5));
  const auto e = list.add(BinaryList::integer(2));
  const auto f = list.add(BinaryList::date(0.25));
  const auto g = list.add(BinaryList::real(1.0 / 0.0));
  list.top = list.add(BinaryList::array({a, b, c, d, e, f, g}));
  auto read = property_list::read(list.bytes(), "Left");
  ASSERT_TRUE(read) << read.error().text();
  const value::Value v = value::to_value(read->value.root());
  // Base64 writes 4 characters for each started group of 3 bytes: 1,024 bytes make 342 groups, so
  // 1,368 characters.
  EXPECT_EQ(v.at(0)->as_string().size(), 1368u);
  EXPECT_TRUE(v.at(1)->as_string().starts_with("<data: 1025 bytes, SHA-256 "));
  // The opening text is 27 characters, the SHA-256 is 64 hexadecimal digits, and one closing
  // character follows.
  EXPECT_EQ(v.at(1)->as_string().size(), 27u + 64u + 1u);
  EXPECT_TRUE(read->large_data_seen);
  EXPECT_EQ(v.at(5)->as_string(), "2001-01-01T00:00:00.25Z");
  EXPECT_EQ(v.at(6)->as_string(), "inf");
  // 2.0 is listed as real because its value alone could pass for an integer, while 2.5 at $[3]
  // shows its kind by its fraction. The infinity at $[6] goes to `non_finite` and not here.
  EXPECT_EQ(kinds_of(list.bytes()), "$[0]=data $[1]=data $[2]=real $[5]=date ");
  ASSERT_EQ(read->non_finite.size(), 1u);
  EXPECT_EQ(read->non_finite[0].path, "$[6]");
  ASSERT_EQ(read->warnings.size(), 1u);
  EXPECT_EQ(read->warnings[0].warning.message, "Left plist contains a non-finite number at $[6]; it is compared as inf");
}

TEST(PropertyListConversion, DatesAsRfc3339) {
  EXPECT_EQ(internal::date_text(0), "2001-01-01T00:00:00Z");
  // Times before 2001 have to round down to the previous day. Division that truncates towards zero
  // would put -1 second on day 0 instead of on December 31.
  EXPECT_EQ(internal::date_text(-1), "2000-12-31T23:59:59Z");
  // 1970 to 2001 is 11,323 days, and 11,323 x 86,400 = 978,307,200 seconds, so this lands exactly
  // on the Unix epoch.
  EXPECT_EQ(internal::date_text(-978307200.0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(internal::date_text(86400.5), "2001-01-02T00:00:00.5Z");
  // Callers need the range check before making text, since a finite double can lie far beyond any
  // calendar date.
  EXPECT_FALSE(internal::date_in_range(1e300));
}

TEST(PropertyListAscii, ReadsOpenStepSyntax) {
  struct Case {
    std::string_view text;
    std::string_view json;
  };
  // Unquoted and quoted scalars alike become strings, so 1 reads as "1". The two bytes 0f a0
  // become D6A=, \101 is octal for A, and \U00e9 is é. Members without outer braces form a
  // dictionary, a trailing comma adds no item, and CDATA marks inside an ASCII string are plain
  // characters that must survive the XML handling.
  const Case cases[] = {
      {"{ a = 1; b = (x, \"y z\", <0fa0>); c = { }; }", R"({"a":"1","b":["x","y z","D6A="],"c":{}})"},
      {"// note\n( /* c */ a, b, )", R"(["a","b"])"},
      {"\"q\\n\\\"\\101\\U00e9\"", "\"q\\n\\\"A\xc3\xa9\""},
      {"a = 1;\nb = \"2\";", R"({"a":"1","b":"2"})"},
      {"{ a = 1; a = 2; b = 3; }", R"({"a":"2","b":"3"})"},
      {"\"<![CDATA[x]]>\"", "\"<![CDATA[x]]>\""},
      {"\xEF\xBB\xBF( a )", R"(["a"])"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_of(c.text), c.json) << c.text;
}

TEST(PropertyListErrors, WordedForTheUser) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Offsets count from 0 and point at the offending byte. A wrong digit is reported where it
  // stands (the g at byte 4), but an odd number of digits is reported at the opening < (byte 6),
  // because no single digit is at fault. A byte order mark or white space alone counts as empty.
  const Case cases[] = {
      {"", "Left plist: it is empty"},
      {"\xEF\xBB\xBF", "Left plist: it is empty"},
      {" \n\t", "Left plist: it is empty"},
      {"{ a = 1;", "Left plist: it ends before its property list does, at byte 8"},
      {"( a ) b", "Left plist: it holds more after its property list ends, at byte 6"},
      {"}", "Left plist: it is not a property list, at byte 0"},
      {"( <0g> )", "Left plist: a data value between < and > does not hold pairs of hexadecimal digits, at byte 4"},
      {"{ a = <0fa>; }", "Left plist: a data value between < and > does not hold pairs of hexadecimal digits, at byte 6"},
      {"{ a 1; }", "Left plist: unexpected character, at byte 4"},
      {"(\"\xff\")", "Left plist: its text is not valid UTF-8, at byte 2"},
      {"<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x \"y\">]><plist/>",
       "Left plist: it declares entities of its own, which property lists do not use"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
  // None of the 600 parentheses is closed, so the input is also cut short. The depth error must
  // win, which shows that the limit applies while descending.
  std::string deep(600, '(');
  EXPECT_EQ(error_of(deep), "The left plist is nested more than 500 levels deep, which is not supported");
}

TEST(PropertyListErrors, DescribedErrors) {
  struct Case {
    ReaderError error;
    std::string_view sentence;
  };
  // A known category is replaced by a sentence, with the offset added if there is one;
  // ObjectTooLarge drops its offset. An unknown category in joined capitals is split into
  // lower-case words, and one already in words stays as it is. Stream errors go by their kind, and
  // Other falls back to its own message.
  const Case cases[] = {
      {ReaderError::at("InvalidDateString", 120), "a <date> does not hold an ISO 8601 date, at byte 120"},
      {ReaderError::at("InvalidDateString"), "a <date> does not hold an ISO 8601 date"},
      {ReaderError::at("ObjectTooLarge", 7), "it points to data past its end, so it is cut short or damaged"},
      {ReaderError::at("SomeOtherProblem", 3), "some other problem, at byte 3"},
      {ReaderError::at("odd thing"), "odd thing"},
      {ReaderError::io(IoKind::UnexpectedEof, "x"), "it ends before its property list does"},
      {ReaderError::io(IoKind::InvalidInput, "x"), "it points to data past its end, so it is cut short or damaged"},
      {ReaderError::io(IoKind::Other, "disk on fire"), "disk on fire"},
  };
  for (const Case& c : cases) EXPECT_EQ(described_error(c.error), c.sentence) << c.error.category;
  const auto error = invalid("Left", ReaderError::at("InvalidDateString", 120));
  EXPECT_EQ(error.kind(), errors::AppError::Kind::InvalidPlist);
  EXPECT_EQ(error.text(), "Left plist: a <date> does not hold an ISO 8601 date, at byte 120");
}

TEST(PropertyListGuards, EntityPreScan) {
  // The entity mark stands once in a comment and once in a quoted string after a ], so neither may
  // count as a declaration. The check rules out just that wording; the text may still fail for
  // another reason.
  EXPECT_FALSE(error_of("<!DOCTYPE plist [<!ELEMENT a ANY> <!-- <!ENTITY --> \"]<!ENTITY\" ]><x/>")
                   .starts_with("Left plist: it declares"));
  // A comment before the DOCTYPE must not end the search for declarations.
  EXPECT_EQ(error_of("<!-- c --><!DOCTYPE plist [ <!ENTITY a \"b\"> ]>"),
            "Left plist: it declares entities of its own, which property lists do not use");
}

TEST(PropertyListGuards, FilesUpTo64MiB) {
  file_io::ScratchFolder scratch;
  const auto path = scratch / "a.plist";
  // `resize_file` needs an existing file. It then extends it with zero bytes, so no 64 MiB buffer
  // has to be written by the test.
  scratch.write("a.plist", "");
  std::filesystem::resize_file(path, FILE_LIMIT);
  auto read = read_file(path, "left");
  ASSERT_TRUE(read) << read.error().describe();
  EXPECT_EQ(read->size(), FILE_LIMIT);
  // The limit itself is accepted and one byte more is refused, with a kind distinct from that of a
  // file that cannot be opened.
  std::filesystem::resize_file(path, FILE_LIMIT + 1);
  auto refused = read_file(path, "left");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), errors::AppError::Kind::FileTooLarge);
  auto missing = read_file(scratch / "none.plist", "right");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), errors::AppError::Kind::SourceIo);
}

TEST(PropertyListGuards, CdataRewrite) {
  // The CDATA content becomes ordinary text, so & and < must be escaped or the rewritten XML would
  // change meaning. The same marks inside a comment are left alone.
  EXPECT_EQ(internal::cdata_as_text("<a><![CDATA[a & b < c]]></a><!-- <![CDATA[x]]> -->"),
            "<a>a &amp; b &lt; c</a><!-- <![CDATA[x]]> -->");
  // An unclosed section runs to the end of the input.
  EXPECT_EQ(internal::cdata_as_text("<![CDATA[open"), "open");
}

}  // namespace
}  // namespace quorvel::comparison::property_list

namespace quorvel::comparison::property_list {
namespace {

// Wraps a body in the usual prologue. The DOCTYPE has no declarations of its own, so the entity
// guard must let it through. The body is inserted unescaped.
std::string xml(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n" +
         std::string(body) + "\n</plist>\n";
}

TEST(PropertyListXml, ReadsValues) {
  struct Case {
    std::string body;
    std::string_view json;
  };
  // 18446744073709551615 is 2^64 - 1, the largest unsigned value, and has to keep every digit. The
  // line break inside the data is ignored, 0x10 is read as hexadecimal 16, and a repeated key
  // keeps its first position with its last value.
  const Case cases[] = {
      {"<dict><key>a</key><integer>-3</integer><key>b</key><real>2.5</real><key>c</key><true/>"
       "<key>d</key><date>2001-01-01T00:00:00Z</date><key>e</key><data>aGk=\n</data><key>f</key><string>x &amp; "
       "&#233;</string><key>g</key><array/><key>h</key><string/></dict>",
       R"({"a":-3,"b":2.5,"c":true,"d":"2001-01-01T00:00:00Z","e":"aGk=","f":"x & é","g":[],"h":""})"},
      {"<array><integer>18446744073709551615</integer><integer>0x10</integer><false/></array>",
       "[18446744073709551615,16,false]"},
      {"<string><![CDATA[a & b < c]]></string>", R"("a & b < c")"},
      {"<dict><key>a</key><string>1</string><key>b</key><string>2</string><key>a</key><string>3</string></dict>",
       R"({"a":"3","b":"2"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_of(xml(c.body)), c.json) << c.body;
  // A list without the enclosing plist element is accepted as well.
  EXPECT_EQ(json_of("<array><string>bare</string></array>"), R"(["bare"])");
}

TEST(PropertyListXml, WordedErrors) {
  struct Case {
    std::string text;
    std::string_view error;
  };
  // `<plist>` is 7 bytes long, so its first child starts at byte 7 and content inside an array at
  // byte 14. Bad scalar text is reported at the element's opening tag, while a key without a value
  // is reported at the closing tag of the dict, 7 + 6 + 12 = 25.
  const Case cases[] = {
      {"<plist><date>2001-13-45</date></plist>", "Left plist: a <date> does not hold an ISO 8601 date, at byte 7"},
      {"<plist><integer>x</integer></plist>", "Left plist: an <integer> does not hold a whole number, at byte 7"},
      {"<plist><real>1.2.3</real></plist>", "Left plist: a <real> does not hold a number, at byte 7"},
      {"<plist><data>!!</data></plist>", "Left plist: a <data> does not hold Base64, at byte 7"},
      {"<plist><blob/></plist>", "Left plist: it has an element a property list cannot have, at byte 7"},
      {"<plist><array>", "Left plist: an element is not closed, at byte 14"},
      {"<plist><array></dict></plist>", "Left plist: a closing tag has no opening tag, at byte 14"},
      {"<plist><array>text</array></plist>", "Left plist: text stands where an element belongs, at byte 14"},
      {"<plist><dict><key>a</key></dict></plist>",
       "Left plist: a value is missing, or an element stands where a value belongs, at byte 25"},
      {"<plist><string/></plist><string/>", "Left plist: it holds more after its property list ends, at byte 24"},
      {"<plist><string>\xff</string></plist>", "Left plist: its text is not valid UTF-8, at byte 15"},
      {"<plist><string>&bogus;</string></plist>", "Left plist: its XML is malformed, at byte 15"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(PropertyListXml, DeepNestingIsRefusedWithoutRecursingFar) {
  std::string deep;
  // The elements are also left unclosed, so the depth must be refused before the end of the input
  // is reached.
  for (int i = 0; i < 100'000; ++i) deep += "<array>";
  EXPECT_EQ(error_of(deep), "The left plist is nested more than 500 levels deep, which is not supported");
  std::string fits = "<plist>";
  // Runs 501 times: the outermost array is level 0, which puts the innermost at level 500, the
  // deepest one allowed.
  for (int i = 0; i <= 500; ++i) fits += "<array>";
  for (int i = 0; i <= 500; ++i) fits += "</array>";
  EXPECT_EQ(error_of(fits + "</plist>"), "read");
}

TEST(PropertyListXml, RepeatedKeysWarnWithPaths) {
  const std::string text =
      xml("<dict><key>a</key><string>1</string><key>list</key><array><dict><key>a</key><integer>1</integer>"
          "<key>a</key><integer>2</integer></dict></array><key>a</key><string>2</string></dict>");
  auto read = property_list::read(text, "Left");
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ(read->warnings.size(), 2u);
  // The inner repeat comes first because warnings follow the order in which the repeated values
  // end in the text.
  EXPECT_EQ(read->warnings[0].path, "$.list[0].a");
  EXPECT_EQ(read->warnings[0].warning.message, "Left plist contains a duplicate key at $.list[0].a; the last value is used");
  // The NUL between path and earlier value would end a plain literal, so the length is given: 11
  // for the path, 1 for the NUL and 20 for the XML text make 32.
  EXPECT_EQ(read->warnings[0].warning.key, std::string("$.list[0].a\0<integer>1</integer>", 32));
  EXPECT_EQ(read->warnings[1].path, "$.a");
  EXPECT_EQ(read->warnings[1].warning.key, std::string("$.a\0<string>1</string>", 22));
}

// The binary and ASCII forms warn of a repeated key as the XML form does, grouped by the path and
// the replaced value.
TEST(PropertyListReading, RepeatedKeysWarnInEveryForm) {
  testing::BinaryList list;
  const auto k = list.add(testing::BinaryList::ascii("a"));
  const auto one = list.add(testing::BinaryList::ascii("1"));
  const auto two = list.add(testing::BinaryList::ascii("2"));
  // Both members refer to the same key object, which is a repeat just as two equal strings would
  // be.
  list.top = list.add(testing::BinaryList::dict({k, k}, {one, two}));
  struct Case {
    std::string text;
    std::string json;
    std::string path;
    std::string earlier;
  };
  // The earlier value is written as JSON in these forms. A key with a space appears in the path in
  // brackets and quotes, and the last case has no repeat, marked by an empty path.
  const Case cases[] = {
      {list.bytes(), "{\"a\":\"2\"}", "$.a", "\"1\""},
      {"{a=1; a=2;}", "{\"a\":\"2\"}", "$.a", "\"1\""},
      {"{b = ({\"x y\" = (1, 2); \"x y\" = 3;});}", "{\"b\":[{\"x y\":\"3\"}]}", "$.b[0][\"x y\"]", "[\"1\",\"2\",]"},
      {"{a=1; b=2;}", "{\"a\":\"1\",\"b\":\"2\"}", "", ""},
  };
  for (const Case& c : cases) {
    auto read = property_list::read(c.text, "Left");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(value::to_compact_json(read->value.root()), c.json) << c.text;
    if (c.path.empty()) {
      EXPECT_TRUE(read->warnings.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(read->warnings.size(), 1u) << c.text;
    EXPECT_EQ(read->warnings[0].path, c.path);
    EXPECT_EQ(read->warnings[0].warning.message,
              "Left plist contains a duplicate key at " + c.path + "; the last value is used");
    // Appending a literal "\0" would add nothing, so the separator is built by count.
    EXPECT_EQ(read->warnings[0].warning.key, c.path + std::string(1, '\0') + c.earlier);
  }
}

// The sign takes one of the four places, so year -1 is written -001, and year 0 stays 0000.
TEST(PropertyListXml, DatesOutsideTheUsualYears) {
  // Years outside 1 to 9999 come only from XML lists; they keep their sign and four places.
  EXPECT_EQ(json_of(xml("<array><date>0000-03-01T00:00:00Z</date><date>-0001-01-01T00:00:00.25Z</date></array>")),
            "[\"0000-03-01T00:00:00Z\",\"-001-01-01T00:00:00.25Z\"]");
}

// A repeated key's last value stands at the key's first place, and the tables note only the
// values the tree keeps, in the tree's order.
TEST(PropertyListConversion, RepeatedKeysKeepTheNotesOfTheLastValue) {
  std::string many;
  // Twenty different keys make a larger dictionary before k3 is repeated, so the replacement is
  // also tried with many members between the two values.
  for (int i = 0; i < 20; ++i) many += "<key>k" + std::to_string(i) + "</key><integer>" + std::to_string(i) + "</integer>";
  struct Case {
    std::string text;
    std::string json;
    std::string kinds;
    std::size_t non_finite;
  };
  // In the first case the date under a and the nan under b are both replaced, so neither leaves a
  // note. In the second, b is read before the final a, yet $.a.r is listed first because a keeps
  // its first place.
  const Case cases[] = {
      {xml("<dict><key>a</key><date>2001-01-01T00:00:00Z</date><key>b</key><real>nan</real><key>a</key>"
           "<string>x</string><key>c</key><array><real>1</real><data>aGk=</data></array><key>b</key>"
           "<integer>1</integer></dict>"),
       "{\"a\":\"x\",\"b\":1,\"c\":[1.0,\"aGk=\"]}", "$.c[0]=real $.c[1]=data ", 0},
      {xml("<dict><key>a</key><string>x</string><key>b</key><date>2001-01-01T00:00:00Z</date><key>a</key>"
           "<dict><key>r</key><real>2</real><key>r</key><real>3</real><key>s</key><real>inf</real></dict></dict>"),
       "{\"a\":{\"r\":3.0,\"s\":\"inf\"},\"b\":\"2001-01-01T00:00:00Z\"}", "$.a.r=real $.b=date ", 1},
      {xml("<dict>" + many + "<key>k3</key><date>2001-01-01T00:00:00Z</date></dict>"), "", "$.k3=date ", 0},
      {"{ a = <6869>; b = (<00>); a = x; }", "{\"a\":\"x\",\"b\":[\"AA==\"]}", "$.b[0]=data ", 0},
  };
  for (const auto& c : cases) {
    auto read = property_list::read(c.text, "Left");
    ASSERT_TRUE(read) << read.error().text();
    // The twenty-key case leaves `json` empty and checks the notes alone.
    if (!c.json.empty()) {
      EXPECT_EQ(value::to_compact_json(read->value.root()), c.json) << c.text;
    }
    EXPECT_EQ(kinds_of(c.text), c.kinds) << c.text;
    EXPECT_EQ(read->non_finite.size(), c.non_finite) << c.text;
    // The flag has to follow the kept values: a date that was replaced must not leave it set.
    EXPECT_EQ(read->date_seen, c.kinds.find("date") != std::string::npos) << c.text;
  }
}

}  // namespace
}  // namespace quorvel::comparison::property_list
