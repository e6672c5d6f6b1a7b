#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorvel::comparison::gitignore {

// What one gitignore file says of a path.
enum class Verdict { None, Ignore, Include };

// One gitignore file compiled: its patterns in file order, rooted at a folder of the tree.
class RuleSet;

// The gitignore rules of one folder tree: each folder's ".gitignore", the root's
// .git/info/exclude and git's global excludes. No lock: one thread feeds and asks it; a walk
// on several threads asks through scopes instead, which are never changed once made.
class GitignoreRules {
 public:
  // The folder rules in force in one folder: its own ".gitignore" over its parent's scope.
  struct Scope;
  explicit GitignoreRules(bool case_insensitive = false);
  ~GitignoreRules();
  GitignoreRules(GitignoreRules&&) noexcept;
  GitignoreRules& operator=(GitignoreRules&&) noexcept;

  static GitignoreRules for_folder(const std::filesystem::path& root, bool case_insensitive);
  // The ".gitignore" of root/prefix, when it reads as UTF-8 text.
  void add_folder(const std::filesystem::path& root, std::string_view prefix);
  void add_contents(std::string_view prefix, std::string_view contents);

  bool is_ignored(std::string_view path, bool is_folder) const;
  bool is_ignored_with_ancestors(std::string_view path, bool is_folder) const;
  bool empty() const noexcept;

  // The scope of the tree's root, and of root/prefix below its parent folder's scope: the
  // parent's, with the folder's ".gitignore" (when it reads as UTF-8 text) asked first.
  std::shared_ptr<const Scope> root_scope() const;
  std::shared_ptr<const Scope> folder_scope(const std::shared_ptr<const Scope>& parent,
                                            const std::filesystem::path& root, std::string_view prefix) const;
  // The same with the text of the folder's ".gitignore" given.
  std::shared_ptr<const Scope> scope_with(const std::shared_ptr<const Scope>& parent, std::string_view prefix,
                                          std::string_view contents) const;
  // The verdict of a path in the folder of `scope`; safe from several threads.
  bool is_ignored(const Scope* scope, std::string_view path, bool is_folder) const;

 private:
  bool excluded(std::string_view path, bool is_folder) const;
  std::shared_ptr<const RuleSet> build(std::string_view prefix, std::string_view contents) const;
  std::shared_ptr<const RuleSet> read_folder(const std::filesystem::path& root, std::string_view prefix) const;
  static std::shared_ptr<const Scope> scope_over(const std::shared_ptr<const Scope>& parent,
                                                std::shared_ptr<const RuleSet> rules);

  std::shared_ptr<const RuleSet> exclude_rules_;
  std::shared_ptr<const RuleSet> global_rules_;
  struct PrefixHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view prefix) const noexcept { return std::hash<std::string_view>{}(prefix); }
  };
  std::unordered_map<std::string, std::shared_ptr<const RuleSet>, PrefixHash, std::equal_to<>> folder_rules_;
  bool case_insensitive_ = false;
};

// The verdict of one gitignore text rooted at prefix (tests and fuzzing).
Verdict verdict_of(std::string_view prefix, std::string_view contents, std::string_view path, bool is_folder,
                   bool case_insensitive);

// How the environment is read; tests pass their own.
using Environment = std::function<std::optional<std::string>(const char*)>;

// The text of git's global excludes file as the git configuration names it, or none.
std::optional<std::string> global_excludes_in(const Environment& environment);
// The same for this process, worked out once.
const std::optional<std::string>& global_excludes();

// A configured path with a leading "~" (alone or before "/") made the home folder; no other
// "~" is touched. None when the value needs a home folder and there is none.
std::optional<std::string> expand_home(std::string_view value, const std::optional<std::string>& home);

// The whole of a regular file as UTF-8 text; none when it is missing, not a regular file,
// unreadable, larger than the limit or not UTF-8. Never waits on a pipe.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace quorvel::comparison::gitignore
