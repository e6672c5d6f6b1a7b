/*
 * Finds the grammar for a file name, language or scope among those embedded in the program, and
 * unpacks, reads and compiles each one only when it is first needed. The shared SyntaxSet fills
 * its lookup maps up front with positions that serve both the embedded table and its own list of
 * grammars. choose_grammar picks from these maps, and the picked grammar's program() builds on its
 * raw() form. Programs find other grammars by scope through the same set, so they share what has
 * been read.
 */
#include "face/cli/terminal/grammar_set.hpp"

#include <zlib.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "face/cli/terminal/internal/embedded_syntax.hpp"
#include "face/cli/terminal/internal/textmate.hpp"
#include "base/encodings/text_scan.hpp"
#include "formats/language_catalog/catalog.hpp"

namespace quorvel::cli::terminal {

namespace {

constexpr std::string_view plain_text_document = R"({"scopeName": "text.plain", "patterns": []})";

// The buffer gets its full size beforehand, since zlib's uncompress does not grow it. A failure or
// a different size gives an empty string, never part of a grammar.
std::string inflate_grammar(const embedded::EmbeddedGrammar& g) {
  std::string out(g.size, '\0');
  uLongf size = static_cast<uLongf>(g.size);
  auto* source = reinterpret_cast<const Bytef*>(embedded::packed_grammars.data() + g.offset);
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, source, static_cast<uLong>(g.packed_size)) != Z_OK ||
      size != g.size)
    return {};
  return out;
}

}  // namespace

// Serves as the library handed to each Program: a scope resolves to another grammar's raw form,
// which is read at that moment if it was not before.
struct SyntaxSet::Indexes final : textmate::GrammarLibrary {
  explicit Indexes(const SyntaxSet& s) : set(s) {}
  const SyntaxSet& set;
  language_catalog::TextMap<std::size_t> extensions;
  language_catalog::TextMap<std::size_t> exact_names;
  // Keys are in ASCII lower case, so a lookup must fold its text the same way.
  language_catalog::TextMap<std::size_t> folded_names;
  language_catalog::TextMap<std::size_t> scopes;

  const textmate::RawGrammar* find(std::string_view scope_name) const override {
    const Grammar* g = set.find_by_scope(scope_name);
    return g != nullptr ? g->raw() : nullptr;
  }
};

Grammar::Grammar(const SyntaxSet& set, std::size_t index) : set_(set), index_(index) {}
Grammar::~Grammar() = default;

std::string_view Grammar::name() const noexcept { return embedded::grammars[index_].name; }
std::string_view Grammar::scope_name() const noexcept { return embedded::grammars[index_].scope; }
std::span<const std::string_view> Grammar::extensions() const noexcept {
  return embedded::grammars[index_].extensions;
}

// Threads that ask at once wait for a single read. A document that cannot be read leaves null, and
// later calls return that null without trying again.
const textmate::RawGrammar* Grammar::raw() const {
  std::call_once(raw_once_, [this] {
    const embedded::EmbeddedGrammar& g = embedded::grammars[index_];
    std::string document = is_plain_text() ? std::string(plain_text_document) : inflate_grammar(g);
    if (auto read = textmate::read_grammar(document))
      raw_ = std::make_unique<textmate::RawGrammar>(std::move(*read));
  });
  return raw_.get();
}

// Needs a flag of its own: raw() runs inside this call, and call_once entered again on the same
// flag would wait on itself.
const textmate::Program* Grammar::program() const {
  std::call_once(program_once_, [this] {
    if (const textmate::RawGrammar* r = raw()) program_ = std::make_unique<textmate::Program>(*set_.indexes_, *r);
  });
  return program_.get();
}

