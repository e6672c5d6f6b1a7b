#include "face/cli/terminal/internal/textmate.hpp"

// Oniguruma would otherwise define UChar, which ICU declares too.
#define ONIG_ESCAPE_UCHAR_COLLISION 1
#include <oniguruma.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "face/cli/terminal/internal/built_in_filters.hpp"
#include "face/cli/terminal/internal/pattern_filter.hpp"
#include "face/cli/terminal/internal/word_alternations.hpp"
#include "formats/json/syntax.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::cli::terminal::textmate {

namespace {

using value::Value;

// Backtracking steps one match attempt may take before the line is given up as unparsable.
constexpr unsigned long retry_limit_in_match = 1'000'000;
// Backtracking entries one match attempt may hold: patterns that nest, run on deeply nested text,
// would otherwise grow it to hundreds of megabytes before the retry limit stops them.
constexpr unsigned int match_stack_limit = 10'000;
// Captures whose patterns hold further captures with patterns nest no deeper than this.
constexpr std::size_t capture_depth_limit = 16;
// What a parser keeps of lines parsed for their state alone (see LineParser::State::outcomes).
constexpr std::size_t outcome_bytes_limit = 1 << 20;
constexpr std::size_t outcome_text_limit = 512;

void initialize_oniguruma() {
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
  });
}

const std::string* string_member(const Value& object, std::string_view name) {
  const Value* v = object.get(name);
  return v == nullptr ? nullptr : v->if_string();
}

bool truthy(const Value* v) {
  if (v == nullptr) return false;
  if (const bool* b = v->if_bool()) return *b;
  if (const value::Number* n = v->if_number()) return n->as_f64() != 0;
  return false;
}


// How far Oniguruma steps from a position whose byte this is, in UTF-8.
std::int32_t utf8_step(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return lead < 0xF5 ? 4 : 1;
}

// The last place, at or before `from`, where `needle` starts in `text`, or npos. Finds the candidate
// places by their first byte with memrchr, where std::string_view::rfind compares at every place.
std::size_t last_start(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.empty()) return std::min(from, text.size());
  if (needle.size() > text.size()) return std::string_view::npos;
  const char* base = text.data();
  std::size_t count = std::min(from, text.size() - needle.size()) + 1;  // places left to look at
  while (count > 0) {
    const void* hit = memrchr(base, needle.front(), count);
    if (hit == nullptr) break;
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    if (std::memcmp(base + at + 1, needle.data() + 1, needle.size() - 1) == 0) return at;
    count = at;
  }
  return std::string_view::npos;
}

bool has_back_reference(std::string_view source) {
  for (std::size_t i = 0; i + 1 < source.size(); ++i) {
    if (source[i] != '\\') continue;
    if (source[i + 1] >= '0' && source[i + 1] <= '9') return true;
    ++i;
  }
  return false;
}


std::string_view group_text(std::string_view line, const OnigRegion& region, std::size_t group) {
  if (group >= static_cast<std::size_t>(region.num_regs) || region.beg[group] < 0) return {};
  return line.substr(region.beg[group], region.end[group] - region.beg[group]);
}

// The captured text as a literal inside a pattern.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr std::string_view special = "-\\{}*+?|^$.,[]()# \t\n\r\f\v";
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
}

std::string resolve_back_references(std::string_view source, std::string_view line, const OnigRegion& region) {
  std::string out;
  out.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\\' && i + 1 < source.size()) {
      std::size_t digits = i + 1;
      while (digits < source.size() && source[digits] >= '0' && source[digits] <= '9') ++digits;
      if (digits > i + 1) {
        std::size_t group = 0;
        std::from_chars(source.data() + i + 1, source.data() + digits, group);
        append_escaped(out, group_text(line, region, group));
        i = digits - 1;
        continue;
      }
      out += source[i];
      out += source[i + 1];
      ++i;
      continue;
    }
    out += source[i];
  }
  return out;
}

}  // namespace

std::expected<RawGrammar, std::string> read_grammar(std::string_view document) {
  auto read = comparison::json::syntax::read_value(document);
  if (!read) return std::unexpected("the grammar is not JSON");
  if (!read->value.is_object()) return std::unexpected("the grammar is not a JSON object");
  const std::string* scope = string_member(read->value, "scopeName");
  if (scope == nullptr) return std::unexpected("the grammar has no scope name");
  RawGrammar g{std::move(read->value), {}};
  g.scope_name = *string_member(g.tree, "scopeName");
  return g;
}

// ---------------------------------------------------------------------------------------------
// Scope tree

ScopeTree::ScopeTree() {
  nodes_.push_back({0, 0});
  atoms_.emplace_back();
}

ScopeId ScopeTree::push(ScopeId parent, std::string_view scope) {
  std::uint32_t atom;
  if (auto it = atom_ids_.find(scope); it != atom_ids_.end()) {
    atom = it->second;
  } else {
    atom = static_cast<std::uint32_t>(atoms_.size());
    atoms_.emplace_back(scope);
    atom_ids_.emplace(std::string(scope), atom);
  }
  std::uint64_t key = (static_cast<std::uint64_t>(parent) << 32) | atom;
  auto [it, inserted] = children_.try_emplace(key, static_cast<ScopeId>(nodes_.size()));
  if (inserted) nodes_.push_back({parent, atom});
  return it->second;
}

std::string ScopeTree::path(ScopeId id) const {
  std::vector<std::string_view> parts;
  for (ScopeId n = id; n != empty; n = parent(n)) parts.push_back(scope(n));
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!out.empty()) out += ' ';
    out += *it;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Rules

namespace engine {

// A pattern as searched. A large grammar holds thousands, of which a text meets few: each is
// compiled, and the texts it requires read, only when a search first needs them (Program::Rules
// `build` and `required`).
struct Compiled {
  std::string source;
  std::uint32_t id = 0;      // index into the parsers' search caches
  bool depends_on_start = false;  // \G may match: a result holds only for its own start
  PatternFilter filter;      // where a match can start, its required texts left out
  mutable std::atomic<bool> built{false};
  // Held while the pattern is compiled. Oniguruma keeps no global state a compile writes, once
  // initialized, so pieces compile different patterns at once.
  mutable std::mutex build_mutex;
  mutable regex_t* regex = nullptr;  // none when the pattern does not compile: it never matches
  mutable std::atomic<bool> texts_read{false};
  mutable std::vector<std::string> required;  // as PatternFilter::required
};

struct Regex {
  explicit Regex(std::string text)
      : source(std::move(text)), has_a(has_escape(source, 'A')), has_g(has_escape(source, 'G')) {}
  std::string source;
  bool has_a;
  bool has_g;
  mutable std::array<std::atomic<const Compiled*>, 4> variants{};
};

// A rule's name: scopes separated by spaces, which may quote captures ($1, ${1:/downcase}).
struct Name {
  std::string text;
  bool dynamic = false;
  std::vector<std::string> scopes;  // when not dynamic
};

bool quotes_capture(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '$') continue;
    if ((text[i + 1] >= '0' && text[i + 1] <= '9') || text[i + 1] == '{') return true;
  }
  return false;
}

void split_scopes(std::string_view text, std::vector<std::string>& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
}

Name make_name(const Value& object, std::string_view member) {
  Name name;
  if (const std::string* text = string_member(object, member)) {
    name.text = *text;
    name.dynamic = quotes_capture(name.text);
    if (!name.dynamic) split_scopes(name.text, name.scopes);
  }
  return name;
}

