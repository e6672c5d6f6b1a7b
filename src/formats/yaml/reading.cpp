/*
 * Reads a YAML stream into the tree, warnings and number spellings that a comparison or a patch
 * works on. A stream first tries the direct road, which gives either a finished tree or nothing;
 * on nothing, the node road starts again from the text and words the error if there is one. On
 * that road parse_documents builds nodes under alias budgets, then restores spellings, applies
 * merge keys and marks overflowing numbers, and compared_value turns the nodes into the tree.
 * Repeated keys travel through the shared DUPLICATE_KEYS, which must be switched on before the
 * parse and emptied after it.
 */
#include "formats/yaml/reading.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "formats/yaml/building.hpp"
#include "formats/yaml/conversion.hpp"
#include "formats/yaml/internal/roads.hpp"
#include "formats/yaml/pre_passes.hpp"
#include "formats/yaml/reading_errors.hpp"
#include "formats/yaml/scalar_styles.hpp"
#include "formats/yaml/scalars.hpp"
#include "formats/yaml/tree_reading.hpp"
#include "base/value/nesting_refusal.hpp"
#include "base/value/paths.hpp"
#include "base/value/spelling_rule.hpp"

namespace quorvel::comparison::yaml {

namespace {

constexpr std::string_view no_document_sentence = "{} YAML does not contain a document";
constexpr std::string_view detail_template = "{} YAML: {}";
constexpr std::string_view anchors_warning =
    "{} YAML anchors and aliases are resolved during parsing; formatting details are not preserved";
constexpr std::string_view repeated_key_warning = "{} YAML repeats the key {} in a mapping; the last value is used";
constexpr std::string_view no_random_bytes = "the system gave no random bytes: {}";
constexpr std::string_view merge_scalar_error = "expected a mapping or list of mappings for merging, but found {}";
constexpr std::string_view merge_item_error = "expected a mapping for merging, but found {}";
constexpr std::uint64_t base_alias_budget = 2'000'000;
// A double keeps any 15 significant decimal digits, so a loss can begin at 16.
constexpr std::size_t long_digit_count = 16;
constexpr std::size_t long_exponent_digits = 3;
// Counted over the entries of target and source together.
constexpr std::size_t merge_linear_search = 32;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only a text with both an anchor and an alias can expand far beyond its own size.
bool guarded(std::string_view text) {
  return text.find('&') != std::string_view::npos && text.find('*') != std::string_view::npos;
}

std::string_view kind_word(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Sequence: return "a sequence";
    case Node::Kind::Mapping: return "a mapping";
    case Node::Kind::Tagged: return "a tagged value";
    default: return "a scalar";
  }
}

// Whether a "<<" key may be written quoted, which keeps it an ordinary key.
bool quoted_merge_keys_possible(std::string_view text) {
  // This is a cheap search of the raw text and may say yes where no such key exists; the price is
  // an extra reading of the styles, or the loss of the direct road.
  return text.find("\"<<\"") != std::string_view::npos || text.find("'<<'") != std::string_view::npos ||
         text.find("!!str") != std::string_view::npos;
}

// Moves the "<<" entry of each mapping to its end, so that merged keys follow the written ones.
void merge_keys_last(Node& root) {
  // An explicit stack replaces recursion, so deep nesting costs heap and not call stack.
  std::vector<Node*> stack{&root};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    if (node->kind == Node::Kind::Mapping) {
      // The bound leaves out the last entry, which is already in place, and copes with an empty
      // mapping.
      for (std::size_t i = 0; i + 1 < node->entry_count(); ++i) {
        if (node->key(i).kind == Node::Kind::String && node->key(i).text == "<<") {
          Node key = std::move(node->key(i));
          Node value = std::move(node->value(i));
          // Keys and values alternate in items, so entry 1 takes up items 2 and 3.
          node->items.erase(node->items.begin() + static_cast<std::ptrdiff_t>(2 * i),
                            node->items.begin() + static_cast<std::ptrdiff_t>(2 * i + 2));
          node->items.push_back(std::move(key));
          node->items.push_back(std::move(value));
          break;
        }
      }
      // Pointers to the values are taken only after the move above, since erasing and appending
      // shift the items they point to.
      for (std::size_t i = 0; i < node->entry_count(); ++i) stack.push_back(&node->value(i));
    } else if (node->kind == Node::Kind::Sequence || node->kind == Node::Kind::Tagged) {
      for (Node& item : node->items) stack.push_back(&item);
    }
  }
}