// try_emplace keeps the entry already there, so where grammars share a key the earlier one in the
// table wins.
SyntaxSet::SyntaxSet() : indexes_(std::make_unique<Indexes>(*this)) {
  for (std::size_t i = 0; i < embedded::grammars.size(); ++i) {
    grammars_.emplace_back(*this, i);
    const embedded::EmbeddedGrammar& g = embedded::grammars[i];
    indexes_->exact_names.try_emplace(std::string(g.name), i);
    indexes_->folded_names.try_emplace(encodings::ascii_lower(g.name), i);
    indexes_->scopes.try_emplace(std::string(g.scope), i);
  }
  // Further names come after every display name, so that no display name is shadowed.
  for (std::size_t i = 0; i < embedded::grammars.size(); ++i)
    for (std::string_view name : embedded::grammars[i].names)
      indexes_->folded_names.try_emplace(encodings::ascii_lower(name), i);
  // Stored as the table spells them, while the lookup folds its argument: an extension must be in
  // lower case here to be found.
  for (const embedded::ExtensionClaim& claim : embedded::extension_claims)
    indexes_->extensions.try_emplace(std::string(claim.extension), claim.grammar);
}

SyntaxSet::~SyntaxSet() = default;

const Grammar* SyntaxSet::find_by_extension(std::string_view extension) const {
  auto it = indexes_->extensions.find(encodings::ascii_lower(extension));
  return it == indexes_->extensions.end() ? nullptr : &grammars_[it->second];
}

// The exact display name goes first because names that differ only in case share one folded key.
// An extension comes before a folded name.
const Grammar* SyntaxSet::find_by_token(std::string_view token) const {
  if (auto it = indexes_->exact_names.find(token); it != indexes_->exact_names.end()) return &grammars_[it->second];
  if (const Grammar* g = find_by_extension(token)) return g;
  auto it = indexes_->folded_names.find(encodings::ascii_lower(token));
  return it == indexes_->folded_names.end() ? nullptr : &grammars_[it->second];
}

const Grammar* SyntaxSet::find_by_scope(std::string_view scope_name) const {
  auto it = indexes_->scopes.find(scope_name);
  return it == indexes_->scopes.end() ? nullptr : &grammars_[it->second];
}

const SyntaxSet& syntax_set() {
  // Never destroyed: freeing the grammars read and the patterns compiled, tens of thousands of
  // pieces, would only hold up the process's exit.
  static const SyntaxSet* const set = new SyntaxSet;
  return *set;
}

// Aliases are tried in their order; when none names a grammar, the language's own text is tried.
const Grammar* grammar_for_language(std::string_view language) {
  const SyntaxSet& set = syntax_set();
  if (auto names = language_catalog::terminal_aliases(language))
    for (const std::string& name : *names)
      if (const Grammar* g = set.find_by_token(name)) return g;
  return set.find_by_token(language);
}

// A given language outranks the extension; otherwise the extension decides unless it is unknown or
// means plain text. "a.tar.gz" is looked up as "gz", and a name without a dot leaves the choice to
// the language.
const Grammar& choose_grammar(std::string_view left_name, std::string_view language, bool language_given) {
  const SyntaxSet& set = syntax_set();
  std::optional<std::string_view> extension;
  if (std::size_t dot = left_name.rfind('.'); dot != std::string_view::npos) extension = left_name.substr(dot + 1);
  if (!language_given && extension) {
    const Grammar* g = set.find_by_extension(*extension);
    if (g != nullptr && !g->is_plain_text()) return *g;
  }
  if (const Grammar* g = grammar_for_language(language)) return *g;
  // Reached when the language matches no grammar: an extension passed over above, for a given
  // language or as plain text, still counts before the fallback.
  if (extension)
    if (const Grammar* g = set.find_by_extension(*extension)) return *g;
  return set.plain_text();
}

// The name and language must be those later passed to choose_grammar, or another grammar is made
// ready.
GrammarPreparation prepare_grammar(std::string_view left_name, std::optional<std::string_view> language) {
  GrammarPreparation preparation;
  const Grammar& grammar = choose_grammar(left_name, language.value_or(""), language.has_value());
  if (grammar.is_plain_text()) return preparation;
  // The grammars the root patterns include are read with them; the others only when a line first
  // reaches them, as many grammars include others that few files need.
  auto started = threads::ScopedThread::start({.name = "quorvel-grammar"}, [&grammar] {
    if (const textmate::Program* program = grammar.program()) program->prepare();
  });
  // If no thread started, the first call of program() does the work itself; if one is still
  // compiling, that call waits for it.
  if (started) preparation.thread_ = std::move(*started);
  return preparation;
}

}  // namespace quorvel::cli::terminal
