/*
 * Builds the printable list of text encodings from one constant table. encoding_list walks the
 * table once in order, starts a new heading whenever the group changes from the row before, and
 * ends with a note on accepted names. The order of the table is therefore the order of the output,
 * and no sorting or grouping happens at run time.
 */
#include "face/cli/encoding_list.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "base/encodings/text_encoding.hpp"

namespace quorvel::cli {

namespace {

using encodings::CodePage;
using encodings::TextEncoding;
using encodings::WhatwgEncoding;

// The encoding's name is not stored here: encoding_list asks TextEncoding for it, so the list
// shows the name that type reports. The group is repeated on each row, as the change from one row
// to the next is what makes a heading.
struct EncodingRow {
  TextEncoding::Form encoding;
  std::string_view group;
  std::string_view description;
};

// Rows of one group must stay next to each other, or the group's heading is printed twice. The
// size must follow the number of rows: one row too many does not compile, and a size that is too
// large asks for default rows with an empty group. In the UTF-16 and UTF-32 rows the first flag is
// false for little-endian and true for big-endian.
const std::array<EncodingRow, 45> ENCODING_ROWS = {{
    {TextEncoding::Whatwg{WhatwgEncoding::Utf8}, "Unicode", "Unicode (UTF-8)"},
    {TextEncoding::Utf16{false, true}, "Unicode", "Unicode, little-endian"},
    {TextEncoding::Utf16{true, true}, "Unicode", "Unicode, big-endian"},
    {TextEncoding::Utf32{false, true}, "Unicode", "Unicode, 32-bit little-endian"},
    {TextEncoding::Utf32{true, true}, "Unicode", "Unicode, 32-bit big-endian"},
    {TextEncoding::Whatwg{WhatwgEncoding::Windows1252}, "Western", "Western European (Windows), read for Latin-1 and ASCII too"},
    {TextEncoding::Whatwg{WhatwgEncoding::Iso8859_15}, "Western", "Western European with the euro sign (Latin-9)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Macintosh}, "Western", "Western European (Mac OS Roman)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Iso8859_3}, "Western", "South European: Maltese and Esperanto (Latin-3)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Iso8859_10}, "Western", "Nordic languages (Latin-6)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Iso8859_14}, "Western", "Celtic languages (Latin-8)"},
    {TextEncoding::Whatwg{WhatwgEncoding::XUserDefined}, "Western", "Bytes 0x80–0xFF as private-use characters"},
    {TextEncoding::Whatwg{WhatwgEncoding::Windows1250}, "Central European", "Central European (Windows)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Iso8859_2}, "Central European", "Central European (Latin-2)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Iso8859_16}, "Central European", "South-Eastern European (Latin-10)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Windows1251}, "Cyrillic", "Cyrillic (Windows)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Iso8859_5}, "Cyrillic", "Cyrillic (ISO)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Koi8R}, "Cyrillic", "Russian (KOI8-R)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Koi8U}, "Cyrillic", "Ukrainian (KOI8-U)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Ibm866}, "Cyrillic", "Cyrillic (DOS)"},
    {TextEncoding::Whatwg{WhatwgEncoding::XMacCyrillic}, "Cyrillic", "Cyrillic (Mac OS)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Windows1253}, "Greek", "Greek (Windows)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Iso8859_7}, "Greek", "Greek (ISO)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Windows1254}, "Turkish", "Turkish (Windows), read for ISO-8859-9 too"},
    {TextEncoding::Whatwg{WhatwgEncoding::Windows1255}, "Hebrew", "Hebrew (Windows)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Iso8859_8}, "Hebrew", "Hebrew, visual order (ISO)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Iso8859_8I}, "Hebrew", "Hebrew, logical order (ISO)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Windows1256}, "Arabic", "Arabic (Windows)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Iso8859_6}, "Arabic", "Arabic (ISO)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Windows1257}, "Baltic", "Baltic (Windows)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Iso8859_4}, "Baltic", "North European and Baltic (Latin-4)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Iso8859_13}, "Baltic", "Baltic Rim (Latin-7)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Windows1258}, "Vietnamese", "Vietnamese (Windows)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Windows874}, "Thai", "Thai (Windows), read for TIS-620 and ISO-8859-11 too"},
    {TextEncoding::Whatwg{WhatwgEncoding::ShiftJis}, "Japanese", "Japanese (Shift_JIS, Windows-31J)"},
    {TextEncoding::Whatwg{WhatwgEncoding::EucJp}, "Japanese", "Japanese (EUC-JP)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Iso2022Jp}, "Japanese", "Japanese (JIS, ISO-2022-JP)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Gbk}, "Chinese", "Simplified Chinese (GBK, GB2312)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Gb18030}, "Chinese", "Chinese (GB 18030)"},
    {TextEncoding::Whatwg{WhatwgEncoding::Big5}, "Chinese", "Traditional Chinese (Big5, Big5-HKSCS)"},
    {TextEncoding::Whatwg{WhatwgEncoding::EucKr}, "Korean", "Korean (EUC-KR, Windows-949)"},
    {TextEncoding::Ebcdic{CodePage::Ibm037}, "EBCDIC", "EBCDIC US and Canada"},
    {TextEncoding::Ebcdic{CodePage::Ibm500}, "EBCDIC", "EBCDIC International"},
    {TextEncoding::Ebcdic{CodePage::Ibm1047}, "EBCDIC", "EBCDIC Latin-1 for z/OS UNIX and C"},
    {TextEncoding::Ebcdic{CodePage::Ibm1140}, "EBCDIC", "EBCDIC US and Canada with the euro sign"},
}};

// The leading line break leaves a blank line between the last row and the note, since each row
// ends with only one.
constexpr std::string_view NAMES_NOTE =
    "\n"
    "Names are matched in any letter case, and the WHATWG Encoding Standard's other labels\n"
    "are accepted too, such as latin1, sjis, or cp1252; cp037, cp500, cp1047, and cp1140\n"
    "name the EBCDIC code pages. A UTF-16 or UTF-32 byte-order mark is read whichever byte\n"
    "order is named.\n";

}  // namespace

std::string encoding_list() {
  std::string text;
  // Starts empty, so the first row, whose group is not empty, counts as a change and gets its
  // heading.
  std::string_view group;
  for (const auto& row : ENCODING_ROWS) {
    if (row.group != group) {
      // The blank line separates a group from the one before it, so it is left out while no group
      // has been printed.
      if (!group.empty()) text += '\n';
      text += fmt::format("{}:\n", row.group);
      group = row.group;
    }
    // Names are padded to 15 columns, so descriptions start after 2 + 15 + 1 = 18 columns. A
    // five-character name gets ten spaces of padding and the one literal space; a name longer than
    // 15 is not cut and pushes its description to the right.
    text += fmt::format("  {:<15} {}\n", TextEncoding(row.encoding).name(), row.description);
  }
  text += NAMES_NOTE;
  return text;
}

}  // namespace quorvel::cli
