/*
 * Pins the written forms of numbers, clocks, dates, durations and marked texts, mostly through
 * tables of an input and its expected text walked by one loop. The functions under test are called
 * straight from the tables, so the tests share no state and can run in any order. The loops stream
 * the current case into the assertion, which shows the row that broke.
 */
#include "formats/workbook/sheet_text/cell_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quorvel::comparison::document::sheet_text {
namespace {

TEST(CellText, NumberTexts) {
  // Rounding and notation meet here: 0.1 + 0.2 is 0.30000000000000004 as a double and must read
  // "0.3", while 1e15 stays plain and 1e15 + 0.5 takes an exponent.
  const std::vector<std::pair<double, std::string_view>> cases{
      {2.5, "2.5"},
      {100.0, "100"},
      {-0.0, "0"},
      {1234.5678, "1234.5678"},
      {0.000123, "0.000123"},
      {1e-9, "0.000000001"},
      {1e300, "1E+300"},
      {-1.5e20, "-1.5E+20"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {123456789.12345678, "123456789.123457"},
      {1e15, "1000000000000000"},
      {1.5e-10, "1.5E-10"},
      {1e15 + 0.5, "1E+15"},
      {9007199254740992.0, "9.00719925474099E+15"},
      {-42.0, "-42"},
      {std::nan(""), "NaN"},
      {HUGE_VAL, "inf"},
      {-HUGE_VAL, "-inf"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(number_text(value), text) << text;
  // The nearest double below 1e-9 rounds to 1 at 15 digits yet takes the exponent form, so the
  // lower limit is held against the value and not its rounded text.
  EXPECT_EQ(number_text(std::nextafter(1e-9, 0.0)), "1E-09");
}

TEST(CellText, ClockTexts) {
  const std::vector<std::pair<double, std::string_view>> cases{
      {43'200, "12:00:00"}, {129'600, "36:00:00"}, {-3600, "-01:00:00"}, {1.25, "00:00:01.250"},
      {std::nan(""), "00:00:00"}, {0.0004, "00:00:00"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(clock_text(seconds), text) << text;
  // 1e300 seconds is far beyond a 64-bit integer; some text must come back, its form left open.
  EXPECT_FALSE(clock_text(1e300).empty());
  EXPECT_FALSE(clock_text(-1e300).empty());
}

TEST(CellText, DateSerials) {
  struct Case {
    double serial;
    bool duration;
    bool system_1904;
    std::string_view text;
  };
  // Serial 60 is 29 February 1900, a day the calendar lacks but spreadsheets count, so 61 is 1
  // March. 2'958'465 is the last day of year 9999, and the next serial stays a number.
  const std::vector<Case> cases{
      {45'366.5, false, false, "2024-03-15T12:00:00"},
      {60, false, false, "1900-02-29"},
      {61, false, false, "1900-03-01"},
      {59, false, false, "1900-02-28"},
      {1, false, false, "1900-01-01"},
      {0, false, true, "00:00:00"},
      {1, false, true, "1904-01-02"},
      {45'366 + 1.0 / 86'400, false, false, "2024-03-15T00:00:01"},
      {45'366 + 1.5 / 86'400, false, false, "2024-03-15T00:00:01.500"},
      {0.75, false, false, "18:00:00"},
      {-1, false, false, "-1"},
      {2'958'466, false, false, "2958466"},
      {2'958'465, false, false, "9999-12-31"},
      {1.5, true, false, "36:00:00"}};
  for (const auto& c : cases) EXPECT_EQ(date_serial_text(c.serial, c.duration, c.system_1904), c.text) << c.text;
}

TEST(CellText, IsoDurations) {
  // Units must come in the order hours, minutes, seconds: "PT5M1H", a number without its unit and
  // a day part all come back unchanged.
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"PT1H30M", "01:30:00"}, {"PT0.5S", "00:00:00.500"}, {"-PT1H", "-01:00:00"}, {"PT", "00:00:00"},
      {"PT5M1H", "PT5M1H"},    {"PT1H2", "PT1H2"},          {"P1DT2H", "P1DT2H"},   {"", ""},
      {"PT12H30M00S", "12:30:00"}, {"PTxH", "PTxH"}};
  for (const auto& [iso, text] : cases) EXPECT_EQ(iso_duration_text(iso), text) << iso;
}

TEST(CellText, TextMark) {
  for (std::string_view marked : {"12", "TRUE", "#N/A", "2024-01-05", "1e5", "-3:00:00", "'quoted", "False",
                                  "#div/0!", "2024-01-05t10:00:00.5", "1.5E-3", "12:00:00.250", "#REF!"}) {
    EXPECT_EQ(text_cell_text(marked), "'" + std::string(marked)) << marked;
    // A temporary string picks the overload that may reuse its argument, which must agree with the
    // view overload.
    EXPECT_EQ(text_cell_text(std::string(marked)), "'" + std::string(marked)) << marked;
  }
  // "\u017f" folds to "s" and "\u212a" to "k" by Unicode rules; the error pattern is ASCII only.
  for (std::string_view plain : {"12 apples", "+5", ".5", "inf", "", "'a\nb", "#\u017f", "#\u212a", "#",
                                 "2024-01-055", "1.", "12:0:00", "#N/A ", "truee", "1e", "2024-1-05"}) {
    EXPECT_EQ(text_cell_text(plain), plain) << plain;
    EXPECT_EQ(text_cell_text(std::string(plain)), plain) << plain;
  }
}

TEST(CellText, NumberLike) {
  for (std::string_view yes : {"0", "-12", "1.5", "1e5", "2.5E-3", "10"}) EXPECT_TRUE(is_number_like(yes)) << yes;
  for (std::string_view no : {"", "-", "01", "1.", ".5", "+1", "1e", "1 ", "NaN"}) {
    EXPECT_FALSE(is_number_like(no)) << no;
  }
}

}  // namespace
}  // namespace quorvel::comparison::document::sheet_text
