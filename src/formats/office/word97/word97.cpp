/*
 * Extracts the main text of a binary Word document. Both extract functions open the compound file
 * and hand it to extract_from, which checks the header, finds the piece table in the table stream
 * and lets story_text gather the pieces in reading order. readable_text then turns fields and
 * control characters into plain lines followed by link lines. Damage and password protection come
 * back as errors, while reaching a size limit only sets a flag that notes_for puts into words.
 */
#include "formats/office/word97/word97.hpp"

#include <algorithm>
#include <cstdint>

#include "formats/archive/compound_file/streams.hpp"
#include "formats/office/hyperlink_target.hpp"
#include "base/encodings/text_encoding.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "base/file_io/file.hpp"
#include "base/file_io/little_endian.hpp"

namespace quorvel::comparison::document::word97 {

namespace {

constexpr std::string_view damaged_sentence = "The document could not be read; it may be damaged";
constexpr std::string_view password_sentence =
    "The Word document is password-protected, so its text could not be read; save a copy without a password to compare it";
constexpr std::string_view link_prefix = "[link] ";
constexpr std::uint16_t word_identifier = 0xA5EC;
constexpr std::uint16_t encrypted_flag = 0x0100;
constexpr std::uint16_t table_one_flag = 0x0200;

// The piece table (PlcPcd) inside the Clx, or none when the Clx is broken.
std::optional<std::string_view> piece_table(std::string_view clx) {
  // The Clx is a row of type 1 blocks, which are skipped, and then one type 2 block, whose content
  // is the piece table. Any other type byte means it is broken.
  std::size_t pos = 0;
  while (pos < clx.size()) {
    const auto type = static_cast<std::uint8_t>(clx[pos]);
    if (type == 1) {
      if (pos + 3 > clx.size()) return std::nullopt;
      // The size is signed, so 0xFFFF reads as -1 and is refused. The step below adds 3 for the
      // type byte and the two size bytes, so the loop moves on even when the size is 0.
      const auto size = static_cast<std::int16_t>(file_io::le16(clx, pos + 1));
      if (size < 0) return std::nullopt;
      pos += static_cast<std::size_t>(size) + 3;
    } else if (type == 2) {
      if (pos + 5 > clx.size()) return std::nullopt;
      // Held in 64 bits so that a huge 32-bit size cannot wrap round in the bounds check below.
      const std::uint64_t size = file_io::le32(clx, pos + 1);
      if (pos + 5 + size > clx.size()) return std::nullopt;
      return clx.substr(pos + 5, size);
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The main story as UTF-8: 8-bit pieces decoded as windows-1252, runs of UTF-16 pieces decoded
// together (so a pair split between two pieces stays one character).
struct Story {
  std::string text;
  bool cut = false;
};

class StoryText {
 public:
  void add_8bit(std::string_view bytes) {
    // UTF-16 units still waiting belong before these bytes, so they are decoded first; otherwise
    // the text would come out of order.
    flush_utf16();
    text_ += encodings::decode_counting(encodings::WhatwgEncoding::Windows1252, bytes).text;
  }
  void add_utf16(std::string_view units) { utf16_.append(units); }
  std::string finish() {
    flush_utf16();
    // Moves the text out, so this is the last call on the object.
    return std::move(text_);
  }

 private:
  std::string text_;
  std::string utf16_;

  void flush_utf16() {
    if (utf16_.empty()) return;
    text_ += encodings::TextEncoding(encodings::TextEncoding::Utf16{false, false}).decode(utf16_).text;
    utf16_.clear();
  }
};

std::expected<Story, errors::AppError> story_text(std::string_view document, std::string_view pieces, std::uint32_t ccp_text) {
  Story story;
  StoryText text;
  // The table holds n + 1 positions of 4 bytes and then n descriptors of 8 bytes, 12n + 4 in all.
  // A table of 28 bytes therefore has 2 pieces, with the descriptors starting at 12.
  const std::size_t count = pieces.size() < 4 ? 0 : (pieces.size() - 4) / 12;
  const std::size_t descriptors = 4 * (count + 1);
  std::uint64_t collected = 0;
  // Stops once the main story is complete, so pieces that lie wholly after it are not read.
  for (std::size_t i = 0; i < count && collected < ccp_text; ++i) {
    const std::int64_t from = file_io::le32(pieces, 4 * i);
    const std::int64_t to = file_io::le32(pieces, 4 * (i + 1));
    // Positions that do not increase make a piece of length 0 instead of a huge unsigned number.
    const std::uint64_t length = to > from ? static_cast<std::uint64_t>(to - from) : 0;
    if (collected + length > text_unit_limit) {
      story.cut = true;
      break;
    }
    // Only the units up to the story's length are kept.
    const std::uint64_t kept = std::min<std::uint64_t>(length, ccp_text - collected);
    const std::uint32_t fc = file_io::le32(pieces, descriptors + 8 * i + 2);
    // Bit 30 marks a piece of 8-bit characters, whose byte offset is stored doubled: 0x40000800
    // gives the start 0x400. Without the bit the value is the byte offset itself and each unit
    // takes two bytes.
    if (fc & (std::uint32_t{1} << 30)) {
      const std::uint64_t start = (fc >> 1) & 0x1FFFFFFF;
      if (start + length > document.size()) return std::unexpected(unreadable());
      text.add_8bit(document.substr(start, kept));
    } else {
      const std::uint64_t start = fc;
      if (start + 2 * length > document.size()) return std::unexpected(unreadable());
      text.add_utf16(document.substr(start, 2 * kept));
    }
    collected += length;
  }
  // Nothing was left out when the limit came after the whole story.
  if (collected >= ccp_text) story.cut = false;
  story.text = text.finish();
  return story;
}

std::expected<Extracted, errors::AppError> extract_from(const compound_file::StreamFile& file) {
  auto document = file.stream("WordDocument");
  if (!document) return std::unexpected(unreadable());
  const std::string_view fib = *document;
  // The length test comes first because le16 needs two bytes to read.
  if (fib.size() < 2 || file_io::le16(fib, 0) != word_identifier || fib.size() < 12) return std::unexpected(unreadable());
  const std::uint16_t flags = file_io::le16(fib, 10);
  // Checked before the table stream is opened, so a protected document gets the password message
  // and not the one about damage.
  if (flags & encrypted_flag) return std::unexpected(password_protected());
  auto table = file.stream((flags & table_one_flag) ? "1Table" : "0Table");
  if (!table) return std::unexpected(unreadable());
  if (fib.size() < 34) return std::unexpected(unreadable());
  // The header has parts of variable size: `csw` counts 2-byte values and `cslw` counts 4-byte
  // values, so each later offset depends on the counts before it.
  const std::size_t csw = file_io::le16(fib, 32);
  if (fib.size() < 36 + 2 * csw || fib.size() < 52 + 2 * csw) return std::unexpected(unreadable());
  const std::size_t cslw = file_io::le16(fib, 34 + 2 * csw);
  const std::uint32_t ccp_text = file_io::le32(fib, 48 + 2 * csw);
  // 310 is 38 + 264 + 8, the end of the two 4-byte fields read from `clx_at`. With `csw` 14 and
  // `cslw` 22 these start at 38 + 28 + 88 + 264 = 418.
  if (fib.size() < 310 + 2 * csw + 4 * cslw) return std::unexpected(unreadable());
  const std::size_t clx_at = 38 + 2 * csw + 4 * cslw + 264;
  const std::uint64_t fc_clx = file_io::le32(fib, clx_at);
  const std::uint64_t lcb_clx = file_io::le32(fib, clx_at + 4);
  if (fc_clx + lcb_clx > table->size() || lcb_clx == 0) return std::unexpected(unreadable());
  auto pieces = piece_table(std::string_view(*table).substr(fc_clx, lcb_clx));
  if (!pieces) return std::unexpected(unreadable());
  auto story = story_text(fib, *pieces, ccp_text);
  if (!story) return std::unexpected(story.error());
  return Extracted{readable_text(story->text), file.cut(), story->cut};
}

// One character of the text from `pos`: whether it is Unicode white space; `next` is after it.
bool is_white(std::string_view text, std::size_t pos, std::size_t& next) {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) {
    next = pos + 1;
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
  }
  next = pos;
  return encodings::is_unicode_white_space(encodings::next_code_point(text, next));
}

// The lines of the text, each with its white-space runs made one space and its ends trimmed,
// empty ones dropped.
std::string collapsed_lines(std::string_view text) {
  // Breaks and spaces are written late, just before the next visible character, which is why empty
  // lines and spaces at line ends vanish. " a  b \n\n c" gives "a b\nc".
  std::string out;
  out.reserve(text.size());
  bool line_open = false;  // the current line has content in `out`
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '\n') {
      line_open = pending_space = false;
      ++pos;
      continue;
    }
    // The run of characters up to the next white space or line end.
    std::size_t end = pos;
    while (end < text.size()) {
      const auto c = static_cast<unsigned char>(text[end]);
      if (c > 0x20 && c < 0x80) {
        ++end;
        continue;
      }
      std::size_t next;
      // `next` is set only for non-ASCII characters. An ASCII character that gets here is a space
      // or a control character and ends the run.
      if (c < 0x80 || is_white(text, end, next)) break;
      end = next;
    }
    if (end == pos) {
      std::size_t next;
      // White space before the first character of a line is forgotten because `line_open` is still
      // false. A control character that is not white space is dropped without leaving a space.
      if (is_white(text, pos, next)) pending_space = line_open;
      pos = next;
      continue;
    }
    if (!line_open && !out.empty()) out.push_back('\n');
    if (pending_space) out.push_back(' ');
    line_open = true;
    pending_space = false;
    out.append(text.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

}  // namespace

errors::AppError unreadable() { return errors::AppError::native(std::string(damaged_sentence)); }

errors::AppError password_protected() { return errors::AppError::native(std::string(password_sentence)); }

std::expected<Extracted, errors::AppError> extract(const file_io::File& file) {
  auto compound = compound_file::StreamFile::read(file);
  if (!compound) {
    // A failed read keeps its own error, so it is not reported as a damaged document.
    if (compound.error().io) return std::unexpected(errors::AppError::io(*compound.error().io));
    return std::unexpected(unreadable());
  }
  return extract_from(*compound);
}

std::expected<Extracted, errors::AppError> extract_bytes(std::string bytes, bool file_cut) {
  auto compound = compound_file::StreamFile::from_bytes(std::move(bytes), file_cut);
  if (!compound) return std::unexpected(unreadable());
  return extract_from(*compound);
}

// Looks only for the stream and does not check its content, so a damaged or protected Word
// document still counts as one.
bool is_word_document(const file_io::File& file) {
  auto compound = compound_file::StreamFile::read(file);
  return compound && compound->find("WordDocument") != nullptr;
}

std::string readable_text(std::string_view raw) {
  // One entry for each open field, the innermost last. An entry holds the field's code while that
  // is being read and is empty once the result has begun, whose characters then go to the text.
  std::vector<std::optional<std::string>> fields;
  std::vector<std::string> links;
  std::string text;
  text.reserve(raw.size());
  auto take_code = [&](std::optional<std::string>& code) {
    // Needs a code that is set, and clears it afterwards, so the end of a field does not add the
    // link its separator already gave.
    if (auto target = hyperlink_target(*code)) links.push_back(std::string(link_prefix) + *target);
    code.reset();
  };
  std::size_t pos = 0;
  while (pos < raw.size()) {
    const char c = raw[pos];
    // The cast matters where char is signed: bytes of UTF-8 sequences would be negative there and
    // be taken for control characters.
    if (static_cast<unsigned char>(c) >= 32) {
      // A run of ordinary characters goes to the innermost field's code or to the text at once.
      std::size_t end = pos + 1;
      while (end < raw.size() && static_cast<unsigned char>(raw[end]) >= 32) ++end;
      (!fields.empty() && fields.back() ? *fields.back() : text).append(raw.substr(pos, end - pos));
      pos = end;
      continue;
    }
    ++pos;
    // 0x13 opens a field, 0x14 parts its code from its result and 0x15 closes it. A link field
    // with the result "Shown" leaves "Shown" in the text and its target among the links. A stray
    // 0x14 or 0x15 outside a field is dropped.
    if (c == 0x13) {
      fields.emplace_back(std::string());
    } else if (c == 0x14 && !fields.empty()) {
      if (fields.back()) take_code(fields.back());
    } else if (c == 0x15 && !fields.empty()) {
      // A field without a result reaches its end with the code still set, so its link is taken
      // here.
      if (fields.back()) take_code(fields.back());
      fields.pop_back();
    } else if (!fields.empty() && fields.back()) {
      fields.back()->push_back(c);
    } else if (c == 7 || c == 12 || c == 13) {
      // Cell marks, page breaks and paragraph ends all become line ends; the blank lines this can
      // make are removed by collapsed_lines, which also turns the tabs below into single spaces.
      text.push_back('\n');
    } else if (c == 9) {
      text.push_back('\t');
    } else if (c == 11) {
      text.push_back(' ');
    } else if (c == 30) {
      text.push_back('-');
    }
  }
  std::string out = collapsed_lines(text);
  // Links follow in the order their codes ended, and repeated ones are kept.
  for (const std::string& link : links) {
    if (!out.empty()) out.push_back('\n');
    out.append(link);
  }
  return out;
}

// Both limits can apply to one document, so there may be two notes, the one about the file first.
std::vector<std::string> notes_for(const Extracted& extracted, std::string_view name) {
  std::vector<std::string> notes;
  if (extracted.file_cut) notes.push_back(std::string(name) + " is larger than 512 MB; only its first 512 MB were read");
  if (extracted.text_cut)
    notes.push_back(std::string(name) +
                    " holds more than 67,108,864 characters; only its first 67,108,864 characters were compared");
  return notes;
}

}  // namespace quorvel::comparison::document::word97
