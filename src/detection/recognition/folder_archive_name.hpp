#pragma once

#include <string_view>

namespace quorvel::detection {

// Whether a folder comparison opens a file of this name as an archive: every archive name but
// Office and OpenDocument files, and of a split set only its first part.
bool is_folder_archive_name(std::string_view name);

}  // namespace quorvel::detection