enum class RuleKind : std::uint8_t { match, begin_end, begin_while, include_only };

struct Rule;
struct PatternEntry {
  const Regex* regex;
  const Rule* rule;
};
using PatternList = std::vector<PatternEntry>;

// Where a rule's includes are looked up: its grammar and the repositories around it.
struct Context {
  const RawGrammar* grammar;
  const Value* repository;  // may be null
  const Context* outer;
};

struct Capture {
  Name name;
  Name content_name;
  const Rule* patterns = nullptr;  // the capture's text is parsed again with these
};

struct Rule {
  RuleKind kind = RuleKind::include_only;
  Name name;
  Name content_name;
  const Regex* head = nullptr;  // match or begin
  const Regex* tail = nullptr;  // end or while, when it has no back-references
  std::string tail_source;
  bool tail_back_references = false;
  bool end_last = false;
  std::vector<Capture> captures;       // of the match or the begin
  std::vector<Capture> tail_captures;  // of the end or the while
  const Value* node = nullptr;         // holds the patterns, or is itself the one include
  bool node_is_include = false;
  const Context* context = nullptr;
  mutable std::atomic<const PatternList*> list{nullptr};
  // The patterns searched together, by whether \A and \G may match.
  mutable std::array<std::atomic<const struct PatternSet*>, 4> sets{};
};

// What a frame of a rule looks for, in the order that breaks ties between matches at one place:
// its end first (last when the end is applied last), then its patterns. A frame whose end has
// back-references searches the end on its own.
struct PatternSet {
  struct Entry {
    const Compiled* at_start;  // where the search starts
    const Compiled* later;     // further on, where \G cannot match
    const Rule* rule;          // none for the frame's end
  };
  std::vector<Entry> entries;
  std::size_t words = 0;
  // Per byte, a bit per entry: the entries whose matches can start with that byte, and those
  // that can where an ASCII word character comes before.
  std::vector<std::uint64_t> by_byte;
  std::vector<std::uint64_t> by_byte_after_word;
  // The entries that can match the empty string, as at the end of the text.
  std::vector<std::uint64_t> empty;
  // The entries whose matches can start elsewhere than where a line starts.
  std::vector<std::uint64_t> inside_lines;
};

}  // namespace engine

using namespace engine;

struct Program::Rules {
  Rules(const GrammarLibrary& l, const RawGrammar& r) : library(l), root(r) {}
  ~Rules() {
    // Patterns never built hold no regular expressions.
    for (const Compiled& c : compiled) {
      if (c.regex != nullptr) onig_free(c.regex);
    }
  }

  const GrammarLibrary& library;
  const RawGrammar& root;
  std::mutex mutex;
  std::deque<Rule> rules;
  std::deque<Regex> regexes;
  std::deque<Context> contexts;
  std::deque<PatternList> lists;
  std::deque<Compiled> compiled;
  std::deque<PatternSet> pattern_sets;
  std::unordered_map<const Value*, const Rule*> by_node;
  std::unordered_map<const RawGrammar*, const Rule*> self_rules;
  std::unordered_map<const RawGrammar*, const Context*> top_contexts;
  std::unordered_map<std::string, const Regex*> resolved_tails;
  // Grammars repeat many patterns word for word (C++ has about five uses of each): each text is
  // read and compiled once. A search's result depends on the text alone, so sharing is sound.
  std::unordered_map<std::string, const Compiled*> compiled_by_source;
  std::uint32_t next_id = 0;
  const Rule* root_rule = nullptr;

  // All of these run under `mutex`.
  const Regex* regex(std::string source) { return &regexes.emplace_back(std::move(source)); }
  const Context* top_context(const RawGrammar& g);
  const Rule* self_rule(const RawGrammar& g);
  const Rule* rule_for(const Value& node, const Context* context);
  std::vector<Capture> captures_of(const Value* node, const Context* context);
  const Rule* resolve_include(std::string_view reference, const Context* context);
  void collect(const Rule& rule, PatternList& out, std::unordered_set<const Rule*>& expanded);

  // Lock-free once built.
  const PatternList& patterns(const Rule& rule);
  const Compiled& compile(const Regex& regex, bool allow_a, bool allow_g);
  const Compiled& build(const Compiled& c);
  const std::vector<std::string>& required(const Compiled& c);
  const PatternSet& pattern_set(const Rule& rule, bool allow_a, bool allow_g);
  const Regex& resolved_tail(std::string source);
};

const Context* Program::Rules::top_context(const RawGrammar& g) {
  auto [it, inserted] = top_contexts.try_emplace(&g, nullptr);
  if (inserted) it->second = &contexts.emplace_back(Context{&g, g.tree.get("repository"), nullptr});
  return it->second;
}

const Rule* Program::Rules::self_rule(const RawGrammar& g) {
  auto [it, inserted] = self_rules.try_emplace(&g, nullptr);
  if (inserted) {
    Rule& r = rules.emplace_back();
    r.node = &g.tree;
    r.context = top_context(g);
    it->second = &r;
  }
  return it->second;
}

std::vector<Capture> Program::Rules::captures_of(const Value* node, const Context* context) {
  std::vector<Capture> out;
  if (node == nullptr) return out;
  auto add = [&](std::size_t index, const Value& entry) {
    if (!entry.is_object()) return;
    if (out.size() <= index) out.resize(index + 1);
    Capture& c = out[index];
    c.name = make_name(entry, "name");
    c.content_name = make_name(entry, "contentName");
    if (const Value* p = entry.get("patterns"); p != nullptr && p->is_array()) c.patterns = rule_for(entry, context);
  };
  if (const auto* object = node->if_object()) {
    for (const auto& [key, entry] : *object) {
      std::size_t index = 0;
      auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
      if (error == std::errc() && end == key.data() + key.size() && index < 1000) add(index, entry);
    }
  } else if (const auto* array = node->if_array()) {
    for (std::size_t i = 0; i < array->size() && i < 1000; ++i) add(i, (*array)[i]);
  }
  return out;
}

const Rule* Program::Rules::rule_for(const Value& node, const Context* context) {
  if (auto it = by_node.find(&node); it != by_node.end()) return it->second;
  Rule& r = rules.emplace_back();
  by_node.emplace(&node, &r);
  r.name = make_name(node, "name");
  r.content_name = make_name(node, "contentName");
  r.context = context;
  if (const std::string* match = string_member(node, "match")) {
    r.kind = RuleKind::match;
    r.head = regex(*match);
    r.captures = captures_of(node.get("captures"), context);
    return &r;
  }
  const std::string* begin = string_member(node, "begin");
  if (begin == nullptr) {
    r.kind = RuleKind::include_only;
    if (const Value* repository = node.get("repository"); repository != nullptr && repository->is_object())
      r.context = &contexts.emplace_back(Context{context->grammar, repository, context});
    r.node = &node;
    r.node_is_include = node.get("patterns") == nullptr && string_member(node, "include") != nullptr;
    return &r;
  }
  const std::string* tail = string_member(node, "while");
  r.kind = tail != nullptr ? RuleKind::begin_while : RuleKind::begin_end;
  if (tail == nullptr) tail = string_member(node, "end");
  r.head = regex(*begin);
  // A begin without an end never ends.
  r.tail_source = tail != nullptr ? *tail : std::string(never_matching);
  r.tail_back_references = has_back_reference(r.tail_source);
  if (!r.tail_back_references) r.tail = regex(r.tail_source);
  const Value* shared = node.get("captures");
  const Value* begin_captures = node.get("beginCaptures");
  const Value* tail_captures = node.get(r.kind == RuleKind::begin_while ? "whileCaptures" : "endCaptures");
  r.captures = captures_of(begin_captures != nullptr ? begin_captures : shared, context);
  r.tail_captures = captures_of(tail_captures != nullptr ? tail_captures : shared, context);
  r.end_last = truthy(node.get("applyEndPatternLast"));
  r.node = &node;
  return &r;
}

