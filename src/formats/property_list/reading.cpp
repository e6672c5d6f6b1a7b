/*
 * Reads a property list from bytes: it strips or rewrites what the parsers do not take, refuses
 * blank text and declared entities, picks the binary, XML or ASCII form and runs that form's
 * reader under a budget. `read` gives the data tree with warnings about repeated keys, while
 * `read_typed_xml` gives typed values and takes the XML form alone. The capped file read and the
 * writing of property-list dates as text are here as well.
 */
#include "formats/property_list/reading.hpp"

#include <fmt/format.h>

#include <cmath>
#include <fcntl.h>

#include "formats/data/data_format.hpp"
#include "formats/property_list/budgeted.hpp"
#include "formats/property_list/internal/forms.hpp"
#include "formats/property_list/internal/list_builder.hpp"
#include "formats/property_list/internal/typed_builder.hpp"
#include "formats/property_list/typed.hpp"
#include "formats/property_list/repeated_keys.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/file.hpp"
#include "base/value/nesting_refusal.hpp"

namespace quorvel::comparison::property_list {

namespace {

constexpr std::string_view EMPTY = "it is empty";
constexpr std::string_view ENTITIES = "it declares entities of its own, which property lists do not use";
constexpr std::string_view BUDGET = "it refers to its own objects more often than can be read safely";
constexpr std::string_view NOT_XML = "it is not an XML property list";
// Seconds from 1970-01-01 to 2001-01-01, where property-list dates count from.
constexpr double REFERENCE_DATE = 978'307'200.0;

// Days from 1970-01-01 to a civil date, and back (proleptic Gregorian).
void civil_from_days(std::int64_t days, std::int64_t& y, unsigned& m, unsigned& d) {
  // Moves the zero day to 0000-03-01, so that the leap day is the last day of its year.
  days += 719468;
  // Taking off 146096 rounds days before the zero day down to the earlier era.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out first, so that a plain division by 365 gives the year within the era,
  // 0 to 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March: day 61 of the year gives (305 + 2) / 153 = 2, which is May, and 61 -
  // 61 + 1 = 1 for the day.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted with the year before.
  if (m <= 2) ++y;
}

}  // namespace

namespace internal {

// A date as RFC 3339 text in UTC; a fraction of a second, to the microsecond, only when it has one.
std::string date_text(double seconds) {
  // The whole sum is rounded at once, so a fraction of 0.9999999 carries into the next second
  // instead of needing a seventh digit.
  const double microseconds = std::round((seconds + REFERENCE_DATE) * 1e6);
  // The cast is defined only for a finite count that fits 64 bits, so the argument has to be
  // within range; `date_in_range` tests for that.
  auto total = static_cast<std::int64_t>(microseconds);
  std::int64_t whole = total / 1'000'000;
  std::int64_t fraction = total % 1'000'000;
  // Division rounds towards zero, so moments before 1970 need mending: -1500000 microseconds split
  // into -1 and -500000, which become -2 seconds and 500000.
  if (fraction < 0) {
    fraction += 1'000'000;
    --whole;
  }
  std::int64_t days = whole / 86400;
  std::int64_t second_of_day = whole % 86400;
  // The same for days: second -1 becomes second 86399 of day -1.
  if (second_of_day < 0) {
    second_of_day += 86400;
    --days;
  }
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(days, year, month, day);
  // The fixed places further down hold four digits of year and no sign, so other years are
  // formatted here.
  if (year < 0 || year > 9999) {
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, month, day, second_of_day / 3600,
                                  second_of_day / 60 % 60, second_of_day % 60);
    if (fraction != 0) out += fmt::format(".{:06}", fraction);
    // Drops trailing zeros from text and number together: 250000 loses four and leaves ".25".
    while (fraction != 0 && fraction % 10 == 0) {
      out.pop_back();
      fraction /= 10;
    }
    out += 'Z';
    return out;
  }
  // Lists hold many dates: the usual ones are written digit by digit.
  char text[32] = "0000-00-00T00:00:00.000000";
  // Fills `width` places that end just before `end`, last digit first: a month of 3 puts `3` at
  // place 6 and `0` at place 5. The separators come from the initial text, and `number` must not
  // be negative.
  const auto put = [&text](std::size_t end, std::int64_t number, int width) {
    for (int i = 1; i <= width; ++i, number /= 10) text[end - i] = static_cast<char>('0' + number % 10);
  };
  put(4, year, 4);
  put(7, month, 2);
  put(10, day, 2);
  put(13, second_of_day / 3600, 2);
  put(16, second_of_day / 60 % 60, 2);
  put(19, second_of_day % 60, 2);
  std::size_t length = 19;
  if (fraction != 0) {
    // The loop that cuts zeros stops by itself, since a fraction other than 0 has some other
    // digit.
    put(26, fraction, 6);
    length = 26;
    while (text[length - 1] == '0') --length;
  }
  // Without a fraction this overwrites the point at place 19.
  text[length++] = 'Z';
  return std::string(text, length);
}

// The bounds count from 2001-01-01. The lower is 2000 years back, five cycles of 146097 days times
// 86400 seconds; the upper is the start of year 10000 and is itself left out.
bool date_in_range(double seconds) {
  // Years 1 to 9999, which RFC 3339 can write.
  return std::isfinite(seconds) && seconds >= -63'113'904'000.0 && seconds < 252'423'993'600.0;
}

}  // namespace internal

