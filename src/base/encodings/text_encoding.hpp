#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/encodings/unrepresentable_character.hpp"

namespace quorvel::encodings {

// The encodings of the WHATWG Encoding Standard that are not UTF-16 and not "replacement".
enum class WhatwgEncoding : std::uint8_t {
  Utf8,
  Ibm866,
  Iso8859_2,
  Iso8859_3,
  Iso8859_4,
  Iso8859_5,
  Iso8859_6,
  Iso8859_7,
  Iso8859_8,
  Iso8859_8I,
  Iso8859_10,
  Iso8859_13,
  Iso8859_14,
  Iso8859_15,
  Iso8859_16,
  Koi8R,
  Koi8U,
  Macintosh,
  Windows874,
  Windows1250,
  Windows1251,
  Windows1252,
  Windows1253,
  Windows1254,
  Windows1255,
  Windows1256,
  Windows1257,
  Windows1258,
  XMacCyrillic,
  Gbk,
  Gb18030,
  Big5,
  EucJp,
  Iso2022Jp,
  ShiftJis,
  EucKr,
  XUserDefined,
};

inline constexpr std::size_t whatwg_encoding_count = 37;

// The Standard's name of the encoding: "UTF-8", "windows-1252", "Shift_JIS".
std::string_view whatwg_name(WhatwgEncoding encoding);

// The EBCDIC code pages, in this order.
enum class CodePage : std::uint8_t { Ibm037, Ibm500, Ibm1047, Ibm1140 };

struct Decoded;
struct Unrepresentable;

// A named text encoding that decodes bytes into UTF-8 text and encodes it back.
class TextEncoding {
 public:
  struct Whatwg {
    WhatwgEncoding encoding = WhatwgEncoding::Utf8;
    friend bool operator==(const Whatwg&, const Whatwg&) = default;
  };
  // with_bom: after decoding, whether the bytes began with the mark; for encoding, whether one is written.
  struct Utf16 {
    bool big_endian = false;
    bool with_bom = true;
    friend bool operator==(const Utf16&, const Utf16&) = default;
  };
  struct Utf32 {
    bool big_endian = false;
    bool with_bom = true;
    friend bool operator==(const Utf32&, const Utf32&) = default;
  };
  struct Ebcdic {
    CodePage page = CodePage::Ibm037;
    friend bool operator==(const Ebcdic&, const Ebcdic&) = default;
  };
  using Form = std::variant<Whatwg, Utf16, Utf32, Ebcdic>;

  TextEncoding() = default;  // UTF-8
  TextEncoding(Form form) : form_(form) {}
  TextEncoding(WhatwgEncoding encoding) : form_(Whatwg{encoding}) {}

  static TextEncoding utf8() { return TextEncoding(); }

  // Parses a name as users write it: a WHATWG label, a UTF-16 or UTF-32 name (optionally followed
  // by " without BOM"), or an EBCDIC code page name. Absent when the name is not an encoding.
  static std::optional<TextEncoding> from_name(std::string_view name);

  // The name shown in results and messages; from_name gives the same encoding back.
  std::string name() const;
  // The name without the byte-order-mark wording: "UTF-16LE" whether or not a mark is written.
  std::string base_name() const;

  // Never fails: undecodable bytes become U+FFFD and are counted.
  Decoded decode(std::string_view bytes) const;

  // The bytes, or the characters this encoding cannot hold.
  std::expected<std::string, Unrepresentable> encode(std::string_view text) const;

  const Form& form() const noexcept { return form_; }
  // The WHATWG encoding of this form, when it is one.
  std::optional<WhatwgEncoding> whatwg() const;

  friend bool operator==(const TextEncoding&, const TextEncoding&) = default;

 private:
  Form form_{Whatwg{}};
};

// The result of decoding.
struct Decoded {
  std::string text;
  TextEncoding encoding;
  std::uint64_t replaced_bytes = 0;  // input bytes that did not decode; each run became one U+FFFD

  friend bool operator==(const Decoded&, const Decoded&) = default;
};

// Why encoding failed: the first characters the encoding cannot hold, and how many there are.
struct Unrepresentable {
  std::string encoding;  // TextEncoding::name
  std::vector<UnrepresentableCharacter> characters;  // at most 5, in text order
  std::uint64_t total = 0;

  friend bool operator==(const Unrepresentable&, const Unrepresentable&) = default;
};

// Text decoded by one decoder, and the number of input bytes it could not decode.
struct Counted {
  std::string text;
  std::uint64_t replaced_bytes = 0;
};

// The decoder of a Windows code page number as document formats store it (RTF's \ansicpg and
// \fcharset pages, a workbook's CODEPAGE record); absent for a page no WHATWG decoder reads.
std::optional<WhatwgEncoding> code_page_encoding(std::int64_t code_page);

// The WHATWG label lookup alone: case-insensitive, surrounding ASCII white space ignored.
// Absent for unknown labels and for the "replacement" encoding. UTF-16 labels give a Utf16 form.
std::optional<TextEncoding> from_whatwg_label(std::string_view label);

// Decodes the whole input as final input with the WHATWG decoder of the encoding, no BOM handling.
Counted decode_counting(WhatwgEncoding encoding, std::string_view bytes);

// UTF-32 in the given byte order; a mark stays in the text as U+FEFF.
Counted decode_utf32(std::string_view bytes, bool big_endian);

// The report for the characters at these byte offsets of the text, in text order.
Unrepresentable unrepresentable_in(const TextEncoding& encoding, std::string_view text,
                                   const std::vector<std::size_t>& offsets);

}  // namespace quorvel::encodings
