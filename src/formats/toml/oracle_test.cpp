// Our reader against toml++ on a corpus: both accept the same texts and read the same values.
// toml++ keeps no order, so tables compare as sets. Known disagreements are listed with why.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <toml++/toml.h>

#include "formats/toml/reader.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::toml {
namespace {

// Year, month, day, hour, minute, second, nanosecond and offset in minutes of a date-time text.
struct Moment {
  // A part that is absent keeps its starting value, so a bare date differs from the same date at
  // midnight.
  int date[3] = {-1, -1, -1};
  int time[4] = {-1, -1, -1, -1};
  // Larger than any offset two-digit hours and minutes can give, so a local time never equals one
  // in UTC, whose offset is 0.
  int offset = 100000;
  friend bool operator==(const Moment&, const Moment&) = default;
};

// Reads by fixed positions and expects a well-formed text; std::stoi throws where no digit stands.
Moment moment_of(std::string_view text) {
  Moment m;
  std::size_t i = 0;
  const auto number = [&](std::size_t digits) {
    int v = std::stoi(std::string(text.substr(i, digits)));
    // Steps over the digits and the one separator after them. In "1979-05-27T07:32:00Z" the date's
    // three calls move i to 5, 8 and 11, just past the "T".
    i += digits + 1;
    return v;
  };
  // A dash at index 4 marks a date, since a bare time such as "07:32:00" has a digit there.
  if (text.size() > 4 && text[4] == '-') {
    m.date[0] = number(4);
    m.date[1] = number(2);
    m.date[2] = number(2);
  }
  if (i < text.size()) {
    m.time[0] = number(2);
    m.time[1] = number(2);
    // Not read through number(), which would also skip the next character: that may be the point
    // of a fraction or the start of an offset.
    m.time[2] = std::stoi(std::string(text.substr(i, 2)));
    i += 2;
    // A time without a fraction has zero nanoseconds, not an absent part.
    m.time[3] = 0;
    if (i < text.size() && text[i] == '.') {
      std::string digits;
      for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) digits += text[i];
      // Pads or cuts the fraction to nine digits: ".5" becomes 500000000 and ".999999" becomes
      // 999999000.
      digits = (digits + "000000000").substr(0, 9);
      m.time[3] = std::stoi(digits);
    }
    if (i < text.size()) {
      // For "-07:00" the hours stand one past the sign and the minutes four past it, giving -(7 *
      // 60 + 0) = -420.
      if (text[i] == 'Z') m.offset = 0;
      else m.offset = (text[i] == '-' ? -1 : 1) * (std::stoi(std::string(text.substr(i + 1, 2))) * 60 +
                                                   std::stoi(std::string(text.substr(i + 4, 2))));
    }
  }
  return m;
}

Moment moment_of(const ::toml::node& n) {
  Moment m;
  const auto set_date = [&](const ::toml::date& d) {
    m.date[0] = d.year;
    m.date[1] = d.month;
    m.date[2] = d.day;
  };
  const auto set_time = [&](const ::toml::time& t) {
    m.time[0] = t.hour;
    m.time[1] = t.minute;
    m.time[2] = t.second;
    m.time[3] = static_cast<int>(t.nanosecond);
  };
  // A node is at most one of the three kinds, so the parts the others would set stay absent.
  if (auto d = n.as_date()) set_date(d->get());
  if (auto t = n.as_time()) set_time(t->get());
  if (auto dt = n.as_date_time()) {
    set_date(dt->get().date);
    set_time(dt->get().time);
    // Only a date-time with an offset sets it; a local one keeps the starting value.
    if (dt->get().offset) m.offset = dt->get().offset->minutes;
  }
  return m;
}

// Declared ahead because same and same_table call each other for nested values.
bool same(const value::Node& ours, const ::toml::node& theirs, std::string& why);

// With equal sizes and distinct names, finding each of our members on the other side is enough to
// show that both hold the same ones. The returns use the comma operator: they set the reason, then
// give false.
bool same_table(const value::Node& ours, const ::toml::table& theirs, std::string& why) {
  if (!ours.is_object() || ours.size() != theirs.size()) return why = "table members differ", false;
  for (const value::Field& f : ours.fields()) {
    const ::toml::node* other = theirs.get(f.name());
    if (!other) return why = "member " + std::string(f.name()) + " missing", false;
    if (!same(f.value, *other, why)) return false;
  }
  return true;
}

