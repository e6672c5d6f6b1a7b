/*
 * Respells the values in one sheet text, taken from a delimited file, the way another sheet text
 * stores them. as_stored_values first gathers the stored values by column, then lets the delimited
 * values vote on the decimal mark and on day or month first. With that settled, each value is
 * tried as a number, a date and a day count, and replaced only when its column holds the resulting
 * text. So with a decimal comma "1.234,50" becomes "1234.5" if the column has that. Other lines
 * pass through in order.
 */
#include "formats/workbook/extraction/stored_values.hpp"

#include <charconv>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/workbook/sheet_text/cell_text.hpp"
#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::document::workbook_text {

namespace stored_detail {

using Table = std::unordered_map<std::string, std::unordered_set<std::string>>;

bool all_digits(std::string_view text) {
  // Empty text is refused, so callers may read the first character after this check.
  if (text.empty()) return false;
  for (char c : text) {
    if (!encodings::is_ascii_digit(c)) return false;
  }
  return true;
}

std::string_view column_letters(std::string_view reference) {
  while (!reference.empty() && encodings::is_ascii_digit(reference.back())) reference.remove_suffix(1);
  // Dropping the row makes "AB12" and "AB7" share the key "AB": values are matched by column,
  // wherever they stand in it.
  return reference;
}

bool reads_as_number(std::string_view text) {
  double value = 0;
  // from_chars takes no leading plus, so it is removed first.
  if (text.starts_with('+')) text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "12a" fails. A number too large for double still counts,
  // since only invalid_argument is refused.
  return !text.empty() && end == text.data() + text.size() && error != std::errc::invalid_argument;
}

bool looks_iso_date(std::string_view text) {
  // The length test comes first because it guards the two index reads. Only the year's digits and
  // the hyphens are checked, so a date with a time passes too.
  return text.size() >= 10 && text[4] == '-' && text[7] == '-' && all_digits(text.substr(0, 4));
}

// Splits at a separator; the pieces in order.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  // The separators are a set of characters, not one token. Neighbouring separators give an empty
  // piece, and even empty text gives one, so front() is valid on the result.
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t at = text.find_first_of(separators);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 1);
  }
}

std::optional<char> decimal_vote(std::string_view value) {
  // Finds which character this value shows to be the decimal mark, or none if it could be read
  // both ways. "12,5" votes for the comma, "1,234" does not vote.
  std::string_view v = encodings::trim(value);
  const auto strip_front = [&](std::string_view token) {
    if (v.starts_with(token)) {
      v.remove_prefix(token.size());
      return true;
    }
    return false;
  };
  // Loops so that signs and symbols may come in either order, as in "-$5" and "$-5".
  while (strip_front("$") || strip_front("(") || strip_front("-") || strip_front("\u20AC") || strip_front("\u00A3")) {
  }
  if (v.empty()) return std::nullopt;
  while (v.ends_with('%') || v.ends_with(')') || v.ends_with("\u20AC")) v.remove_suffix(v.ends_with("\u20AC") ? 3 : 1);
  std::size_t commas = 0;
  std::size_t points = 0;
  for (char c : v) {
    if (c == ',') ++commas;
    else if (c == '.') ++points;
    else if (!encodings::is_ascii_digit(c)) return std::nullopt;
  }
  // Digits alone say nothing about the mark.
  if (commas + points == 0) return std::nullopt;
  if (commas + points == 1) {
    const std::size_t at = v.find_first_of(",.");
    // One mark before exactly three digits may be grouping, so "1,234" is left undecided. "0,125"
    // and ",125" cannot be grouped numbers and do vote.
    if (at != 0 && v.size() - at - 1 == 3 && v.substr(0, at) != "0") return std::nullopt;
    return v[at];
  }
  // With both characters present the last one is the decimal mark: "1,234.56" votes for the point.
  if (commas > 0 && points > 0) return v[v.find_last_of(",.")];
  // One character that repeats can only be grouping, so the vote goes to the other: "1.234.567"
  // speaks for a decimal comma. Groups of the wrong size, as in "1.23.456", cancel the vote.
  const char separator = commas > 0 ? ',' : '.';
  const auto groups = split(v, std::string_view(&separator, 1));
  if (groups.front().empty() || groups.front().size() > 3) return std::nullopt;
  for (std::size_t i = 1; i < groups.size(); ++i) {
    if (groups[i].size() != 3) return std::nullopt;
  }
  return separator == ',' ? '.' : ',';
}

