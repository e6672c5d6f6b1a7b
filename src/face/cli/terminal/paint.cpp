/*
 * Wraps text in an SGR sequence and its reset; the string-returning and line forms both go through
 * append_painted, so whether escapes are written is decided in one place.
 */
#include "face/cli/terminal/paint.hpp"

namespace quorvel::cli::terminal {

void append_painted(std::string& out, std::string_view code, std::string_view text, bool colour) {
  if (!colour) {
    out += text;
    return;
  }
  out += "\x1b[";
  out += code;
  out += 'm';
  out += text;
  out += "\x1b[0m";
}

std::string painted(std::string_view code, std::string_view text, bool colour) {
  std::string out;
  append_painted(out, code, text, colour);
  return out;
}

void append_painted_line(std::string& out, std::string_view code, std::string_view text, bool colour) {
  append_painted(out, code, text, colour);
  out += '\n';
}

}  // namespace quorvel::cli::terminal
