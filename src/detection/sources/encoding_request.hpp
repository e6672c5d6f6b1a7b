#pragma once

#include <optional>

#include "base/encodings/text_encoding.hpp"

namespace quorvel::sources {

// What a caller asks of decoding when it reads a source.
struct EncodingRequest {
  // The encoding to decode with; none means detect it.
  std::optional<encodings::TextEncoding> encoding;
  // Tried before the statistical guess when the text is neither Unicode nor UTF-8.
  std::optional<encodings::TextEncoding> fallback;
  // The encoding was chosen by the user.
  bool is_explicit = false;
  // The payload carries the fingerprint of the bytes read; a caller that shows none skips hashing
  // the whole text.
  bool fingerprint = true;
  // A large regular file whose bytes are UTF-8 JSON may be read as its mapping: for a caller that
  // only reads the text while the comparison lasts, never one that writes the file meanwhile, and
  // reads it as JSON. The JSON reader checks every byte it reads, so a file that another program
  // rewrites meanwhile is at worst refused as not JSON; readers of other formats take the text as
  // checked once, and get a copy of their own.
  bool map_large_json = false;
};

}  // namespace quorvel::sources
