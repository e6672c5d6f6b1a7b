/*
 * Reads just enough of an embedded Type 1 or bare CFF font program to tell which glyph each
 * character code selects. The Type 1 path cuts out the clear text and scans its tokens for the
 * encoding vector, which gives glyph names. The CFF path walks the Name, Top DICT and String
 * INDEXes in that order, since the end of one is the start of the next, then follows the Top
 * DICT's offsets to the glyphs, charset and encoding, which gives SIDs. Helpers report bad data as
 * nullopt, and the two entry points turn that into an error text.
 */
#include "formats/pdf/pagelift/internal/font_programs.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "formats/pdf/pagelift/internal/tables.hpp"

namespace quorvel::pagelift::font_programs {

namespace {

// The clear-text part of a Type 1 program: PFB segment headers stripped, up to eexec.
std::string clear_text(std::string_view program) {
  std::string out;
  // A first byte of 0x80 marks a PFB; anything else is taken as plain PFA text.
  if (!program.empty() && static_cast<unsigned char>(program[0]) == 0x80) {
    std::size_t pos = 0;
    while (pos + 6 <= program.size() && static_cast<unsigned char>(program[pos]) == 0x80) {
      unsigned type = static_cast<unsigned char>(program[pos + 1]);
      if (type == 3) break;
      std::uint64_t length = 0;
      for (int i = 0; i < 4; ++i) {
        // The length is little-endian: bytes 10 02 00 00 give 0x210, or 528.
        length |= static_cast<std::uint64_t>(static_cast<unsigned char>(program[pos + 2 + i])) << (8 * i);
      }
      pos += 6;
      // Clamping to what is left lets a truncated segment yield its remaining bytes and keeps pos
      // from passing the end, so the subtraction above cannot wrap.
      length = std::min<std::uint64_t>(length, program.size() - pos);
      if (type == 1) out.append(program.substr(pos, static_cast<std::size_t>(length)));
      else break;  // the encrypted part holds no encoding
      pos += static_cast<std::size_t>(length);
    }
    return out;
  }
  std::size_t end = program.find("eexec");
  // Without eexec, end is npos and substr takes the whole program.
  return std::string(program.substr(0, end));
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }

// A slash or bracket starts a new token even without a space, so "dup 65/A put" gives dup, 65, /A
// and put. The token is empty only at the end of the text, which callers use as the stop sign.
std::string_view next_token(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
  std::size_t begin = pos;
  if (pos < text.size() && (text[pos] == '/' || text[pos] == '[' || text[pos] == ']')) ++pos;
  while (pos < text.size() && !is_space(text[pos]) && text[pos] != '/' && text[pos] != '[' && text[pos] != ']') ++pos;
  return text.substr(begin, pos - begin);
}

std::optional<std::uint32_t> parse_code(std::string_view token) {
  // Nine digits reach at most 999999999, so the sum below cannot overflow 32 bits.
  if (token.empty() || token.size() > 9) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return v;
}

}  // namespace

std::expected<std::map<std::uint32_t, std::string>, std::string> type1_encoding(std::string_view program) {
  std::string text = clear_text(program);
  std::size_t at = text.find("/Encoding");
  if (at == std::string::npos) {
    return std::unexpected("no /Encoding in the font program");
  }
  // 9 is the length of "/Encoding"; scanning resumes right after it.
  std::size_t pos = at + 9;
  std::map<std::uint32_t, std::string> out;
  std::string_view view(text);
  std::string_view first = next_token(view, pos);
  if (first == "StandardEncoding") {
    // Codes without a standard name get no entry, so callers can tell them from named ones.
    for (std::uint32_t code = 0; code < 256; ++code) {
      if (!tables::standard_encoding[code].empty()) out[code] = std::string(tables::standard_encoding[code]);
    }
    return out;
  }
  // dup CODE /NAME put ... up to the def that ends the vector
  while (pos < view.size()) {
    std::string_view token = next_token(view, pos);
    if (token.empty() || token == "def" || token == "readonly") break;
    // Skipping all but dup also passes over the loop that usually fills the array with .notdef
    // before the entries.
    if (token != "dup") continue;
    std::size_t save = pos;
    auto code = parse_code(next_token(view, pos));
    std::string_view name = next_token(view, pos);
    if (!code || name.size() < 2 || name[0] != '/') {
      // Going back to just after this dup lets the tokens be scanned again, so a def or dup among
      // them is not swallowed.
      pos = save;
      continue;
    }
    out[*code] = std::string(name.substr(1));
  }
  // An empty result is accepted only when the vector opened with 256 or a bracket; any other
  // opening without entries is an error.
  if (out.empty() && first != "256" && first != "[") {
    return std::unexpected("unreadable /Encoding in the font program");
  }
  return out;
}

namespace {

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  // Testing pos first keeps the subtraction from wrapping, and no sum of pos and n is formed that
  // could overflow.
  bool has(std::size_t pos, std::size_t n) const { return pos <= data_.size() && n <= data_.size() - pos; }
  std::optional<std::uint32_t> number(std::size_t pos, std::size_t size) const {
    if (size == 0 || size > 4 || !has(pos, size)) return std::nullopt;
    std::uint32_t v = 0;
    // Numbers are big-endian: bytes 01 2C give 300.
    for (std::size_t i = 0; i < size; ++i) v = (v << 8) | static_cast<unsigned char>(data_[pos + i]);
    return v;
  }
  std::string_view data() const { return data_; }

