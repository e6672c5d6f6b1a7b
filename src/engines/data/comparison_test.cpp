/*
 * Tests the comparison of two readings and the reading that comes before it. The first groups
 * build their readings by hand from strict JSON and a table of kinds, pass them to
 * compare_readings and check the records, their order, the summary, the warnings and the notes, so
 * the TOML, INI and property-list readers play no part there. The CompareInputs tests start from
 * raw inputs and follow errors and warnings through both steps. The last groups call read_input
 * alone, with and without PatchFacts.
 */
#include "engines/data/comparison.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <gtest/gtest.h>

#include "engines/data/document_reading.hpp"
#include "formats/json/document.hpp"
#include "formats/property_list/bplist_test_support.hpp"

namespace quorvel::comparison::data {
namespace {

using domain::DifferenceSeverity;
using domain::DifferenceType;

// Makes a side without its format's reader: the document comes from strict JSON, the kinds and
// notes from the caller. The text must be valid JSON, since the parse result is dereferenced
// unchecked. Which format the side stands for is said only later, by the FormatPair given to
// compared.
Reading reading(std::string_view json, KindsTable kinds = {}, std::vector<std::string> notes = {}) {
  return Reading{Parsed{{}, {}, *json::read_strict_document(json, 500)}, std::move(notes), std::move(kinds), {}};
}

domain::StructuredComparisonResult compared(Reading left, Reading right, FormatPair formats,
                                            const domain::StructuredCompareOptions& options = {}) {
  auto result = compare_readings(std::move(left), std::move(right), formats, options);
  // The streamed text is evaluated only when the expectation fails, so error() is not asked of a
  // result that holds a value.
  EXPECT_TRUE(result) << result.error().describe();
  return std::move(*result);
}

constexpr FormatPair TOML_PAIR{DataFormat::Toml, DataFormat::Toml};

// Compares equal values under different kinds. A place with no entry in the kinds table goes by
// its JSON value, so 1 counts as integer and a text as string. The formats matter too: a
// property-list date against a plain string is a type change when the string is TOML's, but not
// when it is JSON's.
TEST(TypeChanges, KindsDecideAcrossFormats) {
  struct Case {
    const char* name;
    FormatPair formats;
    std::string_view left;
    KindsTable left_kinds;
    std::string_view right;
    KindsTable right_kinds;
    // The expected left and right kinds; empty when the comparison must find no difference at all.
    std::optional<std::pair<std::string_view, std::string_view>> change;
  };
  // In the first repeated-path case the left table calls $.a float and later integer, so integer
  // stands against the right's float, while $.b is float on both sides. In the last case $.a and
  // $.b are float on both sides, and only $.c differs: integer by default on the left, float on
  // the right.
  const Case cases[] = {
      {"TOML integer against TOML float", TOML_PAIR, R"({"a":1})", {}, R"({"a":1})", {{"$.a", "float"}},
       std::pair{"integer", "float"}},
      {"TOML float against JSON integer", {DataFormat::Toml, DataFormat::Json}, R"({"a":1})", {{"$.a", "float"}},
       R"({"a":1})", {}, std::nullopt},
      {"real against float are the same", {DataFormat::Plist, DataFormat::Toml}, R"({"a":1})", {{"$.a", "real"}},
       R"({"a":1})", {{"$.a", "float"}}, std::nullopt},
      {"TOML datetime against plist date", {DataFormat::Toml, DataFormat::Plist}, R"({"d":"2024-01-01"})",
       {{"$.d", "datetime"}}, R"({"d":"2024-01-01"})", {{"$.d", "date"}}, std::nullopt},
      {"TOML datetime against plist string", {DataFormat::Toml, DataFormat::Plist}, R"({"d":"2024-01-01"})",
       {{"$.d", "datetime"}}, R"({"d":"2024-01-01"})", {}, std::pair{"datetime", "string"}},
      {"plist date against JSON string", {DataFormat::Plist, DataFormat::Json}, R"({"d":"x"})", {{"$.d", "date"}},
       R"({"d":"x"})", {}, std::nullopt},
      {"plist date against TOML string", {DataFormat::Plist, DataFormat::Toml}, R"({"d":"x"})", {{"$.d", "date"}},
       R"({"d":"x"})", {}, std::pair{"date", "string"}},
      {"plist data against TOML string", {DataFormat::Plist, DataFormat::Toml}, R"({"d":"x"})", {{"$.d", "data"}},
       R"({"d":"x"})", {}, std::nullopt},
      {"a number against a date never", {DataFormat::Plist, DataFormat::Plist}, R"({"d":1})", {{"$.d", "date"}},
       R"({"d":1})", {}, std::nullopt},
      // A path named twice takes its last kind, wherever the other side lists it.
      {"the last of a repeated path stands", TOML_PAIR, R"({"a":1,"b":1})", {{"$.a", "float"}, {"$.b", "float"}, {"$.a", "integer"}},
       R"({"a":1,"b":1})", {{"$.a", "float"}, {"$.b", "float"}}, std::pair{"integer", "float"}},
      {"a repeated path alike on both sides", TOML_PAIR, R"({"a":1})", {{"$.a", "integer"}, {"$.a", "float"}},
       R"({"a":1})", {{"$.a", "float"}}, std::nullopt},
      {"tables in other orders", TOML_PAIR, R"({"a":1,"b":1,"c":1})", {{"$.a", "float"}, {"$.b", "float"}},
       R"({"a":1,"b":1,"c":1})", {{"$.c", "float"}, {"$.b", "float"}, {"$.a", "float"}}, std::pair{"integer", "float"}},
  };
  for (const Case& c : cases) {
    const auto result = compared(reading(c.left, c.left_kinds), reading(c.right, c.right_kinds), c.formats);
    if (!c.change) {
      EXPECT_TRUE(result.differences.empty()) << c.name;
      continue;
    }
    // An assertion, because the record at index 0 is read next; its failure ends the whole test
    // and the remaining cases do not run.
    ASSERT_EQ(result.differences.size(), 1u) << c.name;
    const auto& d = result.differences[0];
    EXPECT_EQ(d.difference_type, DifferenceType::TypeChanged) << c.name;
    EXPECT_EQ(d.severity, DifferenceSeverity::Material);
    EXPECT_EQ(d.left_type, c.change->first) << c.name;
    EXPECT_EQ(d.right_type, c.change->second) << c.name;
    EXPECT_EQ(d.description, fmt::format("Value type changed from {} to {}", c.change->first, c.change->second));
    EXPECT_EQ(result.summary.type_changes, 1u);
    EXPECT_EQ(domain::counted_total(result.summary), 1u);
  }
}

// An equal value with another kind yields nothing at an ignored path. Where the value itself
// differs, 1 against 2, the place has the one record Changed and no second one for its kind.
TEST(TypeChanges, IgnoredOrAlreadyChangedPlacesGetNone) {
  domain::StructuredCompareOptions ignoring;
  ignoring.ignore_paths = {"$.a"};
  EXPECT_TRUE(compared(reading(R"({"a":1})"), reading(R"({"a":1})", {{"$.a", "float"}}), TOML_PAIR, ignoring)
                  .differences.empty());
  const auto changed = compared(reading(R"({"a":1})"), reading(R"({"a":2})", {{"$.a", "float"}}), TOML_PAIR);
  ASSERT_EQ(changed.differences.size(), 1u);
  EXPECT_EQ(changed.differences[0].difference_type, DifferenceType::Changed);
}

// The values differ at $.a and $.c; at $.b both are 2 and only the kind differs. The type change
// must land between the two value changes, and the ids must run 0, 1, 2 over the merged list.
TEST(TypeChanges, StandInDocumentOrderBeforeWarnings) {
  const auto result = compared(reading(R"({"a":1,"b":2,"c":3})"),
                               reading(R"({"a":9,"b":2,"c":8})", {{"$.b", "float"}}), TOML_PAIR);
  ASSERT_EQ(result.differences.size(), 3u);
  const char* paths[] = {"$.a", "$.b", "$.c"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(result.differences[i].path, paths[i]);
    EXPECT_EQ(result.differences[i].id, i);
  }
  EXPECT_EQ(result.differences[1].difference_type, DifferenceType::TypeChanged);
}

// The left side carries two warnings that the right lacks. The plain one stays a Warning; the
// paired one finds no partner with its key on the right and becomes Material.
TEST(ReadingWarnings, BecomeRecordsAndWarningsMaterialWhenUnmatched) {
  Reading left = reading(R"({"s":{}})");
  left.parsed.warnings.push_back({"$.s", warnings::SourceWarning::plain("Left INI repeats the section [s] on line 3; "
                                                                        "its keys are read with the section's earlier keys")});
  // The length is passed because the key holds a NUL, at which the constructor from a plain C
  // string would stop and leave just the path.
  left.parsed.warnings.push_back({"$.s.k", warnings::SourceWarning::paired("dup", std::string("$.s.k\0\"1\"", 10))});
  const auto result = compared(std::move(left), reading(R"({"s":{}})"), {DataFormat::Ini, DataFormat::Ini});
  ASSERT_EQ(result.differences.size(), 2u);
  EXPECT_EQ(result.differences[0].path, "$.s");
  EXPECT_EQ(result.differences[0].severity, DifferenceSeverity::Warning);
  EXPECT_EQ(result.differences[1].path, "$.s.k");
  EXPECT_EQ(result.differences[1].severity, DifferenceSeverity::Material);
  EXPECT_EQ(result.warnings.size(), 2u);
  EXPECT_EQ(result.warnings[1], "dup");
  EXPECT_EQ(result.summary.unverified_warnings, 1u);
  EXPECT_EQ(domain::counted_total(result.summary), 1u);
}

// The note on differing formats leads, then come the left notes and then the right ones; "uid
// note" is on both sides and appears once, at its first place.
TEST(Notes, FormatsNoteFirstThenReaderNotesOnce) {
  const auto result = compared(reading("{}", {}, {"uid note"}), reading("{}", {}, {"uid note", "data note"}),
                               {DataFormat::Yaml, DataFormat::Json});
  const std::vector<std::string> expected{
      "The left source is YAML and the right source is JSON; only their data is compared", "uid note", "data note"};
  EXPECT_EQ(result.notes, expected);
}

// The last value wins, so k is 2 on both sides and the duplicate shows only as a warning. It
// counts as unverified because the right side has no such duplicate to match it.
TEST(CompareInputs, JsonRoadKeepsDuplicateKeyWarnings) {
  const auto result = compare_inputs(DataInput::text(R"({"k":1,"k":2})"), DataInput::text(R"({"k":2})"),
                                     {DataFormat::Json, DataFormat::Json}, {});
  ASSERT_TRUE(result);
  const std::vector<std::string> expected{"Left JSON contains a duplicate key at $.k; the last value is used"};
  EXPECT_EQ(result->warnings, expected);
  EXPECT_EQ(result->summary.unverified_warnings, 1u);
}

TEST(CompareInputs, FailuresLeftFirstAndEveryReaderPresent) {
  // The byte 0xFF cannot occur in UTF-8, so this side fails before any JSON is parsed.
  const auto not_utf8 = DataInput::bytes("{\"a\":\"\xff\"}");
  const auto json = DataInput::text("{}");
  auto bad_right = compare_documents(json, not_utf8, {DataFormat::Json, DataFormat::Json}, {});
  ASSERT_FALSE(bad_right);
  EXPECT_EQ(bad_right.error().kind(), errors::AppError::Kind::UnsupportedEncoding);
  // Both texts are broken JSON, and the left error is the one that must come back.
  auto both_bad = compare_inputs(DataInput::text("{"), DataInput::text("}"), {DataFormat::Json, DataFormat::Json}, {});
  ASSERT_FALSE(both_bad);
  EXPECT_TRUE(both_bad.error().text().starts_with("Left JSON")) << both_bad.error().text();
  // Every reader reads "{}" as an empty mapping or fails with its own sentence, never as missing.
  for (const DataFormat format : {DataFormat::Yaml, DataFormat::Toml, DataFormat::Ini, DataFormat::Plist}) {
    // The formats differ, so the pair takes the document front and not the JSON comparison. The
    // left "{}" is valid JSON, which leaves the other format's reader as the one under test.
    auto read = compare_inputs(json, json, {DataFormat::Json, format}, {});
    if (!read) {
      EXPECT_FALSE(read.error().describe().starts_with("Unsupported comparison mode")) << format.display_name();
    }
  }
}

TEST(ReadInput, BytesMustBeUtf8ForText) {
  EXPECT_TRUE(read_input(DataFormat::Json, DataInput::bytes("[1]"), "Left"));
  auto refused = read_input(DataFormat::Json, DataInput::bytes("\xfe[1]"), "Left");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().describe(), "The selected file does not contain supported text");
}

// The items are added before the array because the array is built from what add returned for them.
// Data of 2000 bytes is over the 1,024 that the note names, so both notes are due, and the array's
// order puts the data at $[1].
TEST(ReadInput, PropertyListsReadBytesWithTheirNotes) {
  using property_list::testing::BinaryList;
  BinaryList list;
  const auto uid = list.add("\x80\x01");
  const auto data = list.add(BinaryList::data(std::string(2000, '\xfe')));
  list.top = list.add(BinaryList::array({uid, data}));
  const std::string bytes = list.bytes();
  auto reading = read_input(DataFormat::Plist, DataInput::bytes(bytes), "Left");
  ASSERT_TRUE(reading) << reading.error().describe();
  EXPECT_EQ(reading->notes, (std::vector<std::string>{
                                "UIDs, the object references of NSKeyedArchiver archives, are compared as numbers",
                                "Property list data longer than 1,024 bytes is compared by its length and SHA-256"}));
  EXPECT_NE(std::ranges::find(reading->kinds, std::pair<std::string_view, std::string_view>{"$[1]", "data"}), reading->kinds.end());
  EXPECT_TRUE(reading->parsed.document.root().is_array());
  PatchFacts facts;
  ASSERT_TRUE(read_input(DataFormat::Plist, DataInput::bytes(bytes), "Left", &facts));
  EXPECT_TRUE(facts.kinds_as_text);
  EXPECT_FALSE(facts.json_refusal);
}

// One reading serves the comparison and the patches; a patch learns what it words its notes by.
TEST(DataReading, WhatAPatchLearnsOfEachFormat) {
  const auto facts_of = [](DataFormat format, std::string_view text) {
    PatchFacts facts;
    auto read = read_input(format, DataInput::text(text), "Left", &facts);
    EXPECT_TRUE(read) << text << (read ? "" : read.error().describe());
    return facts;
  };
  EXPECT_TRUE(facts_of(DataFormat::Json, "{\"a\": 1, // note\n}").lenient);
  EXPECT_FALSE(facts_of(DataFormat::Json, "{\"a\": 1}").lenient);
  // The line --- begins a second document, and &x with *x gives an anchor and its alias, so one
  // text sets both facts.
  const PatchFacts yaml = facts_of(DataFormat::Yaml, "a: &x 1\nb: *x\n---\nc: 2\n");
  EXPECT_TRUE(yaml.several_documents);
  EXPECT_TRUE(yaml.anchors_or_aliases);
  EXPECT_EQ(facts_of(DataFormat::Yaml, "a: [1, .nan]\n").json_refusal, "has the number .nan at $.a[1], which JSON cannot hold");
  EXPECT_TRUE(facts_of(DataFormat::Toml, "d = 1979-05-27\n").kinds_as_text);
  EXPECT_EQ(facts_of(DataFormat::Toml, "[t]\nx = -inf\n").json_refusal, "has the number -inf at $.t.x, which JSON cannot hold");
  const PatchFacts ini = facts_of(DataFormat::Ini, "[s]\nk = 1\n");
  // read_ini is not handed the facts, so they keep their defaults.
  EXPECT_FALSE(ini.kinds_as_text || ini.json_refusal || ini.lenient);

  // A key given twice is a paired warning at its path; YAML read for a patch refuses it.
  PatchFacts facts;
  auto json = read_input(DataFormat::Json, DataInput::text("{\"a\": 1, \"a\": 2}"), "Left", &facts);
  ASSERT_TRUE(json);
  ASSERT_EQ(json->parsed.warnings.size(), 1u);
  EXPECT_EQ(json->parsed.warnings[0].path, "$.a");
  EXPECT_TRUE(json->parsed.warnings[0].warning.pairing_key());
  EXPECT_TRUE(read_input(DataFormat::Yaml, DataInput::text("a: 1\na: 2\n"), "Left"));
  // The same text as the line above: passing the facts is what switches the YAML reader to its
  // patch purpose, which refuses the repeated key.
  EXPECT_FALSE(read_input(DataFormat::Yaml, DataInput::text("a: 1\na: 2\n"), "Left", &facts));
}

}  // namespace
}  // namespace quorvel::comparison::data
