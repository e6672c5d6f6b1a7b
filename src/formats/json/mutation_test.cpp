/*
 * Runs one seed text through 3000 rounds of random byte edits and holds the JSON readers, the
 * outline and the writer to one another's results. A round whose text fails to read compares the
 * two failures and ends there; one that reads goes on to the spellings and the write-back.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "formats/json/document.hpp"
#include "formats/json/outline.hpp"
#include "formats/json/reading_errors.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::comparison::json {
namespace {

// Before any edit the text already holds a byte-order mark, both comment styles, a trailing comma,
// a repeated name and a number beyond the range of a double.
constexpr std::string_view seed_text =
    "\xEF\xBB\xBF// head\n{\"a\": [1, -2.5e3, 1e400, 0.30000000000000001, true, null,],\n"
    " /* block */ \"b\\u00e9\\n\": {\"c\": \"x\\\"y\", \"c\": -0},\n \"\xC3\xA9\": [[], {}, \"\\ud83d\\ude00\"]\n}\n";

// Mangled texts must never crash any reader, the outline must agree with the reader, and what
// reads must write back as JSON that reads again to the same value.
TEST(JsonMutations, ReadersAgreeAndNeverCrash) {
  // The fixed seed gives the same texts on each run, so a failing round can be repeated.
  std::mt19937 rng(20261216);
  const std::string alphabet = "{}[]:,\"\\/*-+.0123456789eEtrufalsn \n\r\t\f\x01\xC3\xA9";
  for (int round = 0; round < 3000; ++round) {
    std::string text(seed_text);
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = rng() % text.size();
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: text.erase(at, 1 + rng() % 3); break;
      }
    }
    auto read = parse_noting_leniency(text, "Left");
    // The outline gets the whole text and an offset, the reader a cut text, so their failure
    // positions differ by this start. An edit may have broken the mark, and then both begin at
    // byte 0.
    const std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    auto outlined = syntax::outline(text, start);
    auto raw = syntax::read_value(std::string_view(text).substr(start));
    ASSERT_EQ(outlined.has_value(), raw.has_value()) << text;
    if (!raw) {
      ASSERT_FALSE(read.has_value()) << text;
      EXPECT_EQ(outlined.error().reason, raw.error().reason) << text;
      EXPECT_EQ(outlined.error().position, raw.error().position + start) << text;
      if (!raw.error().too_deep()) {
        EXPECT_FALSE(read.error().text().empty());
      }
      continue;
    }
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(document_spellings(text, raw->value), raw->spellings) << text;
    const std::string written = value::to_compact_json(raw->value);
    auto again = syntax::read_value(written);
    ASSERT_TRUE(again) << written;
    EXPECT_EQ(again->value, raw->value) << written;
    EXPECT_FALSE(again->lenient);
  }
}

}  // namespace
}  // namespace quorvel::comparison::json
