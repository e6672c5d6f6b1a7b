#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::pagelift {

// 256 UTF-16 code units indexed by a byte; 0 marks a code without a character.
using CodeUnitTable = std::array<std::uint16_t, 256>;

const CodeUnitTable& pdf_doc_encoding_table();

// A PDF text string or name as text: UTF-16BE after a byte order mark that more bytes follow,
// else PDFDocEncoding byte by byte.
std::string pdf_to_utf8(std::string_view bytes);

// Bytes through a code-unit table, decoded as UTF-16.
std::string to_utf8(const CodeUnitTable& table, std::string_view bytes);

// UTF-16 code units as UTF-8; an unpaired surrogate becomes U+FFFD.
void append_utf16(std::string& out, const std::uint16_t* units, std::size_t count);

}  // namespace quorvel::pagelift
