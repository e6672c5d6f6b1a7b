#pragma once

#include <string>
#include <string_view>

// The texts of stored cell values: what a Value line holds for numbers, dates, times and texts.
namespace quorvel::comparison::document::sheet_text {

// At most 15 significant digits, no grouping, plain notation from 1e-9 to below 1e15.
std::string number_text(double value);

// Hours (two digits at least, no wrap at 24), minutes and seconds, and milliseconds when any.
std::string clock_text(double seconds);

// A spreadsheet date serial as an ISO date with an optional time, a clock text for a duration
// or a time of day, or the serial itself when it names no date before the year 10000.
std::string date_serial_text(double serial, bool duration, bool system_1904);

// An OpenDocument duration ("PT12H30M00S") as a clock text; unchanged when it does not read.
std::string iso_duration_text(std::string_view text);

// Whether a text, read as the stored text of a cell, would pass for a number, date, time,
// boolean or error value, or begins with an apostrophe: such texts carry the apostrophe mark.
bool looks_like_stored_value(std::string_view text) noexcept;

// The text of a string cell, with the apostrophe mark when it needs one.
std::string text_cell_text(std::string_view text);
// The same, reusing the string when it needs no mark.
std::string text_cell_text(std::string&& text);

// A plain decimal number: "-" optional, no leading zeros, an optional fraction and exponent.
bool is_number_like(std::string_view text) noexcept;

}  // namespace quorvel::comparison::document::sheet_text
