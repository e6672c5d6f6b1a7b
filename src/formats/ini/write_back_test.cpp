/*
 * Checks writing a data tree back into INI text, with the trees given as JSON. Successful edits
 * are compared byte for byte with the expected text and then read again with parse, which must
 * give the same values. Cases whose values do not survive that second reading, such as empty
 * lists, have tests of their own. Further tables cover the refusal sentences and the rules for
 * names.
 */
#include "formats/ini/write_back.hpp"

#include <gtest/gtest.h>

#include "base/value/exact_number_marker.hpp"
#include "formats/ini/tree.hpp"
#include "formats/json/syntax.hpp"

namespace quorvel::comparison::ini {
namespace {

// Invalid JSON is a mistake in the test itself; it is recorded and an empty document is returned,
// so the test can go on.
value::Document iwt_tree(std::string_view json) {
  auto read = json::syntax::read_document(json);
  EXPECT_TRUE(read) << json;
  return read ? std::move(read->document) : value::Document();
}

struct iwt_Case {
  const char* value;
  const char* target;
  const char* written;
};

// A fatal assertion in here leaves just this helper, so the cases after a failed one still run.
// The error in the message is read only when the assertion fails, which is when there is one.
void iwt_check(const iwt_Case& c) {
  const auto tree = iwt_tree(c.value);
  auto written = write(tree.root(), std::string_view(c.target));
  ASSERT_TRUE(written) << c.target << "\n" << written.error().message();
  EXPECT_EQ(*written, c.written) << c.value << "\n" << c.target;
  // Reading the result again catches text that matches the expected bytes but would not mean the
  // same tree.
  auto back = parse(*written, "Merged");
  ASSERT_TRUE(back) << *written;
  EXPECT_TRUE(value::values_equal(back->value.root(), tree.root(), true)) << *written;
}

// New lines copy the separator of the first entry that has one, even if that entry is removed:
// "[s]" with a=0 replaced by b and c gives "b=1" and "c=". A list turned into a single value is a
// different key, so k[]=a goes and k=a is added. In the mixed file the CR LF after a=1 decides the
// newline of the added lines, although x=0 ends in LF.
TEST(IniWriteBack, ChangesLineByLine) {
  const iwt_Case cases[] = {
      // unchanged, with comments, blank lines, separators and mixed endings
      {R"({"a":"1","s":{"b":"2","c":null}})", "; top\na=1\r\n\n[s] # s\nb : 2\nc\n\n",
       "; top\na=1\r\n\n[s] # s\nb : 2\nc\n\n"},
      {R"({"name":"new"})", "name=old\n", "name=new\n"},
      {R"({"name":"new"})", "name = old   \n", "name = new\n"},
      {R"({"name":null})", "name = old\n", "name\n"},
      {R"({"a":"1","name":"x"})", "a=1\nname\n", "a=1\nname=x\n"},
      {R"({"name":""})", "name = old\n", "name =\n"},
      {R"({"name":"x"})", "name =\n", "name =x\n"},
      {R"({"name":""})", "name\n", "name = \n"},
      // new keys in the file's separator, in byte order after the section's last key
      {R"({"a":"1","b":"2"})", "a=1\n", "a=1\nb=2\n"},
      {R"({"a":null,"b":"2"})", "a\n", "a\nb = 2\n"},
      {R"({"s":{"a":"1","z":"3","c":"2"}})", "[s]\na: 1\n\n# end\n", "[s]\na: 1\nc: 2\nz: 3\n\n# end\n"},
      {R"({"s":{"k":"v"},"t":{}})", "[s]\n[t]\n", "[s]\nk = v\n[t]\n"},
      {R"({"s":{"b":"1","c":""}})", "[s]\na=0\n", "[s]\nb=1\nc=\n"},
      {R"({"a":"1"})", "a=1", "a=1"},
      {R"({"a":"1","b":"2"})", "a=1", "a=1\nb=2\n"},
      // CR LF after every added line; existing lines keep their own endings
      {R"({"a":"1","b":"2","s":{"k":"v"}})", "a=1\r\nx=0\n", "a=1\r\nb=2\r\n\r\n[s]\r\nk=v\r\n"},
      // lists
      {R"({"k":["a","x"]})", "k[] = a\nk[] = b\nk[] = c\n", "k[] = a\nk[] = x\n"},
      {R"({"k":["a","b","c","d"]})", "k[] = a\nk[] = b\nk[] = c\n# after\n",
       "k[] = a\nk[] = b\nk[] = c\nk[] = d\n# after\n"},
      {R"({"k":["a","b"]})", "k[] = a", "k[] = a\nk[] = b\n"},
      {R"({"k":"a"})", "k[]=a\n", "k=a\n"},
      // removed sections take their comments; blank lines follow the rules of what stays
      {R"({"a":{"x":"1"},"c":{"z":"3"}})", "[a]\nx=1\n\n# about b\n[b]\ny=2\n\n[c]\nz=3\n", "[a]\nx=1\n\n[c]\nz=3\n"},
      {R"({"a":{"x":"1"},"c":{"z":"3"}})", "[a]\nx=1\n[b]\ny=2\n\n[c]\nz=3\n", "[a]\nx=1\n\n[c]\nz=3\n"},
      {R"({"a":{"x":"1"}})", "[a]\nx=1\n\n[b]\ny=2\n\n", "[a]\nx=1\n"},
      {R"({"a":{"x":"1"}})", "[a]\r\nx=1\r\n\r\n; b\r\n[b]\r\ny=2\r\n", "[a]\r\nx=1\r\n"},
      {R"({})", "; only\n", "; only\n"},
      // the last key removed: new keys take its place
      {R"({"s":{"a":"1","c":"3"}})", "[s]\na=1\nb=2\n\n", "[s]\na=1\nc=3\n\n"},
      // new root keys go at the very top of a file without root keys
      {R"({"r":"1","s":{"k":"v"}})", "# head\n[s]\nk=v\n", "r=1\n# head\n[s]\nk=v\n"},
      // new sections come last, each after one blank line, in byte order of names
      {R"({"a":"1","z":{},"m":{"k":"v","j":null}})", "a=1", "a=1\n\n[m]\nj\nk=v\n\n[z]\n"},
      {R"({"s":{"k":"v"}})", "", "[s]\nk = v\n"},
      {R"({"":{"k":"v"}})", "", "[]\nk = v\n"},
  };
  for (const auto& c : cases) iwt_check(c);
}

// Does not use the shared check, because a list without lines is missing after reading while the
// tree still has it. Both k[] lines are left out, since there is no value at index 0.
TEST(IniWriteBack, EmptyListsLeaveNoLine) {
  const auto tree = iwt_tree(R"({"k":[],"j":"1"})");
  auto written = write(tree.root(), std::string_view("j=1\nk[]=a\nk[]=b\n"));
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, "j=1\n");
}

// Keys come out in byte order, so a precedes b although the JSON lists b first. The null item
// becomes a bare a[] line, which reads back as empty text and not as null, so this too stays
// outside the shared check.
TEST(IniWriteBack, WritesWithoutTarget) {
  const auto tree = iwt_tree(R"({"b":"2","a":["x",null],"s":{"k":"v"}})");
  auto written = write(tree.root(), std::nullopt);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, "a[] = x\na[]\nb = 2\n\n[s]\nk = v\n");
  // The mark is dropped and not written again. The line b=2 now sets the separator, and the new
  // list goes after it because it is the last root entry.
  auto with_mark = write(tree.root(), std::string_view("\xEF\xBB\xBF" "b=2\n"));
  ASSERT_TRUE(with_mark);
  EXPECT_EQ(*with_mark, "b=2\na[]=x\na[]\n\n[s]\nk=v\n");
}

