#pragma once

#include <filesystem>

namespace quorvel::sources {

// Whether the path's name has the extension of a document stored as a ZIP package (docx, xlsx,
// odt, numbers and their kin).
bool is_package_document(const std::filesystem::path& path);

}  // namespace quorvel::sources
