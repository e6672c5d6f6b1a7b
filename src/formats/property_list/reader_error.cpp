/*
 * Turns a reader failure into a plain sentence. `described_error` settles I/O failures first, then
 * looks the category up in a table, then spells an unlisted category out in words, and otherwise
 * gives the raw description back. `invalid` and `invalid_with` put the list's label before the
 * sentence and wrap it in an InvalidPlist error.
 */
#include "formats/property_list/reader_error.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace quorvel::comparison::property_list {

namespace {

// Shared by several categories and by the I/O failures. They are worded to follow "{label} plist:
// ", hence no capital and no full stop.
constexpr std::string_view ENDS_EARLY = "it ends before its property list does";
constexpr std::string_view PAST_END = "it points to data past its end, so it is cut short or damaged";
constexpr std::string_view DAMAGED = "it holds data no property list writes, so it is damaged";

struct Sentence {
  std::string_view category;
  std::string_view sentence;
  // Whether the byte offset is added to the sentence; the entries with `PAST_END` or `DAMAGED`
  // leave it out.
  bool offset;
};

// The size is part of the type, so a new entry needs the count raised; a count too high would
// leave an entry with an empty category at the end.
constexpr std::array<Sentence, 27> SENTENCES{{
    {"ObjectTooLarge", PAST_END, false},
    {"InvalidObjectLength", PAST_END, false},
    {"ObjectOffsetTooLarge", PAST_END, false},
    {"ObjectReferenceTooLarge", PAST_END, false},
    {"InvalidTrailerObjectOffsetSize", PAST_END, false},
    {"InvalidTrailerObjectReferenceSize", PAST_END, false},
    {"UnknownObjectType", DAMAGED, false},
    {"InvalidUtf8String", DAMAGED, false},
    {"InvalidUtf16String", DAMAGED, false},
    // A binary object that holds itself, directly or through others: no writer makes one.
    {"RecursiveObjectReference", DAMAGED, false},
    {"InvalidBinaryDate", DAMAGED, false},
    {"InvalidXmlUtf8", "its text is not valid UTF-8", true},
    {"InvalidRealString", "a <real> does not hold a number", true},
    {"InvalidDateString", "a <date> does not hold an ISO 8601 date", true},
    {"InvalidDataString", "a <data> does not hold Base64", true},
    // The ASCII form writes data as hexadecimal digits between < and >.
    {"InvalidHexDataString", "a data value between < and > does not hold pairs of hexadecimal digits", true},
    {"InvalidIntegerString", "an <integer> does not hold a whole number", true},
    {"UnknownXmlElement", "it has an element a property list cannot have", true},
    {"UnclosedXmlElement", "an element is not closed", true},
    {"UnpairedXmlClosingTag", "a closing tag has no opening tag", true},
    {"UnexpectedXmlOpeningTag", "an element stands where it cannot be", true},
    {"UnexpectedXmlCharacters", "text stands where an element belongs", true},
    {"InvalidXmlSyntax", "its XML is malformed", true},
    {"UnexpectedEventType", "a value is missing, or an element stands where a value belongs", true},
    {"InvalidMagic", "it is not a property list", true},
    {"ExpectedEndOfEventStream", "it holds more after its property list ends", true},
    {"UnexpectedEndOfEventStream", ENDS_EARLY, true},
}};

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_upper(c) || (c >= 'a' && c <= 'z') || is_digit(c); }

// The digits of a description's closing "(offset N)", when they are all digits.
std::string_view offset_digits(std::string_view description) {
  const std::size_t open = description.find("(offset ");
  if (open == std::string_view::npos || !description.ends_with(')')) return {};
  // 8 is the length of "(offset ", so "X (offset 12)" leaves "12" once the closing parenthesis is
  // dropped.
  const std::size_t from = open + 8;
  const std::string_view digits = description.substr(from, description.size() - 1 - from);
  if (digits.empty() || !std::ranges::all_of(digits, is_digit)) return {};
  return digits;
}

// A name of words run together as lower-case words: SomeOtherProblem gives "some other problem".
std::string words_of(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Each later capital opens a word, so a run of capitals falls apart: `BadXML` gives "bad x m
    // l".
    if (i > 0 && is_upper(name[i])) out += ' ';
    out += is_upper(name[i]) ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
  }
  return out;
}

}  // namespace

std::string ReaderError::description() const {
  if (!offset) return category;
  return fmt::format("{} (offset {})", category, *offset);
}

std::string described_error(const ReaderError& error) {
  // I/O failures go first: their category is only "Io", and what happened is in `io_kind` and
  // `io_text`.
  if (error.io_kind) {
    if (*error.io_kind == IoKind::UnexpectedEof) return std::string(ENDS_EARLY);
    if (*error.io_kind == IoKind::InvalidInput) return std::string(PAST_END);
    return error.io_text;
  }
  const std::string description = error.description();
  // The category ends at the first space, brace or parenthesis; with none of these, the whole text
  // is the name. `name` and `digits` are views into `description`, which must stay unchanged until
  // the sentence is made.
  const std::string_view name = std::string_view(description).substr(0, description.find_first_of(" {("));
  const std::string_view digits = offset_digits(description);
  const auto with_offset = [&](std::string sentence, bool add) {
    // InvalidDateString at offset 120 gives "a <date> does not hold an ISO 8601 date, at byte
    // 120".
    if (add && !digits.empty()) fmt::format_to(std::back_inserter(sentence), ", at byte {}", digits);
    return sentence;
  };
  for (const Sentence& s : SENTENCES)
    if (s.category == name) return with_offset(std::string(s.sentence), s.offset);
  // Only a single run-together name is spelled out, with its offset when it has one; text of
  // another shape is returned as it stands.
  if (!name.empty() && is_upper(name.front()) && std::ranges::all_of(name, is_alnum))
    return with_offset(words_of(name), true);
  return description;
}

errors::AppError invalid_with(std::string_view label, std::string_view sentence) {
  return errors::AppError::with_text(errors::AppError::Kind::InvalidPlist, fmt::format("{} plist: {}", label, sentence));
}

errors::AppError invalid(std::string_view label, const ReaderError& error) {
  return invalid_with(label, described_error(error));
}

}  // namespace quorvel::comparison::property_list
