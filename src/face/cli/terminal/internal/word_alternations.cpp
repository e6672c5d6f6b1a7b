#include "face/cli/terminal/internal/word_alternations.hpp"

// Oniguruma would otherwise define UChar, which ICU declares too.
#define ONIG_ESCAPE_UCHAR_COLLISION 1
#include <oniguruma.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "face/cli/terminal/internal/pattern_filter.hpp"

namespace quorvel::cli::terminal::textmate {

namespace {

// The words in order, each written once: a word met again can only repeat what its first
// occurrence led to.
std::vector<std::string_view> distinct_words(std::string_view body) {
  std::vector<std::string_view> words;
  for (std::size_t start = 0;;) {
    std::size_t bar = body.find('|', start);
    std::string_view word = body.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
    if (bar == std::string_view::npos) return words;
    start = bar + 1;
  }
}

// Words grouped by their first character, in the order the groups first appear; each group is
// its shared beginning, then the tree of what follows it.
void append_tree(std::string& out, const std::vector<std::string_view>& words) {
  std::vector<bool> taken(words.size(), false);
  bool first_branch = true;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (taken[i]) continue;
    if (!first_branch) out += '|';
    first_branch = false;
    std::vector<std::string_view> group;
    for (std::size_t j = i; j < words.size(); ++j) {
      bool same_start = words[i].empty() ? words[j].empty() : !words[j].empty() && words[j][0] == words[i][0];
      if (!same_start) continue;
      taken[j] = true;
      group.push_back(words[j]);
    }
    if (group.size() == 1) {
      out += group.front();
      continue;
    }
    std::size_t shared = group.front().size();
    for (std::string_view w : group) {
      std::size_t k = 0;
      while (k < shared && k < w.size() && w[k] == group.front()[k]) ++k;
      shared = k;
    }
    out += group.front().substr(0, shared);
    for (std::string_view& w : group) w.remove_prefix(shared);
    out += "(?:";
    append_tree(out, group);
    out += ')';
  }
}

// Where a character class opened at `open` ends (just past its closing bracket), or npos when
// its reading is uncertain (a bracket first in the class, or no end).
std::size_t class_end(std::string_view p, std::size_t open) {
  std::size_t i = open + 1;
  if (i < p.size() && p[i] == '^') ++i;
  if (i < p.size() && p[i] == ']') return std::string_view::npos;
  std::size_t depth = 1;
  while (i < p.size()) {
    char c = p[i];
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c == '[') {
      ++depth;
    } else if (c == ']' && --depth == 0) {
      return i + 1;
    }
    ++i;
  }
  return std::string_view::npos;
}

// The opening of a group that may be rewritten at `open` ("(", "(?:" or a look-around), or
// empty for any other.
std::string_view group_opening(std::string_view p, std::size_t open) {
  std::string_view rest = p.substr(open);
  for (std::string_view opening : {"(?:", "(?=", "(?!", "(?<=", "(?<!"})
    if (rest.starts_with(opening)) return opening;
  if (rest.size() > 1 && rest[1] != '?') return rest.substr(0, 1);
  return {};
}

}  // namespace

std::optional<std::string> factor_word_alternations(std::string_view p) {
  std::string out;
  out.reserve(p.size());
  bool changed = false;
  std::size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == '\\') {
      // Quoted runs could hide anything.
      if (i + 1 < p.size() && p[i + 1] == 'Q') return std::nullopt;
      out.append(p.substr(i, 2));
      i += 2;
      continue;
    }
    if (c == '[') {
      std::size_t end = class_end(p, i);
      if (end == std::string_view::npos) return std::nullopt;
      out.append(p.substr(i, end - i));
      i = end;
      continue;
    }
    if (c != '(') {
      out += c;
      ++i;
      continue;
    }
    // Options (case folding above all) and comments change what a word matches or hides.
    if (i + 2 < p.size() && p[i + 1] == '?') {
      char kind = p[i + 2];
      if (kind == '#' || kind == '-' || kind == '^' || (kind >= 'a' && kind <= 'z') || (kind >= 'A' && kind <= 'Z'))
        return std::nullopt;
    }
    std::string_view opening = group_opening(p, i);
    std::size_t body = i + opening.size();
    std::size_t end = body;
    bool bars = false;
    while (end < p.size() && (is_ascii_word_byte(static_cast<unsigned char>(p[end])) || p[end] == '|')) {
      bars |= p[end] == '|';
      ++end;
    }
    if (opening.empty() || !bars || end >= p.size() || p[end] != ')') {
      out += c;
      ++i;
      continue;
    }
    std::size_t written = out.size();
    out += opening;
    append_tree(out, distinct_words(p.substr(body, end - body)));
    out += ')';
    changed |= std::string_view(out).substr(written) != p.substr(i, end + 1 - i);
    i = end + 1;
  }
  if (!changed) return std::nullopt;
  return out;
}

namespace {

struct OwnRegex {
  regex_t* regex = nullptr;
  OnigRegion* region = onig_region_new();
  explicit OwnRegex(std::string_view source) {
    auto* s = reinterpret_cast<const OnigUChar*>(source.data());
    OnigErrorInfo info;
    if (onig_new(&regex, s, s + source.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT,
                 &info) != ONIG_NORMAL)
      regex = nullptr;
  }
  ~OwnRegex() {
    onig_region_free(region, 1);
    if (regex != nullptr) onig_free(regex);
  }
  OwnRegex(const OwnRegex&) = delete;
  OwnRegex& operator=(const OwnRegex&) = delete;
};

}  // namespace

std::string compare_factored(std::string_view pattern, std::span<const std::string_view> texts) {
  std::optional<std::string> factored = factor_word_alternations(pattern);
  if (!factored) return {};
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
  });
  OwnRegex written(pattern);
  OwnRegex rewritten(*factored);
  if ((written.regex == nullptr) != (rewritten.regex == nullptr)) return "only one of the two compiles: " + *factored;
  if (written.regex == nullptr) return {};
  for (std::string_view text : texts) {
    auto* s = reinterpret_cast<const OnigUChar*>(text.data());
    for (std::size_t at = 0; at <= text.size(); ++at) {
      int a = onig_match(written.regex, s, s + text.size(), s + at, written.region, ONIG_OPTION_NONE);
      int b = onig_match(rewritten.regex, s, s + text.size(), s + at, rewritten.region, ONIG_OPTION_NONE);
      bool same = a == b;
      for (int g = 0; same && a >= 0 && g < written.region->num_regs; ++g)
        same = written.region->beg[g] == rewritten.region->beg[g] && written.region->end[g] == rewritten.region->end[g];
      if (!same) return *factored + " differs on \"" + std::string(text) + "\" at " + std::to_string(at);
    }
  }
  return {};
}

}  // namespace quorvel::cli::terminal::textmate
