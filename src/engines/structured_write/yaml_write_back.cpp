/*
 * Writes a value as YAML while reusing the nodes of the target and source wherever their data
 * still matches, so that spellings, tags and key order survive. YamlSources reads and marks both
 * texts once; write_yaml then reconciles the value with them, prepares the nodes, emits them and
 * runs three passes over the text that turn private tags and placeholder keys into their final
 * spelling. Those tags and placeholders carry a nonce, so texts that contain it are refused
 * beforehand. The finished text is parsed again and returned only if it reads as the value.
 */
#include "engines/structured_write/yaml_write_back.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "base/value/exact_number_marker.hpp"
#include "base/value/paths.hpp"
#include "engines/structured_write/json_write_back.hpp"
#include "formats/yaml/conversion.hpp"
#include "formats/yaml/documents.hpp"
#include "formats/yaml/emit.hpp"

namespace quorvel::comparison::structured_write {

namespace {

using YNode = yaml::Node;

constexpr std::string_view HOLDS_NONCE =
    "This YAML file contains the text the app uses to mark values while writing, so it cannot be rewritten safely. "
    "Edit the file directly instead.";
constexpr std::string_view LOSES_DATA =
    "This YAML file cannot be rewritten without losing data: it has {}, which the comparison cannot represent. "
    "Edit the file directly instead.";
constexpr std::string_view SERIALIZATION_FAILED = "YAML serialization failed: {}";
constexpr std::string_view NOT_EXACT = "This YAML change could not be written back exactly. Edit the file directly instead.";
// This phrase and the next come from yaml_loss and fill the braces of LOSES_DATA, so they are
// written as parts of a sentence.
constexpr std::string_view COLLECTION_KEY = "a mapping or list used as a key at {}";
constexpr std::string_view SAME_KEYS = "keys that read the same ({}) in one mapping at {}";
constexpr std::string_view KEY_NOT_WRITTEN = "a key could not be written";

bool yw_digit(char c) { return c >= '0' && c <= '9'; }
bool yw_hex(char c) { return yw_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A prefix followed by one or more characters that each pass.
template <typename Pass>
bool yw_prefixed(std::string_view t, std::string_view prefix, Pass pass) {
  // The bare prefix fails, so "0x" alone does not count as a number.
  if (!t.starts_with(prefix) || t.size() == prefix.size()) return false;
  for (char c : t.substr(prefix.size()))
    if (!pass(c)) return false;
  return true;
}

// Empty text passes, which yw_float needs for "1."; callers that need a digit check the first
// character themselves.
bool yw_digits_underscores(std::string_view t) {
  for (char c : t)
    if (!yw_digit(c) && c != '_') return false;
  return true;
}

// Accepts a float with a dot, where an exponent must have a sign. "1_0.5e+3" splits into "1_0",
// "5" and "+3" and passes; "1.5e3" fails for want of the sign, and "1e+3" for want of a dot.
bool yw_float(std::string_view t) {
  const std::size_t dot = t.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ip = t.substr(0, dot);
  std::string_view fp = t.substr(dot + 1);
  if (const std::size_t e = fp.find_first_of("eE"); e != std::string_view::npos) {
    const std::string_view exponent = fp.substr(e + 1);
    if (exponent.size() < 2 || (exponent[0] != '+' && exponent[0] != '-')) return false;
    for (char c : exponent.substr(1))
      if (!yw_digit(c)) return false;
    fp = fp.substr(0, e);
  }
  if (!yw_digits_underscores(fp)) return false;
  // Without an integer part a digit must follow the dot: ".5" passes, "." does not.
  if (ip.empty()) return !fp.empty() && yw_digit(fp[0]);
  if (yw_digit(ip[0]) && yw_digits_underscores(ip)) return true;
  // The integer part may also be in base 60, as in "1:30.5".
  return yaml11_number(ip);
}

// Tells whether a text starts like a date. The year has four digits, the month and day one or two,
// and anything but a digit may follow the day: "2024-1-5" and "2024-01-05T10:00" pass,
// "2024-01-123" does not.
bool yw_date(std::string_view s) {
  const std::size_t first = s.find('-');
  if (first == std::string_view::npos) return false;
  const std::size_t second = s.find('-', first + 1);
  if (second == std::string_view::npos) return false;
  const std::string_view year = s.substr(0, first), month = s.substr(first + 1, second - first - 1),
                         day = s.substr(second + 1);
  auto all_digits = [](std::string_view p) { return std::all_of(p.begin(), p.end(), yw_digit); };
  if (year.size() != 4 || !all_digits(year)) return false;
  if (month.empty() || month.size() > 2 || !all_digits(month)) return false;
  std::size_t run = 0;
  while (run < day.size() && yw_digit(day[run])) ++run;
  return run == 1 || run == 2;
}

// Tags can nest, and a tagged node keeps its content in items[0], so this goes down until it meets
// a node without a tag. Null goes in and comes out as null.
const YNode* yw_untagged(const YNode* node) {
  while (node && node->is_tagged() && !node->items.empty()) node = &node->items[0];
  return node;
}

const YNode& yw_innermost(const YNode& node) {
  const YNode* at = &node;
  while (at->is_tagged() && !at->items.empty()) at = &at->items[0];
  return *at;
}

std::string yw_single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    // YAML writes a quote inside single quotes twice: it's becomes 'it''s'.
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

errors::AppError yw_refusal(std::string message) { return errors::AppError::native(std::move(message)); }

// The letter at the end closes the index, so the name for index 1 is not the start of the name for
// index 11.
std::string yw_placeholder(std::size_t index) {
  return fmt::format("quorvel-key-{}-{}z", yaml::nonce().value_or(""), index);
}

// A YAML node whose data is as wanted: its conversion equals the value.
bool yw_holds(const YNode& node, const value::Node& value, bool exact) {
  const value::Document marked = yaml_marked(node);
  return value::values_equal(marked.root(), value, exact);
}

// Builds a mapping in the order of the target's keys, then the source's. Members that a side knows
// are sorted among the slots they already hold, and the rest stay put: fields a, x, b against a
// target with b, a come out as b, x, a.
YNode yw_reconcile_object(const value::Node& value, const YNode* target, const YNode* source) {
  const std::span<const value::Field> fields = value.fields();
  std::vector<std::size_t> order(fields.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<bool> arranged(fields.size(), false);
  // The target goes first, and the slots it settles are skipped when the source has its turn.
  for (const YNode* existing : {target, source}) {
    if (!existing || !existing->is_mapping()) continue;
    std::unordered_map<std::string, std::size_t> position;
    for (std::size_t e = 0; e < existing->entry_count(); ++e) position[yaml::key_text(existing->key(e))] = e;
    std::vector<std::size_t> slots;
    std::vector<std::pair<std::size_t, std::size_t>> members;  // (position, member)
    for (std::size_t s = 0; s < order.size(); ++s) {
      if (arranged[s]) continue;
      auto found = position.find(std::string(fields[order[s]].name()));
      if (found == position.end()) continue;
      slots.push_back(s);
      members.emplace_back(found->second, order[s]);
    }
    // Slots were collected in ascending order, so once the members are sorted by their position on
    // this side, the k-th member belongs in the k-th slot.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < slots.size(); ++k) {
      order[slots[k]] = members[k].second;
      arranged[slots[k]] = true;
    }
  }
  // The first entry of each key text, as a linear search would find it.
  auto first_entries = [](const YNode* existing) {
    std::unordered_map<std::string, std::size_t> first;
    if (existing && existing->is_mapping())
      for (std::size_t e = 0; e < existing->entry_count(); ++e) first.emplace(yaml::key_text(existing->key(e)), e);
    return first;
  };
  const auto target_first = first_entries(target);
  const auto source_first = first_entries(source);
  YNode out = YNode::mapping();
  out.items.reserve(2 * fields.size());
  std::unordered_map<std::size_t, std::vector<std::size_t>> inserted;  // key hash -> entries
  for (std::size_t member : order) {
    const value::Field& field = fields[member];
    const std::string name(field.name());
    const YNode* target_key = nullptr;
    const YNode* target_value = nullptr;
    const YNode* source_key = nullptr;
    const YNode* source_value = nullptr;
    if (auto found = target_first.find(name); found != target_first.end()) {
      target_key = &target->key(found->second);
      target_value = &target->value(found->second);
    }
    if (auto found = source_first.find(name); found != source_first.end()) {
      source_key = &source->key(found->second);
      source_value = &source->value(found->second);
    }
    // Reusing the old key node keeps its tag and spelling. The target's key wins over the
    // source's, and a name found in neither becomes a new string.
    YNode key = target_key ? *target_key : source_key ? *source_key : YNode::string(name);
    YNode item = reconcile_yaml(field.value, target_value, source_value);
    const std::size_t hash = yaml::hash_of(key);
    auto& same_hash = inserted[hash];
    bool replaced = false;
    // A shared hash does not prove that two keys are equal, so the nodes are compared too. An
    // equal key keeps its earlier place and takes the later value.
    for (std::size_t entry : same_hash) {
      if (out.key(entry) == key) {
        out.value(entry) = std::move(item);
        replaced = true;
        break;
      }
    }
    if (replaced) continue;
    // Taken before the two pushes, the count is the index of the entry about to be added.
    same_hash.push_back(out.entry_count());
    // Entries lie in items as key, value, key, value, so the two pushes must stay together and in
    // this order.
    out.items.push_back(std::move(key));
    out.items.push_back(std::move(item));
  }
  return out;
}

// Pass 1: exact spellings stand without their tag and without quotes.
std::string yw_exact_numbers(std::string_view text) {
  // With T for the tag, "a: !T 1.50" and "a: !T '1.50'" both become "a: 1.50".
  const std::string pattern = "!" + yaml::exact_number_tag() + " ";
  std::string out;
  std::size_t at = 0;
  for (std::size_t found = text.find(pattern); found != std::string_view::npos; found = text.find(pattern, at)) {
    out.append(text.substr(at, found - at));
    std::size_t next = found + pattern.size();
    if (next < text.size() && (text[next] == '\'' || text[next] == '"')) {
      const char quote = text[next];
      std::size_t close = text.find(quote, next + 1);
      if (close == std::string_view::npos) close = text.size();
      out.append(text.substr(next + 1, close - next - 1));
      // Without a closing quote, close is already the end of the text, and one more step would
      // make the next substr throw.
      at = std::min(text.size(), close + 1);
    } else {
      std::size_t end = next;
      while (end < text.size()) {
        std::size_t probe = end;
        const char32_t c = encodings::next_code_point(text, probe);
        // The comma ends a spelling inside a flow list such as [1.50, 2].
        if (c == ',' || encodings::is_unicode_white_space(c)) break;
        end = probe;
      }
      out.append(text.substr(next, end - next));
      at = end;
    }
  }
  out.append(text.substr(at));
  return out;
}

// Pass 2: strings tagged for quoting are written in single quotes.
std::string yw_quoted_strings(std::string_view text) {
  // With T for the tag, "a: !T yes" becomes "a: 'yes'".
  const std::string pattern = "!" + quoted_string_tag() + " ";
  std::string out;
  std::size_t at = 0;
  for (std::size_t found = text.find(pattern); found != std::string_view::npos; found = text.find(pattern, at)) {
    out.append(text.substr(at, found - at));
    const std::size_t next = found + pattern.size();
    at = next;
    // The emitter has already quoted this string, so dropping the tag is enough; the quotes are
    // copied with the text that follows.
    if (next < text.size() && (text[next] == '\'' || text[next] == '"')) continue;
    // The string is taken to run to the end of its line. This relies on prepare_yaml, which puts
    // the tag on no string that holds a line break.
    std::size_t end = text.find_first_of("\r\n", next);
    if (end == std::string_view::npos) end = text.size();
    out += yw_single_quoted(text.substr(next, end - next));
    at = end;
  }
  out.append(text.substr(at));
  return out;
}

// Pass 3: each placeholder key, found exactly once, becomes its spelling.
std::expected<std::string, errors::AppError> yw_keys(std::string text, const YamlKeys& keys) {
  for (const auto& [placeholder, spelling] : keys) {
    const std::string pattern = placeholder + ":";
    std::size_t count = 0, where = std::string::npos;
    for (std::size_t found = text.find(pattern); found != std::string::npos;
         found = text.find(pattern, found + pattern.size())) {
      if (count++ == 0) where = found;
    }
    // No match means that the emitter wrote the key in some other form; several would leave it
    // open which one is the key. Both end the write with an error.
    if (count != 1) return std::unexpected(yw_refusal(fmt::format(SERIALIZATION_FAILED, KEY_NOT_WRITTEN)));
    text.replace(where, pattern.size(), spelling + ":");
  }
  return text;
}

// Tells whether a text opens with a document marker. Byte order marks and white space may come
// before it; a comment ahead of it makes the answer false.
bool yw_starts_with_marker(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t probe = at;
    if (!encodings::is_unicode_white_space(encodings::next_code_point(text, probe))) break;
    at = probe;
  }
  return text.substr(at).starts_with("---");
}

// A text without quotes, tags or block scalars wrote every scalar plain: marking it needs no
// second reading of its events, and gives what that reading would.
bool yw_all_plain(std::string_view text) { return text.find_first_of("'\"!|>") == std::string_view::npos; }

// Does the work of mark_plain_strings for a text in which yw_all_plain found no quotes, tags or
// block scalars, so no recorded styles are consulted.
void yw_mark_all_plain(YNode& node) {
  if (node.is_tagged()) {
    // A string under a tag stays as it is, since the tag already settles its type.
    if (yw_innermost(node).is_string()) return;
    for (YNode& inner : node.items) yw_mark_all_plain(inner);
    return;
  }
  if (node.is_string()) {
    // A string such as yes, unquoted in the file, is marked as plain so that prepare_yaml does not
    // later put quotes around it.
    if (ambiguous_plain_scalar(node.text))
      node = YNode::tagged(yaml::plain_string_tag(), YNode::string(std::move(node.text)));
    return;
  }
  if (node.is_sequence()) {
    for (YNode& item : node.items) yw_mark_all_plain(item);
    return;
  }
  if (!node.is_mapping()) return;
  for (std::size_t e = 0; e < node.entry_count(); ++e) {
    yw_mark_all_plain(node.value(e));
    YNode& key = node.key(e);
    if (key.is_string() && ambiguous_plain_scalar(key.text))
      key = YNode::tagged(yaml::plain_string_tag(), YNode::string(std::move(key.text)));
  }
}

// Gives the documents of a stream as one array, the form in which the value holds a file of
// several documents.
value::Document yw_marked_list(const std::vector<YNode>& documents) {
  value::TreeBuilder builder;
  builder.begin_array();
  for (const YNode& document : documents) {
    value::Document marked = yaml_marked(document);
    // The root is fetched before the document is moved into the builder, as marked must not be
    // used after the move.
    const value::Node& root = marked.root();
    builder.keep(std::move(marked));
    builder.node(root);
  }
  builder.end();
  return builder.finish();
}

}  // namespace

// Made once, on the first call, and shared by all threads. When the nonce fails the tag is empty,
// but YamlSources has then set a refusal, and write_yaml returns it before it tags a string.
const std::string& quoted_string_tag() {
  static const std::string tag = [] {
    auto digits = yaml::nonce();
    return digits ? fmt::format("quorvel-quoted-{}", *digits) : std::string();
  }();
  return tag;
}

// Recognizes the base 60 integers of YAML 1.1, where 1:30 means 90. After the head, each piece is
// one digit or two digits up to 59: "1:30:45" passes, "1:75" and "1:" do not.
bool yaml11_number(std::string_view t) {
  const std::size_t colon = t.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view head = t.substr(0, colon);
  if (head.empty() || !yw_digit(head[0]) || !yw_digits_underscores(head)) return false;
  std::string_view rest = t.substr(colon + 1);
  while (true) {
    const std::size_t next = rest.find(':');
    // When no colon is left, next is npos and the piece is the whole rest.
    const std::string_view piece = rest.substr(0, next);
    const bool one = piece.size() == 1 && yw_digit(piece[0]);
    const bool two = piece.size() == 2 && piece[0] >= '0' && piece[0] <= '5' && yw_digit(piece[1]);
    if (!one && !two) return false;
    if (next == std::string_view::npos) return true;
    rest = rest.substr(next + 1);
  }
}

// Tells whether a string, written without quotes, could be read as something else, such as a
// boolean, null, number or date. It decides which strings get quotes or a plain mark, so a form
// missing here would be written bare.
bool ambiguous_plain_scalar(std::string_view s) {
  static const std::unordered_set<std::string_view> words = {
      "y",    "Y",    "yes",  "Yes",   "YES",   "n",     "N",   "no",  "No",  "NO",
      "true", "True", "TRUE", "false", "False", "FALSE", "on",  "On",  "ON",  "off",
      "Off",  "OFF",  "null", "Null",  "NULL",  "~",     "=",   "<<",  ".nan", ".NaN"};
  // The words are matched before the sign is removed, so "-yes" is not ambiguous, while "-.inf" is
  // caught below.
  if (words.contains(s)) return true;
  std::string_view t = s;
  if (t.starts_with('+') || t.starts_with('-')) t.remove_prefix(1);
  if (t == ".inf" || t == ".Inf" || t == ".INF") return true;
  if (yw_prefixed(t, "0b", [](char c) { return c == '0' || c == '1' || c == '_'; })) return true;
  if (yw_prefixed(t, "0x", [](char c) { return yw_hex(c) || c == '_'; })) return true;
  if (yw_prefixed(t, "0o", [](char c) { return (c >= '0' && c <= '7') || c == '_'; })) return true;
  if (!t.empty() && yw_digit(t[0]) && yw_digits_underscores(t)) return true;
  if (yaml11_number(t)) return true;
  if (yw_float(t)) return true;
  // The date test gets the text with its sign, so "-2024-01-05" fails on its empty year.
  return yw_date(s);
}

// Converts a node to a value in which numbers with an exact spelling carry markers, so that it can
// be compared with the value being written.
value::Document yaml_marked(const yaml::Node& node) {
  value::TreeBuilder builder;
  yaml::Conversion conversion;
  // The conversion gets a copy, which leaves the caller's node as it was. It also gathers the
  // spellings that with_markers puts in afterwards.
  yaml::to_json(YNode(node), "Written", yaml::Location::root(), builder, conversion);
  return value::with_markers(builder.finish(), conversion.spellings);
}

// Looks depth first for the first thing that a value cannot hold and returns a phrase for it, or
// nothing. The path grows on the way down, as in $.a[2].b, and ends up in the message.
std::optional<std::string> yaml_loss(const yaml::Node& node, const std::string& path) {
  const YNode& bare = *yw_untagged(&node);
  if (bare.is_sequence()) {
    for (std::size_t i = 0; i < bare.items.size(); ++i)
      if (auto found = yaml_loss(bare.items[i], fmt::format("{}[{}]", path, i))) return found;
    return std::nullopt;
  }
  if (!bare.is_mapping()) return std::nullopt;
  std::unordered_set<std::string> seen;
  for (std::size_t e = 0; e < bare.entry_count(); ++e) {
    const YNode& key = bare.key(e);
    // Tags are taken off first, so a list or mapping used as a key is found under a tag as well.
    const YNode& key_bare = *yw_untagged(&key);
    if (key_bare.is_sequence() || key_bare.is_mapping()) return fmt::format(COLLECTION_KEY, path);
    std::string text = yaml::key_text(key);
    // Keys are compared by their text, since that text is the member name in the value and two
    // equal names could not both be kept.
    if (seen.contains(text)) return fmt::format(SAME_KEYS, text, path);
    if (auto found = yaml_loss(bare.value(e), path + "." + text)) return found;
    // Moving the text must come last, because the path above still uses it.
    seen.insert(std::move(text));
  }
  return std::nullopt;
}

// Readies a node for the emitter, changing it in place. Plain marks come off, ambiguous strings
// get the quoting tag, and keys that need a fixed spelling are swapped for placeholders recorded
// in keys. The result is empty on success and holds the error text otherwise.
std::optional<std::string> prepare_yaml(yaml::Node& node, YamlKeys& keys) {
  if (node.is_tagged()) {
    if (auto plain = yaml::plain_string(node)) {
      // The mark has done its work once it is seen here: the bare string goes out without a
      // quoting tag.
      node = YNode::string(std::string(*plain));
      return std::nullopt;
    }
    if (yw_innermost(node).is_string()) return std::nullopt;
    for (YNode& inner : node.items)
      if (auto failed = prepare_yaml(inner, keys)) return failed;
    return std::nullopt;
  }
  if (node.is_string()) {
    // Strings with line breaks are left to the emitter, because yw_quoted_strings handles a single
    // line. "2024-01-05\nnote" is such a case: it passes the date test but holds a break.
    if (ambiguous_plain_scalar(node.text) && node.text.find_first_of("\r\n") == std::string::npos)
      node = YNode::tagged(quoted_string_tag(), YNode::string(std::move(node.text)));
    return std::nullopt;
  }
  if (node.is_sequence()) {
    for (YNode& item : node.items)
      if (auto failed = prepare_yaml(item, keys)) return failed;
    return std::nullopt;
  }
  if (!node.is_mapping()) return std::nullopt;
  for (std::size_t e = 0; e < node.entry_count(); ++e) {
    // The value comes before its key, so keys inside it take the lower placeholder numbers.
    if (auto failed = prepare_yaml(node.value(e), keys)) return failed;
    YNode& key = node.key(e);
    std::optional<std::string> spelling;
    // The first case that fits decides. A key marked plain becomes a bare string and needs no
    // placeholder; an ambiguous key such as yes gets one with the spelling 'yes'; an ordinary
    // string key is left alone.
    if (auto plain = yaml::plain_string(key)) {
      key = YNode::string(std::string(*plain));
    } else if (auto exact = yaml::exact_spelling(key)) {
      spelling = std::string(*exact);
    } else if (key.is_string() && ambiguous_plain_scalar(key.text)) {
      spelling = yw_single_quoted(key.text);
    } else if (key.is_tagged()) {
      // Other tagged keys are emitted as a document of their own, and the text without its end
      // marker and outer white space becomes the spelling.
      auto emitted = yaml::emit_document(key);
      if (!emitted) return emitted.error();
      std::string_view text = *emitted;
      if (text.ends_with("...\n")) text.remove_suffix(4);
      spelling = std::string(encodings::trim_unicode_white_space(text));
    }
    if (spelling) {
      // The size before the insertion serves as the index, so placeholders do not repeat within
      // one YamlKeys.
      std::string placeholder = yw_placeholder(keys.size());
      keys.emplace_back(placeholder, std::move(*spelling));
      key = YNode::string(std::move(placeholder));
    }
  }
  return std::nullopt;
}

// Marks the ambiguous strings that the file wrote without quotes. The document index and pointer
// must follow the walk exactly, because the recorded styles are looked up by them.
void mark_plain_strings(const yaml::ScalarStyles& styles, yaml::Node& node, std::size_t document,
                        const std::string& pointer) {
  if (node.is_tagged()) {
    if (yw_innermost(node).is_string()) return;
    // A tag adds no step to the path, so the pointer is passed on unchanged.
    for (YNode& inner : node.items) mark_plain_strings(styles, inner, document, pointer);
    return;
  }
  if (node.is_string()) {
    if (ambiguous_plain_scalar(node.text) && styles.value_plain(document, pointer, node.text))
      node = YNode::tagged(yaml::plain_string_tag(), YNode::string(std::move(node.text)));
    return;
  }
  if (node.is_sequence()) {
    for (std::size_t j = 0; j < node.items.size(); ++j)
      mark_plain_strings(styles, node.items[j], document, value::pointer_step(pointer, std::to_string(j)));
    return;
  }
  if (!node.is_mapping()) return;
  for (std::size_t e = 0; e < node.entry_count(); ++e) {
    YNode& key = node.key(e);
    // The pointer for the value is built while the key is still unwrapped; the key gets its mark
    // further down.
    mark_plain_strings(styles, node.value(e), document, value::pointer_step(pointer, yaml::key_text(key)));
    if (!key.is_string() || !ambiguous_plain_scalar(key.text)) continue;
    // Stays empty when no style was recorded for this key, and written_plain is left to decide
    // that case.
    std::optional<bool> recorded;
    if (auto found = styles.keys.find({document, pointer, key.text}); found != styles.keys.end())
      recorded = found->second;
    if (styles.written_plain(recorded, key.text))
      key = YNode::tagged(yaml::plain_string_tag(), YNode::string(std::move(key.text)));
  }
}

// Maps the index of a new list item to the old node paired with it. The pointers refer into
// existing, which must outlive the map and stay unchanged. New items without a partner are absent,
// and null or a node that is no list gives an empty map.
std::unordered_map<std::size_t, const yaml::Node*> yaml_counterparts(const yaml::Node* existing,
                                                                    std::span<const std::uint64_t> fingerprints) {
  std::unordered_map<std::size_t, const YNode*> out;
  const YNode* bare = yw_untagged(existing);
  if (!bare || !bare->is_sequence()) return out;
  std::vector<std::uint64_t> old_items;
  old_items.reserve(bare->items.size());
  // Old items are converted with markers before hashing, so that their fingerprints are comparable
  // with those of the new value's items.
  for (const YNode& item : bare->items) old_items.push_back(fingerprint_value(yaml_marked(item).root()));
  for (const auto& [old_index, new_index] : pair_items(old_items, fingerprints))
    out[new_index] = &bare->items[old_index];
  return out;
}

// Builds the node for a value from the old nodes at the same place. A side that already holds the
// value is copied whole; otherwise the node is built anew under the old tag, and lists and
// mappings repeat this for their children.
yaml::Node reconcile_yaml(const value::Node& value, const yaml::Node* target, const yaml::Node* source) {
  if (const YNode* base = target ? target : source; base && yw_holds(*base, value, true)) return *base;
  // Reached with both sides present when the target's data differs: the source then lends its node
  // if it matches exactly.
  if (target && source && yw_holds(*source, value, true)) return *source;

  std::optional<std::string> tag;
  // Takes one tag off a side and remembers the first one found. As the target is stripped first,
  // target !a 1 and source !b 2 with the value 3 give !a 3. Exact spellings and plain marks are
  // private tags, not the document's own, so they are not carried over.
  auto strip = [&](const YNode*& side) {
    if (!side || !side->is_tagged() || side->items.empty()) return;
    if (yaml::exact_spelling(*side) || yaml::plain_string(*side)) return;
    if (!tag) tag = side->text;
    side = &side->items[0];
  };
  strip(target);
  strip(source);
  auto wrap = [&](YNode node) { return tag ? YNode::tagged(*tag, std::move(node)) : node; };

  // This test must precede those for the kinds, so that a marked number is written by its spelling
  // and not as the kind that stores it.
  if (auto spelling = value::marker_spelling(value)) return wrap(yaml::exact_number(std::string(*spelling)));
  if (value.is_null()) return wrap(YNode::null());
  if (value.is_bool()) return wrap(YNode::from_bool(value.as_bool()));
  if (value.is_number()) {
    const value::Number n = value.as_number();
    if (n.is_u64()) return wrap(YNode::from_unsigned(n.raw_u64()));
    if (n.is_i64()) {
      if (n.raw_i64() < 0) return wrap(YNode::from_signed(n.raw_i64()));
      // Signed numbers from zero up become unsigned nodes, so 5 gives the same node whichever way
      // it was stored.
      return wrap(YNode::from_unsigned(static_cast<std::uint64_t>(n.raw_i64())));
    }
    const double d = n.raw_f64();
    // Any NaN is replaced by the standard quiet one, which drops its sign and payload.
    return wrap(YNode::from_double(std::isnan(d) ? std::numeric_limits<double>::quiet_NaN() : d));
  }
  if (value.is_string()) {
    const std::string_view text = value.as_string();
    // A string may be the text form of an infinity or NaN. If a side holds a double that renders
    // to this very text, its node is kept instead of a string being written.
    for (const YNode* side : {target, source}) {
      const YNode* bare = yw_untagged(side);
      if (bare && bare->kind == YNode::Kind::Double && !std::isfinite(bare->double_value) &&
          yaml::render_double(bare->double_value) == text)
        return wrap(*side);
    }
    return wrap(YNode::string(std::string(text)));
  }
  if (value.is_array()) {
    const std::span<const value::Node> items = value.items();
    std::vector<std::uint64_t> fingerprints;
    fingerprints.reserve(items.size());
    // The fingerprints of the new items are computed once and used for both sides.
    for (const value::Node& item : items) fingerprints.push_back(fingerprint_value(item));
    const auto target_items = yaml_counterparts(target, fingerprints);
    const auto source_items = yaml_counterparts(source, fingerprints);
    YNode out = YNode::sequence();
    out.items.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto t = target_items.find(i);
      auto s = source_items.find(i);
      // An item without a partner on a side passes null for it; with none on either side it is
      // built from the value alone.
      out.items.push_back(reconcile_yaml(items[i], t == target_items.end() ? nullptr : t->second,
                                         s == source_items.end() ? nullptr : s->second));
    }
    return wrap(std::move(out));
  }
  return wrap(yw_reconcile_object(value, yw_untagged(target), yw_untagged(source)));
}

