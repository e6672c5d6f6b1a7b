#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "base/encodings/internal/output_buffer.hpp"
#include "base/encodings/text_encoding.hpp"
#include "base/encodings/utf8.hpp"

// The multi-byte decoders and encoders of the WHATWG Encoding Standard. Decoders take the whole
// input as final; encoders record the byte offset of every character they cannot map.
namespace quorvel::encodings {

Counted decode_gb18030(std::string_view bytes);
std::string encode_gb18030(std::string_view text, bool gbk, std::vector<std::size_t>& offsets);

Counted decode_big5(std::string_view bytes);
std::string encode_big5(std::string_view text, std::vector<std::size_t>& offsets);

Counted decode_euc_jp(std::string_view bytes);
std::string encode_euc_jp(std::string_view text, std::vector<std::size_t>& offsets);

// The first pointer of c in the jis0208 index, or -1.
long jis0208_pointer(char32_t c);

Counted decode_iso_2022_jp(std::string_view bytes);
std::string encode_iso_2022_jp(std::string_view text, std::vector<std::size_t>& offsets);

Counted decode_shift_jis(std::string_view bytes);
std::string encode_shift_jis(std::string_view text, std::vector<std::size_t>& offsets);

Counted decode_euc_kr(std::string_view bytes);
std::string encode_euc_kr(std::string_view text, std::vector<std::size_t>& offsets);

// Collects decoded text; `pending` counts the bytes of the sequence in progress, which an error
// turns into one U+FFFD.
struct DecodeSink {
  Counted result;
  std::size_t pending = 0;

  void emit(char32_t c) {
    append_utf8(result.text, c);
    pending = 0;
  }
  void error() {
    result.text.append(replacement_character);
    result.replaced_bytes += pending;
    pending = 0;
  }
};

// A single byte of Big5 or EUC-KR: ASCII, or a lead from 0x81 to 0xFE.
inline bool ascii_or_lead(DecodeSink& sink, std::uint8_t b) {
  if (b >= 0x81 && b <= 0xFE) return true;
  if (b < 0x80) sink.emit(b);
  else sink.error();
  return false;
}

// The decoding loop of the encodings whose characters are one byte, or a lead and a trail byte.
// `single(sink, b)` handles a byte outside a pair and answers whether it is a lead;
// `pair(sink, lead, trail)` emits what the pair stands for and answers whether it could.
// A failed pair is one error, and an ASCII trail is read again.
template <typename Single, typename Pair>
Counted decode_double_byte(std::string_view bytes, Single single, Pair pair) {
  DecodeSink sink;
  reserve_output(sink.result.text, bytes.size() + bytes.size() / 2);
  std::uint8_t lead = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    ++sink.pending;
    if (lead != 0) {
      const std::uint8_t l = lead;
      lead = 0;
      if (pair(sink, l, b)) continue;
      if (b < 0x80) {
        --i;
        sink.pending = 1;
      }
      sink.error();
      continue;
    }
    if (single(sink, b)) lead = b;
  }
  if (sink.pending != 0) sink.error();
  return std::move(sink.result);
}

// The encoding loop of the multi-byte encoders: ASCII stands for itself; `encode(out, c)`
// writes any other character and answers whether it could, else its offset is recorded.
template <typename Encode>
std::string encode_each(std::string_view text, std::vector<std::size_t>& offsets, Encode encode) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (!encode(out, c)) {
      offsets.push_back(start);
    }
  }
  return out;
}

// Code point to pointer for one index; where several pointers share a code point the first wins.
class ReverseIndex {
 public:
  template <typename Index, typename Keep>
  ReverseIndex(const Index& index, Keep keep) {
    for (std::size_t p = 0; p < index.size(); ++p) {
      if (index[p] != 0 && keep(p)) entries_.emplace_back(static_cast<char32_t>(index[p]), static_cast<std::uint32_t>(p));
    }
    std::stable_sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  // The pointer of c, or -1.
  long find(char32_t c) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), c,
                               [](const auto& entry, char32_t value) { return entry.first < value; });
    return it != entries_.end() && it->first == c ? static_cast<long>(it->second) : -1;
  }

 private:
  std::vector<std::pair<char32_t, std::uint32_t>> entries_;
};

}  // namespace quorvel::encodings
