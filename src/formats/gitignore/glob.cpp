/*
 * Translates path globs into RE2 expressions and matches a text against many of them at once.
 * Translator walks a glob from left to right and appends to out_, with GlobSyntax choosing between
 * strict and lenient readings; glob_expression runs it and adds a length limit. GlobSet::build
 * translates the globs, spreads the expressions over several RE2 sets and compiles them; a single
 * bad glob fails the whole build. matches and matching then query the sets in turn, and firsts
 * turns positions within a set back into glob indices.
 */
#include "formats/gitignore/glob.hpp"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::gitignore {

namespace {

// Memory the matcher may use for all globs of a set; a set beyond it fails to build or matches
// nothing. Each part gets its share, and at least the second figure.
constexpr std::int64_t set_memory_limit = 64 << 20;
constexpr std::int64_t least_set_memory = 8 << 20;
// The matcher simplifies a set's expressions in one walk that stops, and says so on standard
// error, past about a million nodes: many globs go into several sets, each well within that.
constexpr std::size_t globs_per_set = 1000;
constexpr std::size_t expression_bytes_per_set = 128 << 10;
// A longer expression alone could exceed the walk.
constexpr std::size_t longest_expression = 128 << 10;
constexpr std::string_view too_long = "the pattern is too long";

constexpr std::string_view unclosed_class = "unclosed character class; missing ']'";
constexpr std::string_view unclosed_group = "unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)";
constexpr std::string_view unopened_group = "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)";
constexpr std::string_view bad_double_star = "invalid use of **; must be one path component";
constexpr std::string_view dangling_escape = "dangling '\\'";

std::string code_point_text(char32_t c) {
  std::string text;
  encodings::append_utf8(text, c);
  return text;
}

// Hex escapes need no care for characters that mean something inside a class: "]" becomes \x{5d}.
std::string class_member(char32_t c) { return fmt::format("\\x{{{:x}}}", static_cast<std::uint32_t>(c)); }

// Turns one glob into an expression, left to right.
class Translator {
 public:
  Translator(std::string_view glob, const GlobSyntax& syntax) : glob_(glob), syntax_(syntax) {}

  std::expected<std::string, std::string> run() {
    out_ = "(?s)";
    if (syntax_.case_insensitive) out_ += "(?i)";
    while (pos_ < glob_.size()) {
      const char c = glob_[pos_];
      // star, bracket and escape move pos_ on themselves and return a message only on failure.
      std::optional<std::string_view> failure;
      if (c == '*') {
        failure = star();
      } else if (c == '?') {
        ++pos_;
        out_ += syntax_.literal_separator ? "[^/]" : ".";
      } else if (c == '[') {
        failure = bracket();
      } else if (c == '\\') {
        failure = escape();
      } else if (!syntax_.literal_braces && c == '{') {
        ++pos_;
        if (++depth_ > brace_nesting_limit)
          return std::unexpected(fmt::format("alternate groups are nested more than {} deep", brace_nesting_limit));
        out_ += "(?:";
      } else if (!syntax_.literal_braces && c == '}') {
        if (depth_ == 0) return std::unexpected(std::string(unopened_group));
        ++pos_;
        --depth_;
        out_ += ")";
      } else if (!syntax_.literal_braces && c == ',' && depth_ > 0) {
        // A comma separates only inside a group: "{a,b}" gives "(?:a|b)", while "a,b" stays
        // literal.
        ++pos_;
        out_ += "|";
      } else {
        literal(encodings::next_code_point(glob_, pos_));
      }
      if (failure) return std::unexpected(std::string(*failure));
    }
    if (depth_ > 0) return std::unexpected(std::string(unclosed_group));
    return std::move(out_);
  }

 private:
  void literal(char32_t c) {
    // Unescaped, so that a following "**" can take it back.
    if (c == U'/') {
      out_ += '/';
      return;
    }
    if (c == 0xFFFD) {
      out_ += class_member(c);
      return;
    }
    out_ += RE2::QuoteMeta(code_point_text(c));
  }

  // Whether a "**" at this place begins a path component; in an open group "{" and "," count as
  // starts, so "{a,**}/b" is accepted.
  bool branch_start(std::size_t at) const {
    if (at == 0) return true;
    const char before = glob_[at - 1];
    return before == '/' || (depth_ > 0 && !syntax_.literal_braces && (before == '{' || before == ','));
  }
  bool branch_end(std::size_t at) const {
    if (at >= glob_.size()) return true;
    const char next = glob_[at];
    return next == '/' || (depth_ > 0 && !syntax_.literal_braces && (next == '}' || next == ','));
  }

