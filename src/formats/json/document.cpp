#include "formats/json/document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/json/read_window.hpp"
#include "formats/json/reading_errors.hpp"
#include "formats/json/tokenizer.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/file.hpp"
#include "base/value/json_string.hpp"
#include "base/value/nesting_refusal.hpp"

namespace quorvel::comparison::json {

namespace {

using encodings::utf8_byte_order_mark;

constexpr std::string_view too_deep_template = "arrays and objects are nested more than {} levels deep at line {}, column {}";

std::size_t nesting(const value::Node& node) {
  std::size_t deepest = 0;
  if (node.is_array())
    for (const value::Node& item : node.items()) deepest = std::max(deepest, nesting(item));
  else if (node.is_object())
    for (const value::Field& field : node.fields()) deepest = std::max(deepest, nesting(field.value));
  else
    return 0;
  return deepest + 1;
}

// The opening bracket of the first container nested deeper than the limit.
std::size_t too_deep_at(std::string_view text, std::size_t depth_limit) {
  // The JSONC tokenizer keeps the readers' nesting limit; a comment or trailing comma ends the check.
  syntax::Tokenizer<syntax::Dialect::Jsonc> tokens(text);
  std::size_t depth = 0;
  while (true) {
    const syntax::Token token = tokens.next();
    switch (token.kind) {
      case syntax::TokenKind::ArrayOpen:
      case syntax::TokenKind::ObjectOpen:
        if (++depth > depth_limit) return token.start;
        break;
      case syntax::TokenKind::ArrayClose:
      case syntax::TokenKind::ObjectClose: --depth; break;
      case syntax::TokenKind::End:
      case syntax::TokenKind::Failed: return 0;
      default: break;
    }
  }
}

std::string too_deep(std::string_view text, std::size_t depth_limit) {
  const auto [line, column] = syntax::line_and_column(text, too_deep_at(text, depth_limit));
  return fmt::format(too_deep_template, depth_limit, line, column);
}

// The reading of a text through a window, a leading byte-order mark dropped; the read that failed,
// if one did (even where the text read before it is a document), or none for malformed text.
std::expected<syntax::DocumentRead, std::optional<errors::IoError>> windowed_reading(ReadWindow::Reader reader) {
  ReadWindow window(std::move(reader));
  if (window.window().starts_with(utf8_byte_order_mark)) window.extend(utf8_byte_order_mark.size());
  auto read = syntax::read_document(window);
  if (window.error()) return std::unexpected(*window.error());
  if (!read) return std::unexpected(std::nullopt);
  return std::move(*read);
}

}  // namespace

std::expected<value::Document, std::string> read_strict_document(std::string_view text, std::size_t depth_limit) {
  auto read = syntax::read_document(text);
  if (!read) {
    const syntax::Failure& failure = read.error();
    if (failure.too_deep()) return std::unexpected(too_deep(text, depth_limit));
    if (failure.invalid_utf8()) {
      const auto [line, column] = syntax::line_and_column(text, failure.position);
      return std::unexpected(fmt::format("a text value holds bytes that are not UTF-8 at line {}, column {}", line, column));
    }
    return std::unexpected(strict_fault_sentence(text, failure.position));
  }
  if (read->lenient) return std::unexpected(strict_fault_sentence(text, text.size()));
  if (nesting(read->document.root()) > depth_limit) return std::unexpected(too_deep(text, depth_limit));
  return std::move(read->document);
}

std::expected<syntax::DocumentRead, errors::AppError> parse_noting_leniency(std::string_view text, std::string_view side_label) {
  if (text.starts_with(utf8_byte_order_mark)) text.remove_prefix(utf8_byte_order_mark.size());
  auto read = syntax::read_document(text);
  if (read) return std::move(*read);
  // The side is recorded too, so that callers name its path without reading the words.
  const auto on_side = [&](errors::AppError error) {
    return std::unexpected(errors::AppError::on_side(std::move(error), encodings::ascii_lower(side_label)));
  };
  const syntax::Failure& failure = read.error();
  if (failure.too_deep()) return on_side(value::nesting_refusal(side_label, "JSON", syntax::depth_limit));
  if (failure.invalid_utf8()) return on_side(invalid_utf8_json(text, side_label, failure.position));
  return on_side(invalid_json(text, side_label, failure.position));
}

std::expected<syntax::DocumentRead, errors::AppError> parse_file_noting_leniency(const std::filesystem::path& path,
                                                                                 std::string_view side_label) {
  const auto io_error = [&](errors::IoError error) {
    return std::unexpected(errors::AppError::on_side(errors::AppError::io(std::move(error)), encodings::ascii_lower(side_label)));
  };
  auto file = file_io::File::open_read(path);
  if (!file) return io_error(std::move(file.error()));
  auto read = windowed_reading([&](std::span<char> buffer) { return file->read_up_to(buffer); });
  if (read) return std::move(*read);
  if (read.error()) return io_error(std::move(*read.error()));
  // The words of a failure quote the text around it and count its lines.
  auto again = file_io::File::open_read(path);
  auto text = again ? again->read_rest() : std::unexpected(std::move(again.error()));
  if (!text) return io_error(std::move(text.error()));
  return parse_noting_leniency(*text, side_label);
}

std::optional<syntax::DocumentRead> read_through_window(ReadWindow::Reader reader) {
  auto read = windowed_reading(std::move(reader));
  if (!read) return std::nullopt;
  return std::move(*read);
}

std::optional<StrictRead> read_strict(std::string_view text) {
  auto read = syntax::read_value(text);
  if (!read || read->lenient) return std::nullopt;
  return StrictRead{std::move(read->value), std::move(read->spellings)};
}

bool is_strict(std::string_view text) {
  return for_each_top_member(text, [](std::string_view, const syntax::Token&, std::string_view) {});
}

bool for_each_top_member(std::string_view text,
                         const std::function<void(std::string_view, const syntax::Token&, std::string_view)>& visit) {
  // The tokenizer checks structure, depth and every token; what the readers add is that escaped
  // strings decode.
  // The JSONC tokenizer keeps the readers' nesting limit; a comment or trailing comma ends the check.
  syntax::Tokenizer<syntax::Dialect::Jsonc> tokens(text);
  std::string name;
  std::size_t depth = 0;
  bool member_value_next = false;
  while (true) {
    const syntax::Token token = tokens.next();
    if (tokens.lenient()) return false;
    switch (token.kind) {
      case syntax::TokenKind::End: return true;
      case syntax::TokenKind::Failed: return false;
      case syntax::TokenKind::Name:
      case syntax::TokenKind::String:
        if (token.kind == syntax::TokenKind::Name && depth == 1) {
          if (!tokens.decode(token, name)) return false;
          member_value_next = true;
          continue;
        }
        if (token.flag && !value::is_json_string(text.substr(token.start, token.end - token.start))) return false;
        break;
      default: break;
    }
    if (member_value_next) {
      member_value_next = false;
      visit(name, token, text);
    }
    if (token.kind == syntax::TokenKind::ArrayOpen || token.kind == syntax::TokenKind::ObjectOpen) ++depth;
    else if (token.kind == syntax::TokenKind::ArrayClose || token.kind == syntax::TokenKind::ObjectClose) --depth;
  }
}

namespace {

// The first quote or bracket from `i` on (or comma, when `commas`), or `n`: what the pass over a
// text's top-level names follows outside strings.
std::size_t next_structural(const char* data, std::size_t i, std::size_t n, bool commas) noexcept {
#if defined(__SSE2__)
  // Sixteen bytes at a time; "[" and "{", and "]" and "}", differ only in bit 5.
  const __m128i quotes = _mm_set1_epi8('"');
  const __m128i bit_5 = _mm_set1_epi8(0x20);
  const __m128i opens = _mm_set1_epi8('{');
  const __m128i closes = _mm_set1_epi8('}');
  const __m128i comma = _mm_set1_epi8(commas ? ',' : '"');
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i folded = _mm_or_si128(block, bit_5);
    const __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quotes), _mm_cmpeq_epi8(block, comma)),
                                       _mm_or_si128(_mm_cmpeq_epi8(folded, opens), _mm_cmpeq_epi8(folded, closes)));
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(found)); mask != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i) {
    const char c = data[i];
    if (c == '"' || c == '{' || c == '}' || c == '[' || c == ']' || (commas && c == ',')) return i;
  }
  return i;
}

