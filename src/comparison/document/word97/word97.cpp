/*
 * Extracts readable text from a binary Word document. Both extract functions open the compound
 * file and hand it to extract_from, which checks the header, finds the piece table in the table
 * stream, and gathers the main text as UTF-16LE through story_units. The decoded text then goes
 * through readable_text, which resolves fields and control characters into trimmed lines. Limits
 * reached on the way travel as flags in the result, and notes_for turns them into sentences.
 */
#include "comparison/document/word97/word97.hpp"

#include <array>
#include <cstdint>

#include "comparison/compound_file/streams.hpp"
#include "comparison/document/office/hyperlink_target.hpp"
#include "encodings/text_encoding.hpp"
#include "encodings/utf8.hpp"
#include "encodings/white_space.hpp"
#include "file_io/file.hpp"
#include "file_io/little_endian.hpp"

namespace quorvel::comparison::document::word97 {

namespace {

constexpr std::string_view damaged_sentence = "The document could not be read; it may be damaged";
constexpr std::string_view password_sentence =
    "The Word document is password-protected, so its text could not be read; save a copy without a password to compare it";
constexpr std::string_view link_prefix = "[link] ";
constexpr std::uint16_t word_identifier = 0xA5EC;
// This flag and the next are bits of the 16-bit word at byte 10 of the header.
constexpr std::uint16_t encrypted_flag = 0x0100;
constexpr std::uint16_t table_one_flag = 0x0200;

// Each windows-1252 byte as its one UTF-16 unit, by the Standard's decoder.
const std::array<char16_t, 256>& windows_1252_units() {
  // Built once, on the first call. Every windows-1252 character fits in one UTF-16 unit, so
  // decoding all 256 bytes in order gives one table entry per byte.
  static const std::array<char16_t, 256> table = [] {
    std::string bytes(256, '\0');
    for (std::size_t i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
    const std::string text = encodings::decode_counting(encodings::WhatwgEncoding::Windows1252, bytes).text;
    std::array<char16_t, 256> units{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < 256 && pos < text.size(); ++i)
      units[i] = static_cast<char16_t>(encodings::next_code_point(text, pos));
    return units;
  }();
  return table;
}

// Low byte first: 0x20AC is stored as AC 20.
void append_unit(std::string& utf16, char16_t unit) {
  utf16.push_back(static_cast<char>(unit & 0xFF));
  utf16.push_back(static_cast<char>(unit >> 8));
}

// The piece table (PlcPcd) inside the Clx, or none when the Clx is broken.
std::optional<std::string_view> piece_table(std::string_view clx) {
  // The Clx may hold type 1 blocks before the piece table. Each has a type byte, a two-byte size
  // and that many bytes, so a size of 10 moves the position by 13. The type 2 block has a
  // four-byte size, and its content is the table.
  std::size_t pos = 0;
  while (pos < clx.size()) {
    const auto type = static_cast<std::uint8_t>(clx[pos]);
    if (type == 1) {
      if (pos + 3 > clx.size()) return std::nullopt;
      const auto size = static_cast<std::int16_t>(file_io::le16(clx, pos + 1));
      // The size is signed; a negative one would move the position backwards or far out of range.
      if (size < 0) return std::nullopt;
      pos += static_cast<std::size_t>(size) + 3;
    } else if (type == 2) {
      if (pos + 5 > clx.size()) return std::nullopt;
      // Held in 64 bits so that adding the position cannot wrap before the bounds check.
      const std::uint64_t size = file_io::le32(clx, pos + 1);
      if (pos + 5 + size > clx.size()) return std::nullopt;
      return clx.substr(pos + 5, size);
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

struct Story {
  std::string utf16;  // UTF-16LE units
  // Set when the unit limit stopped the gathering.
  bool cut = false;
};

std::expected<Story, errors::AppError> story_units(std::string_view document, std::string_view pieces, std::uint32_t ccp_text) {
  Story story;
  // For n pieces the table holds n + 1 four-byte character positions and then n eight-byte
  // descriptors, 12n + 4 bytes in all. A table of 28 bytes has 2 pieces, with descriptors starting
  // at byte 12.
  const std::size_t count = pieces.size() < 4 ? 0 : (pieces.size() - 4) / 12;
  const std::size_t descriptors = 4 * (count + 1);
  std::uint64_t collected = 0;
  const auto& units = windows_1252_units();
  // Stops once the main text is gathered; pieces after it are not read.
  for (std::size_t i = 0; i < count && collected < ccp_text; ++i) {
    const std::int64_t from = file_io::le32(pieces, 4 * i);
    const std::int64_t to = file_io::le32(pieces, 4 * (i + 1));
    // A piece whose end is not after its start counts as empty instead of giving a huge unsigned
    // length.
    const std::uint64_t length = to > from ? static_cast<std::uint64_t>(to - from) : 0;
    // Checked before anything is appended, so a piece that would cross the limit is left out
    // whole.
    if (collected + length > text_unit_limit) {
      story.cut = true;
      break;
    }
    // The file position sits two bytes into the descriptor.
    const std::uint32_t fc = file_io::le32(pieces, descriptors + 8 * i + 2);
    if (fc & (std::uint32_t{1} << 30)) {
      // Bit 30 marks text of one byte per character, whose offset is stored doubled: 0x40000800
      // shifted and masked gives 0x400.
      const std::uint64_t start = (fc >> 1) & 0x1FFFFFFF;
      if (start + length > document.size()) return std::unexpected(unreadable());
      for (std::size_t k = 0; k < length; ++k) append_unit(story.utf16, units[static_cast<unsigned char>(document[start + k])]);
    } else {
      // Otherwise the value is a plain byte offset to text already in UTF-16LE, two bytes per
      // character.
      const std::uint64_t start = fc;
      if (start + 2 * length > document.size()) return std::unexpected(unreadable());
      story.utf16.append(document.substr(start, 2 * length));
    }
    collected += length;
  }
  // Nothing was left out when the limit came after the whole story.
  if (collected >= ccp_text) story.cut = false;
  // The last piece may run past the main text. With 5 characters wanted and 8 gathered, 16 bytes
  // are cut to 10.
  if (story.utf16.size() > 2 * std::uint64_t{ccp_text}) story.utf16.resize(2 * std::uint64_t{ccp_text});
  return story;
}

std::expected<Extracted, errors::AppError> extract_from(const compound_file::StreamFile& file) {
  auto document = file.stream("WordDocument");
  if (!document) return std::unexpected(unreadable());
  const std::string_view fib = *document;
  // The size tests surround the identifier test so that neither it nor the flags at bytes 10 and
  // 11 are read past the end.
  if (fib.size() < 2 || file_io::le16(fib, 0) != word_identifier || fib.size() < 12) return std::unexpected(unreadable());
  const std::uint16_t flags = file_io::le16(fib, 10);
  // Tested before the table stream is looked up, so an encrypted document gets the password
  // message rather than the damaged one.
  if (flags & encrypted_flag) return std::unexpected(password_protected());
  auto table = file.stream((flags & table_one_flag) ? "1Table" : "0Table");
  if (!table) return std::unexpected(unreadable());
  if (fib.size() < 34) return std::unexpected(unreadable());
  // The header has variable parts: csw two-byte values from byte 34, then a count and cslw
  // four-byte values. Later offsets shift with both; with csw 14 and cslw 22, the text length is
  // at byte 76 and the Clx location at byte 418.
  const std::size_t csw = file_io::le16(fib, 32);
  if (fib.size() < 36 + 2 * csw || fib.size() < 52 + 2 * csw) return std::unexpected(unreadable());
  const std::size_t cslw = file_io::le16(fib, 34 + 2 * csw);
  const std::uint32_t ccp_text = file_io::le32(fib, 48 + 2 * csw);
  if (fib.size() < 310 + 2 * csw + 4 * cslw) return std::unexpected(unreadable());
  // The Clx offset and size take 8 bytes here, which is why the check above asks for 302 + 8 = 310
  // bytes plus the variable parts.
  const std::size_t clx_at = 38 + 2 * csw + 4 * cslw + 264;
  const std::uint64_t fc_clx = file_io::le32(fib, clx_at);
  const std::uint64_t lcb_clx = file_io::le32(fib, clx_at + 4);
  if (fc_clx + lcb_clx > table->size() || lcb_clx == 0) return std::unexpected(unreadable());
  auto pieces = piece_table(std::string_view(*table).substr(fc_clx, lcb_clx));
  if (!pieces) return std::unexpected(unreadable());
  auto story = story_units(fib, *pieces, ccp_text);
  if (!story) return std::unexpected(story.error());
  const std::string raw =
      encodings::TextEncoding(encodings::TextEncoding::Utf16{false, false}).decode(story->utf16).text;
  return Extracted{readable_text(raw), file.cut(), story->cut};
}

// Sets next just past the character at pos whether or not it is white, so the caller can both copy
// and advance by it.
bool is_white(std::string_view line, std::size_t pos, std::size_t& next) {
  next = pos;
  return encodings::is_unicode_white_space(encodings::next_code_point(line, next));
}

// The line with every run of white space one space, trimmed.
std::string collapsed(std::string_view line) {
  std::string out;
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::size_t next;
    if (is_white(line, pos, next)) {
      // A space is only noted here and written before the next visible character, which drops
      // white space at both ends: "  a   b " becomes "a b".
      pending_space = !out.empty();
    } else {
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.append(line.substr(pos, next - pos));
    }
    pos = next;
  }
  return out;
}

}  // namespace

errors::AppError unreadable() { return errors::AppError::native(std::string(damaged_sentence)); }

errors::AppError password_protected() { return errors::AppError::native(std::string(password_sentence)); }

std::expected<Extracted, errors::AppError> extract(const file_io::File& file) {
  auto compound = compound_file::StreamFile::read(file);
  if (!compound) {
    // A failure to read the file keeps its own error; other failures are reported as damage.
    if (compound.error().io) return std::unexpected(errors::AppError::io(*compound.error().io));
    return std::unexpected(unreadable());
  }
  return extract_from(*compound);
}

// The caller says whether the bytes were already cut, since that cannot be seen from the bytes.
std::expected<Extracted, errors::AppError> extract_bytes(std::string bytes, bool file_cut) {
  auto compound = compound_file::StreamFile::from_bytes(std::move(bytes), file_cut);
  if (!compound) return std::unexpected(unreadable());
  return extract_from(*compound);
}

bool is_word_document(const file_io::File& file) {
  // Looks only for the stream; a file that cannot be opened as a compound file gives false.
  auto compound = compound_file::StreamFile::read(file);
  return compound && compound->find("WordDocument") != nullptr;
}

std::string readable_text(std::string_view raw) {
  // A stack of open fields, innermost last. An entry holds the field's code while that is being
  // collected, and is empty once the field's result has begun.
  std::vector<std::optional<std::string>> fields;
  std::vector<std::string> links;
  std::string text;
  auto take_code = [&](std::optional<std::string>& code) {
    if (auto target = hyperlink_target(*code)) links.push_back(std::string(link_prefix) + *target);
    // Emptying the code sends the following characters to the text and keeps the end mark from
    // taking the same link twice.
    code.reset();
  };
  // Going byte by byte works on UTF-8 because bytes of multi-byte characters are all 0x80 or above
  // and never look like a control mark.
  for (char c : raw) {
    if (c == 0x13) {
      // 0x13 opens a field, 0x14 separates its code from its result and 0x15 closes it. The result
      // stays in the text, while a link target found in the code is listed at the end.
      fields.emplace_back(std::string());
    } else if (c == 0x14 && !fields.empty()) {
      if (fields.back()) take_code(fields.back());
    } else if (c == 0x15 && !fields.empty()) {
      // A field without a separator still has its code here.
      if (fields.back()) take_code(fields.back());
      fields.pop_back();
    } else if (!fields.empty() && fields.back()) {
      fields.back()->push_back(c);
    } else if (c == 7 || c == 12 || c == 13) {
      // Cell marks, page breaks and paragraph ends all end a line.
      text.push_back('\n');
    } else if (c == 9) {
      text.push_back('\t');
    } else if (c == 11) {
      text.push_back(' ');
    } else if (c == 30) {
      text.push_back('-');
    } else if (static_cast<unsigned char>(c) >= 32) {
      // Other control characters are dropped. The unsigned comparison keeps bytes from 0x80 up,
      // which may be negative as char.
      text.push_back(c);
    }
  }
  std::string out;
  auto add_line = [&](std::string_view line) {
    if (line.empty()) return;
    if (!out.empty()) out.push_back('\n');
    out.append(line);
  };
  std::size_t start = 0;
  // The end itself is allowed as a start; the step past it then ends the loop, even for empty
  // text.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    add_line(collapsed(std::string_view(text).substr(start, end - start)));
    start = end + 1;
  }
  for (const std::string& link : links) {
    if (!out.empty()) out.push_back('\n');
    out.append(link);
  }
  return out;
}

std::vector<std::string> notes_for(const Extracted& extracted, std::string_view name) {
  std::vector<std::string> notes;
  if (extracted.file_cut) notes.push_back(std::string(name) + " is larger than 512 MB; only its first 512 MB were read");
  if (extracted.text_cut)
    notes.push_back(std::string(name) +
                    " holds more than 67,108,864 characters; only its first 67,108,864 characters were compared");
  return notes;
}

}  // namespace quorvel::comparison::document::word97
