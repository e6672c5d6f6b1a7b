/*
 * Writes a hunk back as patch text: to_patch_text begins with the result of header, then gives
 * each stored line its prefix and line break again.
 */
#include "formats/patch/file_patch.hpp"

#include <fmt/format.h>

namespace quorvel::patch::parse {

namespace {

constexpr std::string_view no_newline_marker = "\\ No newline at end of file\n";

void append_range(std::string& out, std::uint64_t start, std::uint64_t count) {
  // A count of zero is still written, as in "0,0"; only a count of one is left out.
  if (count == 1) fmt::format_to(std::back_inserter(out), "{}", start);
  else fmt::format_to(std::back_inserter(out), "{},{}", start, count);
}

char prefix_of(LineKind kind) {
  switch (kind) {
    case LineKind::removed: return '-';
    case LineKind::added: return '+';
    case LineKind::context: break;
  }
  return ' ';
}

}  // namespace

std::string Hunk::header() const {
  std::string out = "@@ -";
  append_range(out, old_start, old_count);
  out += " +";
  append_range(out, new_start, new_count);
  out += " @@";
  if (!section.empty()) {
    out += ' ';
    out += section;
  }
  return out;
}

std::string Hunk::to_patch_text() const {
  std::string out = header();
  out += '\n';
  // The 2 stands for the prefix and the "\n". Marker lines are not counted, so a hunk that has
  // them may outgrow the reserved size.
  std::size_t size = out.size();
  for (const HunkLine& line : lines) size += line.text.size() + 2;
  out.reserve(size);
  for (const HunkLine& line : lines) {
    out += prefix_of(line.kind);
    out += line.text;
    out += '\n';
    if (line.no_newline) out += no_newline_marker;
  }
  return out;
}

}  // namespace quorvel::patch::parse