// Most value refusals use an empty target, which shows that they come from the tree alone. In the
// nested list the outer list is allowed and the inner one is refused, so the path ends in [0]. The
// repeated header [s] is not what fails in its case; the second k in that section is.
TEST(IniWriteBack, RefusesWhatItCannotWrite) {
  struct Case {
    const char* value;
    const char* target;
    const char* message;
  };
  // Expected sentences are written out in full, so a change to the wording or to a path shows up
  // here.
  const Case cases[] = {
      {"[1]", "", "An INI file holds only text, in sections, so the list at $ cannot be written to it. Edit the file "
                  "directly instead."},
      {"null", "", "An INI file holds only text, in sections, so the empty value at $ cannot be written to it. Edit "
                   "the file directly instead."},
      {R"("x")", "", "An INI file holds only text, in sections, so the text at $ cannot be written to it. Edit the "
                     "file directly instead."},
      {R"({"s":{"n":1}})", "", "An INI file holds only text, in sections, so the number at $.s.n cannot be written "
                               "to it. Edit the file directly instead."},
      {R"({"s":{"n":true}})", "", "An INI file holds only text, in sections, so the true or false value at $.s.n "
                                  "cannot be written to it. Edit the file directly instead."},
      {R"({"s":{"n":{"x":"1"}}})", "", "An INI file holds only text, in sections, so the table at $.s.n cannot be "
                                       "written to it. Edit the file directly instead."},
      {R"({"s":{"n":[["x"]]}})", "", "An INI file holds only text, in sections, so the list at $.s.n[0] cannot be "
                                     "written to it. Edit the file directly instead."},
      {R"({"a":" x"})", "", "An INI file cannot hold the key or value at $.a as it is: INI trims the spaces around "
                            "them, ends them at a line break, and reads = : [ ; and # itself. Edit the file directly "
                            "instead."},
      {R"({"a":"x\ny"})", "", "An INI file cannot hold the key or value at $.a as it is: INI trims the spaces around "
                              "them, ends them at a line break, and reads = : [ ; and # itself. Edit the file "
                              "directly instead."},
      {R"({"a=b":"x"})", "", "An INI file cannot hold the key or value at $[\"a=b\"] as it is: INI trims the spaces "
                             "around them, ends them at a line break, and reads = : [ ; and # itself. Edit the file "
                             "directly instead."},
      {R"({"#a":"x"})", "", "An INI file cannot hold the key or value at $[\"#a\"] as it is: INI trims the spaces "
                            "around them, ends them at a line break, and reads = : [ ; and # itself. Edit the file "
                            "directly instead."},
      {R"({"a[]":"x"})", "", "An INI file cannot hold the key or value at $[\"a[]\"] as it is: INI trims the spaces "
                             "around them, ends them at a line break, and reads = : [ ; and # itself. Edit the file "
                             "directly instead."},
      {R"({"a]":{}})", "", "An INI file cannot hold the key or value at $[\"a]\"] as it is: INI trims the spaces "
                           "around them, ends them at a line break, and reads = : [ ; and # itself. Edit the file "
                           "directly instead."},
      {R"({"s":{"k":"1"}})", "[s]\nk=1\nk[]=2\n", "This INI file repeats the key or section at $.s.k, so a change "
                                                  "cannot be written back without changing which value is read. Edit "
                                                  "the file directly instead."},
      {R"({"s":{"k":"1"}})", "[s]\nk=1\n[t]\n[s]\nk=2\n", "This INI file repeats the key or section at $.s.k, so a "
                                                          "change cannot be written back without changing which value "
                                                          "is read. Edit the file directly instead."},
      {R"({"s":{"k":"1"}})", "s=1\n[s]\nk=1\n", "This INI file repeats the key or section at $.s, so a change "
                                                "cannot be written back without changing which value is read. Edit "
                                                "the file directly instead."},
      {R"({"k":"1"})", "k[]=1\nk=2\n", "This INI file repeats the key or section at $.k, so a change cannot be "
                                       "written back without changing which value is read. Edit the file directly "
                                       "instead."},
      // a value refusal wins over the target's
      {R"({"k":1})", "k=1\nk=2\n", "An INI file holds only text, in sections, so the number at $.k cannot be "
                                   "written to it. Edit the file directly instead."},
      {R"({"k":"1"})", "[s\n", "Target INI: the section header on line 1 does not end with ]"},
  };
  for (const auto& c : cases) {
    const auto tree = iwt_tree(c.value);
    auto written = write(tree.root(), std::string_view(c.target));
    ASSERT_FALSE(written) << c.value << " " << c.target;
    // Refusals made by the writer are compared by message, while errors of the line reader, such
    // as the unclosed header, have another kind and are compared by text.
    const bool native = written.error().kind() == errors::AppError::Kind::NativeTaskFailed;
    EXPECT_EQ(native ? written.error().message() : written.error().text(), c.message);
  }
}