const Rule* Program::Rules::resolve_include(std::string_view reference, const Context* context) {
  if (reference == "$self") return self_rule(*context->grammar);
  if (reference == "$base") return self_rule(root);
  if (reference.starts_with('#')) {
    std::string_view name = reference.substr(1);
    for (const Context* c = context; c != nullptr; c = c->outer) {
      if (c->repository == nullptr) continue;
      if (const Value* entry = c->repository->get(name); entry != nullptr && entry->is_object())
        return rule_for(*entry, context);
    }
    return nullptr;
  }
  std::size_t hash = reference.find('#');
  std::string_view scope = reference.substr(0, hash);
  const RawGrammar* grammar = scope == context->grammar->scope_name ? context->grammar : library.find(scope);
  if (grammar == nullptr) return nullptr;
  if (hash == std::string_view::npos) return self_rule(*grammar);
  const Value* repository = grammar->tree.get("repository");
  const Value* entry = repository != nullptr ? repository->get(reference.substr(hash + 1)) : nullptr;
  if (entry == nullptr || !entry->is_object()) return nullptr;
  return rule_for(*entry, top_context(*grammar));
}

void Program::Rules::collect(const Rule& rule, PatternList& out, std::unordered_set<const Rule*>& expanded) {
  auto visit = [&](const Value& pattern) {
    if (!pattern.is_object() || truthy(pattern.get("disabled"))) return;
    const Rule* target = nullptr;
    if (const std::string* include = string_member(pattern, "include"))
      target = resolve_include(*include, rule.context);
    else
      target = rule_for(pattern, rule.context);
    if (target == nullptr) return;
    if (target->kind == RuleKind::include_only) {
      if (expanded.insert(target).second) collect(*target, out, expanded);
    } else {
      out.push_back({target->head, target});
    }
  };
  if (rule.node == nullptr) return;
  if (rule.node_is_include) {
    visit(*rule.node);
    return;
  }
  if (const Value* patterns = rule.node->get("patterns"); patterns != nullptr && patterns->is_array())
    for (const Value& p : patterns->as_array()) visit(p);
}

const PatternList& Program::Rules::patterns(const Rule& rule) {
  if (const PatternList* list = rule.list.load(std::memory_order_acquire)) return *list;
  std::lock_guard lock(mutex);
  if (const PatternList* list = rule.list.load(std::memory_order_relaxed)) return *list;
  PatternList& list = lists.emplace_back();
  std::unordered_set<const Rule*> expanded{&rule};
  collect(rule, list, expanded);
  rule.list.store(&list, std::memory_order_release);
  return list;
}

const Compiled& Program::Rules::compile(const Regex& re, bool allow_a, bool allow_g) {
  std::size_t variant = (re.has_a && allow_a ? 1 : 0) | (re.has_g && allow_g ? 2 : 0);
  auto& slot = re.variants[variant];
  if (const Compiled* c = slot.load(std::memory_order_acquire)) return *c;
  std::string source = re.has_a || re.has_g ? anchored_variant(re.source, allow_a, allow_g) : re.source;
  // Whether \G may match follows from the text: where it may not, it has been replaced.
  auto known = [&]() -> const Compiled* {
    if (const Compiled* c = slot.load(std::memory_order_relaxed)) return c;
    auto it = compiled_by_source.find(source);
    if (it == compiled_by_source.end()) return nullptr;
    slot.store(it->second, std::memory_order_release);
    return it->second;
  };
  {
    std::lock_guard lock(mutex);
    if (const Compiled* c = known()) return *c;
  }
  // Read outside the lock, which other threads need meanwhile; a text read twice reads alike.
  // The built-in grammars' texts were read when the program was built, their required texts too.
  std::optional<PatternFilter> built_in = built_in_filter(source);
  const bool texts_read = built_in.has_value();
  PatternFilter filter = built_in ? std::move(*built_in) : pattern_filter(source, FilterPart::starts);
  std::lock_guard lock(mutex);
  if (const Compiled* c = known()) return *c;
  Compiled& c = compiled.emplace_back();
  compiled_by_source.emplace(source, &c);
  c.id = next_id++;
  c.depends_on_start = re.has_g && allow_g;
  if (texts_read) {
    c.required = std::exchange(filter.required, {});
    c.texts_read.store(true, std::memory_order_relaxed);
  }
  c.filter = std::move(filter);
  c.source = std::move(source);
  slot.store(&c, std::memory_order_release);
  return c;
}

const Compiled& Program::Rules::build(const Compiled& c) {
  if (c.built.load(std::memory_order_acquire)) return c;
  // Under the pattern's own lock: other threads may list, read and compile patterns meanwhile.
  std::lock_guard compiling(c.build_mutex);
  if (c.built.load(std::memory_order_relaxed)) return c;
  // Keyword lists run as trees of their words match alike, at a fraction of the cost.
  std::optional<std::string> factored = factor_word_alternations(c.source);
  OnigErrorInfo info;
  auto compile = [&](std::string_view source) {
    auto* pattern = reinterpret_cast<const OnigUChar*>(source.data());
    return onig_new(&c.regex, pattern, pattern + source.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
                    ONIG_SYNTAX_DEFAULT, &info) == ONIG_NORMAL;
  };
  // Should the rewritten text not compile, the pattern's own is compiled instead.
  if (!(factored && compile(*factored)) && !compile(c.source)) c.regex = nullptr;
  c.built.store(true, std::memory_order_release);
  return c;
}

const std::vector<std::string>& Program::Rules::required(const Compiled& c) {
  if (c.texts_read.load(std::memory_order_acquire)) return c.required;
  // Read outside the lock, as in compile().
  std::vector<std::string> texts = pattern_filter(c.source).required;
  std::lock_guard lock(mutex);
  if (!c.texts_read.load(std::memory_order_relaxed)) {
    c.required = std::move(texts);
    c.texts_read.store(true, std::memory_order_release);
  }
  return c.required;
}

const Regex& Program::Rules::resolved_tail(std::string source) {
  std::lock_guard lock(mutex);
  auto it = resolved_tails.find(source);
  if (it == resolved_tails.end()) {
    const Regex* re = regex(source);
    it = resolved_tails.emplace(std::move(source), re).first;
  }
  return *it->second;
}

