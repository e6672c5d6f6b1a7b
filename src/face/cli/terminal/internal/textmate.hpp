#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/value/value.hpp"

// A TextMate grammar engine: begin/end and begin/while rules, captures (also with patterns of
// their own), includes of repository entries, of "$self", "$base" and of other grammars by
// scope name, back-references from end and while patterns to the begin match, and the rule
// stack carried from line to line. Regular expressions run on Oniguruma.
namespace quorvel::cli::terminal::textmate {

// A grammar as read from its JSON document.
struct RawGrammar {
  value::Value tree;
  std::string scope_name;
};

// Reads a grammar document; the refusal says why.
std::expected<RawGrammar, std::string> read_grammar(std::string_view document);

// Finds the grammars that others include by scope name. Safe to call from several threads.
class GrammarLibrary {
 public:
  virtual const RawGrammar* find(std::string_view scope_name) const = 0;

 protected:
  ~GrammarLibrary() = default;
};

// The rules of one root grammar, compiled as lines first need them and then shared, read-only,
// by every parser of that grammar, on any thread. A pattern is compiled when a search first tries
// it, not when its rule is first entered.
class Program {
 public:
  Program(const GrammarLibrary& library, const RawGrammar& root);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Compiles the patterns a line searches first, those of the grammar's root, which the first
  // line of every parser would otherwise wait for.
  void prepare() const;

  struct Rules;

 private:
  friend class LineParser;
  std::unique_ptr<Rules> rules_;
};

// A node of a parser's scope tree: the path of scopes from the root to it.
using ScopeId = std::uint32_t;

class ScopeTree {
 public:
  static constexpr ScopeId empty = 0;

  ScopeTree();
  ScopeId push(ScopeId parent, std::string_view scope);
  ScopeId parent(ScopeId id) const { return nodes_[id].parent; }
  std::string_view scope(ScopeId id) const { return atoms_[nodes_[id].atom]; }
  std::size_t size() const { return nodes_.size(); }
  // The scopes of the path, root first, joined by spaces.
  std::string path(ScopeId id) const;

 private:
  struct Node {
    ScopeId parent;
    std::uint32_t atom;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  std::vector<Node> nodes_;
  std::vector<std::string> atoms_;
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> atom_ids_;
  std::unordered_map<std::uint64_t, ScopeId> children_;
};

// The end (exclusive byte offset in the line) of a token and its scope path; a token starts
// where the previous one ends.
struct Token {
  std::uint32_t end;
  ScopeId scope;
};

// Rules open at once, over all lines so far. Each open rule lengthens every scope path inside it,
// so unbounded nesting makes a line's cost grow with the square of its length; real sources stay
// far below this.
inline constexpr std::size_t rule_stack_limit = 256;
// Matches one line may take, in all its levels: a base and a share per byte.
inline constexpr std::size_t line_step_base = 4'096;
inline constexpr std::size_t line_steps_per_byte = 8;

// How a parser finds the next match on a line. `filtered` passes over the places where no
// pattern can start and tries the rest in order; `reference` runs every pattern's own search,
// slower and simpler, and is kept to check the other against: both give the same tokens.
enum class Search : std::uint8_t { filtered, reference };

class LineParser;

// Where one parser's rule stack stands for another's: above its first `below` rules, the other's
// rules above its first `their_below`.
struct Graft {
  std::size_t below = 0;
  std::size_t their_below = 0;
};

// The states a parser started lines from, in order, so that another parser of the same program
// can tell later whether it has reached one of them: from there on both parse alike.
class StateLog {
 public:
  std::size_t size() const { return entries_.size(); }
  // Whether the line parsed from the state at `index` kept the rules above the graft's
  // `their_below` open all through, and would have stayed within the rule stack's limit with
  // `below` rules under them instead.
  bool stays_above(std::size_t index, const Graft& graft) const;

 private:
  friend class LineParser;
  struct SavedFrame {
    const void* rule;
    const void* tail;
    ScopeId name_scopes;
    ScopeId content_scopes;
    bool begin_captured_eol;
    bool operator==(const SavedFrame&) const = default;
  };
  struct Entry {
    std::uint32_t offset;  // into frames
    std::uint32_t count;
    bool first_line;
    // Of the line parsed from it, when it was: the fewest and most rules open at once.
    std::uint32_t min_depth = 0;
    std::uint32_t max_depth = 0;
  };
  const LineParser* parser_ = nullptr;  // the one that records, whose scope tree the ids are of
  std::vector<SavedFrame> frames_;
  std::vector<Entry> entries_;
};

// Parses the lines of one document in order, carrying the rule stack from line to line.
class LineParser {
 public:
  // `from_first_line` false: the first line given is not the document's first, and the parser
  // starts from the grammar's root as if the lines before had left it there.
  explicit LineParser(const Program& program, Search search = Search::filtered, bool from_first_line = true);
  ~LineParser();
  LineParser(const LineParser&) = delete;
  LineParser& operator=(const LineParser&) = delete;

  // Parses the next line (its text without a line ending). With `tokens`, they are replaced by
  // the line's tokens, which cover the text in order; without, only the state advances, and the
  // line succeeds or fails as it would with them (a line met before from the same state, without
  // tokens, is not parsed again: its outcome is kept). False when the regular-expression engine gave
  // up on the line, or the line took more matches or opened more rules than a line is allowed:
  // the state is then as before it.
  bool parse_line(std::string_view text, std::vector<Token>* tokens);

  const ScopeTree& scopes() const;

  // Adds the state the next line starts from to `log`, which only this parser records into.
  void record_state(StateLog& log) const;
  // Whether the next line starts from the state `log` holds at `index`: the rule stack, scopes
  // compared by their paths, and whether it is the first line.
  bool in_state(const StateLog& log, std::size_t index) const;

  // parse_line that first records the state it starts from in `log`, and then how deep the
  // rule stack went in the line.
  bool parse_line(std::string_view text, std::vector<Token>* tokens, StateLog& log);

  // Where the top rules of this parser's stack are the top rules of the state `log` holds at
  // `index`, the same rules with the same scopes above those of the rules under them, and no rule
  // under them on either side checks each line (a while rule): the graft, with as many rules
  // shared as can be. As long as the logged parse keeps those rules open, and no line is shown,
  // this parser would go through the same states on top of its own rules under them.
  std::optional<Graft> follows(const StateLog& log, std::size_t index) const;
  // Takes the state logged at `index` above the graft's `their_below` rules, on top of this
  // parser's first `below`; with none below, the whole logged state, as in_state() allowed.
  void adopt(const StateLog& log, std::size_t index, const Graft& graft);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Parses the lines in order with each way of searching and describes the first line whose
// outcome or tokens (ends and scope paths) differ; empty when none does.
std::string compare_searches(const Program& program, std::span<const std::string_view> lines);

}  // namespace quorvel::cli::terminal::textmate