// The kind of the toml++ node picks the comparison, and our node must then be of the matching
// kind. The reason names the first difference found.
bool same(const value::Node& ours, const ::toml::node& theirs, std::string& why) {
  if (auto t = theirs.as_table()) return same_table(ours, *t, why);
  if (auto a = theirs.as_array()) {
    if (!ours.is_array() || ours.size() != a->size()) return why = "array sizes differ", false;
    for (std::size_t i = 0; i < a->size(); ++i)
      if (!same(ours.items()[i], *a->get(i), why)) return false;
    return true;
  }
  if (auto s = theirs.as_string()) return ours.is_string() && ours.as_string() == s->get() ? true : (why = "string", false);
  if (auto b = theirs.as_boolean()) return ours.is_bool() && ours.as_bool() == b->get() ? true : (why = "boolean", false);
  if (auto i = theirs.as_integer()) {
    // The empty number stands in when ours is none, so that as_number is not called on another
    // kind. is_integer keeps a float from passing for an integer.
    const auto n = ours.is_number() ? ours.as_number() : value::Number{};
    return ours.is_number() && n.is_integer() && n.as_i64() == i->get() ? true : (why = "integer", false);
  }
  if (auto f = theirs.as_floating_point()) {
    const double d = f->get();
    if (!std::isfinite(d)) {
      // Our tree holds non-finite floats as text, so they are compared by name. NaN equals
      // nothing, itself included, and its sign is not compared.
      const std::string_view want = std::isnan(d) ? "nan" : d < 0 ? "-inf" : "inf";
      return ours.is_string() && (ours.as_string() == want || (std::isnan(d) && ours.as_string() == "-nan"))
                 ? true
                 : (why = "non-finite float", false);
    }
    // Compared exactly, without a tolerance: both readers must arrive at the same double.
    return ours.is_number() && ours.as_number().as_f64() == d ? true : (why = "float", false);
  }
  // What is left are dates, times and date-times, which our tree holds as text. Comparing the
  // parts lets the two sides differ in spelling, as "07:32:00.5" and "07:32:00.500" do.
  return ours.is_string() && moment_of(ours.as_string()) == moment_of(theirs) ? true : (why = "date-time", false);
}

TEST(TomlOracle, AgreesWithTomlPlusPlus) {
  // No text carries an expected outcome: what toml++ makes of it decides, so a new case needs only
  // its text.
  const std::string_view corpus[] = {
      "",
      "a = 1\nb = 'x'\nc = [1, 2.5, \"s\", true, 1979-05-27]\n",
      "[a]\nx = 1\n[b]\ny = 2\n[a.c]\nz = 3",
      "[x.y.z]\nw = 1\n[x]\nv = 2",
      "[fruit]\napple.color = 'red'\n[fruit.apple.texture]\nsmooth = true",
      "[[f]]\nname = 'a'\n[f.p]\nc = 1\n[[f.v]]\nn = 'x'\n[[f]]\nname = 'b'",
      "p = { x = 1, y.z = 2 }\nq = {}\nr = [{a = [ {b = 1} ]}]",
      "s = \"\"\"\nline \\\n   two\"\"\"\nt = '''\n raw ''\\n'''\nu = \"\\u00E9\\U0001F600\\t\"",
      "i = +99\nj = -17\nk = 1_000\nh = 0xDEAD_beef\no = 0o755\nb = 0b1101\nm = -9223372036854775808",
      "f = 6.626e-34\ng = 5e+22\nh = 1e06\nz = -0.0\np = +1_000.25\ninf1 = inf\nn = -inf\nnan1 = nan",
      "d = 1979-05-27T07:32:00Z\ne = 1979-05-27 00:32:00.999999-07:00\nf = 1979-05-27t07:32:00z\nt = 07:32:00.500",
      "\"a b\" = 1\n'c.d' = 2\n\"\" = 3\nbare-key_1 = 4\n3.14 = 5",
      "# comment\r\n[ t ]\t# x\r\n  k  =  'v'  \r\n",
      "a = 1\na = 2",
      "[a]\n[a]",
      "a.b = 1\n[a]",
      "[a.b]\nc = 1\n[a]\nb.d = 2",
      "a = {x = 1}\n[a.b]",
      "a = {x = 1}\na.y = 2",
      "a = [1]\n[[a]]",
      "[[a]]\n[a]",
      "[a]\n[[a]]",
      "a = {x = 1,}",
      "a = {x = 1\n}",
      "a = 01",
      "a = 1__0",
      "a = 9223372036854775808",
      "a = 1979-02-29",
      "a = 24:00:00",
      "a = \"\\x41\"",
      "a = 1e400",
      "[a] x",
  };
  for (const std::string_view text : corpus) {
    const auto ours = parse_with_kinds(text, "Left");
    ::toml::table theirs;
    bool theirs_read = true;
    // toml++ reports a bad text by throwing, which here is an ordinary outcome to be compared with
    // ours.
    try {
      theirs = ::toml::parse(text);
    } catch (const ::toml::parse_error&) {
      theirs_read = false;
    }
    // An assertion that ends the test, because the comparison below reads our result and needs it
    // to hold a value.
    ASSERT_EQ(ours.has_value(), theirs_read) << text;
    // Both refused the text, so there are no values to compare.
    if (!theirs_read) continue;
    std::string why;
    // Lets the loop go on after a difference, so one run can show several texts that disagree.
    EXPECT_TRUE(same_table(ours->value.root(), theirs, why)) << text << ": " << why;
  }
}

}  // namespace
}  // namespace quorvel::comparison::toml