bool remove_prefix_spaced(std::string_view& v, std::string_view token) {
  if (!v.starts_with(token)) return false;
  // Blanks between symbol and number go as well; the no-break space takes two bytes in UTF-8. The
  // result tells the caller whether the symbol was there.
  v.remove_prefix(token.size());
  while (v.starts_with(' ') || v.starts_with("\u00A0")) v.remove_prefix(v.starts_with(' ') ? 1 : 2);
  return true;
}

bool remove_suffix_spaced(std::string_view& v, std::string_view token) {
  if (!v.ends_with(token)) return false;
  v.remove_suffix(token.size());
  while (v.ends_with(' ') || v.ends_with("\u00A0")) v.remove_suffix(v.ends_with(' ') ? 1 : 2);
  return true;
}

std::optional<std::string> number_form(std::string_view v, char decimal, char grouping) {
  // Builds the plain spelling of a number: no grouping, a point as decimal mark, no needless
  // zeros. With a decimal point, "(1,234.50)" becomes "-1234.5".
  bool negative = false;
  if (v.starts_with('(') && v.ends_with(')') && v.size() >= 2) {
    v = v.substr(1, v.size() - 2);
    // Parentheses already mean negative, so a minus sign inside them is refused.
    if (v.empty() || v.starts_with('-') || v.starts_with("\u2212")) return std::nullopt;
    negative = true;
  } else if (v.starts_with('-')) {
    v.remove_prefix(1);
    negative = true;
  } else if (v.starts_with("\u2212")) {
    // The minus sign U+2212 takes three bytes in UTF-8.
    v.remove_prefix(3);
    negative = true;
  }
  static constexpr std::string_view CURRENCIES[] = {"\u20AC", "$",   "\u00A3", "\u00A5", "\u20B9", "CHF",
                                                    "EUR",    "USD", "GBP",    "kr",     "z\u0142", "K\u010D"};
  for (std::string_view symbol : CURRENCIES) {
    // Stops at the first symbol found, so one is removed from one end at most. The sign was taken
    // before, so "-$5" is accepted here but "$-5" is not.
    if (remove_prefix_spaced(v, symbol) || remove_suffix_spaced(v, symbol)) break;
  }
  if (v.empty()) return std::nullopt;
  bool percent = false;
  if (v.ends_with('%')) {
    v.remove_suffix(1);
    while (v.ends_with(' ') || v.ends_with("\u00A0")) v.remove_suffix(v.ends_with(' ') ? 1 : 2);
    percent = true;
  }
  std::string_view integer = v;
  std::string fraction;
  if (const std::size_t mark = v.find(decimal); mark != std::string_view::npos) {
    integer = v.substr(0, mark);
    const std::string_view after = v.substr(mark + 1);
    // The text is cut at the first decimal mark, so a second mark fails here. So does a mark with
    // nothing after it, as in "5.".
    if (!all_digits(after)) return std::nullopt;
    fraction = after;
  }
  // One kind of grouping character at most.
  std::string digits;
  std::optional<std::string_view> group_kind;
  // Holds the length of each run of digits: "1,234,567" gives 1, 3, 3. The starting zero is the
  // run before any grouping character.
  std::vector<std::size_t> group_sizes{0};
  for (std::size_t i = 0; i < integer.size();) {
    const char c = integer[i];
    if (encodings::is_ascii_digit(c)) {
      digits += c;
      ++group_sizes.back();
      ++i;
      continue;
    }
    std::string_view kind;
    if (c == grouping || c == ' ' || c == '\'') {
      kind = integer.substr(i, 1);
    } else if (integer.substr(i).starts_with("\u00A0")) {
      kind = integer.substr(i, 2);
    } else if (integer.substr(i).starts_with("\u202F")) {
      kind = integer.substr(i, 3);
    } else {
      return std::nullopt;
    }
    // "1 234'567" mixes two kinds of grouping and is refused. The kind is kept as a piece of text
    // because the special spaces take several bytes.
    if (group_kind && *group_kind != kind) return std::nullopt;
    group_kind = kind;
    group_sizes.push_back(0);
    i += kind.size();
  }
  // A number without digits before its mark, such as ".5", ends here.
  if (digits.empty()) return std::nullopt;
  if (group_kind) {
    // The first group has one to three digits and the others exactly three, so "1234,567" and
    // "1,23,456" are refused when the comma groups.
    if (group_sizes.front() < 1 || group_sizes.front() > 3) return std::nullopt;
    for (std::size_t i = 1; i < group_sizes.size(); ++i) {
      if (group_sizes[i] != 3) return std::nullopt;
    }
  }
  // Text such as "007" is more than a number's spelling, so it gets no number form; a single 0
  // passes.
  if (digits.size() >= 2 && digits.front() == '0') return std::nullopt;
  if (percent) {
    // Moves the point two places left. Padding to three digits leaves one before the point: "5%"
    // becomes "005", then 0 and "05", giving "0.05". The fraction must take its two digits before
    // they are cut off.
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    fraction.insert(0, digits.substr(digits.size() - 2));
    digits.resize(digits.size() - 2);
  }
  const std::size_t nonzero = digits.find_first_not_of('0');
  // Removes zeros left by the padding or the shift, keeping one when nothing else remains.
  digits = nonzero == std::string::npos ? "0" : digits.substr(nonzero);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string form = digits;
  if (!fraction.empty()) form += "." + fraction;
  // Zero loses its sign, so "-0.00" becomes "0".
  if (negative && form != "0") form.insert(0, "-");
  return form;
}

