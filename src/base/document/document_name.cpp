#include "comparison/document/document_name.hpp"

#include "encodings/utf8.hpp"
#include "file_io/path_components.hpp"

namespace quorvel::comparison::document {

std::string document_name(const std::filesystem::path& path) {
  auto last = file_io::last_component(path);
  if (!last) return "The PDF";
  return encodings::lossy_utf8(*last);
}

}  // namespace quorvel::comparison::document