const PatternSet& Program::Rules::pattern_set(const Rule& rule, bool allow_a, bool allow_g) {
  auto& slot = rule.sets[(allow_a ? 1 : 0) | (allow_g ? 2 : 0)];
  if (const PatternSet* set = slot.load(std::memory_order_acquire)) return *set;
  // Built outside the lock, which compiling and listing the patterns take themselves.
  PatternSet built;
  // An entry whose pattern does not compile stays, and is passed over when first tried.
  auto add = [&](const Regex& re, const Rule* target) {
    built.entries.push_back({&compile(re, allow_a, allow_g), &compile(re, allow_a, false), target});
  };
  bool with_end = rule.kind == RuleKind::begin_end && !rule.tail_back_references;
  if (with_end && !rule.end_last) add(*rule.tail, nullptr);
  for (const PatternEntry& p : patterns(rule)) add(*p.regex, p.rule);
  if (with_end && rule.end_last) add(*rule.tail, nullptr);
  built.words = (built.entries.size() + 63) / 64;
  built.by_byte.assign(256 * built.words, 0);
  built.by_byte_after_word.assign(256 * built.words, 0);
  built.empty.assign(built.words, 0);
  built.inside_lines.assign(built.words, 0);
  for (std::size_t i = 0; i < built.entries.size(); ++i) {
    std::uint64_t bit = std::uint64_t{1} << (i % 64);
    const PatternFilter& a = built.entries[i].at_start->filter;
    const PatternFilter& b = built.entries[i].later->filter;
    bool empty = a.empty || b.empty;
    std::bitset<256> starts = a.first_bytes | b.first_bytes | a.empty_before | b.empty_before;
    std::bitset<256> after_word = a.first_bytes_after_word | b.first_bytes_after_word;
    // Only the bytes set are visited, a 64-bit word at a time: every set of a large grammar
    // passes here once.
    auto mark = [&](const std::bitset<256>& bytes, std::vector<std::uint64_t>& table) {
      for (std::size_t k = 0; k < 4; ++k) {
        std::uint64_t word = ((bytes >> (64 * k)) & std::bitset<256>(~std::uint64_t{0})).to_ullong();
        for (; word != 0; word &= word - 1) {
          std::size_t byte = 64 * k + static_cast<std::size_t>(std::countr_zero(word));
          table[byte * built.words + i / 64] |= bit;
        }
      }
    };
    mark(starts, built.by_byte);
    mark(after_word, built.by_byte_after_word);
    if (empty) built.empty[i / 64] |= bit;
    if (!a.line_start || !b.line_start) built.inside_lines[i / 64] |= bit;
  }
  std::lock_guard lock(mutex);
  if (const PatternSet* set = slot.load(std::memory_order_relaxed)) return *set;
  PatternSet& stored = pattern_sets.emplace_back(std::move(built));
  slot.store(&stored, std::memory_order_release);
  return stored;
}

Program::Program(const GrammarLibrary& library, const RawGrammar& root)
    : rules_(std::make_unique<Rules>(library, root)) {
  initialize_oniguruma();
  rules_->root_rule = rules_->self_rule(root);
}

Program::~Program() = default;

void Program::prepare() const {
  // Past a line's start, at the root: no \A (only the first line's start allows it) and no \G.
  for (const PatternSet::Entry& e : rules_->pattern_set(*rules_->root_rule, false, false).entries)
    rules_->build(*e.later);
}

// ---------------------------------------------------------------------------------------------
// Parsing

namespace engine {

struct Frame {
  const Rule* rule;
  const Regex* tail;  // end or while pattern, back-references resolved
  ScopeId name_scopes;
  ScopeId content_scopes;
  std::int32_t enter_pos;
  std::int32_t anchor_pos;
  bool begin_captured_eol;
};

// Where each pattern last matched on the current line. A pattern that matched at m when searched
// from p also matches first at m from any later start up to m, so a search is run again only
// once the line has been parsed past its last match.
struct SearchCache {
  struct Entry {
    std::uint64_t generation = 0;
    std::int32_t from = 0;
    std::int32_t start = -1;
    OnigRegion* region = nullptr;
  };
  std::vector<Entry> entries;
  std::uint64_t generation = 1;

  SearchCache() = default;
  SearchCache(SearchCache&& other) noexcept : entries(std::move(other.entries)), generation(other.generation) {}
  SearchCache& operator=(SearchCache&&) = delete;
  ~SearchCache() {
    for (Entry& e : entries)
      if (e.region != nullptr) onig_region_free(e.region, 1);
  }
};

// The search state of one level of parsing: captures parsed again have levels of their own, as
// the match a level works on must outlive the searches of the levels inside it.
struct Level {
  SearchCache cache;  // its generation counts the texts the level searches
  OnigRegion* region = onig_region_new();  // the last match of the level's pattern sets
  // Per pattern, for the text of a generation: the last place a match of it can start, by the
  // texts it requires.
  struct Latest {
    std::uint64_t generation = 0;
    std::int32_t start = 0;
  };
  std::vector<Latest> latest;
  // For the text of `bytes_generation`: where each byte value last occurs, or -1.
  std::uint64_t bytes_generation = 0;
  std::array<std::int32_t, 256> last_byte{};

  Level() = default;
  Level(Level&& other) noexcept
      : cache(std::move(other.cache)), region(std::exchange(other.region, nullptr)), latest(std::move(other.latest)) {}
  Level& operator=(Level&&) = delete;
  ~Level() {
    if (region != nullptr) onig_region_free(region, 1);
  }
};

struct Found {
  const Rule* rule = nullptr;  // none for the frame's own end
  const OnigRegion* region = nullptr;
  std::int32_t start = INT32_MAX;
};

constexpr std::int32_t search_failed = -2;

}  // namespace engine

struct LineParser::State {
  State(Program::Rules& r, Search s) : rules(r), search_mode(s) {
    param = onig_new_match_param();
    onig_initialize_match_param(param);
    onig_set_retry_limit_in_match_of_match_param(param, retry_limit_in_match);
    onig_set_match_stack_limit_size_of_match_param(param, match_stack_limit);
  }
  ~State() { onig_free_match_param(param); }

  Program::Rules& rules;
  Search search_mode;
  ScopeTree scopes;
  // A fixed name pushed onto a path, by the path and the name: saves looking up its scopes.
  struct NamedPath {
    ScopeId base;
    const Name* name;
    bool operator==(const NamedPath&) const = default;
  };
  struct NamedPathHash {
    std::size_t operator()(const NamedPath& k) const noexcept {
      return std::hash<const void*>{}(k.name) ^ (static_cast<std::size_t>(k.base) * 0x9E3779B97F4A7C15ull);
    }
  };
  std::unordered_map<NamedPath, ScopeId, NamedPathHash> named_paths;
  std::vector<Frame> stack;
  std::deque<Level> levels;  // one per level of captures parsed again
  std::string line;
  // Per byte of the line, the first at or after it that is not plain (the line's size if none).
  std::vector<std::int32_t> past_plain;
  std::vector<Token>* tokens = nullptr;
  std::uint32_t last_end = 0;
  std::size_t line_steps_left = 0;
  bool first_line = true;
  // The fewest and the most rules the stack held at once while the last line was parsed.
  std::size_t line_min_depth = 0;
  std::size_t line_max_depth = 0;

  // Lines parsed for their state alone, by the state they started from and their text: a line met
  // again from the same state leads to the same state (blank lines, closing braces and repeated
  // statements are common), as the line's outcome follows from the two alone.
  struct Outcome {
    std::vector<Frame> stack;
    bool parsed;
    std::size_t min_depth;
    std::size_t max_depth;
  };
  std::unordered_map<std::string, Outcome> outcomes;
  std::size_t outcome_bytes = 0;
  std::string outcome_key;
  // Sets outcome_key for the line about to be parsed; false when such a line is not kept.
  bool key_line(std::string_view text) {
    if (text.size() > outcome_text_limit) return false;
    outcome_key.clear();
    auto put = [&](const auto& field) { outcome_key.append(reinterpret_cast<const char*>(&field), sizeof field); };
    for (const Frame& f : stack) {
      put(f.rule);
      put(f.tail);
      put(f.name_scopes);
      put(f.content_scopes);
      put(f.begin_captured_eol);
    }
    put(first_line);
    outcome_key += text;
    return true;
  }