// Pads to two digits, 5 to "05"; values are expected to be below 100, as higher digits are
// dropped.
std::string two(std::uint32_t value) { return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)}; }

std::optional<std::string> serial_date(std::string_view v) {
  if (v.starts_with('+')) v.remove_prefix(1);
  // all_digits runs first, which makes front() valid. Seven digits at most also fit the 32-bit
  // number, so the conversion cannot overflow.
  if (!all_digits(v) || v.front() == '0' || v.size() > 7) return std::nullopt;
  std::uint32_t day = 0;
  std::from_chars(v.data(), v.data() + v.size(), day);
  if (day < 1 || day > 2'958'465 || day == 60) return std::nullopt;
  // The two flags ask for a date rather than a duration, and not in the 1904 system.
  return sheet_text::date_serial_text(day, false, false);
}

}  // namespace stored_detail

namespace cell_values {

std::optional<std::uint32_t> full_year(std::string_view text) {
  using stored_detail::all_digits;
  if (!all_digits(text)) return std::nullopt;
  std::uint32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  // Four digits count from 1000 on, so "0999" is refused. Two digits are split at 30: "30" is 1930
  // and "29" is 2029.
  if (text.size() == 4) return value >= 1000 ? std::optional(value) : std::nullopt;
  if (text.size() == 2) return value >= 30 ? 1900 + value : 2000 + value;
  return std::nullopt;
}

std::optional<std::tuple<std::uint32_t, std::uint32_t, std::string_view>> date_numbers(std::string_view text) {
  // Reads the form with the year last and returns the first two numbers as written, since which of
  // them is the day is for the caller to decide. The year stays text, a view into the argument.
  const std::string_view part = text.substr(0, text.find_first_of("T "));
  if (part.size() > 15) return std::nullopt;
  const char separator = part.find('/') != std::string_view::npos ? '/' : '-';
  const auto pieces = stored_detail::split(part, std::string_view(&separator, 1));
  if (pieces.size() != 3) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t n = pieces[i].size();
    if (!stored_detail::all_digits(pieces[i])) return std::nullopt;
    // One or two digits for the first two pieces, two or four for the year. "2024-02-29" fails on
    // its first piece and is left to the other branch of date.
    if (i < 2 ? (n < 1 || n > 2) : (n != 2 && n != 4)) return std::nullopt;
  }
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::from_chars(pieces[0].data(), pieces[0].data() + pieces[0].size(), first);
  std::from_chars(pieces[1].data(), pieces[1].data() + pieces[1].size(), second);
  return std::tuple(first, second, pieces[2]);
}