  std::optional<std::string_view> star() {
    const std::size_t start = pos_;
    while (pos_ < glob_.size() && glob_[pos_] == '*') ++pos_;
    const std::size_t run = pos_ - start;
    const std::string_view single = syntax_.literal_separator ? "[^/]*" : ".*";
    if (run == 1) {
      out_ += single;
      return std::nullopt;
    }
    // Three or more stars are never a whole component, and neither is the pair in "a**b".
    const bool whole = run == 2 && branch_start(start) && branch_end(pos_);
    if (!whole) {
      if (!syntax_.lenient_double_star) return bad_double_star;
      out_ += single;
      return std::nullopt;
    }
    const bool slash_before = start > 0 && glob_[start - 1] == '/';
    const bool slash_after = pos_ < glob_.size() && glob_[pos_] == '/';
    if (slash_before && out_.ends_with('/')) out_.pop_back();
    if (slash_before && slash_after) {
      ++pos_;
      out_ += "(?:/|/.*/)";
    } else if (slash_after) {
      ++pos_;
      out_ += "(?:/?|.*/)";
    } else if (slash_before) {
      out_ += "/.*";
    } else {
      out_ += ".*";
    }
    return std::nullopt;
  }

  std::optional<std::string_view> escape() {
    ++pos_;
    if (pos_ >= glob_.size()) return dangling_escape;
    literal(encodings::next_code_point(glob_, pos_));
    return std::nullopt;
  }

  // One item of a class: a code point, or a named class (gitignore lines only).
  std::string items_of(char32_t low, char32_t high) const {
    // Where "/" may not be matched, a range across it is split: "+" to "9" becomes "+" to "." and
    // "0" to "9". A lone "/" gives empty text, which bracket handles.
    if (!syntax_.literal_separator || high < U'/' || low > U'/') {
      return low == high ? class_member(low) : class_member(low) + "-" + class_member(high);
    }
    std::string text;
    if (low < U'/') text += low == U'.' ? class_member(low) : class_member(low) + "-" + class_member(U'.');
    if (high > U'/') text += high == U'0' ? class_member(high) : class_member(U'0') + "-" + class_member(high);
    return text;
  }

  std::optional<std::string_view> bracket() {
    const std::size_t open = pos_;
    std::size_t at = pos_ + 1;
    bool negated = false;
    if (at < glob_.size() && (glob_[at] == '!' || glob_[at] == '^')) {
      negated = true;
      ++at;
    }
    std::string members;
    bool first = true;
    for (;;) {
      if (at >= glob_.size()) {
        if (!syntax_.lenient_brackets) return unclosed_class;
        // Backs up so that "[" becomes a literal and the characters after it are translated anew
        // as ordinary glob text.
        pos_ = open + 1;
        literal(U'[');
        return std::nullopt;
      }
      // A "]" right after the opening or the negation is a member: "[]a]" matches "]" or "a".
      if (glob_[at] == ']' && !first) break;
      first = false;
      // An unknown name falls through, and its "[" is taken as an ordinary member.
      if (syntax_.literal_separator && glob_[at] == '[' && glob_.substr(at).starts_with("[:")) {
        const std::size_t close = glob_.find(":]", at + 2);
        if (close != std::string_view::npos) {
          const std::string_view name = glob_.substr(at + 2, close - at - 2);
          static constexpr std::string_view known[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                                       "lower", "print", "punct", "space", "upper", "xdigit"};
          for (std::string_view candidate : known) {
            if (candidate == name) {
              members += fmt::format("[:{}:]", name);
              at = close + 2;
              goto next_item;
            }
          }
        }
      }
      {
        if (syntax_.literal_separator && glob_[at] == '\\' && at + 1 < glob_.size()) ++at;
        const char32_t low = encodings::next_code_point(glob_, at);
        char32_t high = low;
        // A hyphen just before "]" is a member: "[a-]" matches "a" or "-".
        if (at + 1 < glob_.size() && glob_[at] == '-' && glob_[at + 1] != ']') {
          ++at;
          if (syntax_.literal_separator && glob_[at] == '\\' && at + 1 < glob_.size()) ++at;
          high = encodings::next_code_point(glob_, at);
          if (high < low) {
            // Kept in a member because the returned view must stay valid until run copies it.
            range_failure_ = fmt::format("invalid range; '{}' > '{}'", code_point_text(low), code_point_text(high));
            return range_failure_;
          }
        }
        members += items_of(low, high);
      }
    next_item:;
    }
    pos_ = at + 1;
    // Reached when "/" was the only thing listed and got dropped: "[/]" can match nothing, "[!/]"
    // any character but "/".
    if (members.empty()) {
      out_ += negated ? (syntax_.literal_separator ? "[^/]" : "(?s:.)") : "[^\\x00-\\x{10ffff}]";
      return std::nullopt;
    }
    out_ += negated ? "[^" : "[";
    out_ += members;
    // Without this "[!a]" would match a slash.
    if (negated && syntax_.literal_separator) out_ += "/";
    out_ += "]";
    return std::nullopt;
  }

