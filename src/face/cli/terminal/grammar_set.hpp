#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "base/threads/scoped_thread.hpp"

namespace quorvel::cli::terminal {

namespace textmate {
class Program;
struct RawGrammar;
}  // namespace textmate

class SyntaxSet;

// One grammar of the set: the colouring rules of a language. Its document is read, and its
// rules compiled, only when a document is first coloured with it.
class Grammar {
 public:
  Grammar(const SyntaxSet& set, std::size_t index);
  ~Grammar();
  Grammar(const Grammar&) = delete;
  Grammar& operator=(const Grammar&) = delete;

  // The display name, shown in the header of the text diff.
  std::string_view name() const noexcept;
  std::string_view scope_name() const noexcept;
  // Lower case, without the dot.
  std::span<const std::string_view> extensions() const noexcept;
  bool is_plain_text() const noexcept { return index_ == 0; }

  // The compiled rules; none when the grammar's document cannot be read.
  const textmate::Program* program() const;
  const textmate::RawGrammar* raw() const;

 private:
  const SyntaxSet& set_;
  std::size_t index_;
  mutable std::once_flag raw_once_;
  mutable std::once_flag program_once_;
  mutable std::unique_ptr<textmate::RawGrammar> raw_;
  mutable std::unique_ptr<textmate::Program> program_;
};

// The grammars built into the program, with "Plain Text" always among them.
class SyntaxSet {
 public:
  SyntaxSet();
  ~SyntaxSet();
  SyntaxSet(const SyntaxSet&) = delete;
  SyntaxSet& operator=(const SyntaxSet&) = delete;

  std::size_t size() const noexcept { return grammars_.size(); }
  const Grammar& at(std::size_t index) const { return grammars_.at(index); }

  // The grammar that claims the extension (given without its dot), whatever its ASCII case.
  const Grammar* find_by_extension(std::string_view extension) const;
  // A grammar whose display name is exactly the token, else one that claims it as an extension,
  // else one whose display name or further names match it, ASCII case aside.
  const Grammar* find_by_token(std::string_view token) const;
  // The grammar with that scope name, for grammars that include others.
  const Grammar* find_by_scope(std::string_view scope_name) const;
  const Grammar& plain_text() const { return grammars_.front(); }

  struct Indexes;

 private:
  friend class Grammar;
  std::deque<Grammar> grammars_;
  std::unique_ptr<Indexes> indexes_;
};

// The set, loaded on first use in the process and shared afterwards.
const SyntaxSet& syntax_set();

// The grammar a language name finds: the first of the catalog's grammar names for it that the set
// knows, else the name itself; none when neither finds one.
const Grammar* grammar_for_language(std::string_view language);

// The grammar for a diff: from the left side's file extension unless the language was given
// explicitly, from the language catalog's grammar names for the language, from the language
// name itself, from the extension again, and else plain text.
const Grammar& choose_grammar(std::string_view left_name, std::string_view language, bool language_given);

// A grammar read, with the grammars it includes, and its rules set up on a thread of its own while
// the caller goes on: colouring with it waits for that work instead of doing it again. The thread
// is joined when this is dropped.
class GrammarPreparation {
 public:
  GrammarPreparation() = default;

 private:
  friend GrammarPreparation prepare_grammar(std::string_view, std::optional<std::string_view>);
  threads::ScopedThread thread_;
};

// Prepares the grammar choose_grammar() would take for a left side of that name, in that
// language when one is given; nothing for plain text, or when no thread starts.
GrammarPreparation prepare_grammar(std::string_view left_name, std::optional<std::string_view> language);

}  // namespace quorvel::cli::terminal
