#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/archive/compound_file/compound_file_test_support.hpp"

namespace quorvel::comparison::document::word97 {

struct Piece {
  std::string bytes;  // windows-1252 bytes, or UTF-16LE units when `compressed` is false
  bool compressed = true;
};

struct DocumentSpec {
  std::vector<Piece> pieces;
  std::optional<std::uint32_t> ccp_text;  // the characters of all pieces when absent
  bool encrypted = false;
  bool table_one = true;
};

// The WordDocument and table streams of a Word 97 file: a FIB with the usual counts, the text
// after it, and a piece table of one Pcdt.
inline std::pair<std::string, std::string> word97_streams(const DocumentSpec& spec) {
  using compound_file::put_cfb_le;
  std::string document(1024, '\0');
  put_cfb_le(document, 0, 0xA5EC, 2);
  put_cfb_le(document, 2, 0xC1, 2);
  put_cfb_le(document, 10, (spec.table_one ? 0x0200 : 0) | (spec.encrypted ? 0x0100 : 0), 2);
  put_cfb_le(document, 32, 14, 2);
  put_cfb_le(document, 62, 22, 2);
  put_cfb_le(document, 152, 93, 2);
  std::vector<std::uint32_t> positions{0};
  std::vector<std::uint32_t> fcs;
  for (const Piece& piece : spec.pieces) {
    const std::size_t at = document.size();
    document += piece.bytes;
    const std::uint32_t units = piece.compressed ? piece.bytes.size() : piece.bytes.size() / 2;
    positions.push_back(positions.back() + units);
    fcs.push_back(piece.compressed ? static_cast<std::uint32_t>(at * 2) | 0x40000000u : static_cast<std::uint32_t>(at));
  }
  put_cfb_le(document, 24, 1024, 4);
  put_cfb_le(document, 28, document.size(), 4);
  put_cfb_le(document, 76, spec.ccp_text.value_or(positions.back()), 4);
  std::string plc;
  for (std::uint32_t cp : positions) plc.append(4, '\0'), put_cfb_le(plc, plc.size() - 4, cp, 4);
  for (std::uint32_t fc : fcs) {
    plc.append(8, '\0');
    put_cfb_le(plc, plc.size() - 6, fc, 4);
  }
  std::string table(1, '\x02');
  table.append(4, '\0');
  put_cfb_le(table, 1, plc.size(), 4);
  table += plc;
  put_cfb_le(document, 418, 0, 4);
  put_cfb_le(document, 422, table.size(), 4);
  return {document, table};
}

inline std::string word97_file_bytes(const DocumentSpec& spec) {
  auto [document, table] = word97_streams(spec);
  return compound_file::stream_file_bytes({{"WordDocument", document}, {spec.table_one ? "1Table" : "0Table", table}});
}

// A document of one windows-1252 piece.
inline std::string word97_file_bytes(std::string text) { return word97_file_bytes(DocumentSpec{{Piece{std::move(text)}}}); }

}  // namespace quorvel::comparison::document::word97