std::optional<std::string> date(std::string_view value, bool day_first) {
  using stored_detail::all_digits;
  const std::size_t cut = value.find_first_of("T ");
  const std::string_view part = value.substr(0, cut);
  // Nothing but blanks after the cut counts as no time at all.
  const std::string_view time = cut == std::string_view::npos ? std::string_view() : encodings::trim(value.substr(cut + 1));
  std::uint32_t year = 0, month = 0, day = 0;
  if (const auto numbers = date_numbers(value)) {
    const auto y = full_year(std::get<2>(*numbers));
    if (!y) return std::nullopt;
    year = *y;
    // "03/04/2024" becomes 2024-04-03 with the day first and 2024-03-04 with the month first.
    day = day_first ? std::get<0>(*numbers) : std::get<1>(*numbers);
    month = day_first ? std::get<1>(*numbers) : std::get<0>(*numbers);
  } else {
    const auto pieces = stored_detail::split(part, "-./");
    if (pieces.size() != 3 || !all_digits(pieces[0]) || !all_digits(pieces[1]) || !all_digits(pieces[2])) {
      return std::nullopt;
    }
    const auto number = [](std::string_view d) {
      std::uint32_t n = 0;
      // An overlong piece becomes 0, which the year, month and day checks below refuse.
      if (d.size() > 9) return std::uint32_t{0};
      std::from_chars(d.data(), d.data() + d.size(), n);
      return n;
    };
    // A four-digit first piece is the year, and month then day follow, whatever day_first says.
    if (pieces[0].size() == 4 && number(pieces[0]) >= 1000) {
      year = number(pieces[0]);
      month = number(pieces[1]);
      day = number(pieces[2]);
    } else if (part.find('.') != std::string_view::npos && pieces[0].size() <= 2 && pieces[1].size() <= 2) {
      const auto y = full_year(pieces[2]);
      if (!y) return std::nullopt;
      year = *y;
      // Dotted dates are read day first regardless of day_first: "9.2.2024" becomes 2024-02-09.
      day = number(pieces[0]);
      month = number(pieces[1]);
    } else {
      return std::nullopt;
    }
  }
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::uint32_t hours = 0, minutes = 0, seconds = 0;
  std::string fraction;
  if (!time.empty()) {
    const auto parts = stored_detail::split(time, ":");
    // A time needs hours and minutes; missing seconds count as 0. A fraction is accepted on
    // written seconds only.
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    std::string_view second_text = parts.size() == 3 ? parts[2] : std::string_view("0");
    if (const std::size_t dot = second_text.find('.'); dot != std::string_view::npos && parts.size() == 3) {
      fraction = second_text.substr(dot + 1);
      second_text = second_text.substr(0, dot);
      if (!all_digits(fraction)) return std::nullopt;
    }
    for (std::string_view piece : {parts[0], parts[1], second_text}) {
      if (!all_digits(piece) || piece.size() > 2) return std::nullopt;
    }
    std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), hours);
    std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), minutes);
    std::from_chars(second_text.data(), second_text.data() + second_text.size(), seconds);
    if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  }
  std::string out = std::to_string(year) + "-" + stored_detail::two(month) + "-" + stored_detail::two(day);
  // Midnight is dropped, so "2024-02-29 00:00" becomes "2024-02-29". Any other time is written
  // with its seconds, and ".500" shortens to ".5".
  if (hours || minutes || seconds || !fraction.empty()) {
    out += "T" + stored_detail::two(hours) + ":" + stored_detail::two(minutes) + ":" + stored_detail::two(seconds);
    if (!fraction.empty()) out += "." + fraction;
  }
  return out;
}

}  // namespace cell_values

