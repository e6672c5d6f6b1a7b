/*
 * Decides from the name alone, without opening the file, by looking up the lower-cased text after
 * the last dot in the document format table.
 */
#include "detection/sources/package_document.hpp"

#include <string>
#include <string_view>

#include "base/document/format_table.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/path_components.hpp"

namespace quorvel::sources {

bool is_package_document(const std::filesystem::path& path) {
  const auto name = file_io::last_component(path);
  if (!name || !encodings::is_valid_utf8(*name)) return false;
  const std::size_t dot = name->rfind('.');
  // Refuses a name with no dot, only a leading one (".docx") or nothing after it ("name."), so the
  // extension looked up is not empty.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name->size()) return false;
  const std::string extension = encodings::ascii_lower(std::string_view(*name).substr(dot + 1));
  const comparison::document::DocumentFormatRow* row = comparison::document::document_format_of_extension(extension);
  return row && row->package != comparison::document::Package::None;
}

}  // namespace quorvel::sources
