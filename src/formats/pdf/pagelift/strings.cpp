/*
 * Decodes the bytes of PDF strings and names into UTF-8. Text behind a byte order mark is gathered
 * into 16-bit units, while other text goes byte by byte through a 256-entry table. Both ways end
 * in append_utf16, which holds the surrogate rules, so a broken pair comes out alike on either
 * path.
 */
#include "formats/pdf/pagelift/strings.hpp"

#include <vector>

#include "base/encodings/utf8.hpp"
#include "formats/pdf/pagelift/internal/tables.hpp"

namespace quorvel::pagelift {

const CodeUnitTable& pdf_doc_encoding_table() {
  static const CodeUnitTable table = [] {
    CodeUnitTable t{};
    for (std::size_t i = 0; i < 256; ++i) {
      t[i] = tables::pdf_doc_encoding[i];
    }
    return t;
  }();
  return table;
}

void append_utf16(std::string& out, const std::uint16_t* units, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    char32_t unit = units[i];
    // The bound on i + 1 is tested before the next unit is read. D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = U+1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      char32_t low = units[++i];
      encodings::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      encodings::append_utf8(out, 0xFFFD);
    } else {
      encodings::append_utf8(out, unit);
    }
  }
}

std::string pdf_to_utf8(std::string_view bytes) {
  std::string out;
  // FE FF with nothing behind it is not taken as a mark but goes through the table as two
  // characters.
  if (bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF) {
    std::vector<std::uint16_t> units;
    units.reserve(bytes.size() / 2);
    std::size_t i = 2;
    for (; i + 1 < bytes.size(); i += 2) {
      units.push_back(static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                                 static_cast<unsigned char>(bytes[i + 1])));
    }
    append_utf16(out, units.data(), units.size());
    if (i < bytes.size()) {
      encodings::append_utf8(out, 0xFFFD);  // an odd byte left over
    }
    return out;
  }
  return to_utf8(pdf_doc_encoding_table(), bytes);
}

std::string to_utf8(const CodeUnitTable& table, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::uint16_t unit = table[static_cast<unsigned char>(bytes[i])];
    // A pair may come from two neighbouring bytes. If the second entry is no low surrogate, it is
    // left for the next round and this unit becomes U+FFFD.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < bytes.size()) {
      std::uint16_t pair[2] = {unit, table[static_cast<unsigned char>(bytes[i + 1])]};
      if (pair[1] >= 0xDC00 && pair[1] <= 0xDFFF) {
        append_utf16(out, pair, 2);
        ++i;
        continue;
      }
    }
    append_utf16(out, &unit, 1);
  }
  return out;
}

}  // namespace quorvel::pagelift
