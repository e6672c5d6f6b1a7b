#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/pdf/pagelift/internal/qpdf.hpp"

// Typed lookups in the document's dictionaries. Keys are given without the slash. A missing entry
// or one of another kind ends in a default or a Fault, as each lookup says.
namespace quorvel::pagelift::objects {

using Object = QPDFObjectHandle;

// A reference followed; an unresolvable one gives the null object. Other objects unchanged.
Object maybe_deref(Object object);

Object entry(Object dictionary, std::string_view key);  // raw entry, references not followed
bool has(Object dictionary, std::string_view key);

// Required entries: a missing key faults with the key, another kind with "wrong type".
Object get_dictionary(Object dictionary, std::string_view key);
Object get_stream(Object dictionary, std::string_view key);
std::vector<double> get_numbers(Object dictionary, std::string_view key);
std::array<double, 3> get_three(Object dictionary, std::string_view key);
std::int64_t get_integer(Object dictionary, std::string_view key);  // a reference is the wrong kind

// Optional entries: none when missing.
std::optional<std::vector<double>> get_optional_numbers(Object dictionary, std::string_view key);
std::optional<std::array<double, 3>> get_optional_three(Object dictionary, std::string_view key);
std::optional<std::array<double, 4>> get_optional_four(Object dictionary, std::string_view key);
std::optional<double> get_optional_number(Object dictionary, std::string_view key);  // not followed

// Never fault.
std::optional<std::int64_t> maybe_get_integer(Object dictionary, std::string_view key);
std::optional<std::string> maybe_get_name(Object dictionary, std::string_view key);
std::optional<std::vector<Object>> maybe_get_array(Object dictionary, std::string_view key);
std::string get_name_string(Object dictionary, std::string_view key);

// FromObj conversions of an object, references followed.
std::optional<std::vector<double>> numbers_of(Object object);
template <std::size_t N>
std::optional<std::array<double, N>> first_numbers_of(Object object);

// A number operand or entry: integer or real (a real widened from 32 bits).
bool is_number(Object object);
double number_of(Object object);
double as_num(Object object);  // faults "not a number"; references not followed

std::string name_bytes(Object name);  // without the slash
std::string render(Object object);    // the diagnostic rendering

// A stream's content decoded through its filters, at most `cap` bytes plus one; when it names no
// filters or they fail, the stored bytes. `exceeded` tells that decoding went past the cap.
std::string get_contents(Object stream, std::size_t cap, bool* exceeded = nullptr);
std::string get_contents(Object stream);  // capped at the font-program size

inline constexpr std::size_t font_program_cap = std::size_t{16} << 20;

}  // namespace quorvel::pagelift::objects