// Appends the entries of source whose key target lacks, in their order: {a: 1} with {a: 2, b: 3}
// becomes {a: 1, b: 3}. The source is left with moved-out entries.
void merge_into(Node& target, Node&& source) {
  target.items.reserve(target.items.size() + source.items.size());
  // Most merges join a few keys: a hash index pays only for large mappings.
  if (target.entry_count() + source.entry_count() <= merge_linear_search) {
    for (std::size_t i = 0; i < source.entry_count(); ++i) {
      bool present = false;
      // The count is read afresh, so entries just appended are searched too and a key repeated in
      // the source goes in once.
      for (std::size_t at = 0; at < target.entry_count() && !present; ++at) present = target.key(at) == source.key(i);
      if (present) continue;
      target.items.push_back(std::move(source.key(i)));
      target.items.push_back(std::move(source.value(i)));
    }
    return;
  }
  // Maps a key's hash to the positions of the entries that have it; different keys may share a
  // hash, so the keys themselves are still compared.
  std::unordered_map<std::size_t, std::vector<std::size_t>> index;
  for (std::size_t i = 0; i < target.entry_count(); ++i) index[hash_of(target.key(i))].push_back(i);
  for (std::size_t i = 0; i < source.entry_count(); ++i) {
    auto& bucket = index[hash_of(source.key(i))];
    bool present = false;
    for (std::size_t at : bucket)
      if (target.key(at) == source.key(i)) present = true;
    if (present) continue;
    // Before the two pushes the entry count equals the position the new entry is about to get.
    bucket.push_back(target.entry_count());
    target.items.push_back(std::move(source.key(i)));
    target.items.push_back(std::move(source.value(i)));
  }
}

// Replaces each "<<" entry by the entries of its mapping, or of its mappings in order; keys
// already present win. Sources are merged inside before they are merged in.
std::expected<void, std::string> apply_merges(Node& node) {
  if (node.kind == Node::Kind::Sequence || node.kind == Node::Kind::Tagged) {
    for (Node& item : node.items)
      if (auto done = apply_merges(item); !done) return done;
    return {};
  }
  if (node.kind != Node::Kind::Mapping) return {};
  // Values go first, so a merge source has its own "<<" resolved before its entries are taken
  // over.
  for (std::size_t i = 0; i < node.entry_count(); ++i)
    if (auto done = apply_merges(node.value(i)); !done) return done;
  const std::size_t last = node.entry_count();
  // Only the last entry is looked at, so merge_keys_last must have run over the whole tree before.
  if (last == 0 || node.key(last - 1).kind != Node::Kind::String || node.key(last - 1).text != "<<") return {};
  // The value is moved out before the resize, which destroys the entry it sits in.
  Node source = std::move(node.value(last - 1));
  node.items.resize(node.items.size() - 2);
  if (source.kind == Node::Kind::Mapping) {
    merge_into(node, std::move(source));
    return {};
  }
  if (source.kind != Node::Kind::Sequence) return std::unexpected(fmt::format(merge_scalar_error, kind_word(source)));
  // Earlier mappings win, as their keys are present when later ones arrive: [{a: 1}, {a: 2, b: 3}]
  // gives a: 1 and b: 3.
  for (Node& item : source.items) {
    if (item.kind != Node::Kind::Mapping) return std::unexpected(fmt::format(merge_item_error, kind_word(item)));
    merge_into(node, std::move(item));
  }
  return {};
}


// Notes that the text defines anchors or uses aliases, and warns that they are resolved.
void note_anchors(SideReading& reading, std::string_view text, std::string_view label) {
  if (!uses_anchors_or_aliases(text)) return;
  reading.anchors_or_aliases = true;
  reading.compared.warnings.push_back(warnings::SourceWarning::plain(fmt::format(anchors_warning, label)));
}

}  // namespace

// Any "<<" string key counts as a merge key here, so a caller that wants to keep quoted ones must
// rename them first, as parse_documents does. On an error the document is left partly merged.
std::expected<void, std::string> apply_merge_keys(Node& document) {
  merge_keys_last(document);
  return apply_merges(document);
}

// Whether eight bytes from `at` hold a digit.
bool digit_among_eight(std::string_view text, std::size_t at) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  std::uint64_t word;
  std::memcpy(&word, text.data() + at, sizeof word);
  // Digits become the bytes 0 to 9, which alone pass below 10 without a high bit.
  word ^= ones * '0';
  // Taking 10 from each byte sets the high bit where it borrows: '7' becomes 7 and borrows, 'a'
  // becomes 0x51 and does not. Only a digit can start a borrow into the next byte, so other bytes
  // alone never give a hit.
  return ((word - ones * 10) & ~word & ones * 0x80) != 0;
}

