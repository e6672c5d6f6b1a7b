#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::encodings {

class TextEncoding;

// Undecodable bytes within one stretch of decoded text between line breaks: where the first of
// their U+FFFD stands, and a 128-bit hash of the original bytes of every replacement in the
// stretch, so that two texts that read alike but were decoded from different bytes tell apart.
struct ReplacedStretch {
  std::size_t offset = 0;
  std::array<std::uint64_t, 2> key{};

  friend bool operator==(const ReplacedStretch&, const ReplacedStretch&) = default;
};

// The stretches of `text`, which `encoding` decoded from `bytes`, in text order; empty when no
// byte was replaced. Where the replacements cannot be traced back to their bytes (the stateful
// and multi-byte legacy decoders), every stretch holding U+FFFD gets the hash of all of `bytes`.
std::vector<ReplacedStretch> replaced_stretches(const TextEncoding& encoding, std::string_view bytes,
                                                std::string_view text);

// A stretch's key as bytes that decoded text never holds (a 0xFF, then bytes of 0x80 and above,
// which glue to the word before them as U+FFFD itself does).
void append_replaced_key(std::string& out, const ReplacedStretch& stretch);
// The text with each stretch's key right after the stretch's U+FFFD.
std::string with_replaced_keys(std::string_view text, std::span<const ReplacedStretch> stretches);
// Takes out every key that `with_replaced_keys` put in.
void remove_replaced_keys(std::string& text);

}  // namespace quorvel::encodings
