#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engines/folder/folder_compare_options.hpp"
#include "engines/folder/sync/sync_items.hpp"

namespace quorvel::comparison::folder {

// A detected move to carry out as a rename inside the destination: relative paths there.
struct MovePair {
  std::string from;
  std::string to;
  friend bool operator==(const MovePair&, const MovePair&) = default;
};

// How copies are made, and the options of the comparison the request comes from (shared
// read-only with it); with options the plan leaves out what they exclude.
struct CopySettings {
  std::shared_ptr<const FolderCompareOptions> options;
  bool keep_modified_times = false;
  bool keep_permissions = false;
  bool verify_copies = false;
};

// A checked synchronization request, as the run takes it over.
struct MutationRequest {
  std::vector<MovePair> moves;
  std::vector<SyncItem> items;
  CopySettings copy_settings;
  // The journal's operation kind; a synchronization passes "sync".
  std::string kind;
  std::filesystem::path left_root;
  std::filesystem::path right_root;
  // "leftToRight" or "rightToLeft".
  std::string direction;
};

}  // namespace quorvel::comparison::folder
