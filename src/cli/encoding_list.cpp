/*
 * Builds the text that lists the encodings under group headings. The table is walked once in its
 * written order and a heading is added whenever the group changes, so the order of the rows is the
 * order of the output. A note on how names are matched closes the text.
 */
#include "cli/encoding_list.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace quorvel::cli {

namespace {

struct EncodingRow {
  std::string_view name;
  std::string_view group;
  std::string_view description;
};

// Rows of one group must stay together: a Western row placed after the Cyrillic ones would print a
// second Western heading. The array size must equal the number of rows. Too many rows do not
// compile, but too few do, and each missing row is filled with empty text, which would print a
// heading of just a colon and a blank entry.
constexpr std::array<EncodingRow, 45> ENCODING_ROWS = {{
    {"UTF-8", "Unicode", "Unicode (UTF-8)"},
    {"UTF-16LE", "Unicode", "Unicode, little-endian"},
    {"UTF-16BE", "Unicode", "Unicode, big-endian"},
    {"UTF-32LE", "Unicode", "Unicode, 32-bit little-endian"},
    {"UTF-32BE", "Unicode", "Unicode, 32-bit big-endian"},
    {"windows-1252", "Western", "Western European (Windows), read for Latin-1 and ASCII too"},
    {"ISO-8859-15", "Western", "Western European with the euro sign (Latin-9)"},
    {"macintosh", "Western", "Western European (Mac OS Roman)"},
    {"ISO-8859-3", "Western", "South European: Maltese and Esperanto (Latin-3)"},
    {"ISO-8859-10", "Western", "Nordic languages (Latin-6)"},
    {"ISO-8859-14", "Western", "Celtic languages (Latin-8)"},
    {"x-user-defined", "Western", "Bytes 0x80–0xFF as private-use characters"},
    {"windows-1250", "Central European", "Central European (Windows)"},
    {"ISO-8859-2", "Central European", "Central European (Latin-2)"},
    {"ISO-8859-16", "Central European", "South-Eastern European (Latin-10)"},
    {"windows-1251", "Cyrillic", "Cyrillic (Windows)"},
    {"ISO-8859-5", "Cyrillic", "Cyrillic (ISO)"},
    {"KOI8-R", "Cyrillic", "Russian (KOI8-R)"},
    {"KOI8-U", "Cyrillic", "Ukrainian (KOI8-U)"},
    {"IBM866", "Cyrillic", "Cyrillic (DOS)"},
    {"x-mac-cyrillic", "Cyrillic", "Cyrillic (Mac OS)"},
    {"windows-1253", "Greek", "Greek (Windows)"},
    {"ISO-8859-7", "Greek", "Greek (ISO)"},
    {"windows-1254", "Turkish", "Turkish (Windows), read for ISO-8859-9 too"},
    {"windows-1255", "Hebrew", "Hebrew (Windows)"},
    {"ISO-8859-8", "Hebrew", "Hebrew, visual order (ISO)"},
    {"ISO-8859-8-I", "Hebrew", "Hebrew, logical order (ISO)"},
    {"windows-1256", "Arabic", "Arabic (Windows)"},
    {"ISO-8859-6", "Arabic", "Arabic (ISO)"},
    {"windows-1257", "Baltic", "Baltic (Windows)"},
    {"ISO-8859-4", "Baltic", "North European and Baltic (Latin-4)"},
    {"ISO-8859-13", "Baltic", "Baltic Rim (Latin-7)"},
    {"windows-1258", "Vietnamese", "Vietnamese (Windows)"},
    {"windows-874", "Thai", "Thai (Windows), read for TIS-620 and ISO-8859-11 too"},
    {"Shift_JIS", "Japanese", "Japanese (Shift_JIS, Windows-31J)"},
    {"EUC-JP", "Japanese", "Japanese (EUC-JP)"},
    {"ISO-2022-JP", "Japanese", "Japanese (JIS, ISO-2022-JP)"},
    {"GBK", "Chinese", "Simplified Chinese (GBK, GB2312)"},
    {"gb18030", "Chinese", "Chinese (GB 18030)"},
    {"Big5", "Chinese", "Traditional Chinese (Big5, Big5-HKSCS)"},
    {"EUC-KR", "Korean", "Korean (EUC-KR, Windows-949)"},
    {"IBM037", "EBCDIC", "EBCDIC US and Canada"},
    {"IBM500", "EBCDIC", "EBCDIC International"},
    {"IBM1047", "EBCDIC", "EBCDIC Latin-1 for z/OS UNIX and C"},
    {"IBM1140", "EBCDIC", "EBCDIC US and Canada with the euro sign"},
}};

// The leading newline leaves an empty line between the last row and the note.
constexpr std::string_view NAMES_NOTE =
    "\n"
    "Names are matched in any letter case, and the WHATWG Encoding Standard's other labels\n"
    "are accepted too, such as latin1, sjis, or cp1252; cp037, cp500, cp1047, and cp1140\n"
    "name the EBCDIC code pages. A UTF-16 or UTF-32 byte-order mark is read whichever byte\n"
    "order is named.\n";

}  // namespace

std::string encoding_list() {
  std::string text;
  // Starts empty so that the first row differs from it and opens a heading; this relies on each
  // row having a group name.
  std::string_view group;
  for (const auto& row : ENCODING_ROWS) {
    if (row.group != group) {
      // The blank line goes before a heading, and the first heading is left without one so the
      // text does not start with an empty line.
      if (!group.empty()) text += '\n';
      text += fmt::format("{}:\n", row.group);
      group = row.group;
    }
    // Names are padded to 15 columns to line up the descriptions: "UTF-8" gets ten spaces and then
    // the separating one. The longest names have 14 characters; one above 15 would not be cut but
    // would push its description to the right.
    text += fmt::format("  {:<15} {}\n", row.name, row.description);
  }
  text += NAMES_NOTE;
  return text;
}

}  // namespace quorvel::cli
