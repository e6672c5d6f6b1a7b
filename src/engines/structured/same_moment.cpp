/*
 * Decides whether two date-time texts mean the same moment. Both are trimmed and first read as a
 * full date and time with a zone; two such readings are compared as UTC seconds and nanoseconds,
 * so 12:00:00+02:00 equals 10:00:00Z on the same date. If only one has a zone, the answer is no.
 * Otherwise both are read without a zone, as a date with a time or a time alone, and compared
 * field by field.
 */
#include <cstdint>
#include <optional>
#include <string>

#include "engines/structured/walk.hpp"
#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::structured {

namespace {

// A reading of a date-time text as numbers; `date` is absent for a time of day alone.
struct Moment {
  bool has_date = false;
  std::int64_t year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint32_t nanos = 0;
  int offset_minutes = 0;
};

// Reads a text from front to back through a view, so the text must outlive the scan. A failed
// number read may already have moved the position, so callers give up or start a new scan instead
// of trying another form from there.
class MomentScan {
 public:
  explicit MomentScan(std::string_view text) : t_(text) {}

  bool done() const noexcept { return i_ == t_.size(); }
  bool literal(char c) {
    if (i_ < t_.size() && t_[i_] == c) return ++i_, true;
    return false;
  }
  // Between `least` and `most` digits.
  bool digits(std::size_t least, std::size_t most, std::int64_t& out) {
    // Digits beyond the limit stay in the text and make the next literal or the final done() fail.
    // The callers ask for nine at the most, far from overflowing the result.
    std::size_t n = 0;
    out = 0;
    while (i_ < t_.size() && n < most && t_[i_] >= '0' && t_[i_] <= '9') out = out * 10 + (t_[i_++] - '0'), ++n;
    return n >= least;
  }
  bool field(std::size_t least, std::size_t most, int& out) {
    std::int64_t v = 0;
    if (!digits(least, most, v)) return false;
    out = static_cast<int>(v);
    return true;
  }
  // An optional fraction of a second: a point and at least one digit; digits past nanoseconds are dropped.
  bool fraction(std::uint32_t& nanos) {
    // No point means no fraction, which is fine: nanos keeps the zero it started with.
    if (i_ >= t_.size() || t_[i_] != '.') return true;
    ++i_;
    std::size_t n = 0;
    nanos = 0;
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') {
      if (n < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(t_[i_] - '0');
      ++n, ++i_;
    }
    // Scales a short fraction up to nanoseconds: ".5" reads as 5 and becomes 500000000.
    for (std::size_t k = n; k < 9; ++k) nanos *= 10;
    return n > 0;
  }
  bool year(std::int64_t& out, bool exactly_four) {
    bool negative = false;
    // A sign is taken only in the loose form; the strict form wants exactly four digits.
    if (!exactly_four && i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) negative = t_[i_++] == '-';
    if (!digits(exactly_four ? 4 : 1, exactly_four ? 4 : 9, out)) return false;
    if (negative) out = -out;
    return true;
  }

 private:
  std::string_view t_;
  std::size_t i_ = 0;
};

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool valid(const Moment& m) {
  static constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Second 60 is let through for leap seconds.
  if (m.hour > 23 || m.minute > 59 || m.second > 60) return false;
  // A time alone has month and day 0, which the date checks would refuse.
  if (!m.has_date) return true;
  // The month must be checked before it indexes the table below.
  if (m.month < 1 || m.month > 12 || m.day < 1) return false;
  return m.day <= month_days[m.month - 1] + (m.month == 2 && leap(m.year) ? 1 : 0);
}

bool clock(MomentScan& s, Moment& m, std::size_t least) {
  return s.field(least, 2, m.hour) && s.literal(':') && s.field(least, 2, m.minute) && s.literal(':') &&
         s.field(least, 2, m.second) && s.fraction(m.nanos);
}

bool calendar(MomentScan& s, Moment& m, bool strict) {
  m.has_date = true;
  const std::size_t least = strict ? 2 : 1;
  return s.year(m.year, strict) && s.literal('-') && s.field(least, 2, m.month) && s.literal('-') &&
         s.field(least, 2, m.day);
}

std::optional<Moment> zoned(std::string text) {
  // Position 10 is where the separator stands after a date like 2024-01-31; a space or a small t
  // there is read as T.
  if (text.size() >= 11 && (text[10] == ' ' || text[10] == 't')) text[10] = 'T';
  MomentScan s(text);
  Moment m;
  if (!calendar(s, m, true) || !s.literal('T') || !clock(s, m, 2)) return std::nullopt;
  if (!s.literal('Z') && !s.literal('z')) {
    const bool plus = s.literal('+');
    if (!plus && !s.literal('-')) return std::nullopt;
    int hours = 0, minutes = 0;
    if (!s.field(2, 2, hours) || !s.literal(':') || !s.field(2, 2, minutes) || hours > 23 || minutes > 59)
      return std::nullopt;
    // "+02:00" gives 120 and "-05:30" gives -330.
    m.offset_minutes = (plus ? 1 : -1) * (hours * 60 + minutes);
  }
  if (!s.done() || !valid(m)) return std::nullopt;
  return m;
}

std::optional<Moment> zoneless(std::string text) {
  if (const auto at = text.find_first_of(" t"); at != std::string::npos) text[at] = 'T';
  {
    MomentScan s(text);
    Moment m;
    if (calendar(s, m, false) && s.literal('T') && clock(s, m, 1) && s.done() && valid(m)) return m;
  }
  // A time alone needs a fresh scan and a fresh Moment: the attempt above has moved on and set
  // has_date.
  MomentScan s(text);
  Moment m;
  if (clock(s, m, 1) && s.done() && valid(m)) return m;
  return std::nullopt;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, int month, int day) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day comes last.
  y -= month <= 2;
  // Division truncates toward zero, so negative years are shifted first: year -1 falls in era -1,
  // with 399 as its year of the era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Gives the day of the year from March 1 as 0: April 1 is (153 + 2) / 5 = 31.
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01, so
  // the latter gives 0.
  return era * 146097 + doe - 719468;
}

std::int64_t instant_seconds(const Moment& m) {
  // The offset is subtracted because local time runs ahead of UTC by that much.
  return days_from_civil(m.year, m.month, m.day) * 86400 + m.hour * 3600 + m.minute * 60 + m.second -
         m.offset_minutes * 60;
}

}  // namespace

bool same_moment(std::string_view left, std::string_view right) {
  const std::string a(encodings::trim(left));
  const std::string b(encodings::trim(right));
  const auto za = zoned(a);
  const auto zb = zoned(b);
  if (za && zb) return instant_seconds(*za) == instant_seconds(*zb) && za->nanos == zb->nanos;
  if (za || zb) return false;
  const auto la = zoneless(a);
  const auto lb = zoneless(b);
  // A time alone does not equal a dated one, even at the same hour.
  if (!la || !lb || la->has_date != lb->has_date) return false;
  if (la->has_date && (la->year != lb->year || la->month != lb->month || la->day != lb->day)) return false;
  return la->hour == lb->hour && la->minute == lb->minute && la->second == lb->second && la->nanos == lb->nanos;
}

}  // namespace quorvel::comparison::structured