std::expected<std::string, errors::AppError> read_file(const std::filesystem::path& path, std::string_view subject) {
  const auto named = [&](errors::AppError error) {
    return std::unexpected(errors::AppError::for_source(std::move(error), path.native(), subject));
  };
  const auto too_large = [&] { return named(errors::AppError::file_too_large(std::string(subject), FILE_LIMIT, false)); };
  auto file = file_io::File::open_read(path);
  if (!file) return named(errors::AppError::io(std::move(file.error())));
  auto size = file->size();
  if (!size) return named(errors::AppError::io(std::move(size.error())));
  // Turns away a file already known to be too large without reading it.
  if (*size > FILE_LIMIT) return too_large();
  // One byte more than the limit is asked for, so a file that grew since its size was taken shows
  // up as too large instead of being cut at the limit.
  auto bytes = file->read_rest(FILE_LIMIT + 1);
  if (!bytes) return named(errors::AppError::io(std::move(bytes.error())));
  if (bytes->size() > FILE_LIMIT) return too_large();
  return std::move(*bytes);
}

namespace {

// Skips "<!--...-->" or "<?...?>" at `pos` (to the end when unterminated); false when neither.
bool skip_markup(std::string_view text, std::size_t& pos) {
  for (const auto& [open, close] : {std::pair{"<!--", "-->"}, std::pair{"<?", "?>"}}) {
    if (text.substr(pos).starts_with(open)) {
      // The search starts behind the opening, so the dashes of `<!-->` do not serve as both ends
      // of a comment.
      const std::size_t end = text.find(close, pos + std::string_view(open).size());
      pos = end == std::string_view::npos ? text.size() : end + std::string_view(close).size();
      return true;
    }
  }
  return false;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether the internal subset of the DOCTYPE declares an entity; nothing is parsed before this.
bool declares_entities(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Comments and instructions are stepped over whole, so a declaration written inside one does
    // not count.
    if (skip_markup(text, pos)) continue;
    if (text.substr(pos).starts_with("<!DOCTYPE")) {
      for (pos += 9; pos < text.size() && text[pos] != '>' && text[pos] != '['; ++pos) {}
      if (pos >= text.size() || text[pos] == '>') return false;
      for (++pos; pos < text.size() && text[pos] != ']';) {
        if (skip_markup(text, pos)) continue;
        if (text.substr(pos).starts_with("<!ENTITY")) return true;
        // Quoted text is skipped as a unit: a `]` in it would end the subset too early, and an
        // `<!ENTITY` in it declares nothing.
        if (text[pos] == '"' || text[pos] == '\'') {
          const std::size_t end = text.find(text[pos], pos + 1);
          pos = end == std::string_view::npos ? text.size() : end + 1;
          continue;
        }
        ++pos;
      }
      return false;
    }
    // A DOCTYPE can stand only before the first element, so the scan ends at the first opening tag
    // instead of crossing the whole text.
    if (text[pos] == '<' && pos + 1 < text.size() && is_ascii_letter(text[pos + 1])) return false;
    ++pos;
  }
  return false;
}

bool blank(std::string_view text) { return text.find_first_not_of("\t\n\f\r ") == std::string_view::npos; }

bool is_hex_or_space(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ' ' || c == '\t' ||
         c == '\n' || c == '\r';
}

// The XML form opens with markup; "<" with only hex digits and spaces up to ">" is ASCII data.
bool is_xml(std::string_view text) {
  std::size_t at = text.find_first_not_of("\t\n\f\r ");
  if (at == std::string_view::npos || text[at] != '<') return false;
  // `<0fbd 77>` runs up to the `>` and is ASCII data; `<data>` stops at its `t` and `<?xml` at its
  // `?`, so both are XML.
  for (++at; at < text.size() && is_hex_or_space(text[at]); ++at) {}
  return at < text.size() && text[at] != '>';
}

std::expected<void, ReaderError> read_form(Budgeted& source, std::string_view text, internal::ListBuilder& out,
                                           internal::XmlKeys& keys) {
  // Whatever starts with "bplist" is held to be binary, so other digits than "00" fail here rather
  // than being tried as ASCII.
  if (text.starts_with("bplist")) {
    if (!text.starts_with("bplist00")) return std::unexpected(ReaderError::at("InvalidMagic", 0));
    return internal::read_binary(source, out);
  }
  if (is_xml(text)) return internal::read_xml(source, out, keys);
  // The ASCII form has no mark of its own, so it takes what the other two leave.
  return internal::read_ascii(source, out);
}

// The text the forms are read from: without a byte-order mark, and with CDATA sections as escaped
// text in XML lists only (an ASCII string may hold "<![CDATA[").
std::string_view prepared(std::string_view bytes, std::string& rewritten) {
  // Offsets in later errors count from the text returned here, so a byte-order mark is not
  // included.
  if (bytes.starts_with(encodings::utf8_byte_order_mark)) bytes.remove_prefix(encodings::utf8_byte_order_mark.size());
  if (bytes.size() > 5 && is_xml(bytes) && bytes.find("<![CDATA[") != std::string_view::npos) {
    rewritten = internal::cdata_as_text(bytes);
    return rewritten;
  }
  return bytes;
}

std::expected<void, errors::AppError> read_prepared(std::string_view text, std::string_view label,
                                                    internal::ListBuilder& out, internal::XmlKeys& keys) {
  Budgeted source(text, read_budget(text.size()));
  if (blank(text)) return std::unexpected(invalid_with(label, EMPTY));
  if (declares_entities(text)) return std::unexpected(invalid_with(label, ENTITIES));
  auto read = read_form(source, text, out, keys);
  // Asked before the error is looked at, because a spent budget can surface as another failure
  // whose sentence would mislead. A read that ends with nothing left is refused even when it
  // succeeded.
  if (source.budget() == 0) return std::unexpected(invalid_with(label, BUDGET));
  if (!read) {
    // Nesting past the limit is a refusal with its own wording, so it does not go through
    // `described_error`.
    if (read.error().category == internal::TOO_DEEP) return std::unexpected(value::nesting_refusal(label, data::DataFormat(data::DataFormat::Plist).display_name(), internal::DEEPEST));
    return std::unexpected(invalid(label, read.error()));
  }
  return {};
}

}  // namespace