bool long_numbers(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_digit(text[i])) {
      // Blocks of eight without a digit are skipped whole; a block with one is walked byte by byte
      // until the digit is met.
      ++i;
      while (i + 8 <= text.size() && !digit_among_eight(text, i)) i += 8;
      continue;
    }
    const std::size_t start = i;
    std::size_t digits = 0;
    // The run takes any number of points, so "1.2.3" is one run; points do not count as digits.
    while (i < text.size() && (is_digit(text[i]) || text[i] == '.')) {
      if (is_digit(text[i])) ++digits;
      ++i;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      std::size_t j = i + 1;
      if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
      const std::size_t exponent_start = j;
      while (j < text.size() && is_digit(text[j])) ++j;
      // Three exponent digits are enough to say yes, whatever the value: 1e400 and 1e005 alike.
      if (j - exponent_start >= long_exponent_digits) return true;
      // Without digits after the "e", as in "12em", the run ends before the letter and only the
      // part in front is judged.
      if (j > exponent_start) i = j;
    }
    if (digits < long_digit_count) continue;
    const std::string_view run = text.substr(start, i - start);
    const auto d = standard_double(run);
    // A run that gives no double or an infinite one counts as long, since its text cannot be
    // recovered from a double.
    if (!d || std::isinf(*d)) return true;
    if (value::rounded(run, *value::Number::from_f64(*d))) return true;
  }
  return false;
}

std::expected<std::vector<Node>, errors::AppError> parse_documents(std::string_view text, std::string_view label,
                                                                   value::Arena* memory) {
  // The mark is dropped first, so the passes and the parser work on the same bytes and positions
  // are counted without it.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (auto digits = nonce(); !digits)
    return std::unexpected(errors::AppError::native(fmt::format(no_random_bytes, digits.error())));
  // This must come before build_documents, so that too deep a text never reaches the parser.
  if (flow_nesting_exceeds(text, flow_nesting_limit)) return std::unexpected(value::nesting_refusal(label, "YAML", document_depth_limit));

  // Both budgets are locals handed over by pointer, so they must outlive the build. A guarded text
  // of 1,000,000 bytes gets 500,000 + 2,000,000 = 2,500,000; a text without both an anchor and an
  // alias gets no budget.
  std::uint64_t budget = text.size() / 2 + base_alias_budget;
  std::uint64_t byte_budget = replay_byte_limit(text.size());
  auto built = build_documents(text, guarded(text) ? AliasBudget{&budget, &byte_budget} : AliasBudget{}, memory);
  if (!built) return std::unexpected(plain_parse_error(label, text, built.error()));
  std::vector<Node> documents = std::move(*built);

  // Read only after the build, when the collector holds what the parse recorded; if it holds any
  // repeated key, the spellings are not reread.
  const bool repeated_keys = DUPLICATE_KEYS && !DUPLICATE_KEYS->empty();
  const bool long_number = long_numbers(text);
  if (long_number && !repeated_keys) {
    bool any_float = false;
    for (const Node& doc : documents) any_float = any_float || has_float(doc);
    if (any_float)
      for (Node& doc : documents) reread_spellings(doc);
  }

  if (text.find("<<") != std::string_view::npos) {
    std::optional<ScalarStyles> styles;
    // Reading the styles goes over the text again, so it is done only where a quoted key is
    // possible.
    if (quoted_merge_keys_possible(text))
      styles = ScalarStyles::read(text, [](std::string_view s) { return s == "<<"; });
    for (std::size_t i = 0; i < documents.size(); ++i) {
      if (styles) {
        set_quoted_merge_keys_aside(documents[i], "", [&](const std::string& pointer) {
          // The key is looked up by document index, mapping pointer and text. Only an entry found
          // and not plain is set aside; one that is missing stays a merge key.
          auto found = styles->keys.find({i, pointer, "<<"});
          return found != styles->keys.end() && !found->second;
        });
      }
      // The order matters: quoted keys must already carry the marker here, and get "<<" back only
      // after the merge, or they would be merged as well.
      merge_keys_last(documents[i]);
      if (auto merged = apply_merges(documents[i]); !merged)
        return std::unexpected(plain_parse_error(label, text, merged.error()));
      if (styles) set_quoted_merge_keys_aside(documents[i], "", [](const std::string&) { return false; });
    }
  }

  if (long_number) {
    // The nodes are searched first, so the styles are read only if some string looks like an
    // overflowing number.
    bool overflowing = false;
    for (const Node& doc : documents) overflowing = overflowing || has_overflowing_text(doc);
    if (overflowing) {
      const ScalarStyles styles = ScalarStyles::read(text, overflowing_float);
      for (std::size_t i = 0; i < documents.size(); ++i) mark_overflowing_floats(documents[i], styles, i, "");
    }
  }

  if (documents.empty())
    return std::unexpected(errors::AppError::with_text(errors::AppError::Kind::InvalidYaml, fmt::format(no_document_sentence, label)));
  return documents;
}