  void note_depth(const std::vector<Frame>& s) {
    if (&s != &stack) return;
    line_min_depth = std::min(line_min_depth, s.size());
    line_max_depth = std::max(line_max_depth, s.size());
  }
  OnigMatchParam* param = nullptr;

  void produce(ScopeId scope, std::uint32_t end) {
    if (tokens == nullptr || end <= last_end) return;
    tokens->push_back({end, scope});
    last_end = end;
  }

  ScopeId push_name(ScopeId base, const Name& name, std::uint32_t end, const OnigRegion& region);
  std::int32_t search(const Compiled& c, std::int32_t pos, std::uint32_t end, SearchCache& cache,
                      const OnigRegion*& region);
  bool consider(const Regex& re, const Rule* rule, std::int32_t pos, std::uint32_t end, bool allow_a, bool allow_g,
                SearchCache& cache, Found& best);
  // Tried at most places of a line: what the line's first call found is taken here, inline.
  std::int32_t latest_start(const Compiled& c, std::uint32_t end, Level& level) {
    if (c.id < level.latest.size() && level.latest[c.id].generation == level.cache.generation)
      return level.latest[c.id].start;
    return read_latest_start(c, end, level);
  }
  std::int32_t read_latest_start(const Compiled& c, std::uint32_t end, Level& level);
  bool find_next(const Frame& frame, std::int32_t pos, std::uint32_t end, bool first, std::int32_t anchor,
                 Level& level, Found& best);
  bool find_next_by_search(const Frame& frame, std::int32_t pos, std::uint32_t end, bool first, bool allow_g,
                           SearchCache& cache, Found& best);
  bool check_while(std::vector<Frame>& stack, std::int32_t& pos, bool& first, std::int32_t& anchor,
                   std::uint32_t end, SearchCache& cache);
  bool handle_captures(ScopeId base, const std::vector<Capture>& captures, const OnigRegion& region, bool first,
                       std::size_t depth);
  bool tokenize(std::uint32_t end, bool first, std::int32_t pos, std::vector<Frame>& stack, bool check,
                std::size_t depth);
  bool parse(std::string_view text, std::vector<Token>* tokens);
};

ScopeId LineParser::State::push_name(ScopeId base, const Name& name, std::uint32_t end, const OnigRegion& region) {
  if (!name.dynamic) {
    if (name.scopes.empty()) return base;
    auto [it, inserted] = named_paths.try_emplace(NamedPath{base, &name}, base);
    if (inserted)
      for (const std::string& s : name.scopes) it->second = scopes.push(it->second, s);
    return it->second;
  }
  std::string_view subject = std::string_view(line).substr(0, end);
  std::string text;
  std::string_view t = name.text;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '$' && i + 1 < t.size()) {
      std::size_t group = 0;
      std::size_t after = i + 1;
      int change = 0;  // 1 lower case, 2 upper case
      if (t[after] == '{') {
        std::size_t close = t.find('}', after);
        std::string_view inside = close == std::string_view::npos ? std::string_view{} : t.substr(after + 1, close - after - 1);
        auto [p, error] = std::from_chars(inside.data(), inside.data() + inside.size(), group);
        std::string_view rest(p, inside.data() + inside.size() - p);
        if (error == std::errc() && (rest == ":/downcase" || rest == ":/upcase")) {
          change = rest == ":/downcase" ? 1 : 2;
          after = close + 1;
        } else {
          after = 0;
        }
      } else {
        auto [p, error] = std::from_chars(t.data() + after, t.data() + t.size(), group);
        after = error == std::errc() ? static_cast<std::size_t>(p - t.data()) : 0;
      }
      if (after != 0 && group < static_cast<std::size_t>(region.num_regs) && region.beg[group] >= 0) {
        std::string_view captured = group_text(subject, region, group);
        while (captured.starts_with('.')) captured.remove_prefix(1);
        for (char c : captured) {
          if (change == 1 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
          if (change == 2 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
          text += c;
        }
        i = after - 1;
        continue;
      }
    }
    text += t[i];
  }
  std::vector<std::string> parts;
  split_scopes(text, parts);
  for (const std::string& s : parts) base = scopes.push(base, s);
  return base;
}

std::int32_t LineParser::State::search(const Compiled& c, std::int32_t pos, std::uint32_t end, SearchCache& cache,
                                       const OnigRegion*& region) {
  if (cache.entries.size() <= c.id) cache.entries.resize(c.id + 1);
  SearchCache::Entry& e = cache.entries[c.id];
  if (e.generation == cache.generation &&
      (c.depends_on_start ? e.from == pos : e.from <= pos && (e.start < 0 || e.start >= pos))) {
    region = e.region;
    return e.start;
  }
  if (e.region == nullptr) e.region = onig_region_new();
  auto* s = reinterpret_cast<const OnigUChar*>(line.data());
  int r = onig_search_with_param(c.regex, s, s + end, s + pos, s + end, e.region, ONIG_OPTION_NONE, param);
  if (r < 0 && r != ONIG_MISMATCH) return search_failed;
  e.generation = cache.generation;
  e.from = pos;
  e.start = r >= 0 ? r : -1;
  region = e.region;
  return e.start;
}

bool LineParser::State::consider(const Regex& re, const Rule* rule, std::int32_t pos, std::uint32_t end,
                                 bool allow_a, bool allow_g, SearchCache& cache, Found& best) {
  const Compiled& c = rules.build(rules.compile(re, allow_a, allow_g));
  if (c.regex == nullptr) return true;
  const OnigRegion* region = nullptr;
  std::int32_t start = search(c, pos, end, cache, region);
  if (start == search_failed) return false;
  if (start >= 0 && start < best.start) best = {rule, region, start};
  return true;
}

std::int32_t LineParser::State::read_latest_start(const Compiled& c, std::uint32_t end, Level& level) {
  if (level.latest.size() <= c.id) level.latest.resize(c.id + 1);
  Level::Latest& slot = level.latest[c.id];
  const std::vector<std::string>& texts = rules.required(c);
  if (texts.empty()) {
    slot = {level.cache.generation, INT32_MAX};
    return INT32_MAX;
  }
  std::string_view text(line.data(), end);
  if (level.bytes_generation != level.cache.generation) {
    level.bytes_generation = level.cache.generation;
    level.last_byte.fill(-1);
    for (std::uint32_t i = 0; i < end; ++i)
      level.last_byte[static_cast<unsigned char>(text[i])] = static_cast<std::int32_t>(i);
  }
  std::int32_t latest = -1;
  for (const std::string& required : texts) {
    // No later than each of its bytes allows: most required texts are ruled out here.
    std::int32_t bound = INT32_MAX;
    for (std::size_t k = 0; k < required.size() && bound > latest; ++k)
      bound = std::min(bound, level.last_byte[static_cast<unsigned char>(required[k])] - static_cast<std::int32_t>(k));
    if (bound <= latest) continue;
    if (std::size_t at = last_start(text, required, static_cast<std::size_t>(bound)); at != std::string_view::npos)
      latest = std::max(latest, static_cast<std::int32_t>(at));
  }
  slot = {level.cache.generation, latest};
  return latest;
}