std::string internal::cdata_as_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Comments and CDATA sections both open with `<!`, so the text before the next one is copied
    // in one piece.
    const std::size_t next = text.find("<!", pos);
    if (next == std::string_view::npos) break;
    out.append(text.substr(pos, next - pos));
    pos = next;
    // Comments are copied unchanged, since a `<![CDATA[` inside one opens no section.
    if (text.substr(pos).starts_with("<!--")) {
      const std::size_t end = text.find("-->", pos + 4);
      const std::size_t stop = end == std::string_view::npos ? text.size() : end + 3;
      out.append(text.substr(pos, stop - pos));
      pos = stop;
    } else if (text.substr(pos).starts_with("<![CDATA[")) {
      const std::size_t end = text.find("]]>", pos + 9);
      const std::size_t content_end = end == std::string_view::npos ? text.size() : end;
      // The content is escaped so that the parser still sees plain text: `<![CDATA[a<b]]>` becomes
      // `a&lt;b`. An unterminated section runs to the end of the text.
      for (const char c : text.substr(pos + 9, content_end - pos - 9)) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
      }
      pos = end == std::string_view::npos ? text.size() : end + 3;
    } else {
      // Other markup, such as a DOCTYPE: moving past these two characters keeps the search from
      // finding the same place again.
      out += "<!";
      pos += 2;
    }
  }
  // Copies what is left after the last `<!`, or the whole text when it has none.
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