// Reads both texts and notes the reason if no write may take place. Nothing is thrown: the reason
// sits in refusal_, and write_yaml returns it on each call with these sources.
YamlSources::YamlSources(std::optional<std::string_view> target, std::optional<std::string_view> source)
    : target_text_(target) {
  auto digits = yaml::nonce();
  if (!digits) {
    refusal_ = yw_refusal(fmt::format(SERIALIZATION_FAILED, digits.error()));
    return;
  }
  // The text passes find tags and placeholders by plain search, so a document that holds the nonce
  // itself could be changed in the wrong place.
  if ((target && target->find(*digits) != std::string_view::npos) ||
      (source && source->find(*digits) != std::string_view::npos)) {
    refusal_ = yw_refusal(std::string(HOLDS_NONCE));
    return;
  }
  auto read_side = [](std::optional<std::string_view> text, std::string_view label, Side& side) {
    if (!text) return;
    auto documents = yaml::parse_documents(*text, label);
    // A text that does not parse leaves the side unread and without documents, so the write goes
    // on as if it had no nodes to lend.
    if (!documents) return;
    side.read = true;
    side.documents = std::move(*documents);
    if (yw_all_plain(*text)) {
      for (YNode& document : side.documents) yw_mark_all_plain(document);
      return;
    }
    const yaml::ScalarStyles styles = yaml::ScalarStyles::read(*text, ambiguous_plain_scalar);
    for (std::size_t i = 0; i < side.documents.size(); ++i) mark_plain_strings(styles, side.documents[i], i, "");
  };
  read_side(target, "Target", target_);
  read_side(source, "Source", source_);
  // The target alone is checked for loss, since the source only lends nodes. The path is $ for a
  // single document and $[1] for the second of several.
  for (std::size_t i = 0; i < target_.documents.size(); ++i) {
    const std::string path = target_.documents.size() == 1 ? "$" : fmt::format("$[{}]", i);
    if (auto phrase = yaml_loss(target_.documents[i], path)) {
      refusal_ = yw_refusal(fmt::format(LOSES_DATA, *phrase));
      return;
    }
  }
}