bool LineParser::State::find_next_by_search(const Frame& frame, std::int32_t pos, std::uint32_t end, bool first,
                                            bool allow_g, SearchCache& cache, Found& best) {
  const Rule& rule = *frame.rule;
  bool with_end = rule.kind == RuleKind::begin_end;
  if (with_end && !rule.end_last && !consider(*frame.tail, nullptr, pos, end, first, allow_g, cache, best))
    return false;
  for (const PatternEntry& p : rules.patterns(rule)) {
    if (best.start == pos) break;
    if (!consider(*p.regex, p.rule, pos, end, first, allow_g, cache, best)) return false;
  }
  if (with_end && rule.end_last && best.start != pos &&
      !consider(*frame.tail, nullptr, pos, end, first, allow_g, cache, best))
    return false;
  return true;
}

bool LineParser::State::find_next(const Frame& frame, std::int32_t pos, std::uint32_t end, bool first,
                                  std::int32_t anchor, Level& level, Found& best) {
  bool allow_g = pos == anchor;
  if (search_mode == Search::reference) return find_next_by_search(frame, pos, end, first, allow_g, level.cache, best);
  const Rule& rule = *frame.rule;
  bool separate_end = rule.kind == RuleKind::begin_end && rule.tail_back_references;
  if (separate_end && !consider(*frame.tail, nullptr, pos, end, first, allow_g, level.cache, best)) return false;
  const PatternSet& set = rules.pattern_set(rule, first, allow_g);
  if (set.entries.empty()) return true;
  // Every position from the start, each with every pattern that can start a match there, in
  // order: the first match found is the leftmost, and of those at one place the first listed.
  // A separate end found at `best.start` wins there unless it is applied last.
  std::int32_t last = separate_end && !rule.end_last ? best.start - 1 : best.start;
  auto* s = reinterpret_cast<const OnigUChar*>(line.data());
  const std::int32_t stop = static_cast<std::int32_t>(end);
  for (std::int32_t at = pos; at <= stop && at <= last;) {
    const std::vector<std::uint64_t>& by_byte =
        at > 0 && is_ascii_word_byte(s[at - 1]) ? set.by_byte_after_word : set.by_byte;
    const std::uint64_t* candidates =
        at < stop ? &by_byte[static_cast<std::size_t>(s[at]) * set.words] : set.empty.data();
    bool line_start = at == 0 || s[at - 1] == '\n';
    for (std::size_t w = 0; w < set.words; ++w) {
      std::uint64_t word = line_start ? candidates[w] : candidates[w] & set.inside_lines[w];
      for (std::uint64_t bits = word; bits != 0; bits &= bits - 1) {
        const PatternSet::Entry& e = set.entries[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
        const Compiled& c = at == pos ? *e.at_start : *e.later;
        if (!c.filter.plain) {
          std::int32_t other = past_plain[at];
          if (other >= stop || !c.filter.after_plain.test(s[other])) continue;
        }
        if (at > latest_start(c, end, level)) continue;
        if (rules.build(*e.at_start).regex == nullptr || rules.build(c).regex == nullptr) continue;
        int r = onig_match_with_param(c.regex, s, s + stop, s + at, level.region, ONIG_OPTION_NONE, param);
        if (r == ONIG_MISMATCH) continue;
        if (r < 0) return false;
        best = {e.rule, level.region, at};
        return true;
      }
    }
    if (at == stop) break;
    at += utf8_step(s[at]);
  }
  return true;
}

bool LineParser::State::check_while(std::vector<Frame>& stack, std::int32_t& pos, bool& first, std::int32_t& anchor,
                                    std::uint32_t end, SearchCache& cache) {
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (stack[i].rule->kind != RuleKind::begin_while) continue;
    Found found;
    if (!consider(*stack[i].tail, nullptr, pos, end, first, pos == anchor, cache, found)) return false;
    if (found.region == nullptr) {
      stack.resize(i);
      note_depth(stack);
      break;
    }
    std::int32_t match_end = found.region->end[0];
    produce(stack[i].content_scopes, found.start);
    if (!handle_captures(stack[i].content_scopes, stack[i].rule->tail_captures, *found.region, first, 0)) return false;
    produce(stack[i].content_scopes, match_end);
    anchor = match_end;
    if (match_end > pos) {
      pos = match_end;
      first = false;
    }
  }
  return true;
}

bool LineParser::State::handle_captures(ScopeId base, const std::vector<Capture>& captures, const OnigRegion& region,
                                        bool first, std::size_t depth) {
  if (captures.empty()) return true;
  struct Open {
    ScopeId scopes;
    std::int32_t end;
  };
  std::vector<Open> open;
  std::size_t count = std::min(captures.size(), static_cast<std::size_t>(region.num_regs));
  std::int32_t max_end = region.end[0];
  for (std::size_t i = 0; i < count; ++i) {
    const Capture& capture = captures[i];
    std::int32_t start = region.beg[i];
    std::int32_t end = region.end[i];
    if (start < 0 || end <= start) continue;
    if (capture.name.text.empty() && capture.content_name.text.empty() && capture.patterns == nullptr) continue;
    if (start > max_end) break;
    if (tokens == nullptr) {
      // Without tokens only the captures parsed again count: they spend the line's budget and
      // can fail it, just as when the line is tokenized.
      if (capture.patterns == nullptr || depth >= capture_depth_limit) continue;
      std::vector<Frame> nested{Frame{capture.patterns, nullptr, base, base, start, -1, false}};
      if (!tokenize(static_cast<std::uint32_t>(end), first && start == 0, start, nested, false, depth + 1)) return false;
      continue;
    }
    while (!open.empty() && open.back().end <= start) {
      produce(open.back().scopes, open.back().end);
      open.pop_back();
    }
    ScopeId outer = open.empty() ? base : open.back().scopes;
    produce(outer, start);
    if (capture.patterns != nullptr && depth < capture_depth_limit) {
      ScopeId name_scopes = push_name(outer, capture.name, region.end[0], region);
      ScopeId content = push_name(name_scopes, capture.content_name, region.end[0], region);
      std::vector<Frame> nested{Frame{capture.patterns, nullptr, name_scopes, content, start, -1, false}};
      if (!tokenize(static_cast<std::uint32_t>(end), first && start == 0, start, nested, false, depth + 1)) return false;
      continue;
    }
    if (!capture.name.text.empty()) open.push_back({push_name(outer, capture.name, region.end[0], region), end});
  }
  while (!open.empty()) {
    produce(open.back().scopes, open.back().end);
    open.pop_back();
  }
  return true;
}