  std::string_view glob_;
  const GlobSyntax& syntax_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::string out_;
  std::string range_failure_;
};

}  // namespace

std::expected<std::string, std::string> glob_expression(std::string_view glob, const GlobSyntax& syntax) {
  auto expression = Translator(glob, syntax).run();
  // The limit applies to the translated expression, which can be longer than its glob.
  if (expression && expression->size() > longest_expression) return std::unexpected(std::string(too_long));
  return expression;
}

// Counts braces outside classes: "{a,{b,c}}" gives 2 and "[{]" gives 0. A "}" without an open "{"
// is ignored.
std::size_t brace_depth(std::string_view glob) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_class = false;
  for (char c : glob) {
    if (in_class) {
      if (c == ']') in_class = false;
    } else if (c == '[') {
      in_class = true;
    } else if (c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

struct GlobSet::Compiled {
  // Sets in glob order, with the index of each set's first glob.
  std::vector<std::unique_ptr<RE2::Set>> sets;
  std::vector<int> firsts;
};

// Defaulted here because destroying the owned Compiled needs its full type.
GlobSet::GlobSet() = default;
GlobSet::~GlobSet() = default;
GlobSet::GlobSet(GlobSet&&) noexcept = default;
GlobSet& GlobSet::operator=(GlobSet&&) noexcept = default;

std::expected<GlobSet, std::string> GlobSet::build(const std::vector<std::string>& globs, const GlobSyntax& syntax) {
  GlobSet built;
  // compiled_ stays unset here, so the matching methods test count_ before they use it.
  if (globs.empty()) return built;
  std::vector<std::string> expressions;
  expressions.reserve(globs.size());
  for (const std::string& glob : globs) {
    auto expression = glob_expression(glob, syntax);
    if (!expression) return std::unexpected(fmt::format("error parsing glob '{}': {}", glob, expression.error()));
    expressions.push_back(std::move(*expression));
  }
  // Where each set starts: a glob count and an expression size the matcher walks within its limit.
  std::vector<std::size_t> starts{0};
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    // A set closes at 1000 globs or when the next expression would take it over the byte limit:
    // 2500 short globs start sets at 0, 1000 and 2000. One expression alone always fits, since
    // glob_expression caps it at the same size.
    const bool full = i - starts.back() == globs_per_set || bytes + expressions[i].size() > expression_bytes_per_set;
    if (i > starts.back() && full) {
      starts.push_back(i);
      bytes = 0;
    }
    bytes += expressions[i].size();
  }
  // An end mark, so that starts[s + 1] also exists for the last set.
  starts.push_back(expressions.size());
  const std::size_t count = starts.size() - 1;
  RE2::Options options;
  options.set_log_errors(false);
  // Three sets get about 21 MiB each; from nine sets on the floor of 8 MiB applies and the total
  // exceeds set_memory_limit.
  options.set_max_mem(std::max(set_memory_limit / static_cast<std::int64_t>(count), least_set_memory));
  built.compiled_ = std::make_unique<Compiled>();
  for (std::size_t s = 0; s < count; ++s) {
    // A glob has to match the whole text: "a" does not match "ab".
    auto set = std::make_unique<RE2::Set>(options, RE2::ANCHOR_BOTH);
    for (std::size_t i = starts[s]; i < starts[s + 1]; ++i) {
      std::string failure;
      if (set->Add(expressions[i], &failure) < 0)
        return std::unexpected(fmt::format("error parsing glob '{}': {}", globs[i], failure));
    }
    if (!set->Compile()) return std::unexpected(std::string("the patterns need more memory than allowed"));
    built.compiled_->sets.push_back(std::move(set));
    built.compiled_->firsts.push_back(static_cast<int>(starts[s]));
  }
  built.count_ = globs.size();
  return built;
}

bool GlobSet::matches(std::string_view text) const {
  if (count_ == 0) return false;
  // The null argument asks only whether anything matches, without indices, and the first set that
  // does ends the search.
  for (const auto& set : compiled_->sets)
    if (set->Match(text, nullptr)) return true;
  return false;
}

std::vector<int> GlobSet::matching(std::string_view text) const {
  std::vector<int> found;
  if (count_ == 0) return found;
  std::vector<int> one;
  for (std::size_t s = 0; s < compiled_->sets.size(); ++s) {
    one.clear();
    if (!compiled_->sets[s]->Match(text, &one)) continue;
    // RE2 promises no order for the indices. Sorting within each set is enough, as the sets follow
    // glob order: with a first of 2000, position 5 becomes glob 2005.
    std::sort(one.begin(), one.end());
    for (int i : one) found.push_back(compiled_->firsts[s] + i);
  }
  return found;
}

}  // namespace quorvel::comparison::gitignore
