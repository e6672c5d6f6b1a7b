/*
 * Checks how environment text is scanned, parsed, warned about and masked. The value and masking
 * tests run tables of inputs; variables and malformed flatten a parse result into one string, so
 * that a single comparison covers names, values, order and the absence of anything else. Separate
 * tests look at the entry boundaries from scan and at repeated names.
 */
#include "formats/env/entries.hpp"

#include <gtest/gtest.h>

#include "formats/env/parsed_env.hpp"
#include "formats/env/redaction.hpp"

namespace quorvel::comparison::env {
namespace {

const std::string M(MASK);

// Goes through the map in byte order, not in text order, so a B assigned after KEY still comes
// first.
std::string variables(std::string_view text) {
  std::string out;
  for (const auto& [name, value] : parse(text).variables) out += name + "=[" + value + "]";
  return out;
}

std::string malformed(std::string_view text) {
  std::string out;
  for (const auto& [location, raw] : parse(text).malformed) out += location + ":[" + raw + "]";
  return out;
}

TEST(EnvRead, ValuesOfAssignments) {
  struct Case {
    std::string_view text;
    std::string_view variables;
    std::string_view malformed;
  };
  // An unquoted key block stands in both columns, as it is stored and reported; the same block in
  // double quotes is only a variable. An unclosed quote costs just its own line, so the B after it
  // is still read.
  const Case cases[] = {
      {"", "", ""},
      {"\n  \n# c\n\t\n", "", ""},
      {"export KEY=1", "KEY=[1]", ""},
      {"export\tKEY=1", "KEY=[1]", ""},
      {"export KEY", "", "line 1:[export KEY]"},
      {"export=1", "export=[1]", ""},
      {"exportFOO=1", "exportFOO=[1]", ""},
      {"KEY = value ", "KEY=[value]", ""},
      {"1KEY=x\nKEY-NAME=x\n=x", "", "line 1:[1KEY=x]line 2:[KEY-NAME=x]line 3:[=x]"},
      {"KEY=", "KEY=[]", ""},
      {"KEY==\nB= ==", "", "line 1:[KEY==]line 2:[B= ==]"},
      {"KEY= = =", "KEY=[= =]", ""},
      {"KEY=a=b", "KEY=[a=b]", ""},
      {"KEY=abc # note", "KEY=[abc]", ""},
      {"KEY=abc#note", "KEY=[abc#note]", ""},
      {"KEY=#abc", "KEY=[#abc]", ""},
      {"KEY='a b' trailing", "KEY=[a b]", ""},
      {"KEY='a$b'", "KEY=['a$b']", ""},
      {R"(KEY="a\nb")", "KEY=[a\nb]", ""},
      {R"(KEY="a\qb")", R"(KEY=[a\qb])", ""},
      {R"(KEY="a\"b\\")", R"(KEY=[a"b\])", ""},
      {"KEY=\"one\ntwo\nthree\"\nB=2", "B=[2]KEY=[one\ntwo\nthree]", ""},
      {"KEY=\"open\nB=2", "B=[2]", "line 1:[KEY=\"open]"},
      {"KEY=-----BEGIN RSA KEY-----\n  abc \ndef\n-----END RSA KEY-----\nB=1",
       "B=[1]KEY=[-----BEGIN RSA KEY-----\nabc\ndef\n-----END RSA KEY-----]",
       "line 1:[KEY=-----BEGIN RSA KEY-----\n  abc \ndef\n-----END RSA KEY-----]"},
      {"KEY=\"-----BEGIN RSA KEY-----\nabc\n-----END RSA KEY-----\"", "KEY=[-----BEGIN RSA KEY-----\nabc\n-----END RSA KEY-----]",
       ""},
      {"# KEY=value\n# abc==\n# -----BEGIN X-----\nA=1\n-----END X-----\nB=2", "B=[2]", ""},
      {"\xEF\xBB\xBF" "A=1\r\nB=2\r\n", "A=[1]B=[2]", ""},
      {"B=1\na=2\nA_2=3\nA_1=4", "A_1=[4]A_2=[3]B=[1]a=[2]", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(variables(c.text), c.variables) << c.text;
    EXPECT_EQ(malformed(c.text), c.malformed) << c.text;
  }
}

TEST(EnvRead, EntriesTileTheLines) {
  // Seven lines give six entries: the quoted value covers the first two, so its end is 2.
  const auto lines = env_lines("A=\"x\ny\"\n# c\n\nbad\n# KEY=1\n# k==");
  const auto entries = scan(lines);
  using K = EnvEntry::Kind;
  const std::vector<std::pair<K, std::size_t>> expected{{K::Assignment, 2}, {K::Comment, 3},
                                                        {K::Blank, 4},      {K::Malformed, 5},
                                                        {K::CommentedAssignment, 6}, {K::MaskedComment, 7}};
  // Stops the test on a mismatch, since the loop indexes expected by the size of entries.
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].kind, expected[i].first) << i;
    EXPECT_EQ(entries[i].end_line, expected[i].second) << i;
  }
}

TEST(EnvRead, DuplicatesKeepTheLastValue) {
  const ParsedEnv parsed = parse("A=1\nA=2\nA=3");
  EXPECT_EQ(parsed.variables.at("A"), "3");
  // Three assignments leave two replaced values; the third one is the variable's.
  ASSERT_EQ(parsed.duplicates.size(), 2u);
  EXPECT_EQ(parsed.duplicates[0], (std::pair<std::string, std::string>{"A", "1"}));
  EXPECT_EQ(parsed.duplicates[1], (std::pair<std::string, std::string>{"A", "2"}));
  const auto warnings = warning_messages(parse("A=1\nA=2\nbad"), "Left");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].message, "Left environment file contains duplicate variable A");
  // The replaced value is in the key only, not in the message.
  EXPECT_EQ(warnings[0].key, "duplicate A=1");
  EXPECT_EQ(warnings[1].message, "Left environment file has malformed input on line 3");
  EXPECT_EQ(warnings[1].key, "malformed bad");
}

TEST(EnvRedact, EveryValueMaskedLayoutKept) {
  struct Case {
    std::string_view text;
    std::string expected;
  };
  // Names and the blanks before "=" stay, what follows it becomes one mask, and each further line
  // of a value gets its own. "\n" is a single empty line and so gives empty text.
  const Case cases[] = {
      {"", ""},
      {"\n", ""},
      {"# Settings\nexport COLOR=blue\n\nSIZE='x'", "# Settings\nexport COLOR=" + M + "\n\nSIZE=" + M},
      {"A=\"one\ntwo\nthree\"", "A=" + M + "\n" + M + "\n" + M},
      {"# KEY=old", "# KEY=" + M},
      {"bad line\n# -----BEGIN X-----\nsecret\n-----END X-----", M + "\n" + M + "\n" + M + "\n" + M},
      {"\xEF\xBB\xBF  A = 1\r\nB=2\r\n", "  A =" + M + "\nB=" + M},
  };
  for (const Case& c : cases) EXPECT_EQ(redact(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quorvel::comparison::env
