/*
 * Gives a value the text it is keyed by as an array item, and decides whether a path rule names a
 * value path. A rule is first brought to double-quoted names, then matched from left to right
 * without backtracking: the literal text between "[*]" steps is taken off the front of the path,
 * and each "[*]" takes off one step. The path view shrinks as it is consumed, so the outcome rests
 * on what is left of it at the end.
 */
#include "engines/structured/paths.hpp"

#include <fmt/format.h>


#include "base/value/json_writer.hpp"
#include "base/value/number_text.hpp"

namespace quorvel::comparison::structured {

namespace {

// A double's shortest round-trip digits in plain decimal notation, without a trailing ".0".
std::string plain_decimal(double d) {
  // Negative zero also compares equal to 0.0, so it becomes "0" rather than "-0".
  if (d == 0.0) return "0";
  const value::ShortestDigits shortest = value::shortest_digits(d);
  std::string out = shortest.negative ? "-" : "";
  value::append_plain_digits(out, shortest.text(), shortest.exponent, false);
  return out;
}

// Rewrites ['name'] steps into the double-quoted form the paths use.
std::string rewrite_single_quotes(std::string_view rule) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const auto open = rule.find("['", at);
    if (open == std::string_view::npos) break;
    out.append(rule.substr(at, open - at));
    const auto close = rule.find("']", open + 2);
    if (close == std::string_view::npos) {
      // An unclosed step stays as written: the append after the loop copies from its bracket on,
      // so "$['open" comes back unchanged.
      at = open;
      break;
    }
    std::string name;
    const std::string_view inner = rule.substr(open + 2, close - open - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      if (inner[i] == '\\' && i + 1 < inner.size() && inner[i + 1] == '\'') {
        name += '\'';
        ++i;
      } else {
        name += inner[i];
      }
    }
    out += '[';
    value::append_json_string(out, name);
    out += ']';
    at = close + 2;
  }
  out.append(rule.substr(at));
  return out;
}

// Removes one step of a value path for a "[*]"; false when none can be taken.
bool consume_step(std::string_view& path) {
  if (path.empty()) return false;
  if (path[0] == '[') {
    // A bracket inside a quoted name does not end the step: ["a]b"].id leaves ".id".
    bool quoted = false, escaped = false;
    for (std::size_t i = 1; i < path.size(); ++i) {
      const char c = path[i];
      if (escaped) {
        escaped = false;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == '\\') {
        escaped = quoted;
      } else if (c == ']' && !quoted) {
        path.remove_prefix(i + 1);
        return true;
      }
    }
    return false;
  }
  if (path[0] == '.') {
    const auto end = path.find_first_of(".[", 1);
    const std::size_t length = end == std::string_view::npos ? path.size() : end;
    // A dot with no name after it is not a step.
    if (length == 1) return false;
    path.remove_prefix(length);
    return true;
  }
  return false;
}

bool take_prefix(std::string_view& path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return false;
  path.remove_prefix(prefix.size());
  return true;
}

bool matches_rewritten(std::string_view rule, std::string_view path) {
  // A rule without the root is read as if it had one: "items" needs a path starting "$." and "[0]"
  // one starting "$".
  if (!rule.empty() && rule[0] != '$') {
    if (!take_prefix(path, rule[0] == '[' ? "$" : "$.")) return false;
  }
  bool prefix_match = false;
  if (rule.size() > 1 && rule.ends_with(".*")) {
    rule.remove_suffix(2);
    prefix_match = true;
  }
  constexpr std::string_view any_step = "[*]";
  auto star = rule.find(any_step);
  // Without a "[*]" star is npos, so substr gives the whole rule and the loop is skipped.
  if (!take_prefix(path, rule.substr(0, star))) return false;
  while (star != std::string_view::npos) {
    rule.remove_prefix(star + any_step.size());
    star = rule.find(any_step);
    if (!consume_step(path)) return false;
    if (!take_prefix(path, rule.substr(0, star))) return false;
  }
  if (!prefix_match) return path.empty();
  // The rest must start a new step, so "$.items.*" takes "$.items[0]" but not "$.itemsX".
  return path.empty() || path[0] == '.' || path[0] == '[';
}

}  // namespace

std::optional<std::string> key_spelling(const value::Node& v) {
  if (v.is_string()) return std::string(v.as_string());
  // Compact JSON can write a double with an exponent, such as 1e+21, which is why doubles take
  // their own way here.
  if (v.is_number() && v.as_number().is_f64()) return plain_decimal(v.as_number().raw_f64());
  return value::to_compact_json(v);
}

bool path_matches(std::string_view rule, std::string_view path) {
  if (rule.find("['") != std::string_view::npos) return matches_rewritten(rewrite_single_quotes(rule), path);
  return matches_rewritten(rule, path);
}

}  // namespace quorvel::comparison::structured
