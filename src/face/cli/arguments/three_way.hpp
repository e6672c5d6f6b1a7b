#pragma once

#include <expected>
#include <optional>
#include <string>

#include "face/cli/arguments/readers.hpp"
#include "dispatch/request/folder_settings.hpp"

// The three-way folder command's request. It lives beside the other grammars, which select it;
// its front is `face/cli/three_way`.
namespace quorvel::cli::three_way {

struct ThreeWayOptions {
  std::string base;
  std::string left;
  std::string right;
  // The folder the merge is written into.
  std::optional<std::string> output;
  comparison::request::FolderSettings folder;
  bool json = false;
  // Also list the entries that are unchanged or only contain changes.
  bool all = false;
  bool exit_code = false;
  // List what the merge would write into --output without writing it.
  bool dry_run = false;

  friend bool operator==(const ThreeWayOptions&, const ThreeWayOptions&) = default;
};

// Reads the whole argument list of a call that holds "--three-way".
std::expected<ThreeWayOptions, std::string> parse(const arguments::Arguments& arguments);

}  // namespace quorvel::cli::three_way
