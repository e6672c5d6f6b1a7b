#include "detection/recognition/notebook.hpp"

#include <optional>
#include <vector>

#include "detection/recognition/strict_json.hpp"
#include "base/value/value.hpp"

namespace quorvel::detection {

namespace {

constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";

bool is_json_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether a byte ends a run of scalar bytes (a number, true, false or null).
bool ends_scalar(char c) noexcept {
  return is_json_space(c) || std::string_view(",:[]{}\"").find(c) != std::string_view::npos;
}

bool is_unsigned_number(const value::Value* v) noexcept {
  return v != nullptr && v->is_number() && v->as_number().is_u64();
}

bool is_whole_notebook(std::string_view text) {
  const auto notebook = read_strict_json(text);
  if (!notebook || !notebook->is_object()) return false;
  const value::Value* cells = notebook->get("cells");
  if (cells == nullptr || !cells->is_array() || notebook->get("metadata") == nullptr ||
      !is_unsigned_number(notebook->get("nbformat")) || !is_unsigned_number(notebook->get("nbformat_minor")))
    return false;
  for (const value::Value& cell : cells->as_array()) {
    const value::Value* type = cell.get("cell_type");
    if (!cell.is_object() || type == nullptr || !type->is_string()) return false;
  }
  return true;
}

// How far a piece of the beginning goes: whole and fitting, cut off by the end of the
// beginning, or not fitting.
enum class Reach { Fits, Cut, Refused };

// The beginning of a longer text, read as the start of a notebook. Only the names and the
// scalars that decide are read as JSON; other values are passed over by their quotes and
// brackets, without building them.
class Beginning {
 public:
  explicit Beginning(std::string_view text) : text_(text) {}

  bool is_notebook() {
    bool cells = false;
    bool metadata = false;
    bool nbformat = false;
    bool nbformat_minor = false;
    const Reach reach = object([&](std::string_view name) {
      if (name == "cells") {
        cells = true;
        return cell_list();
      }
      if (name == "nbformat" || name == "nbformat_minor") {
        (name == "nbformat" ? nbformat : nbformat_minor) = true;
        std::optional<value::Value> number;
        if (const Reach r = read_value(number); r != Reach::Fits) return r;
        return is_unsigned_number(&*number) ? Reach::Fits : Reach::Refused;
      }
      if (name == "metadata") metadata = true;
      return skip_value();
    });
    if (reach == Reach::Cut) return cells;
    return reach == Reach::Fits && cells && metadata && nbformat && nbformat_minor && at_end();
  }

 private:
  // Skips white space; true when nothing is left.
  bool at_end() noexcept {
    while (at_ < text_.size() && is_json_space(text_[at_])) ++at_;
    return at_ >= text_.size();
  }

  bool take(char c) noexcept {
    if (text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // An object, each member's value handled by `member` (given the decoded name, with the
  // position on the value).
  template <typename Member>
  Reach object(Member&& member) {
    if (at_end()) return Reach::Cut;
    if (!take('{')) return Reach::Refused;
    if (at_end()) return Reach::Cut;
    if (take('}')) return Reach::Fits;
    for (;;) {
      if (text_[at_] != '"') return Reach::Refused;
      std::optional<value::Value> name;
      if (const Reach r = read_value(name); r != Reach::Fits) return r;
      if (at_end()) return Reach::Cut;
      if (!take(':')) return Reach::Refused;
      if (at_end()) return Reach::Cut;
      if (const Reach r = member(std::string_view(name->as_string())); r != Reach::Fits) return r;
      if (at_end()) return Reach::Cut;
      if (take('}')) return Reach::Fits;
      if (!take(',')) return Reach::Refused;
      if (at_end()) return Reach::Cut;
    }
  }

  // The array of cells: objects with a string "cell_type" (a later member of that name wins).
  Reach cell_list() {
    if (!take('[')) return Reach::Refused;
    if (at_end()) return Reach::Cut;
    if (take(']')) return Reach::Fits;
    for (;;) {
      bool typed = false;
      const Reach cell = object([&](std::string_view name) {
        if (name != "cell_type") return skip_value();
        std::optional<value::Value> type;
        if (const Reach r = read_value(type); r != Reach::Fits) return r;
        typed = type->is_string();
        return Reach::Fits;
      });
      if (cell != Reach::Fits) return cell;
      if (!typed) return Reach::Refused;
      if (at_end()) return Reach::Cut;
      if (take(']')) return Reach::Fits;
      if (!take(',')) return Reach::Refused;
      if (at_end()) return Reach::Cut;
    }
  }

  // A name or scalar, read whole by the strict reader.
  Reach read_value(std::optional<value::Value>& out) {
    const std::size_t start = at_;
    if (const Reach r = skip_value(); r != Reach::Fits) return r;
    out = read_strict_json(text_.substr(start, at_ - start));
    return out ? Reach::Fits : Reach::Refused;
  }

  // Passes over one value by its quotes and brackets.
  Reach skip_value() {
    std::vector<char> awaited;  // the closing brackets still to come, innermost last
    do {
      if (at_ >= text_.size()) return Reach::Cut;
      const char c = text_[at_];
      if (c == '"') {
        if (!skip_string()) return Reach::Cut;
        continue;
      }
      if (c == '{' || c == '[') {
        awaited.push_back(c == '{' ? '}' : ']');
      } else if (c == '}' || c == ']') {
        if (awaited.empty() || awaited.back() != c) return Reach::Refused;
        awaited.pop_back();
      } else if (awaited.empty()) {
        const std::size_t start = at_;
        while (at_ < text_.size() && !ends_scalar(text_[at_])) ++at_;
        if (at_ >= text_.size()) return Reach::Cut;  // the run may go on
        return at_ > start ? Reach::Fits : Reach::Refused;
      }
      ++at_;
    } while (!awaited.empty());
    return Reach::Fits;
  }

  // Moves past the string that opens at the position; false when the beginning ends inside it.
  bool skip_string() noexcept {
    std::size_t i = at_ + 1;
    while (i < text_.size() && text_[i] != '"') i += text_[i] == '\\' ? 2 : 1;
    if (i >= text_.size()) return false;
    at_ = i + 1;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

bool is_notebook(std::string_view text, bool whole) {
  if (text.starts_with(utf8_mark)) text.remove_prefix(utf8_mark.size());
  if (whole) return is_whole_notebook(text);
  return Beginning(text).is_notebook();
}

}  // namespace quorvel::detection
