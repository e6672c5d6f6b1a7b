#include "face/cli/terminal/internal/pattern_filter.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include <xxhash.h>

#include "base/encodings/ascii.hpp"

namespace quorvel::cli::terminal::textmate {

namespace {

// Bounds that keep the reading cheap; past them less is known, which is always safe.
constexpr std::size_t max_exact_texts = 16;
constexpr std::size_t max_exact_length = 32;
constexpr std::size_t max_required_texts = 64;
constexpr std::size_t max_required_length = 16;
constexpr std::size_t max_class_texts = 8;

using Texts = std::vector<std::string>;

// What a piece of a pattern can do where the character before it is an ASCII word character.
struct AfterWord {
  std::bitset<256> first;  // the bytes its first character can begin with
  bool empty = false;      // it can match the empty text
  std::bitset<256> next;   // having matched empty, the bytes the text after it can begin with
};

std::bitset<256> all_bytes() { return std::bitset<256>().set(); }

// Asked of every atom read: built once.
const std::bitset<256>& plain_bytes() {
  static const std::bitset<256> bytes = [] {
    std::bitset<256> out;
    for (std::size_t b = 0; b < 128; ++b)
      if (is_plain_byte(static_cast<unsigned char>(b))) out.set(b);
    return out;
  }();
  return bytes;
}

// What a piece of a pattern tells of the first byte that is not plain at or after where it starts
// matching (see PatternFilter::plain): one of `stops` when its match holds one, none told when the
// match can be plain bytes alone.
struct PlainRun {
  std::bitset<256> stops;
  bool plain = true;
};

// A piece that may match anything: any byte not plain may come first, or none.
PlainRun any_run() { return {~plain_bytes(), true}; }

// Every byte but the ASCII word characters: those beyond ASCII may begin letters or not.
std::bitset<256> not_word_bytes() {
  std::bitset<256> bytes;
  for (std::size_t b = 0; b < 256; ++b)
    if (!is_ascii_word_byte(static_cast<unsigned char>(b))) bytes.set(b);
  return bytes;
}

// What a piece of a pattern matches, as far as the filter cares.
struct Info {
  std::bitset<256> first;
  bool empty = false;
  std::optional<Texts> exact;  // the texts it matches, when they are few and known
  Texts required;              // every match holds one of these; none known when empty
  bool only_empty = false;     // it matches nothing but the empty text
  bool line_start = false;     // every match starts where a line starts
  std::optional<AfterWord> after_word;  // none when it is `first`, `empty` and `not_next`
  // Where it matches empty, the bytes that cannot come right after (at the end of the text it
  // may match empty all the same).
  std::bitset<256> not_next;
  PlainRun run;
  // For a look-ahead, what the text it reads tells, though it lends the match no bytes.
  std::optional<PlainRun> ahead;
};

std::bitset<256> all_but(unsigned char byte) { return std::bitset<256>().set().reset(byte); }

AfterWord after_word_of(const Info& i) {
  return i.after_word ? *i.after_word : AfterWord{i.first, i.empty, ~i.not_next};
}

Info anything() {
  Info i;
  i.first.set();
  i.empty = true;
  i.run = any_run();
  return i;
}

Info one_character(const std::bitset<256>& first) {
  Info i;
  i.first = first;
  return i;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }
using encodings::is_ascii_digit;
using encodings::is_ascii_letter;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The bytes of the character a byte leads, as the pattern's own characters are read.
std::size_t utf8_length(unsigned char lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// Every lead byte of a character outside ASCII.
void add_non_ascii(std::bitset<256>& bytes) {
  for (std::size_t b = 0x80; b < 0x100; ++b) bytes.set(b);
}

void add_range(std::bitset<256>& bytes, char from, char to) {
  for (char c = from; c <= to; ++c) bytes.set(static_cast<unsigned char>(c));
}

// A requirement is worth having when none of its texts is empty; a longer shortest text, then
// fewer texts, pass over more positions.
bool usable(const Texts& texts) {
  return !texts.empty() && std::none_of(texts.begin(), texts.end(), [](const std::string& t) { return t.empty(); });
}

bool better(const Texts& a, const Texts& b) {
  if (!usable(a)) return false;
  if (!usable(b)) return true;
  auto shortest = [](const Texts& t) {
    std::size_t n = SIZE_MAX;
    for (const std::string& s : t) n = std::min(n, s.size());
    return n;
  };
  std::size_t sa = shortest(a);
  std::size_t sb = shortest(b);
  if (sa != sb) return sa > sb;
  return a.size() < b.size();
}

Texts requirement_of(const Info& i) {
  if (i.exact && better(*i.exact, i.required) && i.exact->size() <= max_required_texts) {
    Texts out;
    for (const std::string& t : *i.exact) out.push_back(t.substr(0, max_required_length));
    return out;
  }
  return usable(i.required) ? i.required : Texts{};
}

void deduplicate(Texts& texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

// Reads an Oniguruma pattern far enough for the filter. Whatever it cannot follow makes the
// whole answer "anything" (`lost_`), which is always safe.
class FilterReader {
 public:
  FilterReader(std::string_view pattern, bool texts) : p_(pattern), texts_(texts) {}

  PatternFilter read() {
    Info i = alternation();
    if (lost_ || i_ != p_.size()) return PatternFilter::anything();
    PatternFilter f;
    f.plain = i.run.plain;
    f.after_plain = i.run.stops;
    f.first_bytes = i.first;
    f.empty = i.empty;
    f.empty_before = i.empty ? ~i.not_next : std::bitset<256>();
    f.required = requirement_of(i);
    f.line_start = i.line_start;
    AfterWord w = after_word_of(i);
    f.first_bytes_after_word = w.first;
    if (w.empty) f.first_bytes_after_word |= w.next;
    return f;
  }

 private:
  bool at_end() const { return i_ >= p_.size(); }
  char peek(std::size_t ahead = 0) const { return i_ + ahead < p_.size() ? p_[i_ + ahead] : '\0'; }

  // Without texts no atom knows its exact text, so nothing is required and no texts are joined.
  Info zero_width() const {
    Info i;
    i.empty = true;
    if (texts_) i.exact = Texts{""};
    i.only_empty = true;
    return i;
  }

  Info line_start() const {
    Info i = zero_width();
    i.line_start = true;
    return i;
  }

  // One known code point: what it starts with and, without case folding, its exact text.
  Info code_point(std::uint32_t cp) const {
    Info i;
    if (cp >= 0x80) {
      add_non_ascii(i.first);
      return i;
    }
    i.first.set(cp);
    if (ignore_case_) {
      // Folding reaches beyond ASCII too (k and the Kelvin sign, s and the long s).
      add_non_ascii(i.first);
      char c = static_cast<char>(cp);
      if (c >= 'a' && c <= 'z') i.first.set(static_cast<unsigned char>(c - 'a' + 'A'));
      if (c >= 'A' && c <= 'Z') i.first.set(static_cast<unsigned char>(c - 'A' + 'a'));
      return i;
    }
    if (texts_) i.exact = Texts{std::string(1, static_cast<char>(cp))};
    return i;
  }

  // A literal character of the pattern itself, which may take several bytes.
  Info literal_character() {
    auto lead = static_cast<unsigned char>(p_[i_]);
    std::size_t start = i_;
    i_ = std::min(p_.size(), i_ + utf8_length(lead));
    if (lead < 0x80) return code_point(lead);
    Info i;
    if (ignore_case_) {
      add_non_ascii(i.first);
      return i;
    }
    i.first.set(lead);
    if (texts_) i.exact = Texts{std::string(p_.substr(start, i_ - start))};
    return i;
  }

  std::optional<std::uint32_t> read_hex_run(std::size_t max_digits) {
    std::uint32_t value = 0;
    std::size_t digits = 0;
    while (digits < max_digits && encodings::is_ascii_hex_digit(peek())) {
      value = value * 16 + static_cast<std::uint32_t>(hex_value(peek()));
      ++i_;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
  }

  // Skips to just past `close`; false when the pattern ends first.
  bool skip_past(char close) {
    while (!at_end() && peek() != close) ++i_;
    if (at_end()) return false;
    ++i_;
    return true;
  }

  // After a backslash: an escape that stands for one character, in or out of a class, read.
  // None, unread, for any other escape.
  std::optional<Info> character_escape(bool in_class) {
    char c = peek();
    auto single = [&](std::uint32_t cp) {
      ++i_;
      return code_point(cp);
    };
    std::bitset<256> set;
    switch (c) {
      case 't': return single(0x09);
      case 'n': return single(0x0A);
      case 'v': return single(0x0B);
      case 'f': return single(0x0C);
      case 'r': return single(0x0D);
      case 'a': return single(0x07);
      case 'e': return single(0x1B);
      case 'b':
        if (in_class) return single(0x08);
        return std::nullopt;
      case 'x': {
        ++i_;
        if (peek() == '{') {
          ++i_;
          while (peek() == ' ') ++i_;
          auto cp = read_hex_run(8);
          if (!cp || !skip_past('}')) {
            lost_ = true;
            return anything();
          }
          return code_point(*cp);
        }
        // One or two hex digits give a raw byte; none give a NUL.
        std::uint32_t byte = read_hex_run(2).value_or(0);
        if (byte < 0x80) return code_point(byte);
        set.set(byte);
        add_non_ascii(set);
        return one_character(set);
      }
      case 'u': {
        ++i_;
        auto cp = read_hex_run(4);
        if (!cp) {
          lost_ = true;
          return anything();
        }
        return code_point(*cp);
      }
      case '0': {
        ++i_;
        std::uint32_t value = 0;
        for (int k = 0; k < 2 && is_octal(peek()); ++k, ++i_) value = value * 8 + static_cast<std::uint32_t>(peek() - '0');
        return code_point(value);
      }
      case 'o':
        ++i_;
        if (peek() != '{' || !skip_past('}')) lost_ = true;
        set.set();
        return one_character(set);
      case 'w':
        ++i_;
        add_range(set, 'a', 'z');
        add_range(set, 'A', 'Z');
        add_range(set, '0', '9');
        set.set('_');
        add_non_ascii(set);
        return one_character(set);
      case 'd':
        ++i_;
        add_range(set, '0', '9');
        add_non_ascii(set);
        return one_character(set);
      case 'h':
        ++i_;
        add_range(set, '0', '9');
        add_range(set, 'a', 'f');
        add_range(set, 'A', 'F');
        add_non_ascii(set);
        return one_character(set);
      case 's':
        ++i_;
        for (unsigned char k : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20}) set.set(k);
        add_non_ascii(set);
        return one_character(set);
      case 'W':
      case 'D':
      case 'H':
      case 'S':
      case 'N':
      case 'O':
        ++i_;
        set.set();
        return one_character(set);
      case 'p':
      case 'P':
        ++i_;
        if (peek() != '{' || !skip_past('}')) lost_ = true;
        set.set();
        return one_character(set);
      default:
        break;
    }
    if (at_end()) {
      lost_ = true;
      return anything();
    }
    // An escaped sign stands for itself; an escaped letter or digit that is none of the above
    // is something else.
    if (is_ascii_letter(c) || is_ascii_digit(c)) return std::nullopt;
    return literal_character();
  }

  Info alternation() {
    Info out;
    out.only_empty = true;
    out.line_start = true;
    AfterWord word;
    bool first_branch = true;
    Texts required;
    bool all_required = true;
    std::bitset<256> not_next = all_bytes();
    PlainRun run{{}, false};
    while (true) {
      Info branch = sequence();
      run.stops |= branch.run.stops;
      run.plain |= branch.run.plain;
      if (branch.empty) not_next &= branch.not_next;
      out.first |= branch.first;
      out.empty |= branch.empty;
      out.only_empty &= branch.only_empty;
      out.line_start &= branch.line_start;
      AfterWord w = after_word_of(branch);
      word.first |= w.first;
      if (w.empty) word.next |= w.next;
      word.empty |= w.empty;
      if (texts_) join_branch_texts(out, branch, first_branch, required, all_required);
      first_branch = false;
      if (peek() != '|' || at_end()) break;
      ++i_;
    }
    if (texts_) {
      deduplicate(required);
      // Too many texts are cut to shorter beginnings, which every match holds as well.
      for (std::size_t length = max_required_length / 2; required.size() > max_required_texts && length > 0;
           length /= 2) {
        for (std::string& text : required) text.resize(std::min(text.size(), length));
        deduplicate(required);
      }
      if (all_required && required.size() <= max_required_texts) out.required = std::move(required);
    }
    out.not_next = out.empty ? not_next : std::bitset<256>();
    out.after_word = word;
    out.run = run;
    return out;
  }

  // A branch of an alternation: the alternation matches one of their exact texts, and holds one
  // of the texts that each branch requires.
  static void join_branch_texts(Info& out, const Info& branch, bool first_branch, Texts& required,
                                bool& all_required) {
    if (first_branch) {
      out.exact = branch.exact;
    } else if (out.exact && branch.exact && out.exact->size() + branch.exact->size() <= max_exact_texts) {
      out.exact->insert(out.exact->end(), branch.exact->begin(), branch.exact->end());
      deduplicate(*out.exact);
    } else {
      out.exact.reset();
    }
    Texts r = requirement_of(branch);
    if (r.empty()) all_required = false;
    required.insert(required.end(), r.begin(), r.end());
  }

  // The next atom of a sequence: its texts follow those of the atoms before it.
  static void join_atom_texts(Info& out, const Info& a, Texts& run) {
    if (!a.exact) {
      run = Texts{""};
    } else if (run.size() * a.exact->size() <= max_exact_texts) {
      Texts product;
      for (const std::string& x : run)
        for (const std::string& y : *a.exact) product.push_back((x + y).substr(0, max_required_length));
      deduplicate(product);
      run = std::move(product);
      if (better(run, out.required)) out.required = run;
    } else {
      run = *a.exact;
    }
  }

  static void join_exact_texts(Info& out, const Info& a) {
    if (out.exact && a.exact && out.exact->size() * a.exact->size() <= max_exact_texts) {
      Texts product;
      for (const std::string& x : *out.exact)
        for (const std::string& y : *a.exact) product.push_back(x + y);
      deduplicate(product);
      out.exact = std::move(product);
    } else {
      out.exact.reset();
    }
    Texts from_atom = requirement_of(a);
    if (better(from_atom, out.required)) out.required = std::move(from_atom);
    if (out.exact) {
      bool too_long = std::any_of(out.exact->begin(), out.exact->end(),
                                  [](const std::string& t) { return t.size() > max_exact_length; });
      Texts from_exact = requirement_of(out);
      if (better(from_exact, out.required)) out.required = std::move(from_exact);
      if (too_long) out.exact.reset();
    }
  }

  Info sequence() {
    Info out = zero_width();
    // The texts of the atoms since the last one whose texts are not known: they follow each
    // other, so every match holds one of their joined texts.
    Texts run;
    if (texts_) run.emplace_back();
    AfterWord word{{}, true, all_bytes()};
    std::vector<std::pair<PlainRun, std::optional<PlainRun>>> runs;
    while (!at_end() && !lost_ && peek() != '|' && peek() != ')') {
      Info a = quantified(atom());
      runs.emplace_back(a.run, a.ahead);
      // Matching empty, every atom matches empty at the same place.
      out.not_next |= a.not_next;
      if (word.empty) {
        AfterWord w = after_word_of(a);
        word.first |= w.first & word.next;
        word.empty = w.empty;
        word.next &= w.next;
      }
      if (texts_) join_atom_texts(out, a, run);
      if (out.empty) {
        out.first |= a.first;
        out.empty = a.empty;
      }
      // What holds where an atom starts holds where the sequence starts while every atom before
      // it matched only the empty text.
      if (out.only_empty) out.line_start |= a.line_start;
      out.only_empty &= a.only_empty;
      if (texts_) join_exact_texts(out, a);
    }
    if (!word.empty) word.next = all_bytes();
    out.after_word = word;
    if (!out.empty) out.not_next.reset();
    out.run = joined_runs(runs);
    return out;
  }

  // The runs of a sequence's atoms, from the last: an atom whose match is plain leaves the first
  // byte that is not to the atoms after it, while a look-ahead reads the text they match too.
  // After the sequence anything may follow.
  static PlainRun joined_runs(const std::vector<std::pair<PlainRun, std::optional<PlainRun>>>& runs) {
    PlainRun after;
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
      const auto& [run, ahead] = *it;
      if (ahead) {
        if (!ahead->plain) after = {ahead->stops & (after.plain ? all_bytes() : after.stops), false};
        continue;
      }
      after = {run.stops | (run.plain ? after.stops : std::bitset<256>()), run.plain && after.plain};
    }
    return after;
  }

  // Quantifiers after an atom. One that allows no repetition lets the atom match empty and
  // drops what it requires; one that repeats it keeps what it requires but not its texts.
  Info quantified(Info a) {
    while (!at_end() && !lost_) {
      char c = peek();
      bool optional = false;
      if (c == '*' || c == '?' || c == '+') {
        ++i_;
        optional = c != '+';
        // Lazy or possessive.
        if (peek() == '?' || peek() == '+') ++i_;
      } else if (c == '{') {
        bool fixed = false;
        auto low = interval(fixed);
        if (!low) return a;  // a literal brace: the next atom
        optional = *low == 0;
        c = '{';
        // Lazy; after a fixed count a question mark is a quantifier of its own.
        if (!fixed && peek() == '?') ++i_;
      } else {
        return a;
      }
      // A look-ahead repeated or left out reads nothing for sure.
      a.ahead.reset();
      if (optional) {
        a.run.plain = true;
        a.empty = true;
        a.not_next.reset();
        a.line_start = false;
        if (a.after_word) a.after_word = AfterWord{a.after_word->first, true, all_bytes()};
        a.required.clear();
        if (c == '?' && a.exact) {
          a.exact->push_back("");
          deduplicate(*a.exact);
        } else {
          a.exact.reset();
        }
      } else {
        a.required = requirement_of(a);
        a.exact.reset();
      }
    }
    return a;
  }

  // An interval {n}, {n,}, {,m} or {n,m}: its lower bound, the interval read. None when the
  // brace is a literal, left unread.
  std::optional<std::size_t> interval(bool& fixed) {
    std::size_t j = i_ + 1;
    auto number = [&](std::size_t& value) {
      std::size_t start = j;
      value = 0;
      while (j < p_.size() && is_ascii_digit(p_[j]) && j - start < 7) value = value * 10 + static_cast<std::size_t>(p_[j++] - '0');
      return j > start;
    };
    std::size_t low = 0;
    std::size_t up = 0;
    bool has_low = number(low);
    if (j >= p_.size()) return std::nullopt;
    bool has_up = false;
    fixed = false;
    if (p_[j] == ',') {
      ++j;
      has_up = number(up);
      if (!has_low && !has_up) return std::nullopt;
    } else {
      if (!has_low) return std::nullopt;
      fixed = true;
    }
    if (j >= p_.size() || p_[j] != '}') return std::nullopt;
    i_ = j + 1;
    // {n,m} with n > m repeats possessively from m to n.
    if (has_low && has_up && up < low) return up;
    return has_low ? low : 0;
  }

  Info atom() {
    if (peek() == '(') return group();
    Info i = character_atom();
    if (i.only_empty) {
      i.run = {};
    } else if (ignore_case_) {
      // Folding may match one character with several, plain or not (the sharp s and "ss").
      i.run = any_run();
    } else {
      // One character, or anything where it is not known.
      i.run = {i.first & ~plain_bytes(), (i.first & plain_bytes()).any() || i.empty};
    }
    return i;
  }

  // An atom other than a group.
  Info character_atom() {
    switch (peek()) {
      case '[': {
        std::bitset<256> bytes = character_class();
        Info i = one_character(bytes);
        // A class of a few ASCII characters is as good as the alternation of them. Any member
        // beyond ASCII, any class escape and any case folding sets the bytes beyond ASCII.
        if (texts_ && !lost_ && bytes.count() <= max_class_texts && (bytes >> 0x80).none()) {
          i.exact.emplace();
          for (std::size_t b = 0; b < 0x80; ++b)
            if (bytes.test(b)) i.exact->emplace_back(1, static_cast<char>(b));
        }
        return i;
      }
      case '.': {
        ++i_;
        std::bitset<256> all;
        all.set();
        return one_character(all);
      }
      case '^':
        ++i_;
        return line_start();
      case '$': {
        ++i_;
        Info i = zero_width();
        i.not_next = all_but('\n');
        return i;
      }
      case '\\':
        ++i_;
        return escape();
      case '*':
      case '+':
      case '?':
        lost_ = true;
        return anything();
      default:
        return literal_character();
    }
  }

  Info escape() {
    if (auto i = character_escape(false)) return *i;
    char c = peek();
    ++i_;
    switch (c) {
      case 'A':
        return line_start();
      case 'b': {
        // After a word character a boundary needs a character that is not one.
        Info i = zero_width();
        i.after_word = AfterWord{{}, true, not_word_bytes()};
        return i;
      }
      case 'Z':
      case 'z': {
        Info i = zero_width();
        i.not_next = c == 'z' ? all_bytes() : all_but('\n');
        return i;
      }
      case 'B':
      case 'K':
      case 'y':
      case 'Y':
        return zero_width();
      case 'G': {
        // Matches empty, but only where the search starts: the texts around it do not join.
        Info i = zero_width();
        i.exact.reset();
        return i;
      }
      case 'k':
      case 'g':
        // A back-reference or a call: it may match anything, or nothing.
        if (peek() == '<') {
          if (!skip_past('>')) lost_ = true;
        } else if (peek() == '\'') {
          ++i_;
          if (!skip_past('\'')) lost_ = true;
        } else {
          lost_ = true;
        }
        return anything();
      default:
        if (is_ascii_digit(c))
          while (is_ascii_digit(peek())) ++i_;
        // A back-reference, or a letter escape not known here.
        return anything();
    }
  }

  Info group() {
    ++i_;  // (
    bool saved = ignore_case_;
    enum class Kind { plain, look_ahead, other_look_around, not_after_word, absent } kind = Kind::plain;
    if (peek() == '*') {
      lost_ = true;
      return anything();
    }
    if (peek() == '?') {
      ++i_;
      char c = peek();
      if (c == ':' || c == '>') {
        ++i_;
      } else if (c == '=') {
        ++i_;
        kind = Kind::look_ahead;
      } else if (c == '!') {
        ++i_;
        kind = Kind::other_look_around;
      } else if (c == '<' && (peek(1) == '=' || peek(1) == '!')) {
        i_ += 2;
        kind = Kind::other_look_around;
        if (p_[i_ - 1] == '!' && refuses_word_before()) kind = Kind::not_after_word;
      } else if (c == '<') {
        if (!skip_past('>')) lost_ = true;
      } else if (c == '\'') {
        ++i_;
        if (!skip_past('\'')) lost_ = true;
      } else if (c == '#') {
        if (!skip_past(')')) lost_ = true;
        return zero_width();
      } else if (c == '~') {
        ++i_;
        kind = Kind::absent;
      } else {
        // Options: (?imx-imx) for the rest of the enclosing group, (?imx-imx:...) for this one.
        bool on = true;
        bool ignore_case = ignore_case_;
        while (!at_end() && peek() != ')' && peek() != ':') {
          char o = peek();
          if (o == '-') {
            on = false;
          } else if (o == 'i') {
            ignore_case = on;
          } else if (o != 'm' && o != 'W' && o != 'D' && o != 'S' && o != 'P' && o != 'a') {
            // Extended syntax (x) and anything else change how the rest reads; the others only
            // narrow what classes match or let dots match newlines.
            lost_ = true;
            return anything();
          }
          ++i_;
        }
        if (at_end()) {
          lost_ = true;
          return anything();
        }
        bool rest_of_group = peek() == ')';
        ++i_;
        ignore_case_ = ignore_case;
        if (rest_of_group) return zero_width();
      }
    }
    // Only a look-ahead lends what it reads to the match: the texts inside any other look-around,
    // often long lists of keywords, would be thrown away.
    bool texts = texts_;
    if (kind != Kind::plain && kind != Kind::look_ahead) texts_ = false;
    Info inside = alternation();
    texts_ = texts;
    ignore_case_ = saved;
    if (peek() != ')') {
      lost_ = true;
      return anything();
    }
    ++i_;
    switch (kind) {
      case Kind::plain:
        return inside;
      case Kind::look_ahead: {
        // What it looks at lies at or after the position, so what it requires is required.
        Info i = zero_width();
        i.required = requirement_of(inside);
        i.not_next = ~(inside.first | (inside.empty ? ~inside.not_next : std::bitset<256>()));
        i.ahead = inside.run;
        return i;
      }
      case Kind::other_look_around:
        return zero_width();
      case Kind::not_after_word: {
        Info i = zero_width();
        i.after_word = AfterWord{{}, false, all_bytes()};
        return i;
      }
      case Kind::absent:
        return anything();
    }
    return anything();
  }

  // Whether the negative look-behind whose body starts here holds \w or a class that has \w
  // among its members (and nothing else that could nest), so that a word character before the
  // position fails it.
  bool refuses_word_before() const {
    std::string_view rest = p_.substr(i_);
    if (rest.starts_with("\\w)")) return true;
    if (!rest.starts_with('[') || rest.starts_with("[^")) return false;
    std::size_t close = std::string_view::npos;
    bool has_w = false;
    for (std::size_t k = 1; k < rest.size(); ++k) {
      if (rest[k] == '[') return false;
      if (rest[k] == '\\') {
        if (k + 1 < rest.size() && rest[k + 1] == 'w') has_w = true;
        ++k;
        continue;
      }
      if (rest[k] == ']') {
        close = k;
        break;
      }
    }
    return has_w && close != std::string_view::npos && close + 1 < rest.size() && rest[close + 1] == ')';
  }

  // A bracketed class, the bracket not yet read. Negated classes hold every byte outside ASCII
  // and every ASCII byte that the class does not name.
  std::bitset<256> character_class() {
    ++i_;  // [
    bool negated = false;
    if (peek() == '^') {
      negated = true;
      ++i_;
    }
    std::bitset<256> bytes;
    bool exact = true;  // the ASCII part holds exactly the class's ASCII members
    std::optional<std::uint32_t> previous;  // the last single code point, for ranges
    // A bracket first in the class stands for itself while a later one closes the class.
    if (peek() == ']') {
      if (p_.find(']', i_ + 1) == std::string_view::npos) {
        lost_ = true;
        bytes.set();
        return bytes;
      }
      ++i_;
      bytes.set(']');
      previous = ']';
    }
    while (!lost_) {
      if (at_end()) {
        lost_ = true;
        break;
      }
      char c = peek();
      if (c == ']') {
        ++i_;
        break;
      }
      if (c == '[') {
        if (peek(1) == ':') {
          std::size_t close = p_.find(":]", i_ + 2);
          if (close == std::string_view::npos) {
            lost_ = true;
            break;
          }
          i_ = close + 2;
          bytes.set();
        } else {
          bytes |= character_class();
        }
        exact = false;
        previous.reset();
        continue;
      }
      if (c == '&' && peek(1) == '&') {
        i_ += 2;
        bytes.set();
        exact = false;
        previous.reset();
        continue;
      }
      if (c == '-' && previous && peek(1) != ']' && !at_end()) {
        ++i_;
        std::optional<std::uint32_t> upper = class_code_point();
        if (!upper) {
          // "a-\w" and the like: the dash is a literal, then a class escape.
          bytes.set();
          exact = false;
          previous.reset();
          continue;
        }
        for (std::uint32_t cp = *previous; cp <= *upper && cp < 0x80; ++cp) bytes |= code_point(cp).first;
        if (*upper >= 0x80) add_non_ascii(bytes);
        previous.reset();
        continue;
      }
      if (std::optional<std::uint32_t> cp = class_code_point()) {
        bytes |= code_point(*cp).first;
        previous = cp;
        continue;
      }
      // A class escape (\w, \p{...}) or one not known here.
      ++i_;
      if (std::optional<Info> escaped = character_escape(true)) {
        bytes |= escaped->first;
      } else {
        ++i_;
        bytes.set();
      }
      exact = false;
      previous.reset();
    }
    if (!negated) return bytes;
    std::bitset<256> out;
    if (!exact || ignore_case_) {
      out.set();
      return out;
    }
    for (std::size_t b = 0; b < 0x80; ++b)
      if (!bytes.test(b)) out.set(b);
    add_non_ascii(out);
    return out;
  }

  // Inside a class: one literal character or an escape that stands for exactly one code point
  // (0x80 for any beyond ASCII), read. None, unread, for anything else.
  std::optional<std::uint32_t> class_code_point() {
    char c = peek();
    if (c != '\\') {
      auto lead = static_cast<unsigned char>(c);
      i_ = std::min(p_.size(), i_ + utf8_length(lead));
      return lead < 0x80 ? lead : 0x80;
    }
    char e = peek(1);
    switch (e) {
      case 't': i_ += 2; return 0x09;
      case 'n': i_ += 2; return 0x0A;
      case 'v': i_ += 2; return 0x0B;
      case 'f': i_ += 2; return 0x0C;
      case 'r': i_ += 2; return 0x0D;
      case 'a': i_ += 2; return 0x07;
      case 'e': i_ += 2; return 0x1B;
      case 'b': i_ += 2; return 0x08;
      default: break;
    }
    if (e == 'x' && peek(2) != '{') {
      i_ += 2;
      std::uint32_t byte = read_hex_run(2).value_or(0);
      return byte >= 0x80 ? 0x80 : byte;
    }
    if (e == 'u') {
      std::size_t before = i_;
      i_ += 2;
      if (auto cp = read_hex_run(4)) return std::min<std::uint32_t>(*cp, 0x80);
      i_ = before;
      return std::nullopt;
    }
    if (e == '\0' || is_ascii_letter(e) || is_ascii_digit(e)) return std::nullopt;
    ++i_;
    auto lead = static_cast<unsigned char>(e);
    i_ = std::min(p_.size(), i_ + utf8_length(lead));
    return lead < 0x80 ? lead : 0x80;
  }

  std::string_view p_;
  bool texts_;
  std::size_t i_ = 0;
  bool ignore_case_ = false;
  bool lost_ = false;
};

}  // namespace

PatternFilter pattern_filter(std::string_view pattern, FilterPart part) {
  return FilterReader(pattern, part == FilterPart::all).read();
}

FilterKey filter_key(std::string_view pattern) {
  XXH128_hash_t h = XXH3_128bits(pattern.data(), pattern.size());
  return {h.high64, h.low64};
}

bool has_escape(std::string_view source, char letter) {
  for (std::size_t i = 0; i + 1 < source.size(); ++i) {
    if (source[i] != '\\') continue;
    if (source[i + 1] == letter) return true;
    ++i;
  }
  return false;
}

std::string anchored_variant(std::string_view source, bool allow_a, bool allow_g) {
  std::string out;
  out.reserve(source.size() + 8);
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\\' && i + 1 < source.size()) {
      char next = source[i + 1];
      if ((next == 'A' && !allow_a) || (next == 'G' && !allow_g)) {
        out += never_matching;
      } else {
        out += source[i];
        out += next;
      }
      ++i;
    } else {
      out += source[i];
    }
  }
  return out;
}

std::vector<std::string> searched_variants(std::string_view source) {
  std::vector<std::string> out{std::string(source)};
  if (!has_escape(source, 'A') && !has_escape(source, 'G')) return out;
  for (bool allow_a : {false, true})
    for (bool allow_g : {false, true}) {
      std::string variant = anchored_variant(source, allow_a, allow_g);
      if (std::find(out.begin(), out.end(), variant) == out.end()) out.push_back(std::move(variant));
    }
  return out;
}

}  // namespace quorvel::cli::terminal::textmate
