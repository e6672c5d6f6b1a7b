#pragma once

// A private folder made once per process, for targets whose readers open paths by name.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "driver/fuzz_check.hpp"

namespace quorvel::fuzz {

inline const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) check_failed("mkdtemp", __FILE__, __LINE__);
    return std::filesystem::path(pattern);
  }();
  return folder;
}

}  // namespace quorvel::fuzz
