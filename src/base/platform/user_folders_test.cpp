/*
 * Runs app_folder against a table of environments and compares both folders with the expected
 * paths. Each row gets a fresh guard that saves and clears the three variables, sets just those
 * the row names, and puts the process environment back when the row ends.
 */
#include "base/platform/user_folders.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::platform {
namespace {

// Sets or clears variables for one test and puts the old values back.
class UserFolderVariables {
 public:
  UserFolderVariables() {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const char* old = ::getenv(name);
      // The value is copied because the pointer from getenv may not outlive the unsetenv that
      // follows. Unset is kept apart from empty, so that the destructor unsets such a variable
      // again instead of setting it to "".
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(name);
    }
  }
  ~UserFolderVariables() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  void set(const char* name, const char* value) { ::setenv(name, value, 1); }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(UserFolders, FollowTheVariablesOrHome) {
  struct Case {
    const char* home;
    const char* data;
    const char* cache;
    std::optional<std::string> data_folder;
    std::optional<std::string> cache_folder;
  };
  // A null input leaves its variable unset, while "" sets it to an empty value. With "/d" and no
  // HOME, data resolves but cache has nothing to fall back on.
  const std::vector<Case> cases = {
      {"/home/u", nullptr, nullptr, "/home/u/.local/share/com.ostrane.quorvel", "/home/u/.cache/com.ostrane.quorvel"},
      {"/home/u", "/d", "/c", "/d/com.ostrane.quorvel", "/c/com.ostrane.quorvel"},
      // A relative variable is passed over for the home folder's form.
      {"/home/u", "rel", "", "/home/u/.local/share/com.ostrane.quorvel", "/home/u/.cache/com.ostrane.quorvel"},
      {nullptr, "/d", nullptr, "/d/com.ostrane.quorvel", std::nullopt},
      {"relative/home", nullptr, nullptr, std::nullopt, std::nullopt},
      {"", nullptr, nullptr, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Built inside the loop, so that one row's variables are gone before the next row starts.
    UserFolderVariables variables;
    if (c.home) variables.set("HOME", c.home);
    if (c.data) variables.set("XDG_DATA_HOME", c.data);
    if (c.cache) variables.set("XDG_CACHE_HOME", c.cache);
    const auto data = app_folder(UserFolder::data);
    const auto cache = app_folder(UserFolder::cache);
    EXPECT_EQ(data ? std::optional<std::string>(data->string()) : std::nullopt, c.data_folder) << (c.home ? c.home : "-");
    EXPECT_EQ(cache ? std::optional<std::string>(cache->string()) : std::nullopt, c.cache_folder) << (c.home ? c.home : "-");
  }
}

}  // namespace
}  // namespace quorvel::platform
