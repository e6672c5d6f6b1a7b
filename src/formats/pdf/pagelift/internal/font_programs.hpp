#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

// Readers of embedded font programs, only as far as text extraction needs them: every read is
// bounds-checked and a malformed program is an error, never a crash.
namespace quorvel::pagelift::font_programs {

// The encoding vector of a Type 1 program (PFA, or PFB with its segment headers), code to glyph
// name; StandardEncoding programs give the standard names.
std::expected<std::map<std::uint32_t, std::string>, std::string> type1_encoding(std::string_view program);

// A bare CFF program's encoding as code to SID, and its string index.
struct Cff {
  std::map<std::uint32_t, std::uint32_t> code_to_sid;
  std::vector<std::string> strings;
};
std::expected<Cff, std::string> read_cff(std::string_view program);

}  // namespace quorvel::pagelift::font_programs