// Where the pass stands inside nested values: the brackets open and whether it is in a string,
// with its next byte escaped.
struct NestedState {
  std::size_t depth = 2;
  bool in_string = false;
  bool escaped = false;
};

// The byte-by-byte walk of the pass over nested values from `i` to `end`: the bracket that closes
// back to the top level, or `end`.
std::size_t nested_bytes(const char* data, std::size_t i, std::size_t end, NestedState& state) noexcept {
  for (; i < end; ++i) {
    const char c = data[i];
    if (state.in_string) {
      if (state.escaped) state.escaped = false;
      else if (c == '\\') state.escaped = true;
      else if (c == '"') state.in_string = false;
    } else if (c == '"') {
      state.in_string = true;
    } else if (c == '{' || c == '[') {
      ++state.depth;
    } else if (c == '}' || c == ']') {
      if (state.depth == 2) return i;
      --state.depth;
    }
  }
  return end;
}

#if defined(__SSE2__)
// Bit k of each mask stands for byte k of a 64-byte block.
struct BlockMasks {
  std::uint64_t quotes = 0;
  std::uint64_t opens = 0;
  std::uint64_t closes = 0;
  std::uint64_t backslashes = 0;
};

BlockMasks block_masks(const char* data) noexcept {
  const __m128i quotes = _mm_set1_epi8('"');
  const __m128i bit_5 = _mm_set1_epi8(0x20);
  const __m128i opens = _mm_set1_epi8('{');
  const __m128i closes = _mm_set1_epi8('}');
  const __m128i backslashes = _mm_set1_epi8('\\');
  const auto mask = [](__m128i found, int shift) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << shift;
  };
  BlockMasks m;
  for (int k = 0; k < 64; k += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k));
    const __m128i folded = _mm_or_si128(block, bit_5);
    m.quotes |= mask(_mm_cmpeq_epi8(block, quotes), k);
    m.opens |= mask(_mm_cmpeq_epi8(folded, opens), k);
    m.closes |= mask(_mm_cmpeq_epi8(folded, closes), k);
    m.backslashes |= mask(_mm_cmpeq_epi8(block, backslashes), k);
  }
  return m;
}

