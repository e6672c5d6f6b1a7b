/*
 * Collects text from three kinds of input: characters, UTF-16 units and raw bytes. Bytes wait in
 * `pending_` until their kind changes or other text arrives, and a high surrogate waits for its
 * partner. Each push first settles what was waiting, so the output keeps the input's order;
 * finish() does this at the end.
 */
#include "formats/office/rtf/rtf_text.hpp"

#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::document {

using encodings::WhatwgEncoding;

void RtfText::drop_high_surrogate() {
  if (high_surrogate_) encodings::append_utf8(text_, 0xFFFD);
  high_surrogate_.reset();
}

void RtfText::push(char32_t c) {
  flush_bytes();
  drop_high_surrogate();
  encodings::append_utf8(text_, c);
}

void RtfText::push_ascii(std::string_view run) {
  flush_bytes();
  drop_high_surrogate();
  text_.append(run);
}

void RtfText::push_utf16(std::int64_t unit) {
  flush_bytes();
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    drop_high_surrogate();
    high_surrogate_ = static_cast<char16_t>(unit);
    return;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (high_surrogate_) {
      // Each half carries ten bits: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      const char32_t c = 0x10000 + ((static_cast<char32_t>(*high_surrogate_) - 0xD800) << 10) + (unit - 0xDC00);
      high_surrogate_.reset();
      encodings::append_utf8(text_, c);
    } else {
      encodings::append_utf8(text_, 0xFFFD);
    }
    return;
  }
  drop_high_surrogate();
  encodings::append_utf8(text_, unit >= 0 && unit <= 0x10FFFF ? static_cast<char32_t>(unit) : 0xFFFD);
}

void RtfText::push_byte(char byte, ByteKind kind) {
  // One decode call handles one encoding, so a change of kind decodes the earlier bytes first.
  if (!pending_.empty() && !(kind == pending_kind_)) flush_bytes();
  pending_kind_ = kind;
  pending_.push_back(byte);
}

void RtfText::flush_bytes() {
  if (pending_.empty()) return;
  // Bytes between the halves of a pair leave the first half unpaired.
  drop_high_surrogate();
  const WhatwgEncoding encoding = pending_kind_.utf8_source ? WhatwgEncoding::Utf8 : pending_kind_.encoding;
  text_ += encodings::decode_counting(encoding, pending_).text;
  pending_.clear();
}

void RtfText::finish() {
  flush_bytes();
  drop_high_surrogate();
}

bool RtfText::pending_multibyte() const noexcept {
  // The source's own UTF-8 is excluded, as its trail bytes are never below 0x80.
  if (pending_.empty() || pending_kind_.utf8_source) return false;
  switch (pending_kind_.encoding) {
    case WhatwgEncoding::Utf8:
    case WhatwgEncoding::ShiftJis:
    case WhatwgEncoding::Gbk:
    case WhatwgEncoding::Big5:
    case WhatwgEncoding::EucKr:
      return true;
    default:
      return false;
  }
}

}  // namespace quorvel::comparison::document