bool LineParser::State::tokenize(std::uint32_t end, bool first, std::int32_t pos, std::vector<Frame>& stack,
                                 bool check, std::size_t depth) {
  if (levels.size() <= depth) levels.resize(depth + 1);
  Level& level = levels[depth];
  SearchCache& cache = level.cache;
  ++cache.generation;
  std::int32_t anchor = -1;
  if (check) {
    anchor = stack.back().begin_captured_eol ? 0 : -1;
    if (!check_while(stack, pos, first, anchor, end, cache)) return false;
  }
  // A grammar that keeps pushing and popping without advancing is stopped by the checks below;
  // this bound only guards against a cycle they miss.
  std::size_t steps_left = 4096 + 16 * static_cast<std::size_t>(end);
  while (true) {
    if (line_steps_left-- == 0) return false;
    Frame& top = stack.back();
    Found found;
    if (!find_next(top, pos, end, first, anchor, level, found)) return false;
    if (found.region == nullptr || steps_left-- == 0) {
      produce(top.content_scopes, end);
      return true;
    }
    const OnigRegion& region = *found.region;
    std::int32_t match_end = region.end[0];
    bool advanced = match_end > pos;
    if (found.rule == nullptr) {
      produce(top.content_scopes, found.start);
      top.content_scopes = top.name_scopes;
      if (!handle_captures(top.content_scopes, top.rule->tail_captures, region, first, depth)) return false;
      produce(top.content_scopes, match_end);
      Frame popped = top;
      stack.pop_back();
      note_depth(stack);
      anchor = popped.anchor_pos;
      if (!advanced && popped.enter_pos == pos) {
        stack.push_back(popped);
        produce(popped.content_scopes, end);
        return true;
      }
    } else {
      const Rule& rule = *found.rule;
      produce(top.content_scopes, found.start);
      ScopeId base = top.content_scopes;
      if (rule.kind == RuleKind::match) {
        ScopeId scopes_of_match = tokens != nullptr ? push_name(base, rule.name, end, region) : base;
        if (!handle_captures(scopes_of_match, rule.captures, region, first, depth)) return false;
        produce(scopes_of_match, match_end);
        if (!advanced) {
          if (stack.size() > 1) stack.pop_back();
          note_depth(stack);
          produce(stack.back().content_scopes, end);
          return true;
        }
      } else {
        if (stack.size() >= rule_stack_limit) return false;
        std::size_t below = stack.size() - 1;
        ScopeId name_scopes = push_name(base, rule.name, end, region);
        stack.push_back(Frame{&rule, rule.tail, name_scopes, name_scopes, pos, anchor,
                              static_cast<std::uint32_t>(match_end) == end});
        note_depth(stack);
        if (!handle_captures(name_scopes, rule.captures, region, first, depth)) return false;
        produce(name_scopes, match_end);
        anchor = match_end;
        Frame& pushed = stack.back();
        pushed.content_scopes = push_name(name_scopes, rule.content_name, end, region);
        if (rule.tail_back_references)
          pushed.tail = &rules.resolved_tail(resolve_back_references(rule.tail_source, std::string_view(line).substr(0, end), region));
        if (!advanced) {
          // The same rule entered again at the same place would loop for ever.
          bool again = false;
          for (std::size_t i = below + 1; i-- > 0 && stack[i].enter_pos == pushed.enter_pos;) {
            if (stack[i].rule == pushed.rule) {
              again = true;
              break;
            }
          }
          if (again) {
            stack.pop_back();
            produce(stack.back().content_scopes, end);
            return true;
          }
        }
      }
    }
    if (advanced) {
      pos = match_end;
      first = false;
    }
  }
}

LineParser::LineParser(const Program& program, Search search, bool from_first_line)
    : state_(std::make_unique<State>(*program.rules_, search)) {
  Program::Rules& rules = *program.rules_;
  ScopeId root = state_->scopes.push(ScopeTree::empty, rules.root.scope_name);
  state_->stack.push_back(Frame{rules.root_rule, nullptr, root, root, -1, -1, false});
  state_->first_line = from_first_line;
}

LineParser::~LineParser() = default;

const ScopeTree& LineParser::scopes() const { return state_->scopes; }

void LineParser::record_state(StateLog& log) const {
  log.parser_ = this;
  const State& s = *state_;
  // Consecutive lines often start from the same stack: it is kept once.
  if (!log.entries_.empty()) {
    const StateLog::Entry& last = log.entries_.back();
    bool same = last.first_line == s.first_line && last.count == s.stack.size();
    for (std::size_t i = 0; same && i < s.stack.size(); ++i) {
      const Frame& f = s.stack[i];
      same = log.frames_[last.offset + i] ==
             StateLog::SavedFrame{f.rule, f.tail, f.name_scopes, f.content_scopes, f.begin_captured_eol};
    }
    if (same) {
      log.entries_.push_back(last);
      return;
    }
  }
  auto offset = static_cast<std::uint32_t>(log.frames_.size());
  for (const Frame& f : s.stack)
    log.frames_.push_back({f.rule, f.tail, f.name_scopes, f.content_scopes, f.begin_captured_eol});
  log.entries_.push_back({offset, static_cast<std::uint32_t>(s.stack.size()), s.first_line});
}

namespace {

bool same_path(const ScopeTree& a, ScopeId x, const ScopeTree& b, ScopeId y) {
  if (&a == &b) return x == y;
  for (; x != ScopeTree::empty && y != ScopeTree::empty; x = a.parent(x), y = b.parent(y))
    if (a.scope(x) != b.scope(y)) return false;
  return x == ScopeTree::empty && y == ScopeTree::empty;
}

}  // namespace

bool LineParser::parse_line(std::string_view text, std::vector<Token>* tokens, StateLog& log) {
  record_state(log);
  bool parsed = parse_line(text, tokens);
  log.entries_.back().min_depth = static_cast<std::uint32_t>(state_->line_min_depth);
  log.entries_.back().max_depth = static_cast<std::uint32_t>(state_->line_max_depth);
  return parsed;
}

namespace {

// Whether the path `x` of `a` is the path `base` of `a` followed by the scopes that lead from
// `their_base` to `y` in `b`.
bool same_path_above(const ScopeTree& a, ScopeId x, ScopeId base, const ScopeTree& b, ScopeId y, ScopeId their_base) {
  for (; y != their_base; x = a.parent(x), y = b.parent(y)) {
    if (y == ScopeTree::empty || x == ScopeTree::empty || x == base) return false;
    if (a.scope(x) != b.scope(y)) return false;
  }
  return x == base;
}

}  // namespace

std::optional<Graft> LineParser::follows(const StateLog& log, std::size_t index) const {
  if (index >= log.entries_.size() || log.parser_ == nullptr) return std::nullopt;
  const State& s = *state_;
  const StateLog::Entry& e = log.entries_[index];
  if (e.first_line != s.first_line || e.count < 2 || s.stack.size() < 2) return std::nullopt;
  const StateLog::SavedFrame* theirs_frames = log.frames_.data() + e.offset;
  // The most top rules that agree, rule for rule; the scopes are checked below.
  std::size_t most = 0;
  while (most + 1 < e.count && most + 1 < s.stack.size()) {
    const Frame& f = s.stack[s.stack.size() - 1 - most];
    const StateLog::SavedFrame& g = theirs_frames[e.count - 1 - most];
    if (f.rule != g.rule || f.tail != g.tail || f.begin_captured_eol != g.begin_captured_eol) break;
    ++most;
  }
  if (most == 0) return std::nullopt;
  // No rule under the shared ones may check each line: it would see lines the other does not.
  std::size_t while_mine = 0;
  std::size_t while_theirs = 0;
  for (std::size_t i = 0; i < s.stack.size(); ++i)
    if (s.stack[i].rule->kind == RuleKind::begin_while) while_mine = i + 1;
  for (std::size_t i = 0; i < e.count; ++i)
    if (static_cast<const Rule*>(theirs_frames[i].rule)->kind == RuleKind::begin_while) while_theirs = i + 1;
  const ScopeTree& theirs = log.parser_->scopes();
  for (std::size_t shared = most; shared > 0; --shared) {
    std::size_t below = s.stack.size() - shared;
    std::size_t their_below = e.count - shared;
    if (while_mine > below || while_theirs > their_below) break;
    ScopeId base = s.stack[below - 1].content_scopes;
    ScopeId their_base = theirs_frames[their_below - 1].content_scopes;
    bool same = true;
    for (std::size_t i = 0; same && i < shared; ++i) {
      const Frame& f = s.stack[below + i];
      const StateLog::SavedFrame& g = theirs_frames[their_below + i];
      same = same_path_above(s.scopes, f.name_scopes, base, theirs, g.name_scopes, their_base) &&
             same_path_above(s.scopes, f.content_scopes, base, theirs, g.content_scopes, their_base);
    }
    if (same) return Graft{below, their_below};
  }
  return std::nullopt;
}

