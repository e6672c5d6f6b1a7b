#include "formats/json/tokenizer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::json::syntax {
namespace {

template <Dialect dialect>
std::vector<Token> tokens_of(std::string_view text) {
  Tokenizer<dialect> tokens(text);
  std::vector<Token> out;
  do {
    out.push_back(tokens.next());
  } while (out.back().kind != TokenKind::End && out.back().kind != TokenKind::Failed);
  return out;
}

TEST(JsonTokenizer, TokensCarrySpansCommasAndFlags) {
  using enum TokenKind;
  const std::string_view text = R"({"a\n": [1.5, true ,], "b": null} // end)";
  struct Expected {
    TokenKind kind;
    bool flag;
    std::size_t start, end, comma;
  } expected[] = {
      {ObjectOpen, false, 0, 1, no_comma}, {Name, true, 1, 6, no_comma},    {ArrayOpen, false, 8, 9, no_comma},
      {Number, false, 9, 12, no_comma},    {True, false, 14, 18, 12},       {ArrayClose, false, 20, 21, 19},
      {Name, false, 23, 26, 21},           {Null, false, 28, 32, no_comma}, {ObjectClose, false, 32, 33, no_comma},
      {End, false, 40, 40, no_comma},
  };
  Tokenizer<Dialect::Jsonc> tokens(text);
  for (const auto& e : expected) {
    const Token t = tokens.next();
    EXPECT_EQ(t.kind, e.kind) << e.start;
    EXPECT_EQ(t.flag, e.flag) << e.start;
    EXPECT_EQ(t.start, e.start);
    EXPECT_EQ(t.end, e.end);
    EXPECT_EQ(t.comma, e.comma) << e.start;
  }
  EXPECT_TRUE(tokens.lenient());
  EXPECT_EQ(tokens.next().kind, End);
  EXPECT_EQ(tokens_of<Dialect::Jsonc>("7").front().flag, true);
}

// Where a walk through the characters of the string that opens `text` first meets bytes that are
// not UTF-8, or none: the check the block scan must agree with.
std::optional<std::size_t> walked_utf8_fault(std::string_view text) {
  for (std::size_t i = 1; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') return std::nullopt;
    if (c >= 0x80) {
      const auto step = encodings::utf8_step(text, i);
      if (!step.valid) return i;
      i += step.length;
      continue;
    }
    i += c == '\\' && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0x80 ? 2 : 1;
  }
  return std::nullopt;
}

// Two, three and four byte characters with escapes among them, shifted across every position of a
// sixteen-byte block, read whole, with and without the closing quote.
TEST(JsonTokenizer, NonAsciiStringsAcrossBlockBorders) {
  const std::string body = R"(caf\u00e9 \"é\" Ελλάδα 東京 数据 😀\\n ü)";
  for (std::size_t pad = 0; pad < 40; ++pad) {
    const std::string text = "[\"" + std::string(pad, 'x') + body + "\"]";
    const auto tokens = tokens_of<Dialect::Jsonc>(text);
    ASSERT_EQ(tokens.size(), 4U) << pad;
    EXPECT_EQ(tokens[1].kind, TokenKind::String);
    EXPECT_TRUE(tokens[1].flag);
    EXPECT_EQ(tokens[1].end, text.size() - 1);
    EXPECT_EQ(tokens.back().kind, TokenKind::End);
    const std::string plain = "\"" + std::string(pad, 'y') + "Ελλάδα 東京 😀 ü\"";
    const auto one = tokens_of<Dialect::Jsonc>(plain);
    ASSERT_EQ(one.size(), 2U) << pad;
    EXPECT_FALSE(one[0].flag);
    EXPECT_EQ(one[0].end, plain.size());
    Tokenizer<Dialect::Jsonc> cut(std::string_view(plain).substr(0, plain.size() - 1));
    EXPECT_EQ(cut.next().kind, TokenKind::Failed);
    EXPECT_EQ(cut.failure(), (Failure{plain.size() - 1, Reason::EndInString})) << pad;
  }
}

// Each kind of bad sequence at every offset of a string holding ASCII and longer characters: the
// reading fails at the byte a walk through the characters fails at, also when the text ends
// inside the string.
TEST(JsonTokenizer, InvalidUtf8FailsWhereTheCharacterWalkDoes) {
  const std::string body = R"(ab é 東京 😀 \" z Ωmega q\u0041 rest of it)";
  const std::string_view bad_sequences[] = {"\xFF", "\x80", "\xE4x", "\xE4\xB8", "\xED\xA0\x80", "\xC0\x80",
                                            "\xF4\x90\x80\x80", "\xF0\x9F\x98", "\\\xC3\xA9\xA9"};
  for (const std::string_view bad : bad_sequences) {
    for (std::size_t at = 0; at <= body.size(); ++at) {
      for (const bool closed : {true, false}) {
        const std::string text = "\"" + body.substr(0, at) + std::string(bad) + body.substr(at) + (closed ? "\"" : "");
        const auto expected = walked_utf8_fault(text);
        Tokenizer<Dialect::Jsonc> tokens(text);
        const Token token = tokens.next();
        if (!expected) {
          // Splitting the body may cut one of its own characters; such a text is still UTF-8.
          EXPECT_EQ(token.kind, closed ? TokenKind::String : TokenKind::Failed) << at;
          if (!closed) EXPECT_EQ(tokens.failure().reason, Reason::EndInString);
          continue;
        }
        ASSERT_EQ(token.kind, TokenKind::Failed) << at;
        EXPECT_EQ(tokens.failure(), (Failure{*expected, Reason::InvalidUtf8})) << bad << " at " << at;
      }
    }
  }
}

// The first string with a non-ASCII byte checks the rest of the text at once: a bad sequence in
// a later string, or past the strings, fails the reading where the check of each string did.
TEST(JsonTokenizer, InvalidUtf8AfterAValidStringFailsAtItsByte) {
  const std::string before = "[\"caf\xC3\xA9 \xE6\x9D\xB1\", 1, \"plain\", ";
  const std::string body = R"(ab é 東京 \" z)";
  const std::string_view bad_sequences[] = {"\xFF", "\x80", "\xE4x", "\xED\xA0\x80", "\xF0\x9F\x98"};
  for (const std::string_view bad : bad_sequences) {
    for (std::size_t at = 0; at <= body.size(); ++at) {
      const std::string string = "\"" + body.substr(0, at) + std::string(bad) + body.substr(at) + "\"";
      const auto expected = walked_utf8_fault(string);
      const std::string text = before + string + ", \"\xC3\xA9\"]";
      const std::vector<Token> tokens = tokens_of<Dialect::Jsonc>(text);
      if (!expected) {
        EXPECT_EQ(tokens.back().kind, TokenKind::End) << at;
        continue;
      }
      Tokenizer<Dialect::Jsonc> reader(text);
      while (reader.next().kind != TokenKind::Failed) {
      }
      EXPECT_EQ(reader.failure(), (Failure{before.size() + *expected, Reason::InvalidUtf8})) << bad << " at " << at;
    }
  }
  // A bad byte outside the strings is no string's to report.
  const std::string outside = before + "\"\xC3\xA9\", 2\xFF]";
  Tokenizer<Dialect::Jsonc> reader(outside);
  while (reader.next().kind != TokenKind::Failed) {
  }
  EXPECT_EQ(reader.failure(), (Failure{before.size() + 7, Reason::ExpectedCommaOrBracket}));
  // A later string in the valid stretch reads as one.
  const std::vector<Token> read = tokens_of<Dialect::Jsonc>(before + "\"\xE6\x9D\xB1\"]");
  EXPECT_EQ(read.back().kind, TokenKind::End);
}

TEST(JsonTokenizer, StrictDialectFaultsAtTheirBytes) {
  using enum Reason;
  struct Case {
    std::string_view text;
    std::size_t position;
    Reason reason;
  } cases[] = {
      {"[1,]", 3, TrailingComma},
      {"// c\n1", 0, ExpectedValue},
      {"[1 /**/]", 3, ExpectedCommaOrBracket},
      {"[1a]", 2, ExpectedCommaOrBracket},
      {"[tru]", 4, ExpectedLiteral},
      {"nul", 3, EndInValue},
      {"[01]", 2, InvalidNumber},
      {"[1.e5]", 3, InvalidNumber},
      {"-", 0, InvalidNumber},
      {"1e+", 2, InvalidNumber},
      {"[\"a\tb\"]", 2, ControlCharacter},
      {"\"\\u12x4\"", 2, InvalidEscape},
      {"\"\\u12", 5, EndInString},
      {"\"\\", 2, EndInString},
      {"{\"a\":1,2}", 7, NameNotString},
      {"{\"a\"", 4, EndInObject},
      {"[", 1, EndInArray},
      {"1 x", 2, TrailingCharacters},
  };
  for (const auto& c : cases) {
    const auto fault = strict_fault(c.text);
    ASSERT_TRUE(fault) << c.text;
    EXPECT_EQ(*fault, (Failure{c.position, c.reason})) << c.text;
  }
  for (std::string_view text : {"1e400", "\"\\ud800\"", "\"\xFF\"", " {\"a\" : [1, 2.5e-3, \"\\u00e9\", null]} "})
    EXPECT_FALSE(strict_fault(text)) << text;
}

TEST(JsonTokenizer, OnlyTheReadersDialectLimitsNesting) {
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  EXPECT_FALSE(strict_fault(deep));
  const auto tokens = tokens_of<Dialect::Jsonc>(deep);
  ASSERT_EQ(tokens.size(), depth_limit + 1);
  EXPECT_EQ(tokens.back().kind, TokenKind::Failed);
  Tokenizer<Dialect::Jsonc> again(deep);
  for (std::size_t i = 0; i <= depth_limit; ++i) again.next();
  EXPECT_EQ(again.failure(), (Failure{depth_limit, Reason::TooDeep}));
  EXPECT_EQ(again.next().kind, TokenKind::Failed);
}

TEST(JsonTokenizer, NumberGrammar) {
  struct Case {
    std::string_view text;
    std::size_t end;
    bool valid, integral;
  } cases[] = {
      {"0", 1, true, true},       {"-12,", 3, true, true},  {"1.25e-3]", 7, true, false}, {"01", 1, false, false},
      {"1.x", 2, false, false},  {"-", 1, false, false},   {"2E+", 3, false, false},     {"+1", 0, false, false},
  };
  for (const auto& c : cases) {
    const NumberScan scan = scan_number(c.text, 0);
    EXPECT_EQ(scan.end, c.end) << c.text;
    EXPECT_EQ(scan.valid, c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(scan.integral, c.integral) << c.text;
    }
  }
}

}  // namespace
}  // namespace quorvel::comparison::json::syntax
