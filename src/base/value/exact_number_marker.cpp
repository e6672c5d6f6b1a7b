/*
 * Carries numbers whose exact spelling matters through a tree as one-member objects, named by a
 * key with a random part drawn once per process. To place them, JSON Pointers are resolved to
 * nodes, the replacements are planned, and the tree is rebuilt around them. Reading goes the other
 * way: a node is a marker when its only member has that key and a text that reads as a number, and
 * comparison and naming of kinds then treat it as that number. Making and recognising share the
 * same key, so it must stay the same while the process runs.
 */
#include "base/value/exact_number_marker.hpp"

#include <sys/random.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/value/json_writer.hpp"
#include "base/value/number_text.hpp"

namespace quorvel::value {

namespace {

constexpr std::string_view MARKER_PREFIX = "$quorvel:exactNumber:";

// A failed draw leaves `digits` empty and puts the system's message in `failure`; `process_nonce`
// tells the two outcomes apart by the empty digits.
struct MarkerNonce {
  std::string digits;
  std::string failure;
};

MarkerNonce marker_draw_nonce() {
  MarkerNonce nonce;
  unsigned char bytes[16];
  std::size_t got = 0;
  // One call may give fewer bytes than asked for, so each round goes on from `got`; a call
  // interrupted by a signal is simply repeated.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      nonce.failure = std::strerror(errno);
      return nonce;
    }
    got += static_cast<std::size_t>(n);
  }
  // The version and variant bits of a version 4 UUID: a byte 0xff becomes 0x4f here and 0xbf on
  // the next line, so the 13th digit is 4 and the 17th is 8, 9, a or b.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  for (unsigned char b : bytes) {
    nonce.digits += hex[b >> 4];
    nonce.digits += hex[b & 0x0f];
  }
  return nonce;
}

// Folds only the ASCII letters, so the result does not depend on the locale.
bool marker_equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool marker_is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// A finite decimal spelling (no "inf" or "nan"), which `canonical_number` takes.
bool marker_decimal_spelling(std::string_view s) noexcept {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Digits on both sides of the point count together, so "1." and ".5" pass while "." does not.
  std::size_t digits = 0;
  while (i < s.size() && marker_is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && marker_is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < s.size() && marker_is_digit(s[i])) ++i, ++exponent;
    // An exponent mark needs at least one digit after it: "1e" and "1e+" are refused.
    if (exponent == 0) return false;
  }
  return i == s.size();
}

// Two spellings of the same number give the same text, so callers compare the results as strings.
// Two "nan" spellings therefore match, unlike two NaN doubles.
std::string marker_canonical_of(std::string_view spelling) {
  if (marker_decimal_spelling(spelling)) return canonical_number(spelling);
  // "inf" and "nan" spellings: the same words in any case are the same number.
  std::string lowered(spelling);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (!lowered.empty() && lowered.front() == '+') lowered.erase(0, 1);
  // Cuts the long word to the short one: "infinity" keeps 3 characters, "inf", and "-infinity"
  // keeps 4, "-inf".
  if (lowered == "infinity" || lowered == "-infinity") lowered.resize(lowered.front() == '-' ? 4 : 3);
  return lowered;
}

std::optional<double> marker_spelling_double(std::string_view s) {
  if (!reads_as_double(s)) return std::nullopt;
  std::string_view text = s;
  // `std::from_chars` takes a leading minus but no leading plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double d = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Out of range spellings read as the infinity or the zero they round to.
    const std::size_t e = text.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    const bool negative = !text.empty() && text.front() == '-';
    d = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -d : d;
  }
  return d;
}

