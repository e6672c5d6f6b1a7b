#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::comparison::text_numbers {

__extension__ typedef __int128 Int128;

// One number found in a line.
struct Number {
  // The exact value, present when the number is written as an optional sign and digits and fits
  // in signed 128 bits.
  std::optional<Int128> integer;
  // Always finite.
  double value = 0.0;
  // An integer too long for 128 bits: "-" when negative and its digits without leading zeros;
  // empty otherwise. Such integers are compared by their digits, never by their float values.
  std::string long_integer;

  bool is_exact_integer() const noexcept { return integer || !long_integer.empty(); }

  friend bool operator==(const Number&, const Number&) = default;
};

// A number with the byte range of its spelling (sign included) in its line.
struct NumberSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  Number number;

  friend bool operator==(const NumberSpan&, const NumberSpan&) = default;
};

// The numbers of a line in order. A digit that follows a letter, a digit, "_" or a non-ASCII
// byte belongs to a word and is no number (x2, ver1.2); a number followed by such a byte is none
// either (12px); there are no thousands separators (1,000 is 1 and 0).
std::vector<NumberSpan> number_spans(std::string_view line);

// The byte that stands for each number in a wording.
inline constexpr char NUMBER_MARK = '\x01';

// A line under a number tolerance: its wording (each number replaced by NUMBER_MARK) and its
// numbers in line order.
struct LineWithNumbers {
  std::string wording;
  std::vector<Number> numbers;

  friend bool operator==(const LineWithNumbers&, const LineWithNumbers&) = default;
};

LineWithNumbers numbers_taken_out(std::string_view line);

// The wordings and number lists of many lines, as two lists in line order.
struct NumbersOfLines {
  std::vector<std::string> wordings;
  std::vector<std::vector<Number>> numbers;
};

NumbersOfLines numbers_taken_out_of_all(std::span<const std::string_view> lines);

// A borrowed view of a line under a number tolerance, as the pairing functions take it.
struct LineNumbersView {
  std::string_view wording;
  std::span<const Number> numbers;
};

// Inclusive: with a tolerance of 1, 10 and 11 are alike. Two exact integers are compared by
// their exact difference (of two that fit 128 bits, a difference beyond 128 bits is never
// within; longer ones by digit arithmetic); other numbers by their float values with a rounding
// allowance, so that 0.30000000000000004 and 0.3 are alike at 0.
bool numbers_alike(const Number& a, const Number& b, double tolerance);

// Whether the exact difference of two integers (an optional sign and digits each), converted to
// a float, is at most the tolerance; whatever their length.
bool integer_texts_within(std::string_view a, std::string_view b, double tolerance);

// Same count of numbers, each alike to the one in the same place.
bool numbers_within_tolerance(std::span<const Number> a, std::span<const Number> b, double tolerance);

// Equal wordings and numbers within the tolerance.
bool lines_alike(const LineNumbersView& a, const LineNumbersView& b, double tolerance);

// The IEEE total order of the float values (negative zero before positive zero).
std::strong_ordering total_order(double a, double b) noexcept;

// Two number lists place by place in the total order, over the length of the shorter list.
std::strong_ordering order_by_numbers(std::span<const Number> a, std::span<const Number> b) noexcept;

}  // namespace quorvel::comparison::text_numbers