// The name is checked before [] is added to it, so the list form is refused like a plain key. The
// target plays no part, as the tree is refused before it is read.
TEST(IniWriteBack, AKeyThatWouldReadAsAByteOrderMarkIsRefused) {
  const auto tree = iwt_tree("{\"\\ufeff\": [\"q\"]}");
  auto written = write(tree.root(), std::string_view("\x85:"));
  // The written text is read for the message only if the assertion fails, that is, when the write
  // succeeded and there is a text.
  ASSERT_FALSE(written) << *written;
  // Compares just the start of the sentence, which is enough to tell this refusal from the others
  // and leaves open how the path shows the character.
  EXPECT_TRUE(written.error().message().starts_with("An INI file cannot hold the key or value at "))
      << written.error().message();
}

// Pairs the same name as section and as key where the rules differ: the empty name, a leading [
// and a colon are fine between brackets but not as a key. Outer blanks and line breaks are refused
// for both. The byte order mark matters only at the start of a key, so one at the end is accepted.
TEST(IniWriteBack, NamesThatReadBack) {
  EXPECT_TRUE(writable_name("", true));
  EXPECT_FALSE(writable_name("", false));
  EXPECT_TRUE(writable_name("a b", false));
  EXPECT_FALSE(writable_name("a ", true));
  EXPECT_FALSE(writable_name("\ta", false));
  EXPECT_FALSE(writable_name("[a", false));
  EXPECT_TRUE(writable_name("[a", true));
  EXPECT_FALSE(writable_name(";a", false));
  EXPECT_FALSE(writable_name("a:b", false));
  EXPECT_TRUE(writable_name("a:b", true));
  EXPECT_FALSE(writable_name("a\rb", true));
  EXPECT_FALSE(writable_name("\xEF\xBB\xBF" "a", false));
  EXPECT_TRUE(writable_name("a\xEF\xBB\xBF", false));
}

}  // namespace
}  // namespace quorvel::comparison::ini
