#include "core/text_rules/patterns.hpp"

#include <fmt/format.h>
#include <re2/re2.h>
#include <re2/set.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::text_rules {

namespace {

constexpr auto invalid_expression = "is not a valid regular expression: {}";
constexpr std::string_view syntax_not_understood = "its syntax is not understood";
constexpr std::string_view too_complex = "is too complex to match; write it with fewer or smaller repetitions";
constexpr std::size_t quoted_characters = 80;

struct CodeRange {
  char32_t first;
  char32_t last;
};

// The Unicode White_Space property.
constexpr std::array<CodeRange, 10> white_space{{{0x09, 0x0D},
                                                 {0x20, 0x20},
                                                 {0x85, 0x85},
                                                 {0xA0, 0xA0},
                                                 {0x1680, 0x1680},
                                                 {0x2000, 0x200A},
                                                 {0x2028, 0x2029},
                                                 {0x202F, 0x202F},
                                                 {0x205F, 0x205F},
                                                 {0x3000, 0x3000}}};

std::vector<CodeRange> complement(std::span<const CodeRange> ranges) {
  std::vector<CodeRange> out;
  char32_t next = 0;
  for (const CodeRange& r : ranges) {
    if (r.first > next) out.push_back({next, r.first - 1});
    next = r.last + 1;
  }
  if (next <= 0x10FFFF) out.push_back({next, 0x10FFFF});
  return out;
}

std::string class_items(std::span<const CodeRange> ranges) {
  std::string out;
  for (const CodeRange& r : ranges) {
    out += fmt::format("\\x{{{:X}}}", static_cast<std::uint32_t>(r.first));
    if (r.last != r.first) out += fmt::format("-\\x{{{:X}}}", static_cast<std::uint32_t>(r.last));
  }
  return out;
}

std::vector<CodeRange> ranges_of(const icu::UnicodeSet& set) {
  std::vector<CodeRange> out;
  for (std::int32_t i = 0; i < set.getRangeCount(); ++i)
    out.push_back({static_cast<char32_t>(set.getRangeStart(i)), static_cast<char32_t>(set.getRangeEnd(i))});
  return out;
}

icu::UnicodeSet unicode_set(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set(icu::UnicodeString::fromUTF8(pattern), status);
  return U_SUCCESS(status) ? set : icu::UnicodeSet();
}

// How the Perl classes are spelled for the engine, whose own are ASCII-only: as a class of its
// own outside brackets, as items inside them.
struct PerlClasses {
  std::string word;            // items of \w
  std::string not_word;        // items of \W, for use inside brackets
  std::string space;           // items of \s
  std::string not_space;       // items of \S, for use inside brackets
};

const PerlClasses& perl_classes() {
  static const PerlClasses classes = [] {
    // A word character: alphabetic, a mark, a decimal digit, a connector punctuation or a join
    // control. The engine knows the general categories; the few alphabetic characters outside
    // them are listed.
    constexpr auto categories = "\\p{L}\\p{M}\\p{Nd}\\p{Pc}\\p{Nl}";
    const icu::UnicodeSet word = unicode_set("[[:Alphabetic:][:M:][:Nd:][:Pc:][:Join_Control:]]");
    icu::UnicodeSet extra = word;
    extra.removeAll(unicode_set("[[:L:][:M:][:Nd:][:Pc:][:Nl:]]"));
    const std::vector<CodeRange> word_ranges = ranges_of(word);
    return PerlClasses{std::string(categories) + class_items(ranges_of(extra)), class_items(complement(word_ranges)),
                       class_items(white_space), class_items(complement(white_space))};
  }();
  return classes;
}

std::string perl_class(char letter, bool in_brackets) {
  const PerlClasses& classes = perl_classes();
  switch (letter) {
    case 'd': return "\\p{Nd}";
    case 'D': return "\\P{Nd}";
    case 's': return in_brackets ? classes.space : "[" + classes.space + "]";
    case 'S': return in_brackets ? classes.not_space : "[^" + classes.space + "]";
    case 'w': return in_brackets ? classes.word : "[" + classes.word + "]";
    default: return in_brackets ? classes.not_word : "[^" + classes.word + "]";
  }
}

// From the "[" at `open`: the offset just after the class's closing "]", or npos when it has none.
// A "]" first in the class is a member; "[:name:]" and escaped characters are passed whole.
std::size_t bracket_class_end(std::string_view pattern, std::size_t open) {
  std::size_t i = open + 1;
  if (i < pattern.size() && pattern[i] == '^') ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;
  while (i < pattern.size()) {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      i += 1 + encodings::character_at(pattern, i + 1).length;
    } else if (pattern.substr(i).starts_with("[:") && pattern.find(":]", i + 2) != std::string_view::npos) {
      i = pattern.find(":]", i + 2) + 2;
    } else if (pattern[i] == ']') {
      return i + 1;
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

// The pattern with \d, \s, \w and their negations spelled as Unicode classes; everything else,
// escapes and quoted stretches included, is copied as written.
std::string with_unicode_classes(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  std::size_t class_end = 0;  // while inside brackets, where they close
  std::size_t i = 0;
  while (i < pattern.size()) {
    const bool in_brackets = i < class_end;
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      const char next = pattern[i + 1];
      if (!in_brackets && next == 'Q') {
        const std::size_t close = pattern.find("\\E", i + 2);
        const std::size_t end = close == std::string_view::npos ? pattern.size() : close + 2;
        out.append(pattern.substr(i, end - i));
        i = end;
      } else if (std::string_view("dDsSwW").find(next) != std::string_view::npos) {
        out += perl_class(next, in_brackets);
        i += 2;
      } else {
        const std::size_t length = 1 + encodings::character_at(pattern, i + 1).length;
        out.append(pattern.substr(i, length));
        i += length;
      }
      continue;
    }
    if (!in_brackets && c == '[') {
      const std::size_t end = bracket_class_end(pattern, i);
      class_end = end == std::string_view::npos ? pattern.size() : end;
      // The opening bracket, a negation and a leading "]" are copied as they stand.
      std::size_t members = i + 1;
      if (members < pattern.size() && pattern[members] == '^') ++members;
      if (members < pattern.size() && pattern[members] == ']') ++members;
      out.append(pattern.substr(i, members - i));
      i = members;
      continue;
    }
    if (in_brackets && pattern.substr(i).starts_with("[:") && pattern.find(":]", i + 2) < class_end) {
      const std::size_t end = pattern.find(":]", i + 2) + 2;
      out.append(pattern.substr(i, end - i));
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// The class of a pattern that is one character class repeated, such as \d+, [0-9a-f]+, \p{L}+
// or .+: its matches are the maximal runs of characters of the class.
std::optional<std::string_view> repeated_class(std::string_view pattern) {
  if (pattern.size() < 2 || pattern.back() != '+') return std::nullopt;
  const std::string_view atom = pattern.substr(0, pattern.size() - 1);
  const bool escaped_class = atom.size() >= 2 && atom[0] == '\\';
  if (atom == "." ||
      (escaped_class && atom.size() == 2 && std::string_view("dDsSwW").find(atom[1]) != std::string_view::npos) ||
      (escaped_class && atom.size() == 3 && (atom[1] == 'p' || atom[1] == 'P') && encodings::is_ascii_letter(atom[2])) ||
      ((atom.starts_with("\\p{") || atom.starts_with("\\P{")) && atom.find('}') == atom.size() - 1) ||
      (atom.starts_with('[') && bracket_class_end(atom, 0) == atom.size()))
    return atom;
  return std::nullopt;
}

RE2::Options engine_options(std::int64_t program_limit) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_never_capture(true);
  // The engine gives two thirds of its memory budget to the compiled program.
  options.set_max_mem(program_limit / 2 * 3);
  return options;
}

// A repetition count the engine refuses is a size problem unless the range is backwards.
bool backwards_repetition(std::string_view argument) {
  if (!argument.starts_with('{') || !argument.ends_with('}')) return false;
  argument = argument.substr(1, argument.size() - 2);
  const std::size_t comma = argument.find(',');
  if (comma == std::string_view::npos || comma + 1 == argument.size()) return false;
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::from_chars(argument.data(), argument.data() + comma, low);
  std::from_chars(argument.data() + comma + 1, argument.data() + argument.size(), high);
  return high < low;
}

RegexError engine_error(const RE2& regex) {
  const auto code = regex.error_code();
  const bool too_large = code == RE2::ErrorPatternTooLarge ||
                         (code == RE2::ErrorRepeatSize && !backwards_repetition(regex.error_arg()));
  return RegexError{too_large, "error: " + regex.error()};
}

std::expected<std::unique_ptr<RE2>, RegexError> engine_pattern(std::string_view pattern) {
  const std::string spelled = with_unicode_classes(pattern);
  auto regex =
      std::make_unique<RE2>(re2::StringPiece(spelled.data(), spelled.size()), engine_options(pattern_size_limit));
  if (regex->ok()) return regex;
  if (regex->error_code() == RE2::ErrorPatternTooLarge) return std::unexpected(engine_error(*regex));
  // A syntax error is worded from the pattern as the user wrote it, not as it was respelled.
  const RE2 as_written(re2::StringPiece(pattern.data(), pattern.size()), engine_options(pattern_size_limit));
  return std::unexpected(engine_error(as_written.ok() ? *regex : as_written));
}

// Which ASCII characters belong to a class, as the engine itself decides; none when it cannot.
// 1 for a member, 0 otherwise.
std::optional<std::array<std::uint8_t, 128>> ascii_members(std::string_view atom) {
  const std::string spelled = "(?:" + with_unicode_classes(atom) + ")";
  const RE2 single(re2::StringPiece(spelled.data(), spelled.size()), engine_options(pattern_size_limit));
  if (!single.ok()) return std::nullopt;
  std::array<std::uint8_t, 128> members{};
  for (std::size_t c = 0; c < members.size(); ++c) {
    const char character = static_cast<char>(c);
    members[c] = RE2::FullMatch(re2::StringPiece(&character, 1), single) ? 1 : 0;
  }
  return members;
}

}  // namespace

struct Pattern::Compiled {
  std::unique_ptr<RE2> regex;
  // For a pattern that is one class repeated: the class's ASCII members, which find the matches
  // of an ASCII line without the engine.
  std::optional<std::array<std::uint8_t, 128>> ascii_run;
};

namespace {

// Whether every byte of the text is ASCII, looked at eight bytes at a time.
bool all_ascii(std::string_view text) {
  constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    seen |= word;
  }
  for (; i < text.size(); ++i) seen |= static_cast<unsigned char>(text[i]);
  return (seen & high_bits) == 0;
}

// The matches of a repeated class in an ASCII line; false, with nothing added, when the line is
// not ASCII after all. The line is taken 64 bytes at a time: a mask of the members, then its
// changes from one byte to the next are where runs start and end, which spares a hard-to-predict
// branch at every edge of a run.
bool push_ascii_runs(const std::array<std::uint8_t, 128>& member, std::string_view line,
                     std::vector<ByteRange>& out) {
  constexpr std::size_t block = 64;
  if (!all_ascii(line)) return false;
  const auto* const bytes = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t size = line.size();
  std::uint64_t carry = 0;  // whether the byte before the block is a member
  bool open = false;
  std::size_t start = 0;
  for (std::size_t at = 0; at < size; at += block) {
    const std::size_t length = std::min(block, size - at);
    std::uint64_t members = 0;
    for (std::size_t k = 0; k < length; ++k) members |= std::uint64_t{member[bytes[at + k]]} << k;
    // Past the end of a short last block the mask is clear, so a run that reaches the end of the
    // line ends there.
    std::uint64_t edges = members ^ ((members << 1) | carry);
    carry = members >> (block - 1);
    for (; edges != 0; edges &= edges - 1) {
      const std::size_t edge = at + static_cast<std::size_t>(std::countr_zero(edges));
      if (open) out.push_back({start, edge});
      start = edge;
      open = !open;
    }
  }
  if (open) out.push_back({start, size});
  return true;
}

}  // namespace

void Pattern::push_matches(std::string_view line, std::vector<ByteRange>& out) const {
  if (compiled_->ascii_run && push_ascii_runs(*compiled_->ascii_run, line, out)) return;
  const RE2& regex = *compiled_->regex;
  const re2::StringPiece text(line.data(), line.size());
  re2::StringPiece match;
  std::size_t pos = 0;
  while (pos <= line.size() && regex.Match(text, pos, line.size(), RE2::UNANCHORED, &match, 1)) {
    const auto start = static_cast<std::size_t>(match.data() - line.data());
    const std::size_t end = start + match.size();
    if (end > start) {
      out.push_back({start, end});
      pos = end;
    } else {
      if (end >= line.size()) break;
      pos = end + encodings::character_at(line, end).length;
    }
  }
}

bool Pattern::matches(std::string_view line) const {
  return compiled_->regex->Match(re2::StringPiece(line.data(), line.size()), 0, line.size(), RE2::UNANCHORED, nullptr,
                                 0);
}

std::expected<Pattern, RegexError> build(std::string_view pattern) {
  try {
    auto regex = engine_pattern(pattern);
    if (!regex) return std::unexpected(std::move(regex.error()));
    auto compiled = std::make_shared<Pattern::Compiled>(Pattern::Compiled{std::move(*regex), std::nullopt});
    if (const auto atom = repeated_class(pattern)) compiled->ascii_run = ascii_members(*atom);
    return Pattern(std::move(compiled));
  } catch (const std::bad_alloc&) {
    return std::unexpected(RegexError{true, {}});
  }
}

struct PatternSet::Compiled {
  RE2::Set set;
  // The same patterns one by one, for a line the set's matcher runs out of memory on.
  std::vector<Pattern> one_by_one;
};

std::expected<PatternSet, RegexError> PatternSet::build(std::vector<Pattern> patterns) {
  try {
    RE2::Options options = engine_options(pattern_size_limit);
    // A set gives its whole budget to the compiled program.
    options.set_max_mem(pattern_size_limit * std::max<std::int64_t>(static_cast<std::int64_t>(patterns.size()), 1));
    auto compiled = std::make_shared<Compiled>(Compiled{RE2::Set(options, RE2::UNANCHORED), std::move(patterns)});
    for (const Pattern& pattern : compiled->one_by_one) {
      std::string error;
      if (compiled->set.Add(pattern.compiled_->regex->pattern(), &error) < 0)
        return std::unexpected(RegexError{false, "error: " + error});
    }
    if (!compiled->set.Compile()) return std::unexpected(RegexError{true, {}});
    return PatternSet(std::move(compiled));
  } catch (const std::bad_alloc&) {
    return std::unexpected(RegexError{true, {}});
  }
}

bool PatternSet::matches_any(std::string_view line) const {
  RE2::Set::ErrorInfo info{RE2::Set::kNoError};
  if (compiled_->set.Match(re2::StringPiece(line.data(), line.size()), nullptr, &info)) return true;
  if (info.kind == RE2::Set::kNoError) return false;
  return std::any_of(compiled_->one_by_one.begin(), compiled_->one_by_one.end(),
                     [&](const Pattern& pattern) { return pattern.matches(line); });
}

std::string describe_regex_error(const RegexError& error) {
  if (error.too_large) return std::string(too_complex);
  std::string_view rest = error.message;
  while (!rest.empty()) {
    const std::size_t feed = rest.rfind('\n');
    const std::string_view line = feed == std::string_view::npos ? rest : rest.substr(feed + 1);
    rest = feed == std::string_view::npos ? std::string_view() : rest.substr(0, feed);
    const std::string_view trimmed = encodings::trim(line);
    if (trimmed.starts_with("error: ")) return fmt::format(invalid_expression, trimmed.substr(7));
  }
  return fmt::format(invalid_expression, syntax_not_understood);
}

std::string quoted(std::string_view text) {
  const std::size_t end = encodings::prefix_length(text, quoted_characters);
  std::string out = "\"";
  out.append(text.substr(0, end));
  if (end < text.size()) out += "\u2026";
  out += '"';
  return out;
}

}  // namespace quorvel::comparison::text_rules