 private:
  std::string_view data_;
};

// The items are views into the program's bytes and live only as long as those do. The end is the
// position just after the INDEX.
struct Index {
  std::vector<std::string_view> items;
  std::size_t end = 0;
};

std::optional<Index> read_index(const Reader& r, std::size_t pos) {
  auto count = r.number(pos, 2);
  if (!count) return std::nullopt;
  Index index;
  // An empty INDEX is its two count bytes alone, with no offset size or offsets.
  if (*count == 0) {
    index.end = pos + 2;
    return index;
  }
  auto off_size = r.number(pos + 2, 1);
  if (!off_size || *off_size < 1 || *off_size > 4) return std::nullopt;
  std::size_t offsets = pos + 3;
  // Offsets count from the byte before the data, hence the minus 1. With pos 10, two items and
  // one-byte offsets, the offsets fill 13 to 15, data is 15, and offset 1 points at byte 16.
  std::size_t data = offsets + (static_cast<std::size_t>(*count) + 1) * *off_size - 1;
  std::optional<std::uint32_t> previous = r.number(offsets, *off_size);
  if (!previous || *previous != 1) return std::nullopt;
  for (std::uint32_t i = 1; i <= *count; ++i) {
    auto next = r.number(offsets + i * *off_size, *off_size);
    // The order test comes before the subtractions, which would wrap on a falling offset. Equal
    // offsets are allowed and give an empty item.
    if (!next || *next < *previous || !r.has(data + *previous, *next - *previous)) return std::nullopt;
    index.items.push_back(r.data().substr(data + *previous, *next - *previous));
    previous = next;
  }
  index.end = data + *previous;
  return index;
}

// Top DICT operators with their last operand: 15 charset, 16 Encoding, 17 CharStrings.
std::optional<std::map<int, std::int64_t>> read_top_dict(std::string_view dict) {
  std::map<int, std::int64_t> out;
  std::vector<std::int64_t> operands;
  std::size_t i = 0;
  auto byte = [&](std::size_t k) -> std::optional<int> {
    if (k >= dict.size()) return std::nullopt;
    return static_cast<unsigned char>(dict[k]);
  };
  while (i < dict.size()) {
    int b0 = static_cast<unsigned char>(dict[i]);
    if (b0 <= 21) {
      int op = b0;
      ++i;
      if (b0 == 12) {
        auto b1 = byte(i);
        if (!b1) return std::nullopt;
        // Two-byte operators are moved to 1200 and up, so 12 followed by 16 becomes 1216 and
        // cannot be mistaken for Encoding.
        op = 1200 + *b1;
        ++i;
      }
      if (!operands.empty()) out[op] = operands.back();
      operands.clear();
    } else if (b0 == 28) {
      auto a = byte(i + 1), b = byte(i + 2);
      if (!a || !b) return std::nullopt;
      // The cast restores the sign: bytes FF FE give -2.
      operands.push_back(static_cast<std::int16_t>((*a << 8) | *b));
      i += 3;
    } else if (b0 == 29) {
      std::uint32_t v = 0;
      for (int k = 1; k <= 4; ++k) {
        auto a = byte(i + k);
        if (!a) return std::nullopt;
        v = (v << 8) | static_cast<std::uint32_t>(*a);
      }
      operands.push_back(static_cast<std::int32_t>(v));
      i += 5;
    } else if (b0 == 30) {
      ++i;
      while (true) {
        // A real number is packed two digits to a byte and ends at the first nibble of F. Its
        // value is not needed, so 0 is pushed in its place.
        auto a = byte(i++);
        if (!a) return std::nullopt;
        if ((*a & 0x0F) == 0x0F || (*a >> 4) == 0x0F) break;
      }
      operands.push_back(0);
    } else if (b0 >= 32 && b0 <= 246) {
      operands.push_back(b0 - 139);
      ++i;
    } else if (b0 >= 247 && b0 <= 250) {
      auto a = byte(i + 1);
      if (!a) return std::nullopt;
      // The two-byte forms carry on where the one-byte range of -107 to 107 stops: 247 0 gives 108
      // and 250 255 gives 1131, with the negative form below mirroring them.
      operands.push_back((b0 - 247) * 256 + *a + 108);
      i += 2;
    } else if (b0 >= 251 && b0 <= 254) {
      auto a = byte(i + 1);
      if (!a) return std::nullopt;
      operands.push_back(-(b0 - 251) * 256 - *a - 108);
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::uint32_t> standard_sid(std::string_view name) {
  for (std::size_t sid = 0; sid < tables::cff_standard_strings.size(); ++sid) {
    if (tables::cff_standard_strings[sid] == name) return static_cast<std::uint32_t>(sid);
  }
  return std::nullopt;
}

// GID to SID by the charset; GID 0 is .notdef.
std::optional<std::vector<std::uint32_t>> read_charset(const Reader& r, std::int64_t offset, std::size_t glyphs) {
  // Glyphs that no charset entry reaches keep SID 0, which is .notdef.
  std::vector<std::uint32_t> sids(glyphs, 0);
  if (offset == 0) {  // ISOAdobe: GID i is SID i
    for (std::size_t g = 0; g < glyphs && g <= 228; ++g) sids[g] = static_cast<std::uint32_t>(g);
    return sids;
  }
  // Negative offsets also leave here, so the cast below is given 3 or more.
  if (offset < 3) return sids;  // the expert charsets name no glyph with a standard text here
  std::size_t pos = static_cast<std::size_t>(offset);
  auto format = r.number(pos, 1);
  if (!format) return std::nullopt;
  ++pos;
  std::size_t g = 1;
  if (*format == 0) {
    for (; g < glyphs; ++g, pos += 2) {
      auto sid = r.number(pos, 2);
      if (!sid) return std::nullopt;
      sids[g] = *sid;
    }
  } else if (*format == 1 || *format == 2) {
    std::size_t left_size = *format == 1 ? 1 : 2;
    while (g < glyphs) {
      auto first = r.number(pos, 2);
      auto left = r.number(pos + 2, left_size);
      if (!first || !left) return std::nullopt;
      pos += 2 + left_size;
      // The count leaves out the first glyph: first 34 with left 2 gives SIDs 34, 35 and 36. The
      // glyph limit cuts a range that runs too far.
      for (std::uint32_t k = 0; k <= *left && g < glyphs; ++k, ++g) sids[g] = *first + k;
    }
  } else {
    return std::nullopt;
  }
  return sids;
}

}  // namespace

std::expected<Cff, std::string> read_cff(std::string_view program) {
  Reader r(program);
  // The third byte is the header's size, and so the position of the Name INDEX.
  auto header_size = r.number(2, 1);
  if (!header_size) return std::unexpected("CFF header cut short");
  auto names = read_index(r, *header_size);
  if (!names) return std::unexpected("bad Name INDEX");
  auto top = read_index(r, names->end);
  if (!top || top->items.empty()) return std::unexpected("bad Top DICT INDEX");
  auto strings = read_index(r, top->end);
  if (!strings) return std::unexpected("bad String INDEX");
  auto dict = read_top_dict(top->items[0]);
  if (!dict) return std::unexpected("bad Top DICT");
  Cff cff;
  for (auto s : strings->items) cff.strings.emplace_back(s);
  // A missing Encoding operator means offset 0, the standard encoding.
  std::int64_t encoding = dict->contains(16) ? (*dict)[16] : 0;
  if (encoding == 0) {
    for (std::uint32_t code = 0; code < 256; ++code) {
      if (tables::standard_encoding[code].empty()) continue;
      if (auto sid = standard_sid(tables::standard_encoding[code])) cff.code_to_sid[code] = *sid;
    }
    return cff;
  }
  if (encoding == 1 || encoding < 0) {
    return cff;  // the expert encoding names only glyphs without standard text
  }
  if (!dict->contains(17) || (*dict)[17] < 0) return std::unexpected("no CharStrings");
  // The CharStrings are read only for their number, which sizes the charset.
  auto char_strings = read_index(r, static_cast<std::size_t>((*dict)[17]));
  if (!char_strings) return std::unexpected("bad CharStrings INDEX");
  auto sids = read_charset(r, dict->contains(15) ? (*dict)[15] : 0, char_strings->items.size());
  if (!sids) return std::unexpected("bad charset");
  std::size_t pos = static_cast<std::size_t>(encoding);
  auto format = r.number(pos, 1);
  if (!format) return std::unexpected("bad encoding");
  ++pos;
  auto gid_sid = [&](std::size_t gid) -> std::optional<std::uint32_t> {
    // A glyph beyond the charset is skipped by the callers rather than failing the font.
    if (gid >= sids->size()) return std::nullopt;
    return (*sids)[gid];
  };
  // The low seven bits are the format; the high bit announces a supplement after the main table.
  if ((*format & 0x7F) == 0) {
    auto count = r.number(pos++, 1);
    if (!count) return std::unexpected("bad encoding");
    for (std::uint32_t i = 0; i < *count; ++i) {
      auto code = r.number(pos++, 1);
      if (!code) return std::unexpected("bad encoding");
      // Codes are listed in glyph order from GID 1, because .notdef is never listed.
      if (auto sid = gid_sid(i + 1)) cff.code_to_sid[*code] = *sid;
    }
  } else if ((*format & 0x7F) == 1) {
    auto ranges = r.number(pos++, 1);
    if (!ranges) return std::unexpected("bad encoding");
    std::size_t gid = 1;
    for (std::uint32_t i = 0; i < *ranges; ++i, pos += 2) {
      auto first = r.number(pos, 1);
      auto left = r.number(pos + 1, 1);
      if (!first || !left) return std::unexpected("bad encoding");
      // First 65 with left 2 gives codes 65 to 67 to the next three glyphs; gid runs on from range
      // to range.
      for (std::uint32_t k = 0; k <= *left && *first + k < 256; ++k, ++gid) {
        if (auto sid = gid_sid(gid)) cff.code_to_sid[*first + k] = *sid;
      }
    }
  } else {
    return std::unexpected("unknown encoding format");
  }
  if (*format & 0x80) {
    auto count = r.number(pos++, 1);
    if (!count) return std::unexpected("bad encoding supplement");
    for (std::uint32_t i = 0; i < *count; ++i, pos += 3) {
      auto code = r.number(pos, 1);
      auto sid = r.number(pos + 1, 2);
      if (!code || !sid) return std::unexpected("bad encoding supplement");
      // The supplement names SIDs directly, without a GID, and overwrites what the main table gave
      // the code.
      cff.code_to_sid[*code] = *sid;
    }
  }
  return cff;
}

}  // namespace quorvel::pagelift::font_programs