YamlSources::~YamlSources() = default;

std::expected<std::string, errors::AppError> write_yaml(const value::Node& value, std::optional<std::string_view> target,
                                                        std::optional<std::string_view> source) {
  // Reads both texts anew on each call; for several writes against the same texts, make one
  // YamlSources and use the overload below.
  return write_yaml(value, YamlSources(target, source));
}

std::expected<std::string, errors::AppError> write_yaml(const value::Node& value, const YamlSources& sources) {
  if (sources.refusal()) return std::unexpected(*sources.refusal());
  const std::optional<std::string_view> target = sources.target_text();
  const YamlSources::Side& target_side = sources.target();
  const YamlSources::Side& source_side = sources.source();
  const std::size_t target_count = target_side.documents.size();
  const std::size_t source_count = source_side.documents.size();

  const bool many_target = target_count >= 2;
  // Without several documents in the target, a source of two or more sets the form if the value,
  // an array, equals the list of its documents. Otherwise that array is written as one document
  // holding a list.
  const bool many_source = !many_target && source_count >= 2 &&
                           value::values_equal(yw_marked_list(source_side.documents).root(), value, false);
  std::vector<YNode> output;
  if (value.is_array() && (many_target || many_source)) {
    const std::span<const value::Node> items = value.items();
    output.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Documents are matched by position, unlike list items, which are paired by fingerprint.
      // Items past the end of a side get null for it.
      const YNode* t = many_target && i < target_count ? &target_side.documents[i] : nullptr;
      const YNode* s = source_count >= 2 && i < source_count ? &source_side.documents[i] : nullptr;
      output.push_back(reconcile_yaml(items[i], t, s));
    }
  } else {
    // A side takes part here only if it has exactly one document; with several, none of them
    // stands for the whole value.
    output.push_back(reconcile_yaml(value, target_count == 1 ? &target_side.documents[0] : nullptr,
                                    source_count == 1 ? &source_side.documents[0] : nullptr));
  }

  std::string joined;
  for (std::size_t d = 0; d < output.size(); ++d) {
    // Placeholder numbers start again for each document, which works because yw_keys runs on that
    // document's text before it is joined to the rest.
    YamlKeys keys;
    if (auto failed = prepare_yaml(output[d], keys))
      return std::unexpected(yw_refusal(fmt::format(SERIALIZATION_FAILED, *failed)));
    auto emitted = yaml::emit_document(output[d]);
    if (!emitted) return std::unexpected(yw_refusal(fmt::format(SERIALIZATION_FAILED, emitted.error())));
    // The keys go in last, so the first two passes do not touch the final spelling of a key.
    auto text = yw_keys(yw_quoted_strings(yw_exact_numbers(*emitted)), keys);
    if (!text) return std::unexpected(std::move(text.error()));
    if (d > 0) joined += "---\n";
    joined += *text;
  }
  // An existing target decides whether the text opens with a marker. Without a target, two or more
  // documents get one.
  if (target ? yw_starts_with_marker(*target) : output.size() >= 2) joined.insert(0, "---\n");

  // The text has been edited after emitting, so it is parsed again and compared with the value
  // before it is returned.
  auto read_back = yaml::parse_documents(joined, "Written");
  if (!read_back) return std::unexpected(yw_refusal(std::string(NOT_EXACT)));
  // The text is read as a list whenever the target had several documents. An object written over a
  // target of two documents therefore reads back as a list of one, differs from the value and is
  // refused.
  const bool as_list = read_back->size() != 1 || many_source || (target_side.read && target_count > 1);
  const value::Document written = as_list ? yw_marked_list(*read_back) : yaml_marked(read_back->front());
  if (!value::values_equal(written.root(), value, false)) return std::unexpected(yw_refusal(std::string(NOT_EXACT)));
  // Also as every reader reads a stream, one document being itself: a list of one item written
  // into a target of several documents is one document, which reads as the item, not the list.
  if (as_list && read_back->size() == 1 &&
      !value::values_equal(yaml_marked(read_back->front()).root(), value, false))
    return std::unexpected(yw_refusal(std::string(NOT_EXACT)));
  return joined;
}

}  // namespace quorvel::comparison::structured_write
