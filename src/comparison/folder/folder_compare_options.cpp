/*
 * Lists the operating-system and version-control entries, by plain name except for "._*", that a
 * folder comparison ignores by default.
 */
#include "comparison/folder/folder_compare_options.hpp"

namespace quorvel::comparison::folder {

std::vector<std::string> default_ignore_patterns() {
  return {".git",     ".DS_Store",      "._*",         ".Spotlight-V100", ".Trashes",
          ".fseventsd", ".TemporaryItems", "Thumbs.db", "desktop.ini",     "$RECYCLE.BIN",
          "System Volume Information"};
}

}  // namespace quorvel::comparison::folder