// The node a pointer addresses and the nodes it passes through; none when it addresses nothing.
const Node* marker_addressed(const Node& root, std::string_view pointer, std::vector<const Node*>& passed) {
  const Node* at = &root;
  if (pointer.empty()) return at;
  if (pointer.front() != '/') return nullptr;
  pointer.remove_prefix(1);
  while (true) {
    const std::size_t slash = pointer.find('/');
    std::string_view raw = pointer.substr(0, slash);
    std::string token;
    // "~1" is undone in a first pass and "~0" in a second. The token "a~01" thus passes the first
    // unchanged and becomes "a~1"; the other way round it would end as "a/".
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '~' && i + 1 < raw.size() && raw[i + 1] == '1') {
        token += '/';
        ++i;
      } else {
        token += raw[i];
      }
    }
    std::string unescaped;
    for (std::size_t i = 0; i < token.size(); ++i) {
      if (token[i] == '~' && i + 1 < token.size() && token[i + 1] == '0') {
        unescaped += '~';
        ++i;
      } else {
        unescaped += token[i];
      }
    }
    // Recorded before the step down, so the list holds the containers above the addressed node but
    // not that node itself.
    passed.push_back(at);
    if (at->is_object()) {
      at = at->get(unescaped);
    } else if (at->is_array()) {
      // An array index has no sign and no leading zero: "0" and "10" are taken, "01" and "+1" are
      // not. The parse below also refuses "-", trailing characters and values too large for 64
      // bits.
      if (unescaped.empty() || unescaped.front() == '+' || (unescaped.front() == '0' && unescaped.size() > 1))
        return nullptr;
      std::uint64_t index = 0;
      const auto [end, ec] = std::from_chars(unescaped.data(), unescaped.data() + unescaped.size(), index);
      if (ec != std::errc() || end != unescaped.data() + unescaped.size()) return nullptr;
      at = at->at(index);
    } else {
      return nullptr;
    }
    if (!at) return nullptr;
    if (slash == std::string_view::npos) return at;
    pointer.remove_prefix(slash + 1);
  }
}

// The nodes to replace, with their new spellings, and the containers on the way to them. Both are
// keyed by node address, so a plan holds only while the tree's nodes stay where they are.
struct marker_MarkerPlan {
  std::unordered_map<const Node*, std::string> spellings;
  std::unordered_set<const Node*> passed;
};

// Replaced nodes become markers, nodes off every planned path go to the builder whole, and only
// the containers in `passed` are rebuilt member by member. Those are arrays or objects, since a
// pointer cannot step through anything else.
void marker_rebuild(TreeBuilder& builder, const Node& node, const marker_MarkerPlan& plan) {
  // Looked up before `passed`, as a node can be in both: after entries for "/a/0" and then "/a",
  // the marker for "/a" wins and the inner one is never written.
  if (auto found = plan.spellings.find(&node); found != plan.spellings.end()) {
    add_marker(builder, found->second);
    return;
  }
  if (!plan.passed.contains(&node)) {
    builder.node(node);
    return;
  }
  if (node.is_array()) {
    builder.begin_array();
    for (const Node& item : node.items()) marker_rebuild(builder, item, plan);
  } else {
    builder.begin_object();
    for (const auto& [name, value] : node.fields()) {
      builder.name(name);
      marker_rebuild(builder, value, plan);
    }
  }
  builder.end();
}

}  // namespace

std::string_view written_kind(const Node& node) {
  // Asked first, since a marker is an object and would otherwise be called a table.
  if (marker_spelling(node)) return "number";
  switch (node.kind()) {
    case Kind::Null: return "empty value";
    case Kind::Boolean: return "true or false value";
    case Kind::Number: return "number";
    case Kind::String: return "text";
    case Kind::Array: return "list";
    case Kind::Object: break;
  }
  return "table";
}

// The draw happens on the first call, and its outcome, failure included, is kept for the rest of
// the process. The returned view points into that static value.
std::expected<std::string_view, std::string> process_nonce() {
  static const MarkerNonce nonce = marker_draw_nonce();
  if (nonce.digits.empty()) return std::unexpected(nonce.failure);
  return std::string_view(nonce.digits);
}

// The reference is to the calling thread's own copy and ends with that thread.
const std::string& marker_key() {
  thread_local const std::string key = [] {
    std::string made(MARKER_PREFIX);
    if (auto nonce = process_nonce()) made += *nonce;
    return made;
  }();
  return key;
}

bool reads_as_double(std::string_view s) noexcept {
  if (marker_decimal_spelling(s)) return true;
  std::string_view word = s;
  // Takes off one sign at most, so "-inf" passes and "+-inf" does not.
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) word.remove_prefix(1);
  return marker_equal_ignoring_case(word, "inf") || marker_equal_ignoring_case(word, "infinity") ||
         marker_equal_ignoring_case(word, "nan");
}

