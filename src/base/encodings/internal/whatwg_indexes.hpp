/*
 * Declares the tables shared by the legacy decoders and encoders, each indexed by a pointer worked
 * out from a character's bytes.
 */
#pragma once

#include <array>
#include <cstdint>

// The index tables of the WHATWG Encoding Standard; 0 marks a pointer without a code point.
namespace quorvel::encodings::indexes {

struct Gb18030Range {
  std::uint32_t pointer;
  std::uint32_t code_point;
};

// Index 0 stands for byte 0x80 and index 127 for 0xFF.
extern const std::array<char16_t, 128> ibm866, iso_8859_2, iso_8859_3, iso_8859_4, iso_8859_5, iso_8859_6,
    iso_8859_7, iso_8859_8, iso_8859_10, iso_8859_13, iso_8859_14, iso_8859_15, iso_8859_16, koi8_r, koi8_u,
    macintosh, windows_874, windows_1250, windows_1251, windows_1252, windows_1253, windows_1254, windows_1255,
    windows_1256, windows_1257, windows_1258, x_mac_cyrillic;

// Wider elements than its neighbours, since Big5 reaches code points above U+FFFF.
extern const std::array<char32_t, 19782> big5;
extern const std::array<char16_t, 23940> euc_kr;
extern const std::array<char16_t, 23940> gb18030;
extern const std::array<char16_t, 11280> jis0208;
extern const std::array<char16_t, 8836> jis0212;
extern const std::array<Gb18030Range, 207> gb18030_ranges;

}  // namespace quorvel::encodings::indexes
