/*
 * Turns a font's ToUnicode CMap into a table from character code to UTF-8 text. The CMap is parsed
 * into a flat list of tokens, which is scanned for the two block operators; each block handler
 * reads the count before its operator, consumes the entries after it and moves the shared index
 * past the block. Destinations are gathered as UTF-16BE bytes and converted to UTF-8 only at the
 * end. Size limits are tested before entries are added, so a small CMap cannot demand a huge
 * table.
 */
#include <unordered_map>

#include "formats/pdf/pagelift/internal/fonts.hpp"
#include "formats/pdf/runeweave/cmap.hpp"

namespace quorvel::pagelift {

using objects::Object;

namespace {

using runeweave::Str;
using runeweave::Values;
using CodeBytes = std::unordered_map<std::uint32_t, std::string>;
using Build = std::expected<void, std::string>;

std::unexpected<std::string> failure(const char* text) { return std::unexpected(std::string(text)); }

// Null both for an index past the end and for another kind of token, so callers need only one
// test.
const Str* str_at(const Values& v, std::size_t i) { return i < v.size() ? std::get_if<Str>(&v[i].kind) : nullptr; }

// The count is the token just before the operator at i. An operator at index 0 has none and fails
// like a negative or non-integer count.
std::expected<std::size_t, std::string> count_before(const Values& v, std::size_t i, const char* text) {
  const std::int64_t* n = i > 0 ? std::get_if<std::int64_t>(&v[i - 1].kind) : nullptr;
  if (n == nullptr || *n < 0) return failure(text);
  if (static_cast<std::uint64_t>(*n) > runeweave::max_mappings) return failure("CMap mapping count exceeds the safety limit");
  return static_cast<std::size_t>(*n);
}

// A string destination advanced by d codes: scalars for 1 or 3 bytes, one unit for 2, and the
// whole string as one big-endian number for longer even lengths, the carry passing leftwards.
std::expected<std::string, std::string> advance(const std::string& bytes, std::uint32_t d) {
  std::size_t n = bytes.size();
  if (n == 1 || n == 3) {
    std::uint64_t v = 0;
    for (unsigned char c : bytes) v = (v << 8) | c;
    v += d;
    if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return failure("invalid Unicode scalar");
    // One or three bytes are read as a single scalar, so hex 41 advanced by 2 becomes the two
    // bytes 00 43.
    return runeweave::utf16be_of(static_cast<std::uint32_t>(v));
  }
  if (n == 2) {
    std::uint64_t u = (static_cast<unsigned char>(bytes[0]) << 8) | static_cast<unsigned char>(bytes[1]);
    u += d;
    if (u > 0xFFFF) return failure("Unicode range overflows");
    return std::string{static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
  }
  if (n == 0 || n % 2 == 1) return failure("bad length of Unicode hexstring");
  std::string out = bytes;
  std::uint64_t carry = d;
  // Each position takes the low byte of the carry and passes the rest left: D8 3D DE FF advanced
  // by 1 becomes D8 3D DF 00.
  for (std::size_t i = n; i-- > 0 && carry != 0;) {
    std::uint64_t sum = static_cast<unsigned char>(out[i]) + (carry & 0xFF);
    carry = (carry >> 8) + (sum >> 8);
    out[i] = static_cast<char>(sum & 0xFF);
  }
  if (carry != 0) return failure("Unicode range overflows");
  // The addition works on plain bytes and can push a unit into or out of the surrogate ranges, so
  // the result has to be checked again.
  if (!runeweave::is_well_formed_utf16be(out)) return failure("invalid UTF-16BE mapping");
  return out;
}

Build bfchar(const Values& v, std::size_t& i, CodeBytes& map) {
  auto n = count_before(v, i, "beginbfchar expected int");
  if (!n) return std::unexpected(n.error());
  std::size_t at = i + 1;
  for (std::size_t k = 0; k < *n; ++k, at += 2) {
    const Str* source = str_at(v, at);
    const Str* destination = str_at(v, at + 1);
    if (source == nullptr || destination == nullptr) return failure("beginbfchar expected hexstring");
    if (map.size() >= runeweave::max_mappings) return failure("CMap mappings exceed the safety limit");
    auto code = runeweave::code_of(source->bytes);
    if (!code) return std::unexpected(code.error());
    auto text = runeweave::normalize_unicode_literal(destination->bytes);
    if (!text) return std::unexpected(text.error());
    // A code given twice keeps the later text.
    map[*code] = std::move(*text);
  }
  // Here at stands on the token after the last pair, the place of the closing operator, which is
  // skipped. With the operator at index 1 and one pair, at ends at 4 and i becomes 5.
  i = at + 1;
  return {};
}

Build bfrange(const Values& v, std::size_t& i, CodeBytes& map) {
  auto n = count_before(v, i, "beginbfrange expected int");
  if (!n) return std::unexpected(n.error());
  std::size_t at = i + 1;
  for (std::size_t k = 0; k < *n; ++k, at += 3) {
    std::uint32_t ends[2];
    for (int e = 0; e < 2; ++e) {
      const Str* s = str_at(v, at + e);
      if (s == nullptr) return failure("beginbfrange expected hexstring");
      auto code = runeweave::code_of(s->bytes);
      if (!code) return std::unexpected(code.error());
      ends[e] = *code;
    }
    auto [low, high] = ends;
    // The order test comes first because the unsigned subtraction would wrap for a reversed range.
    if (high < low || high - low == 0xFFFFFFFFu) return failure("CMap range is reversed or too large");
    if (high - low > runeweave::max_range_span) return failure("CMap range exceeds the safety limit");
    // Both ends are included, so hex 20 to 7E makes 95 codes. The sum is done in 64 bits so that
    // it cannot wrap.
    std::uint64_t codes = std::uint64_t{high} - low + 1;
    if (map.size() + codes > runeweave::max_mappings) return failure("CMap mappings exceed the safety limit");
    // str_at has vouched for the two ends, but not for a third token.
    if (at + 2 >= v.size()) return failure("beginbfrange expected array or literal");
    const runeweave::Value& destination = v[at + 2];
    if (const Values* list = std::get_if<Values>(&destination.kind)) {
      // The list must have exactly one text per code; this also keeps low + d from going past
      // high.
      if (list->size() != codes) return failure("bad length of array");
      for (std::size_t d = 0; d < list->size(); ++d) {
        const Str* s = std::get_if<Str>(&(*list)[d].kind);
        if (s == nullptr) return failure("beginbfrange expected hexstring");
        auto text = runeweave::normalize_unicode_literal(s->bytes);
        if (!text) return std::unexpected(text.error());
        map[low + static_cast<std::uint32_t>(d)] = std::move(*text);
      }
    } else if (const Str* s = std::get_if<Str>(&destination.kind)) {
      for (std::uint32_t d = 0; d < codes; ++d) {
        auto text = advance(s->bytes, d);
        if (!text) return std::unexpected(text.error());
        map[low + d] = std::move(*text);
      }
    } else {
      return failure("beginbfrange expected array or literal");
    }
  }
  i = at + 1;
  return {};
}

// UTF-16BE to UTF-8; none when a unit is unpaired.
std::optional<std::string> utf8_of(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t u = (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      std::uint32_t low = (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // For the units D83D DE00 this is 10000 + F400 + 200 in hex, which is 1F600. The extra step
      // of i then passes the low unit.
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (u >> 18)));
      out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::optional<UnicodeMap> read_unicode_map(std::string_view cmap) {
  if (cmap.size() > runeweave::max_cmap_bytes) return std::nullopt;
  auto values = runeweave::parse(cmap);
  if (!values || values->size() > runeweave::max_tokens) return std::nullopt;
  const Values& v = *values;
  CodeBytes map;
  std::size_t i = 0;
  while (i < v.size()) {
    const auto* op = std::get_if<runeweave::Operator>(&v[i].kind);
    // A default Build counts as success, so a token that opens no block is simply stepped over.
    Build built;
    if (op != nullptr && op->text == "beginbfchar") {
      built = bfchar(v, i, map);
    } else if (op != nullptr && op->text == "beginbfrange") {
      built = bfrange(v, i, map);
    } else {
      ++i;
    }
    // One malformed block discards the whole map, whereas text that utf8_of refuses below loses
    // only its own code.
    if (!built) return std::nullopt;
  }
  UnicodeMap out;
  for (auto& [code, bytes] : map) {
    if (auto text = utf8_of(bytes)) out.emplace(code, std::move(*text));
  }
  return out;
}

std::optional<UnicodeMap> get_unicode_map(Object font) {
  if (!objects::has(font, "ToUnicode")) return std::nullopt;
  Object entry = objects::maybe_deref(objects::entry(font, "ToUnicode"));
  if (!entry.isStream()) return std::nullopt;
  bool exceeded = false;
  std::string content = objects::get_contents(entry, runeweave::max_cmap_bytes, &exceeded);
  // A stream just one byte over the cap does not set the flag; the size check in read_unicode_map
  // turns it away.
  if (exceeded) return std::nullopt;
  return read_unicode_map(content);
}

}  // namespace quorvel::pagelift