// The spelling is written unchecked; one that does not read as a number gives an object that
// `marker_spelling` does not recognise.
void add_marker(TreeBuilder& builder, std::string_view spelling) {
  builder.begin_object().name(marker_key()).string(spelling).end();
}

// All pointers are resolved against the original tree before anything is rebuilt, so an entry
// cannot address what another one put in.
Document with_markers(Document tree, const SpellingTable& entries) {
  marker_MarkerPlan plan;
  for (const NumberSpelling& entry : entries) {
    std::vector<const Node*> passed;
    const Node* node = marker_addressed(tree.root(), entry.pointer, passed);
    if (!node) continue;
    // A node inside one replaced before is gone with it.
    bool inside_marker = false;
    for (const Node* p : passed) inside_marker = inside_marker || plan.spellings.contains(p);
    if (inside_marker) continue;
    // A later entry for the same node overwrites the spelling of an earlier one.
    plan.spellings[node] = entry.spelling;
    plan.passed.insert(passed.begin(), passed.end());
  }
  if (plan.spellings.empty()) return tree;
  const Node& root = tree.root();
  TreeBuilder builder;
  // The builder takes over the old tree first, because the rebuild still reads its nodes through
  // `root`.
  builder.keep(std::move(tree));
  marker_rebuild(builder, root, plan);
  return builder.finish();
}

std::optional<std::string_view> marker_spelling(const Node& node) {
  if (!node.is_object() || node.size() != 1) return std::nullopt;
  const auto& field = node.fields()[0];
  if (field.name() != marker_key() || !field.value.is_string()) return std::nullopt;
  const std::string_view spelling = field.value.as_string();
  if (!reads_as_double(spelling)) return std::nullopt;
  return spelling;
}

bool values_equal(const Node& first, const Node& second, bool exact) {
  const auto first_marker = marker_spelling(first);
  const auto second_marker = marker_spelling(second);
  // Markers are dealt with before the checks by kind, which would compare them as objects and find
  // "1.50" and "1.5" different.
  if (first_marker && second_marker) return marker_canonical_of(*first_marker) == marker_canonical_of(*second_marker);
  if (first_marker || second_marker) {
    const std::string_view spelling = first_marker ? *first_marker : *second_marker;
    const Node& other = first_marker ? second : first;
    if (!other.is_number()) return false;
    const Number n = other.as_number();
    // For the double 0.1 and a second marker "0.10000000000000001", `exact` compares canonical
    // numbers and finds them different; without it both read as the same double and are equal.
    if ((exact && second_marker) || n.is_integer()) return marker_canonical_of(spelling) == marker_canonical_of(json_number_text(n));
    const auto d = marker_spelling_double(spelling);
    return d && *d == n.as_f64();
  }
  // Integers beyond 2^53 can meet in one double: 9007199254740992 and 9007199254740993 compare
  // equal.
  if (first.is_number() && second.is_number()) return first.as_number().as_f64() == second.as_number().as_f64();
  if (first.is_array() && second.is_array()) {
    if (first.size() != second.size()) return false;
    const auto a = first.items();
    const auto b = second.items();
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!values_equal(a[i], b[i], exact)) return false;
    return true;
  }
  if (first.is_object() && second.is_object()) {
    // The loop looks up only the first object's names, so without this check an extra member in
    // the second would go unnoticed.
    if (first.size() != second.size()) return false;
    for (const auto& [name, value] : first.fields()) {
      const Node* other = second.get(name);
      if (!other || !values_equal(value, *other, exact)) return false;
    }
    return true;
  }
  // Pairs of numbers, arrays or objects have returned by now, so equal kinds from here on are
  // nulls, booleans or strings.
  if (first.kind() != second.kind()) return false;
  if (first.is_null()) return true;
  if (first.is_bool()) return first.as_bool() == second.as_bool();
  if (first.is_string()) return first.as_string() == second.as_string();
  return false;
}

}  // namespace quorvel::value