std::expected<PropertyList, errors::AppError> read(std::string_view bytes, std::string_view label) {
  // `text` may be a view into this string, so it has to live until the reading and the key scan
  // are done.
  std::string rewritten;
  const auto text = prepared(bytes, rewritten);
  internal::XmlKeys keys;
  internal::ListBuilder builder(text.size());
  if (auto read = read_prepared(text, label, builder, keys); !read) return std::unexpected(std::move(read.error()));
  PropertyList list;
  list.value = builder.finish(list, label);
  // The list was read as XML, so it is UTF-8. Keys whose text is all they hold repeat for the scan
  // exactly when they repeated for the reader.
  if (is_xml(text)) {
    // The second pass over the text is made only when the reader met a repeated key, or one with
    // markup inside, where the two may differ on what the key is.
    if (keys.repeated || keys.marked_up)
      for (auto& duplicate : repeated_keys(text, label)) list.warnings.push_back(std::move(duplicate));
  } else {
    // The binary and ASCII forms warn of a repeated key as the XML form does: the reader saw it.
    for (const auto& repeated : builder.repeated_keys())
      list.warnings.push_back(duplicate_key_warning(repeated.path, repeated.earlier, label));
  }
  return list;
}

// Rounds down, so a moment before 2001 goes to the earlier second: -0.5 becomes -1, written
// "2000-12-31T23:59:59Z".
std::string xml_date_text(double seconds) { return internal::date_text(std::floor(seconds)); }

std::expected<TypedValue, errors::AppError> read_typed_xml(std::string_view bytes, std::string_view label) {
  std::string rewritten;
  const auto text = prepared(bytes, rewritten);
  // Blank text is let through here so that it is reported as empty, not as the wrong form.
  if (!blank(text) && !is_xml(text)) return std::unexpected(invalid_with(label, NOT_XML));
  Budgeted source(text, read_budget(text.size()));
  if (blank(text)) return std::unexpected(invalid_with(label, EMPTY));
  if (declares_entities(text)) return std::unexpected(invalid_with(label, ENTITIES));
  // The reader needs this to write to, but typed reading gives no warnings, so it is not looked at
  // afterwards.
  internal::XmlKeys keys;
  internal::TypedBuilder builder;
  auto read = internal::read_xml(source, builder, keys);
  if (source.budget() == 0) return std::unexpected(invalid_with(label, BUDGET));
  if (!read) return std::unexpected(invalid(label, read.error()));
  // `finish` moves the value out of the builder, so it is called once, after a read that
  // succeeded.
  return builder.finish();
}

}  // namespace quorvel::comparison::property_list
