// Reads the filter of every pattern text the built-in grammars hold, as each is searched, into the
// tables of face/cli/terminal/internal/built_in_filters.hpp.
//
// Usage: filter_table PATTERN_TEXTS OUTPUT.cpp
// PATTERN_TEXTS (written by embed_syntax_data.py) holds each text as its size, 4 bytes little
// endian, then its bytes. Fails when two texts share a key.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "face/cli/terminal/internal/pattern_filter.hpp"

namespace {

using quorvel::cli::terminal::textmate::FilterKey;
using quorvel::cli::terminal::textmate::PatternFilter;

std::string literal(std::string_view bytes) {
  std::string out = "\"";
  int width = 0;
  for (unsigned char b : bytes) {
    char piece[8];
    if (b == '"' || b == '\\')
      std::snprintf(piece, sizeof piece, "\\%c", b);
    else if (b >= 32 && b < 127 && b != '?')
      std::snprintf(piece, sizeof piece, "%c", b);
    else
      std::snprintf(piece, sizeof piece, "\\%03o", b);
    out += piece;
    width += static_cast<int>(std::string_view(piece).size());
    if (width >= 160) {
      out += "\"\n    \"";
      width = 0;
    }
  }
  return out + "\"";
}

struct Table {
  std::map<std::string, std::uint32_t> bit_set_ids;  // by the 4 words' text
  std::vector<std::string> bit_sets;
  std::map<std::string, std::uint32_t> filter_ids;
  std::vector<std::string> filters;
  std::string text_bytes;
  std::map<std::string, std::size_t> text_offsets;
  std::vector<std::string> text_spans;

  std::uint32_t bit_set(const std::bitset<256>& bits) {
    std::uint64_t words[4] = {};
    for (std::size_t i = 0; i < 256; ++i)
      if (bits[i]) words[i / 64] |= std::uint64_t{1} << (i % 64);
    char row[100];
    std::snprintf(row, sizeof row, "{0x%llxull, 0x%llxull, 0x%llxull, 0x%llxull}", (unsigned long long)words[0],
                  (unsigned long long)words[1], (unsigned long long)words[2], (unsigned long long)words[3]);
    auto [it, added] = bit_set_ids.try_emplace(row, static_cast<std::uint32_t>(bit_sets.size()));
    if (added) bit_sets.emplace_back(row);
    return it->second;
  }

  std::uint32_t filter(const PatternFilter& f) {
    std::ostringstream texts;
    for (const std::string& t : f.required) texts << t.size() << ':' << t;
    std::string key = std::to_string(bit_set(f.first_bytes)) + ' ' + std::to_string(bit_set(f.empty_before)) + ' ' +
                      std::to_string(bit_set(f.first_bytes_after_word)) + ' ' + std::to_string(bit_set(f.after_plain)) +
                      ' ' + (f.empty ? "true" : "false") + ' ' + (f.line_start ? "true" : "false") + ' ' +
                      (f.plain ? "true" : "false") + ' ' + texts.str();
    auto it = filter_ids.find(key);
    if (it != filter_ids.end()) return it->second;
    std::uint32_t first_text = static_cast<std::uint32_t>(text_spans.size());
    for (const std::string& t : f.required) {
      auto [known, added] = text_offsets.try_emplace(t, text_bytes.size());
      if (added) text_bytes += t;
      std::size_t at = known->second;
      text_spans.push_back("{" + std::to_string(at) + ", " + std::to_string(t.size()) + "}");
    }
    std::uint32_t id = static_cast<std::uint32_t>(filters.size());
    filters.push_back("{" + std::to_string(bit_set(f.first_bytes)) + ", " + std::to_string(bit_set(f.empty_before)) +
                      ", " + std::to_string(bit_set(f.first_bytes_after_word)) + ", " +
                      std::to_string(bit_set(f.after_plain)) + ", " + std::to_string(first_text) + ", " +
                      std::to_string(f.required.size()) + ", " + (f.empty ? "true" : "false") + ", " +
                      (f.line_start ? "true" : "false") + ", " + (f.plain ? "true" : "false") + "}");
    filter_ids.emplace(std::move(key), id);
    return id;
  }
};

}  // namespace

int main(int argc, char** argv) {
  namespace tm = quorvel::cli::terminal::textmate;
  if (argc != 3) {
    std::fprintf(stderr, "usage: filter_table PATTERN_TEXTS OUTPUT.cpp\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> texts;
  for (std::size_t at = 0; at + 4 <= data.size();) {
    std::uint32_t size = 0;
    for (int k = 0; k < 4; ++k) size |= std::uint32_t{static_cast<unsigned char>(data[at + k])} << (8 * k);
    at += 4;
    if (size > data.size() - at) {
      std::fprintf(stderr, "filter_table: %s is cut short\n", argv[1]);
      return 1;
    }
    for (std::string& variant : tm::searched_variants(std::string_view(data).substr(at, size)))
      texts.insert(std::move(variant));
    at += size;
  }
  Table table;
  std::map<FilterKey, std::pair<const std::string*, std::uint32_t>> keys;
  for (const std::string& text : texts) {
    auto [it, added] = keys.try_emplace(tm::filter_key(text), &text, 0);
    if (!added) {
      std::fprintf(stderr, "filter_table: two pattern texts share a key\n");
      return 1;
    }
    it->second.second = table.filter(tm::pattern_filter(text));
  }
  std::ostringstream out;
  out << "// Generated by cmake/filter_table.cpp from the built-in grammars' patterns; do not edit.\n"
      << "#include \"face/cli/terminal/internal/built_in_filters.hpp\"\n\n"
      << "namespace quorvel::cli::terminal::textmate::built_in {\nnamespace {\n\n";
  out << "constexpr std::array<std::uint64_t, 4> bit_set_rows[] = {\n";
  for (const std::string& row : table.bit_sets) out << "  {" << row << "},\n";
  out << "};\n\nconstexpr FilterRow filter_rows[] = {\n";
  for (const std::string& row : table.filters) out << "  " << row << ",\n";
  out << "};\n\nconstexpr TextSpan text_span_rows[] = {\n";
  for (const std::string& row : table.text_spans) out << "  " << row << ",\n";
  if (table.text_spans.empty()) out << "  {0, 0},\n";
  out << "};\n\nconstexpr char text_byte_rows[] =\n    " << literal(table.text_bytes) << ";\n\n";
  out << "constexpr KeyRow key_rows[] = {\n";
  for (const auto& [key, entry] : keys) {
    char row[80];
    std::snprintf(row, sizeof row, "  {{0x%llxull, 0x%llxull}, %u},\n", (unsigned long long)key.high,
                  (unsigned long long)key.low, entry.second);
    out << row;
  }
  out << "};\n\n}  // namespace\n\n"
      << "const std::span<const std::array<std::uint64_t, 4>> bit_sets(bit_set_rows);\n"
      << "const std::span<const FilterRow> filters(filter_rows);\n"
      << "const std::span<const TextSpan> text_spans(text_span_rows, " << table.text_spans.size() << ");\n"
      << "const std::string_view text_bytes(text_byte_rows, sizeof text_byte_rows - 1);\n"
      << "const std::span<const KeyRow> keys(key_rows);\n\n"
      << "}  // namespace quorvel::cli::terminal::textmate::built_in\n";
  std::string output = argv[2];
  std::string temporary = output + ".new";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) {
      std::fprintf(stderr, "filter_table: cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "filter_table: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
