#pragma once

#include <filesystem>
#include <string>

namespace quorvel::comparison::document {

// The name a message gives a document: the path's last component, or "The PDF" when it has none.
std::string document_name(const std::filesystem::path& path);

}  // namespace quorvel::comparison::document
