#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/value/value.hpp"

namespace quorvel::value {

// JSON text of a data tree: members in their stored order, numbers as `json_number_text` writes them.
// Compact has no white space at all.
std::string to_compact_json(const Value& v);
// Two spaces per level; "{" and "[" end their line, each member or item stands on its own line,
// a member is its name, ": " and its value; empty containers are "{}" and "[]". No final line break.
std::string to_pretty_json(const Value& v);

// The text as a JSON string: quotes, backslashes and control characters escaped, the rest as it is.
std::string json_string(std::string_view text);

// Appending forms, for writers that build one large text.
void append_json_string(std::string& out, std::string_view text);
void append_compact_json(std::string& out, const Value& v);
// `depth` is the indentation level of the line the value starts on.
void append_pretty_json(std::string& out, const Value& v, std::size_t depth = 0);

// The indented layout written piece by piece, for records written where they lie instead of
// being built as a tree first. `depth` is the indentation level of the line the container
// starts on; each piece is written as append_pretty_json would write it.
class PrettyContainer {
 protected:
  PrettyContainer(std::string& out, std::size_t depth, char open);
  // Starts the next piece on its own line; returns the depth to write it at.
  std::size_t next();
  void close_with(char close);

  std::string& out_;
  std::size_t depth_;

 private:
  bool first_ = true;
};

class PrettyArray : private PrettyContainer {
 public:
  PrettyArray(std::string& out, std::size_t depth) : PrettyContainer(out, depth, '[') {}
  // Starts the next item; returns the depth to write it at.
  std::size_t item() { return next(); }
  void close() { close_with(']'); }
};

class PrettyObject : private PrettyContainer {
 public:
  PrettyObject(std::string& out, std::size_t depth) : PrettyContainer(out, depth, '{') {}
  // Starts a member; returns the depth to write its value at.
  std::size_t member(std::string_view name);
  void value(std::string_view name, const Value& v);
  void text(std::string_view name, std::string_view text);
  void number(std::string_view name, const Number& n);
  void null(std::string_view name);
  void close() { close_with('}'); }
};

// What a caller of the indented writer may change or learn: a number written in another
// spelling (true when the hook wrote it), and every member name written.
class PrettyHooks {
 public:
  virtual bool write_number(std::string& out, const Value& number) = 0;
  virtual void member_name(std::string_view name) = 0;

 protected:
  ~PrettyHooks() = default;
};
void append_pretty_json(std::string& out, const Value& v, std::size_t depth, PrettyHooks& hooks);

// A number whose digits no double holds, carried in a data tree as a string value that the
// writers put out bare, as a JSON number. `spelling` must be a JSON number spelling.
Value exact_number(std::string_view spelling);
// The spelling of such a value; none for every other value.
std::optional<std::string_view> exact_number_spelling(const Value& v) noexcept;
// Whether a text is a JSON number as the grammar spells it: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view s) noexcept;

// A number as JSON writes it: integers in decimal; doubles by their shortest round-trip digits,
// in plain notation with ".0" after integral values when the decimal exponent is -5 to 15,
// otherwise as d.ddde+NN; zero is 0.0 and -0.0.
std::string json_number_text(const Number& n);
void append_json_number(std::string& out, const Number& n);

}  // namespace quorvel::value