// Bit k set when an odd number of bits up to k are: the bytes from an opening quote up to its
// closing one.
std::uint64_t prefix_xor(std::uint64_t bits) noexcept {
  for (int shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
  return bits;
}
#endif

// The bracket after `i` that closes the nested value opened just before it back to the top
// level, or `n` when the text ends first: the walk of `nested_bytes`, 64 bytes at a time where a
// block holds no backslash (the one byte a string treats otherwise).
[[gnu::always_inline]] inline std::size_t nested_close_in_blocks(const char* data, std::size_t i, std::size_t n) noexcept {
  NestedState state;
#if defined(__SSE2__)
  for (; i + 64 <= n; i += 64) {
    const BlockMasks m = block_masks(data + i);
    if (m.backslashes != 0 || state.escaped) {
      if (const std::size_t end = nested_bytes(data, i, i + 64, state); end < i + 64) return end;
      continue;
    }
    const std::uint64_t strings = prefix_xor(m.quotes) ^ (state.in_string ? ~std::uint64_t{0} : 0);
    state.in_string = (strings >> 63) != 0;
    const std::uint64_t opens = m.opens & ~strings;
    const std::uint64_t closes = m.closes & ~strings;
    const auto closed = static_cast<std::size_t>(__builtin_popcountll(closes));
    if (closed + 1 < state.depth) {
      state.depth = state.depth + static_cast<std::size_t>(__builtin_popcountll(opens)) - closed;
      continue;
    }
    for (std::uint64_t brackets = opens | closes; brackets != 0; brackets &= brackets - 1) {
      const std::uint64_t bit = brackets & (0 - brackets);
      if ((closes & bit) == 0) {
        ++state.depth;
      } else {
        if (state.depth == 2) return i + static_cast<std::size_t>(__builtin_ctzll(bit));
        --state.depth;
      }
    }
  }
#endif
  return nested_bytes(data, i, n, state);
}

#if defined(__x86_64__)
// The same where the processor counts bits in one instruction: two counts a block, which a call
// into the compiler's library makes a good part of the walk.
[[gnu::target("popcnt")]] std::size_t nested_close_counting(const char* data, std::size_t i, std::size_t n) noexcept {
  return nested_close_in_blocks(data, i, n);
}
#endif

std::size_t nested_close(const char* data, std::size_t i, std::size_t n) noexcept {
#if defined(__x86_64__)
  static const bool counts_bits = __builtin_cpu_supports("popcnt");
  if (counts_bits) return nested_close_counting(data, i, n);
#endif
  return nested_close_in_blocks(data, i, n);
}

}  // namespace

void for_each_top_name_unchecked(std::string_view text, const std::function<void(std::string_view, bool)>& visit) {
  const std::size_t n = text.size();
  const char* data = text.data();
  std::size_t depth = 0;
  bool name_next = false;
  for (std::size_t i = next_structural(data, 0, n, false); i < n;) {
    const char c = data[i];
    if (c == '"') {
      const std::size_t open = i;
      bool escaped = false;
      std::size_t high = std::string_view::npos;  // UTF-8 is not checked here
      for (i = open + 1;;) {
        i = syntax::string_run_end(data, i, n, high);
        if (i >= n) return;
        if (data[i] == '"') break;
        // A backslash takes the byte after it; a control byte is passed over.
        escaped = escaped || data[i] == '\\';
        i += data[i] == '\\' ? 2 : 1;
      }
      if (depth == 1 && name_next) visit(text.substr(open + 1, i - open - 1), escaped);
      name_next = false;
      i = next_structural(data, i + 1, n, depth == 1);
      continue;
    }
    if (c == '{' || c == '[') {
      name_next = ++depth == 1 && c == '{';
      // Below the top level only strings and brackets count, up to the bracket back to it.
      if (depth == 2) {
        i = nested_close(data, i + 1, n);
        continue;
      }
    } else if (c == '}' || c == ']') {
      if (depth-- <= 1) return;
    } else if (c == ',' && depth == 1) {
      name_next = true;
    }
    i = next_structural(data, i + 1, n, depth == 1);
  }
}

}  // namespace quorvel::comparison::json
