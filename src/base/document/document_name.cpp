/*
 * Turns a path's last component into message text, converting it to UTF-8 lossily so that odd
 * bytes do not prevent a name.
 */
#include "base/document/document_name.hpp"

#include "base/encodings/utf8.hpp"
#include "base/file_io/path_components.hpp"

namespace quorvel::comparison::document {

std::string document_name(const std::filesystem::path& path) {
  auto last = file_io::last_component(path);
  if (!last) return "The PDF";
  return encodings::lossy_utf8(*last);
}

}  // namespace quorvel::comparison::document