// A single document becomes the root itself; several become an array whose locations carry their
// index. An empty vector would give an empty array, but parse_documents refuses such a stream
// before.
ComparedYaml compared_value(std::vector<Node> documents, std::string_view label) {
  ComparedYaml out;
  Conversion conversion;
  value::TreeBuilder builder;
  const Location root = Location::root();
  if (documents.size() == 1) {
    to_json(std::move(documents[0]), label, root, builder, conversion);
  } else {
    builder.begin_array();
    for (std::size_t i = 0; i < documents.size(); ++i)
      to_json(std::move(documents[i]), label, root.at_index(i), builder, conversion);
    builder.end();
  }
  out.value = builder.finish();
  out.warnings = std::move(conversion.warnings);
  out.spellings = std::move(conversion.spellings);
  return out;
}

// Gives nothing instead of an error on any obstacle, so that the node road repeats the checks and
// words the refusal.
std::optional<SideReading> read_side_directly(std::string_view text, std::string_view label) {
  std::string_view body = text;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  if (!nonce() || flow_nesting_exceeds(body, flow_nesting_limit) || quoted_merge_keys_possible(body)) return std::nullopt;
  std::uint64_t budget = body.size() / 2 + base_alias_budget;
  std::uint64_t byte_budget = replay_byte_limit(body.size());
  // The flag tells the tree reader whether "<<" occurs at all; texts where it may be quoted have
  // been turned away above.
  const TreeRoad road{guarded(body) ? AliasBudget{&budget, &byte_budget} : AliasBudget{},
                      body.find("<<") != std::string_view::npos, std::nullopt};
  auto tree = read_tree(body, road);
  if (!tree) return std::nullopt;
  SideReading reading;
  reading.multiple_documents = tree->documents > 1;
  reading.compared.value = std::move(tree->value);
  reading.compared.spellings = std::move(tree->spellings);
  note_anchors(reading, text, label);
  return reading;
}

std::expected<SideReading, errors::AppError> read_stream(std::string_view text, std::string_view label, Purpose purpose) {
  // A text the direct road reads holds nothing JSON cannot: no tags, keys other than strings,
  // repeated keys or non-finite numbers.
  if (auto direct = read_side_directly(text, label)) return std::move(*direct);
  return read_side_through_nodes(text, label, purpose);
}

std::expected<SideReading, errors::AppError> read_side_through_nodes(std::string_view text, std::string_view label,
                                                                     Purpose purpose) {
  const bool patch = purpose == Purpose::Patch;
  // Turns the collector of repeated keys on for a comparison and off again on every way out, so no
  // later reading finds it set.
  struct CollectorSwitch {
    explicit CollectorSwitch(bool on) {
      if (on) DUPLICATE_KEYS.emplace();
    }
    ~CollectorSwitch() { DUPLICATE_KEYS.reset(); }
  } collector(!patch);
  // The nodes live only until their tree is built: their collections take no heap room each.
  value::Arena memory;
  // The arena is declared before the documents and so destroyed after them; nodes must not leave
  // this function.
  auto documents = parse_documents(text, label, &memory);
  // The keys are taken out before the error check and the conversion, which then run with the
  // collector off.
  RepeatedKeys repeated = DUPLICATE_KEYS ? std::move(*DUPLICATE_KEYS) : RepeatedKeys();
  DUPLICATE_KEYS.reset();
  if (!documents) return std::unexpected(std::move(documents.error()));
  SideReading reading;
  reading.multiple_documents = documents->size() > 1;
  if (patch) {
    for (std::size_t i = 0; i < documents->size(); ++i) {
      // Paths start at "$" for a lone document and at the document's item path in a longer stream.
      const std::string base = reading.multiple_documents ? value::item_path("$", i) : "$";
      if (auto fragment = json_incompatibility((*documents)[i], base)) {
        reading.json_incompatibility = std::move(fragment);
        return reading;
      }
    }
  }
  // This assignment replaces the whole of `compared`, so the anchor and repeated-key warnings may
  // be added only afterwards.
  reading.compared = compared_value(std::move(*documents), label);
  note_anchors(reading, text, label);
  for (auto& [key, earlier] : repeated) {
    // The NUL between the two parts keeps pairs such as "a", "bc" and "ab", "c" in different
    // groups.
    std::string group = key;
    group += '\0';
    group += earlier;
    reading.compared.warnings.push_back(
        warnings::SourceWarning::paired(fmt::format(repeated_key_warning, label, key), std::move(group)));
  }
  return reading;
}

}  // namespace quorvel::comparison::yaml
