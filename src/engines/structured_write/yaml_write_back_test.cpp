/*
 * Checks that a changed value is written back into YAML while the spelling, quoting and tags
 * around it survive. Most tests pass the value as JSON through write_yaml, with a target and
 * perhaps a source text, and compare the exact output or refusal sentence. Others build nodes by
 * hand and run single stages: marking or reconciling first, then prepare_yaml, then emit_document.
 */
#include "engines/structured_write/yaml_write_back.hpp"

#include <gtest/gtest.h>

#include "base/value/exact_number_marker.hpp"
#include "engines/structured_write/serialize.hpp"
#include "formats/json/syntax.hpp"
#include "formats/yaml/emit.hpp"

namespace quorvel::comparison::structured_write {
namespace {

using YNode = yaml::Node;

value::Document yw_tree(std::string_view json) {
  auto read = json::syntax::read_document(json);
  EXPECT_TRUE(read) << json;
  return std::move(read->document);
}

std::string yw_written(std::string_view value, std::optional<std::string_view> target,
                       std::optional<std::string_view> source = std::nullopt) {
  const auto doc = yw_tree(value);
  auto written = write_yaml(doc.root(), target, source);
  EXPECT_TRUE(written) << (written ? "" : written.error().message());
  return written ? *written : std::string();
}

std::string yw_refused(std::string_view value, std::optional<std::string_view> target,
                       std::optional<std::string_view> source = std::nullopt) {
  const auto doc = yw_tree(value);
  auto written = write_yaml(doc.root(), target, source);
  // The streamed operand is evaluated only when the expectation fails, that is when written holds
  // a text, so the dereference never meets an error.
  EXPECT_FALSE(written) << *written;
  return written ? std::string() : written.error().message();
}

TEST(YamlWriteBack, AmbiguousPlainScalars) {
  for (const char* s : {"yes", "No", "OFF", "~", "=", "<<", ".nan", ".NaN", "y", "0o17", "0x_FF", "+0b101", "1_000",
                        "-1:30", "190:20:30.15", ".5", "1.", "1.0e+5", "+.inf", "-.Inf", "2024-01-05",
                        "2024-1-5T10:00", "2024-01-05 it's", "12", "null"})
    EXPECT_TRUE(ambiguous_plain_scalar(s)) << s;
  // Near misses of the forms above: 0x has no digits, 1.0e5 lacks the sign that 1.0e+5 has,
  // 12024-01-01 has a five-digit year, and "it's on" merely contains an ambiguous word.
  for (const char* s : {"0x", "1.0e5", "1.2.3", "1:60", ".", "_1", "-", ".NAN", "12024-01-01", "", "it's on", "yess",
                        "2024-01-123", "abc"})
    EXPECT_FALSE(ambiguous_plain_scalar(s)) << s;
  EXPECT_TRUE(yaml11_number("190:20:30"));
  EXPECT_TRUE(yaml11_number("1:5"));
  EXPECT_FALSE(yaml11_number("1:60"));
  EXPECT_FALSE(yaml11_number(":30"));
  EXPECT_FALSE(yaml11_number("130"));
}

TEST(YamlWriteBack, EmitterForms) {
  // The items of a mapping are one flat list, each key followed by its value, so the eight pushes
  // onto doc make four members.
  YNode doc = YNode::mapping();
  doc.items.push_back(YNode::string("a"));
  doc.items.push_back(YNode::tagged("custom", YNode::string("x")));
  doc.items.push_back(YNode::string("empty"));
  doc.items.push_back(YNode::string(""));
  doc.items.push_back(YNode::string("t"));
  doc.items.push_back(YNode::string("true"));
  doc.items.push_back(YNode::string("list"));
  yaml::Items items;
  items.push_back(YNode::from_unsigned(1));
  items.push_back(YNode::from_double(1.5));
  doc.items.push_back(YNode::sequence(std::move(items)));
  auto emitted = yaml::emit_document(doc);
  ASSERT_TRUE(emitted) << emitted.error();
  // The quoting here is the emitter's own, as prepare_yaml is not run: written plain, the empty
  // string would read as null and true as a boolean.
  EXPECT_EQ(*emitted, "a: !custom x\nempty: ''\nt: 'true'\nlist:\n- 1\n- 1.5\n");
}

// JSON has no infinity, so the value carries .inf as a string while the target has a number; the
// two must still count as the same data for the spelling to survive.
TEST(YamlWriteBack, KeepsSpellingsTagsAndQuoting) {
  // Unchanged data gives the target's own representation back.
  EXPECT_EQ(yw_written(R"({"a":"yes","b":"no","n":".inf"})", "a: yes\nb: 'no'\nn: .inf\n"),
            "a: yes\nb: 'no'\nn: .inf\n");
  // A changed member beside them: yes stays plain, 'no' stays quoted, .inf stays a number.
  EXPECT_EQ(yw_written(R"({"a":"yes","b":"no","n":".inf","c":2})", "a: yes\nb: 'no'\nn: .inf\nc: 1\n"),
            "a: yes\nb: 'no'\nn: .inf\nc: 2\n");
  // New ambiguous strings are quoted; a sentence is left to the emitter.
  EXPECT_EQ(yw_written(R"({"a":"yes","w":"it's on","d":"2024-01-05 it's"})", "a: 1\n"),
            "a: 'yes'\nw: it's on\nd: '2024-01-05 it''s'\n");
  // New key no is quoted through a placeholder; the same key written plain stays plain.
  EXPECT_EQ(yw_written(R"({"no":1,"x":2})", "x: 1\n"), "'no': 1\nx: 2\n");
  EXPECT_EQ(yw_written(R"({"no":2})", "no: 1\n"), "no: 2\n");
  EXPECT_EQ(yw_written(R"({"2024-01-05 it's":2})", "a: 1\n"), "'2024-01-05 it''s': 2\n");
  // Tags of the target stay on values that changed.
  EXPECT_EQ(yw_written(R"({"a":"y2","b":2})", "a: !custom y1\nb: 1\n"), "a: !custom y2\nb: 2\n");
  // A long spelling is kept as written.
  EXPECT_EQ(yw_written(R"({"a":0.1,"b":2})", "a: 0.1000000000000000055511151231257827\nb: 1\n"),
            "a: 0.1000000000000000055511151231257827\nb: 2\n");
}

TEST(YamlWriteBack, ExactNumberPass) {
  YNode target = YNode::mapping();
  target.items.push_back(YNode::string("a"));
  target.items.push_back(yaml::exact_number("1.50"));
  value::TreeBuilder builder;
  builder.begin_object().name("a");
  value::add_marker(builder, "1.50");
  builder.end();
  const value::Document value = builder.finish();
  YNode reconciled = reconcile_yaml(value.root(), &target, nullptr);
  // Equality with the target shows that the marker was matched to the exact-number node; as an
  // ordinary number 1.50 would equal 1.5 and lose its last zero.
  EXPECT_EQ(reconciled, target);
  YamlKeys keys;
  EXPECT_FALSE(prepare_yaml(reconciled, keys));
  EXPECT_TRUE(keys.empty());
  auto emitted = yaml::emit_document(reconciled);
  ASSERT_TRUE(emitted);
  // The tag is still in the emitted text: emit_document does not resolve exact numbers, so its
  // output is not yet the final YAML.
  EXPECT_NE(emitted->find(yaml::exact_number_tag()), std::string::npos);
}

TEST(YamlWriteBack, PlainStringsReachTheEmitterUntagged) {
  YNode doc = YNode::mapping();
  doc.items.push_back(YNode::string("a"));
  doc.items.push_back(YNode::string("yes"));
  YNode key_no = YNode::string("no");
  doc.items.push_back(key_no);
  doc.items.push_back(YNode::from_unsigned(1));
  const yaml::ScalarStyles styles = yaml::ScalarStyles::read("a: yes\nno: 1\n", ambiguous_plain_scalar);
  mark_plain_strings(styles, doc, 0, "");
  // Without these two checks the equalities at the end would hold even if nothing had been marked,
  // since doc starts out with the same untagged strings.
  ASSERT_TRUE(yaml::plain_string(doc.value(0)));
  ASSERT_TRUE(yaml::plain_string(doc.key(1)));
  YamlKeys keys;
  EXPECT_FALSE(prepare_yaml(doc, keys));
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(doc.value(0), YNode::string("yes"));
  EXPECT_EQ(doc.key(1), YNode::string("no"));
}

TEST(YamlWriteBack, PlainTextsMarkAsTheirStylesSay) {
  // Without quotes the styles are not read: yes, no and 1_000 stay plain all the same.
  EXPECT_EQ(yw_written(R"({"a":"yes","k":{"no":"1_000"},"l":["on"],"c":2})", "a: yes\nk:\n  no: 1_000\nl: [on]\nc: 1\n"),
            "a: yes\nk:\n  no: 1_000\nl:\n- on\nc: 2\n");
  // Here quotes occur, so each scalar goes by its own style: yes is left plain while no and 1_000,
  // just as ambiguous, keep their quotes.
  EXPECT_EQ(yw_written(R"({"a":"yes","k":{"no":"1_000"},"c":2})", "a: yes\nk:\n  'no': '1_000'\nc: 1\n"),
            "a: yes\nk:\n  'no': '1_000'\nc: 2\n");
}

TEST(YamlWriteBack, Refusals) {
  const std::string nonce(*yaml::nonce());
  const std::string holds =
      "This YAML file contains the text the app uses to mark values while writing, so it cannot be rewritten safely. "
      "Edit the file directly instead.";
  EXPECT_EQ(yw_refused("{}", "a: " + nonce + "\n"), holds);
  EXPECT_EQ(yw_refused("{}", "a: 1\n", "a: " + nonce + "\n"), holds);
  // Keys of the data tree are strings, so the number 1 and the string '1' fall together and one of
  // the two values would be lost.
  EXPECT_EQ(yw_refused(R"({"1":2})", "1: a\n'1': b\n"),
            "This YAML file cannot be rewritten without losing data: it has keys that read the same (1) in one mapping "
            "at $, which the comparison cannot represent. Edit the file directly instead.");
  EXPECT_EQ(yw_refused("[1,2]", "a: 1\n---\n1: a\n'1': b\n"),
            "This YAML file cannot be rewritten without losing data: it has keys that read the same (1) in one mapping "
            "at $[1], which the comparison cannot represent. Edit the file directly instead.");
  EXPECT_EQ(yw_refused(R"({"a":1})", "? {k: 1}\n: v\n"),
            "This YAML file cannot be rewritten without losing data: it has a mapping or list used as a key at $, "
            "which the comparison cannot represent. Edit the file directly instead.");
  EXPECT_EQ(yw_refused(R"({"a":1})", "a:\n  ? [1, 2]\n  : v\n"),
            "This YAML file cannot be rewritten without losing data: it has a mapping or list used as a key at $.a, "
            "which the comparison cannot represent. Edit the file directly instead.");
  // Two documents need a list of two items; neither a list of one nor a bare mapping gives each
  // document its value.
  EXPECT_EQ(yw_refused(R"([{"a":1}])", "a: 1\n---\nb: 2\n"),
            "This YAML change could not be written back exactly. Edit the file directly instead.");
  EXPECT_EQ(yw_refused(R"({"a":1})", "a: 1\n---\nb: 2\n"),
            "This YAML change could not be written back exactly. Edit the file directly instead.");
}

TEST(YamlWriteBack, MultipleDocuments) {
  EXPECT_EQ(yw_written(R"([{"a":1},{"b":3}])", "a: 1\n---\nb: 2\n"), "a: 1\n---\nb: 3\n");
  EXPECT_EQ(yw_written(R"([{"a":1},{"b":3}])", "---\na: 1\n---\nb: 2\n"), "---\na: 1\n---\nb: 3\n");
  // With no target the output opens with a --- line although the source does not; with a target,
  // its own opening decides, as in the two cases above.
  EXPECT_EQ(yw_written(R"([{"a":1},{"b":2},{"c":3}])", std::nullopt, "a: 1\n---\nb: 2\n---\nc: 3\n"),
            "---\na: 1\n---\nb: 2\n---\nc: 3\n");
}

// In the first case new items 1 and 2 are paired with old items 0 and 1, so !one moves along with
// k: 1. In the second, 5 equals no old item and takes !t from the one at its position.
TEST(YamlWriteBack, ItemsAndMembers) {
  // Items are paired by fingerprint: an item inserted in front leaves the others their tags.
  EXPECT_EQ(yw_written(R"([{"k":0},{"k":1},{"k":2}])", "- !one {k: 1}\n- {k: 2}\n"),
            "- k: 0\n- !one\n  k: 1\n- k: 2\n");
  // Equal lengths pair by position.
  EXPECT_EQ(yw_written("[1,5]", "- 1\n- !t 2\n"), "- 1\n- !t 5\n");
  // A member missing from the target takes the source's key and value.
  EXPECT_EQ(yw_written(R"({"a":1,"b":"on"})", "a: 1\n", "a: 1\nb: on\n"), "a: 1\nb: on\n");
  // A target that does not read is written over as if absent.
  EXPECT_EQ(yw_written(R"({"a":1})", "a: [\n"), "a: 1\n");
  EXPECT_EQ(yw_written(R"({"a":1})", "--- [\n"), "---\na: 1\n");
}

TEST(YamlWriteBack, DispatcherFinish) {
  const auto doc = yw_tree(R"({"a":2})");
  // The byte order mark is a literal of its own because a hex escape runs on over following hex
  // digits and would swallow the a. The mark and the CRLF line end must both come back around the
  // changed value.
  auto written = serialize_document(data::DataFormat::Yaml, doc.root(), std::string_view("\xEF\xBB\xBF" "a: 1\r\n"), std::nullopt);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, "\xEF\xBB\xBF" "a: 2\r\n");
}

}  // namespace
}  // namespace quorvel::comparison::structured_write