StoredValues as_stored_values(std::string_view delimited_text, std::string_view sheet_text, char delimiter) {
  using namespace stored_detail;
  Table table;
  encodings::for_each_line(sheet_text, [&](std::string_view line) {
    while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
    const auto parsed = sheet_text::parse_spreadsheet_line(line);
    if (!parsed) return true;
    const auto* value = std::get_if<sheet_text::ValueLine>(&*parsed);
    if (!value) return true;
    auto& set = table[std::string(column_letters(value->reference))];
    // Values that begin with an apostrophe are left out, so nothing is ever respelled to match one
    // of them.
    if (!value->value.starts_with('\'')) set.insert(value->value);
    return true;
  });
  struct Line {
    std::string_view raw;
    std::optional<sheet_text::ValueLine> value;
  };
  std::vector<Line> lines;
  encodings::for_each_line(delimited_text, [&](std::string_view line) {
    std::string_view bare = line;
    // The line end is taken off here and a plain line feed is added on output, so CR LF input
    // comes out with LF.
    if (bare.ends_with('\n')) bare.remove_suffix(1);
    if (bare.ends_with('\r')) bare.remove_suffix(1);
    Line entry{bare, std::nullopt};
    if (auto parsed = sheet_text::parse_spreadsheet_line(bare)) {
      // Lines without a value, such as headers and formulas, keep only their raw text and are
      // copied unchanged.
      if (auto* value = std::get_if<sheet_text::ValueLine>(&*parsed)) entry.value = std::move(*value);
    }
    lines.push_back(std::move(entry));
    return true;
  });
  const auto set_of = [&](const sheet_text::ValueLine& value) -> const std::unordered_set<std::string>* {
    const auto found = table.find(std::string(column_letters(value.reference)));
    // The pointer stays valid because the table no longer changes after the first pass.
    return found == table.end() ? nullptr : &found->second;
  };
  int commas = 0, points = 0, day_votes = 0, month_votes = 0;
  for (const Line& line : lines) {
    if (!line.value) continue;
    const auto* set = set_of(*line.value);
    if (!set) continue;
    bool numeric = false, dated = false;
    for (const std::string& stored : *set) {
      numeric = numeric || reads_as_number(stored);
      dated = dated || looks_iso_date(stored);
    }
    // Only values in columns that store numbers may vote on the mark, and only those in columns
    // with dates vote on the order. Other text cannot sway the result.
    if (numeric) {
      if (const auto vote = decimal_vote(line.value->value)) (*vote == ',' ? commas : points)++;
    }
    if (dated) {
      if (const auto numbers = cell_values::date_numbers(encodings::trim(line.value->value))) {
        const auto [first, second, year] = *numbers;
        // A number of 13 or more cannot be a month: "25/12/2024" votes for day first, "12/25/2024"
        // for month first, "03/04/2024" for neither.
        if (first >= 13 && second < 13) ++day_votes;
        if (second >= 13 && first < 13) ++month_votes;
      }
    }
  }
  // The majority decides for the whole text. On a tie a semicolon delimiter suggests the decimal
  // comma, as the comma is then free for numbers.
  const char decimal = commas > points ? ',' : points > commas ? '.' : (delimiter == ';' ? ',' : '.');
  const char grouping = decimal == ',' ? '.' : ',';
  // A tie here follows the decimal mark: day first with a comma, month first with a point.
  const bool day_first = day_votes > month_votes ? true : month_votes > day_votes ? false : decimal == ',';

  StoredValues out;
  out.text.reserve(delimited_text.size());
  for (const Line& line : lines) {
    const auto* set = line.value ? set_of(*line.value) : nullptr;
    std::optional<std::string> replacement;
    // A value the column already holds in this spelling needs no change.
    if (set && !set->contains(line.value->value)) {
      const std::string lower = encodings::ascii_lower(line.value->value);
      const std::string_view trimmed = encodings::trim(line.value->value);
      // "TRUE" becomes "true" when that is stored; this change of case does not add to rewritten.
      if ((lower == "true" || lower == "false") && set->contains(lower)) {
        replacement = lower;
      } else {
        // The first candidate found in the column wins, with the number before the dates. "45000"
        // has an unchanged number form, so it is skipped and the day count gets its turn.
        for (auto candidate : {number_form(trimmed, decimal, grouping), cell_values::date(trimmed, day_first),
                               serial_date(trimmed)}) {
          if (candidate && *candidate != trimmed && set->contains(*candidate)) {
            replacement = std::move(candidate);
            ++out.rewritten;
            break;
          }
        }
      }
    }
    if (replacement) {
      // The reference stays and the value is escaped again, since it came from a parsed line.
      out.text += line.value->reference;
      out.text += '=';
      sheet_text::append_escaped_spreadsheet_text(out.text, *replacement);
    } else {
      out.text += line.raw;
    }
    out.text += '\n';
  }
  // Input without a final line feed must not gain one. The test for empty text matters because
  // pop_back on an empty string is undefined.
  if (!delimited_text.ends_with('\n') && !out.text.empty()) out.text.pop_back();
  return out;
}

}  // namespace quorvel::comparison::document::workbook_text
