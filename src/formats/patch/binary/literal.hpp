#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::patch::binary {

// The largest literal read back: a block declaring more gives no bytes, before anything is
// allocated for it, so that a few lines of patch cannot ask for gigabytes.
inline constexpr std::uint64_t largest_literal = 67'108'864;

// Git's "literal" block of the bytes: "literal N", the zlib stream of the bytes (level 6) in
// base-85 data lines of at most 52 bytes each, and one empty line. Empty bytes still give one
// data line, the one of the empty stream.
std::string literal(std::string_view bytes);

// The bytes of a literal block: `size_text` is what follows "literal " (trimmed), `data_lines` the
// lines after it, without their line breaks, up to the empty line. None when the size is not a
// number, a line is malformed, the stream does not inflate, or it inflates to another size than
// declared; also when the declared size is over `largest` (at most `largest_literal`).
std::optional<std::string> read_literal(std::string_view size_text, std::span<const std::string_view> data_lines,
                                        std::uint64_t largest = largest_literal);

// Git's object id of a blob with these contents: 40 lowercase hexadecimal characters.
std::string blob_id(std::string_view bytes);

}  // namespace quorvel::patch::binary
