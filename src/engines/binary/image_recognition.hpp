#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorvel::comparison::binary {

// The extension of a path's last component, lower-cased: the text after its last ".", when the
// component is an ordinary name, the "." is not its first character and the text is UTF-8;
// otherwise empty.
std::string path_extension(std::string_view path);

// Whether the first bytes of a file are those of a raster image format the decoders know by
// their magic numbers.
bool is_image_content(std::span<const unsigned char> head) noexcept;

// Whether a path names an image: by its extension when it can, else by the first bytes of the
// file. A path that cannot be opened, or that is not a plain file, is not an image.
bool looks_like_image(std::string_view path);

}  // namespace quorvel::comparison::binary
