#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/encodings/text_encoding.hpp"

namespace quorvel::comparison::document {

// The text an RTF scan builds: finished UTF-8, bytes waiting to be decoded together (so that the
// trail bytes of a double-byte character stay with their lead), and the first half of a
// surrogate pair waiting for its second.
class RtfText {
 public:
  // How pending bytes are decoded: as the source's own UTF-8, or in a code page.
  struct ByteKind {
    bool utf8_source = false;
    encodings::WhatwgEncoding encoding = encodings::WhatwgEncoding::Windows1252;
    friend bool operator==(const ByteKind&, const ByteKind&) = default;
  };

  void push(char32_t c);
  // A run of ASCII characters, as `push` of each.
  void push_ascii(std::string_view run);
  void push_utf16(std::int64_t unit);
  void push_byte(char byte, ByteKind kind);
  void flush_bytes();
  // Flushes what waits; a lone high surrogate becomes U+FFFD.
  void finish();

  // Pending code-page bytes in a double-byte encoding, which ASCII trail bytes join.
  bool pending_multibyte() const noexcept;
  ByteKind pending_kind() const noexcept { return pending_kind_; }

  std::string& text() noexcept { return text_; }
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
  std::string pending_;
  ByteKind pending_kind_;
  std::optional<char16_t> high_surrogate_;

  void drop_high_surrogate();
};

}  // namespace quorvel::comparison::document