bool StateLog::stays_above(std::size_t index, const Graft& graft) const {
  if (index + 1 >= entries_.size()) return false;
  const Entry& e = entries_[index];
  return e.min_depth > graft.their_below && e.max_depth - graft.their_below + graft.below <= rule_stack_limit;
}

void LineParser::adopt(const StateLog& log, std::size_t index, const Graft& graft) {
  State& s = *state_;
  const StateLog::Entry& e = log.entries_[index];
  const ScopeTree& theirs = log.parser_->scopes();
  ScopeId their_base = graft.their_below == 0 ? ScopeTree::empty : log.frames_[e.offset + graft.their_below - 1].content_scopes;
  ScopeId base = graft.below == 0 ? ScopeTree::empty : s.stack[graft.below - 1].content_scopes;
  s.stack.resize(graft.below);
  std::vector<std::string_view> atoms;
  auto relocate = [&](ScopeId y) {
    atoms.clear();
    for (; y != their_base; y = theirs.parent(y)) atoms.push_back(theirs.scope(y));
    ScopeId x = base;
    for (auto it = atoms.rbegin(); it != atoms.rend(); ++it) x = s.scopes.push(x, *it);
    return x;
  };
  for (std::size_t i = graft.their_below; i < e.count; ++i) {
    const StateLog::SavedFrame& g = log.frames_[e.offset + i];
    s.stack.push_back(Frame{static_cast<const Rule*>(g.rule), static_cast<const Regex*>(g.tail),
                            relocate(g.name_scopes), relocate(g.content_scopes), -1, -1, g.begin_captured_eol});
  }
  s.first_line = e.first_line;
}

bool LineParser::in_state(const StateLog& log, std::size_t index) const {
  if (index >= log.entries_.size() || log.parser_ == nullptr) return false;
  const State& s = *state_;
  const StateLog::Entry& e = log.entries_[index];
  const ScopeTree& theirs = log.parser_->scopes();
  if (e.first_line != s.first_line || e.count != s.stack.size()) return false;
  for (std::size_t i = 0; i < s.stack.size(); ++i) {
    const Frame& f = s.stack[i];
    const StateLog::SavedFrame& g = log.frames_[e.offset + i];
    if (f.rule != g.rule || f.tail != g.tail || f.begin_captured_eol != g.begin_captured_eol ||
        !same_path(s.scopes, f.name_scopes, theirs, g.name_scopes) ||
        !same_path(s.scopes, f.content_scopes, theirs, g.content_scopes))
      return false;
  }
  return true;
}

bool LineParser::parse_line(std::string_view text, std::vector<Token>* tokens) {
  State& s = *state_;
  if (text.size() >= static_cast<std::size_t>(INT32_MAX) - 1) return false;
  // Only lines parsed for their state are kept and taken again.
  const bool keyed = tokens == nullptr && s.key_line(text);
  if (keyed) {
    if (auto it = s.outcomes.find(s.outcome_key); it != s.outcomes.end()) {
      if (it->second.parsed) s.stack = it->second.stack;
      s.first_line = false;
      s.line_min_depth = it->second.min_depth;
      s.line_max_depth = it->second.max_depth;
      return it->second.parsed;
    }
  }
  const bool parsed = s.parse(text, tokens);
  if (keyed && s.outcome_bytes < outcome_bytes_limit) {
    // With the map's node and the string's and vector's own parts.
    s.outcome_bytes += s.outcome_key.size() + s.stack.size() * sizeof(Frame) + sizeof(State::Outcome) +
                       sizeof(std::string) + 4 * sizeof(void*);
    s.outcomes.emplace(s.outcome_key, State::Outcome{parsed ? s.stack : std::vector<Frame>{}, parsed,
                                                     s.line_min_depth, s.line_max_depth});
  }
  return parsed;
}

bool LineParser::State::parse(std::string_view text, std::vector<Token>* tokens) {
  State& s = *this;
  s.line.assign(text);
  s.line += '\n';
  s.past_plain.resize(s.line.size() + 1);
  auto size = static_cast<std::int32_t>(s.line.size());
  s.past_plain[s.line.size()] = size;
  for (std::int32_t i = size - 1; i >= 0; --i)
    s.past_plain[i] = is_plain_byte(static_cast<unsigned char>(s.line[i])) ? s.past_plain[i + 1] : i;
  for (Frame& f : s.stack) f.enter_pos = f.anchor_pos = -1;
  std::vector<Frame> before = s.stack;
  if (tokens != nullptr) tokens->clear();
  s.tokens = tokens;
  s.last_end = 0;
  s.line_steps_left = line_step_base + line_steps_per_byte * text.size();
  s.line_min_depth = s.line_max_depth = s.stack.size();
  bool first = s.first_line;
  s.first_line = false;
  if (!s.tokenize(static_cast<std::uint32_t>(s.line.size()), first, 0, s.stack, true, 0)) {
    s.stack = std::move(before);
    if (tokens != nullptr) tokens->clear();
    return false;
  }
  return true;
}

std::string compare_searches(const Program& program, std::span<const std::string_view> lines) {
  LineParser filtered(program, Search::filtered);
  LineParser reference(program, Search::reference);
  std::vector<Token> a;
  std::vector<Token> b;
  auto render = [](const LineParser& parser, const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& t : tokens) out += std::to_string(t.end) + "=" + parser.scopes().path(t.scope) + "\n";
    return out;
  };
  for (std::size_t n = 0; n < lines.size(); ++n) {
    // Colouring parses valid text only.
    if (!encodings::is_valid_utf8(lines[n])) continue;
    bool parsed_a = filtered.parse_line(lines[n], &a);
    bool parsed_b = reference.parse_line(lines[n], &b);
    // Every pattern's own search, tried at every position, can fail in the regular-expression
    // engine (its match limit) where the filters rule the pattern out: it then has no tokens to
    // compare, and as the two parsers' states part there, neither have the lines after it.
    if (parsed_a && !parsed_b) return {};
    if (parsed_a != parsed_b)
      return "line " + std::to_string(n + 1) + ": parsed " + (parsed_a ? "only with filters" : "only by search");
    std::string ra = render(filtered, a);
    std::string rb = render(reference, b);
    if (ra != rb) return "line " + std::to_string(n + 1) + ":\nwith filters:\n" + ra + "by search:\n" + rb;
  }
  return {};
}

}  // namespace quorvel::cli::terminal::textmate
