#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The CMap language of PDF fonts: tokens, Unicode destination strings and the code-space and CID
// ranges of an encoding CMap. Every failure is a value with a short English text; nobody shows it.
namespace quorvel::runeweave {

struct Value;
using Values = std::vector<Value>;

struct Str { std::string bytes; };
struct Name { std::string bytes; };
struct Number { std::string text; };
struct Operator { std::string text; };
using Dictionary = std::map<std::string, Value>;

struct Value {
  std::variant<Str, Name, Number, std::int64_t, Values, Operator, bool, Dictionary> kind;
};

struct ParseFailure {
  std::string message;
  std::size_t offset = 0;
};

struct CodespaceRange {
  std::uint32_t width = 0;
  std::uint32_t first_code = 0;
  std::uint32_t last_code = 0;
};

struct CIDRange {
  std::uint32_t first_code = 0;
  std::uint32_t last_code = 0;
  std::uint32_t first_cid = 0;
};

struct ByteMapping {
  std::vector<CodespaceRange> codespace;
  std::vector<CIDRange> cid_ranges;
  static ByteMapping identity();
};

inline constexpr std::size_t max_cmap_bytes = std::size_t{8} << 20;
inline constexpr std::size_t max_nesting = 64;
inline constexpr std::size_t max_tokens = 1'000'000;
inline constexpr std::size_t max_mappings = 1'000'000;
inline constexpr std::uint32_t max_range_span = 999'999;

std::expected<Values, ParseFailure> parse(std::string_view bytes);
std::expected<std::string, std::string> normalize_unicode_literal(std::string_view bytes);
// A failure without a text is the size refusal.
std::expected<ByteMapping, std::string> read_byte_mapping(std::string_view bytes);

// A code string of 1 to 4 bytes read big-endian; a failure text otherwise.
std::expected<std::uint32_t, std::string> code_of(std::string_view bytes);
// Well-formed UTF-16BE: every high surrogate followed by a low one, no lone low one.
bool is_well_formed_utf16be(std::string_view bytes);
// A scalar value as UTF-16BE (2 bytes, or a surrogate pair).
std::string utf16be_of(std::uint32_t scalar);

}  // namespace quorvel::runeweave
