/*
 * Turns gitignore text into compiled rule sets and decides from them whether a path is ignored.
 * Text is split into lines, each line becomes a glob with flags, and the globs are compiled
 * together; within one set the last matching line wins. Across sets the nearest folder is asked
 * first, then its parents, then .git/info/exclude, then git's global excludes, and the first set
 * with an opinion settles it. Folder sets are found either in a map by prefix or through a chain
 * of scopes, and both end in the same two exclude sets.
 */
#include "formats/gitignore/rules.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <re2/re2.h>

#include <mutex>
#include <vector>

#include "formats/gitignore/glob.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::gitignore {

// One line of a gitignore file as a glob below the file's folder.
struct Pattern {
  // The line without its markers: "!/build/" gives the glob "build" with both flags set.
  std::string glob;
  bool negated = false;
  bool folder_only = false;
};

namespace {

// Ignore and configuration files larger than this are taken as unreadable.
constexpr std::uint64_t text_file_limit = 64u << 20;

// RuleSet::compile uses one result of this both to test each line and to build the set, so a line
// reads the same way in both.
GlobSyntax line_syntax(bool case_insensitive) {
  GlobSyntax syntax;
  syntax.case_insensitive = case_insensitive;
  syntax.literal_separator = true;
  syntax.literal_braces = true;
  syntax.lenient_brackets = true;
  syntax.lenient_double_star = true;
  return syntax;
}

// What one line of a gitignore file means, as git reads it; none for comments and blanks.
std::optional<Pattern> pattern_of(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Tested before anything is unescaped, so "\#x" is no comment; its backslash stays for the glob
  // to resolve.
  if (line.empty() || line.front() == '#') return std::nullopt;
  while (line.ends_with(' ')) {
    std::size_t backslashes = 0;
    for (std::size_t i = line.size() - 1; i > 0 && line[i - 1] == '\\'; --i) ++backslashes;
    if (backslashes % 2 == 1) break;
    line.remove_suffix(1);
  }
  Pattern pattern;
  if (line.starts_with('!')) {
    pattern.negated = true;
    line.remove_prefix(1);
  }
  // Taken off before the search for "/" below, so "build/" still counts as a name without a slash
  // and applies at any depth, while "a/b/" stays tied to the file's folder.
  if (line.ends_with('/')) {
    pattern.folder_only = true;
    line.remove_suffix(1);
  }
  if (line.empty()) return std::nullopt;
  if (line.find('/') == std::string_view::npos) {
    pattern.glob = "**/" + std::string(line);
  } else {
    if (line.starts_with('/')) line.remove_prefix(1);
    // Reached by "//": the trailing slash is gone already and the leading one was all that
    // remained.
    if (line.empty()) return std::nullopt;
    pattern.glob = std::string(line);
  }
  return pattern;
}

// Splits the text at newlines. The results are views into contents and must not outlive it. A byte
// order mark is dropped first, as it would otherwise become part of the first glob.
std::vector<std::string_view> kept_lines(std::string_view contents) {
  if (contents.size() >= 3 && contents.starts_with("\xEF\xBB\xBF")) contents.remove_prefix(3);
  std::vector<std::string_view> lines;
  // With "<=" a text ending in a newline yields one last empty line, which pattern_of drops; end +
  // 1 then passes the size and ends the loop.
  for (std::size_t start = 0; start <= contents.size();) {
    std::size_t end = contents.find('\n', start);
    if (end == std::string_view::npos) end = contents.size();
    std::string_view line = contents.substr(start, end - start);
    std::string_view bare = line;
    while (!bare.empty() && (bare.back() == ' ' || bare.back() == '\t' || bare.back() == '\r')) bare.remove_suffix(1);
    // pattern_of trims spaces but not tabs, so without this "!" followed by a tab would become a
    // negated pattern for a tab.
    if (bare != "!") lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// "" for the tree's root, else the prefix's part of the path; none when the path is not below it.
std::optional<std::string_view> below(std::string_view prefix, std::string_view path) {
  if (prefix.empty()) return path;
  // The size test comes first so that the index is in range. The "/" test keeps "subway/x" from
  // counting as below "sub", and "sub" is not below itself.
  if (path.size() <= prefix.size() || !path.starts_with(prefix) || path[prefix.size()] != '/') return std::nullopt;
  return path.substr(prefix.size() + 1);
}

// Follows links, so a link whose target is gone counts as absent, as does any path that stat fails
// on. A file passes as well as a folder.
bool exists_followed(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

// Index i in patterns_ and glob i in globs_ are the same line; verdict relies on that to get from
// a match to its flags. Instances are handed out as pointers to const and shared between the map
// and scopes.
class RuleSet {
 public:
  RuleSet(std::string prefix, std::vector<Pattern> patterns, GlobSet globs)
      : prefix_(std::move(prefix)), patterns_(std::move(patterns)), globs_(std::move(globs)) {}

  Verdict verdict(std::string_view path, bool is_folder) const {
    const auto part = below(prefix_, path);
    if (!part) return Verdict::None;
    const std::vector<int> found = globs_.matching(*part);
    // Indices ascend in file order, so going backwards finds the last matching line first. With
    // "*.log" then "!keep.log", "keep.log" matches 0 and 1, and 1 answers Include.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
      const Pattern& pattern = patterns_[static_cast<std::size_t>(*it)];
      // Skips to earlier lines instead of giving up: with "build" then "!build/", a plain file
      // "build" is still ignored by the first line.
      if (pattern.folder_only && !is_folder) continue;
      return pattern.negated ? Verdict::Include : Verdict::Ignore;
    }
    return Verdict::None;
  }

  // Compiles the lines that read; none when none does.
  static std::shared_ptr<const RuleSet> compile(std::string_view prefix, std::string_view contents, bool case_insensitive) {
    const GlobSyntax syntax = line_syntax(case_insensitive);
    std::vector<Pattern> patterns;
    std::vector<std::string> globs;
    for (std::string_view line : kept_lines(contents)) {
      auto pattern = pattern_of(line);
      // One unreadable glob would fail the whole build, so such lines are dropped here one by one.
      // Both vectors grow together to keep their indices equal.
      if (!pattern || !glob_expression(pattern->glob, syntax)) continue;
      globs.push_back(pattern->glob);
      patterns.push_back(std::move(*pattern));
    }
    // Null means no rules at all; the callers test for it and store or link nothing.
    if (patterns.empty()) return nullptr;
    auto set = GlobSet::build(globs, syntax);
    if (!set) {
      // Keep the lines that compile alone.
      std::vector<Pattern> alone;
      std::vector<std::string> alone_globs;
      for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (!GlobSet::build({globs[i]}, syntax)) continue;
        alone_globs.push_back(globs[i]);
        alone.push_back(std::move(patterns[i]));
      }
      if (alone.empty()) return nullptr;
      set = GlobSet::build(alone_globs, syntax);
      if (!set) return nullptr;
      patterns = std::move(alone);
    }
    return std::make_shared<const RuleSet>(std::string(prefix), std::move(patterns), std::move(*set));
  }

 private:
  std::string prefix_;
  std::vector<Pattern> patterns_;
  GlobSet globs_;
};

// One link in a chain from a folder up to the root. Each link holds its parent alive, and siblings
// can share one. The rules are never null, because scope_over adds no link without them and the
// map stores none; is_ignored depends on this.
struct GitignoreRules::Scope {
  std::shared_ptr<const RuleSet> rules;
  std::shared_ptr<const Scope> parent;
};

GitignoreRules::GitignoreRules(bool case_insensitive) : case_insensitive_(case_insensitive) {}
GitignoreRules::~GitignoreRules() = default;
GitignoreRules::GitignoreRules(GitignoreRules&&) noexcept = default;
GitignoreRules& GitignoreRules::operator=(GitignoreRules&&) noexcept = default;

std::shared_ptr<const RuleSet> GitignoreRules::build(std::string_view prefix, std::string_view contents) const {
  return RuleSet::compile(prefix, contents, case_insensitive_);
}

// Reads only the root's own ".gitignore"; those of subfolders come in through add_folder or
// scopes. The global excludes apply only if ".git" exists in the root or in a folder above it.
GitignoreRules GitignoreRules::for_folder(const std::filesystem::path& root, bool case_insensitive) {
  GitignoreRules rules(case_insensitive);
  rules.add_folder(root, "");
  if (auto exclude = read_text_file(root / ".git" / "info" / "exclude")) rules.exclude_rules_ = rules.build("", *exclude);
  const auto& global = global_excludes();
  if (!global) return rules;
  // For "/a/b" this looks in "/a/b", "/a" and "/", whose parent is itself. A relative "a/b" goes
  // to "a" and then to the empty path, which is looked up as "." and ends the walk.
  for (std::filesystem::path folder = root;;) {
    if (exists_followed((folder.empty() ? std::filesystem::path(".") : folder) / ".git")) {
      rules.global_rules_ = rules.build("", *global);
      break;
    }
    if (folder.empty()) break;
    std::filesystem::path parent = folder.parent_path();
    if (parent == folder) break;
    folder = std::move(parent);
  }
  return rules;
}

std::shared_ptr<const RuleSet> GitignoreRules::read_folder(const std::filesystem::path& root, std::string_view prefix) const {
  const std::filesystem::path folder = prefix.empty() ? root : root / std::filesystem::path(std::string(prefix));
  auto text = read_text_file(folder / ".gitignore");
  return text ? build(prefix, *text) : nullptr;
}

void GitignoreRules::add_folder(const std::filesystem::path& root, std::string_view prefix) {
  // When the file is missing or has no usable line, nothing is stored, so the map never holds null
  // and an earlier set for this prefix stays in force.
  if (auto set = read_folder(root, prefix)) folder_rules_[std::string(prefix)] = std::move(set);
}

void GitignoreRules::add_contents(std::string_view prefix, std::string_view contents) {
  if (auto set = build(prefix, contents)) folder_rules_[std::string(prefix)] = std::move(set);
}

bool GitignoreRules::empty() const noexcept { return folder_rules_.empty() && !exclude_rules_ && !global_rules_; }

// Judges the path alone, not the folders above it: "build/" does not ignore "build/out/a.txt"
// here. is_ignored_with_ancestors covers that case.
bool GitignoreRules::is_ignored(std::string_view path, bool is_folder) const {
  if (empty()) return false;
  if (!path.empty() && !folder_rules_.empty()) {
    std::string_view prefix = path;
    for (;;) {
      const std::size_t slash = prefix.rfind('/');
      // Cuts the last component before the first lookup, so "sub/deep" is judged by "sub" and then
      // "", never by the file inside "sub/deep".
      prefix = slash == std::string_view::npos ? std::string_view() : prefix.substr(0, slash);
      if (auto found = folder_rules_.find(prefix); found != folder_rules_.end()) {
        const Verdict verdict = found->second->verdict(path, is_folder);
        // Include ends the search as firmly as Ignore, so a "!" line also overrides the parents
        // and the exclude sets.
        if (verdict != Verdict::None) return verdict == Verdict::Ignore;
      }
      if (prefix.empty()) break;
    }
  }
  return excluded(path, is_folder);
}

bool GitignoreRules::excluded(std::string_view path, bool is_folder) const {
  for (const auto* rules : {&exclude_rules_, &global_rules_}) {
    if (!*rules) continue;
    const Verdict verdict = (*rules)->verdict(path, is_folder);
    if (verdict != Verdict::None) return verdict == Verdict::Ignore;
  }
  return false;
}

// A folder without rules of its own asks its parent's.
std::shared_ptr<const GitignoreRules::Scope> GitignoreRules::scope_over(const std::shared_ptr<const Scope>& parent,
                                                                        std::shared_ptr<const RuleSet> rules) {
  if (!rules) return parent;
  return std::make_shared<const Scope>(Scope{std::move(rules), parent});
}

// Null when the root has no rules; is_ignored takes a null scope as an empty chain and goes
// straight to the exclude sets.
std::shared_ptr<const GitignoreRules::Scope> GitignoreRules::root_scope() const {
  const auto found = folder_rules_.find(std::string_view());
  if (found == folder_rules_.end()) return nullptr;
  return std::make_shared<const Scope>(Scope{found->second, nullptr});
}

// Reads the file anew and leaves folder_rules_ unchanged, unlike add_folder.
std::shared_ptr<const GitignoreRules::Scope> GitignoreRules::folder_scope(const std::shared_ptr<const Scope>& parent,
                                                                          const std::filesystem::path& root,
                                                                          std::string_view prefix) const {
  return scope_over(parent, read_folder(root, prefix));
}

std::shared_ptr<const GitignoreRules::Scope> GitignoreRules::scope_with(const std::shared_ptr<const Scope>& parent,
                                                                        std::string_view prefix,
                                                                        std::string_view contents) const {
  return scope_over(parent, build(prefix, contents));
}

// A set whose prefix is not above the path answers None, so a scope deeper than the path gives the
// same result. The caller must keep the scope alive during the call.
bool GitignoreRules::is_ignored(const Scope* scope, std::string_view path, bool is_folder) const {
  // Deeper folders' files are asked first, as in the walk of prefixes above.
  for (; scope != nullptr; scope = scope->parent.get()) {
    const Verdict verdict = scope->rules->verdict(path, is_folder);
    if (verdict != Verdict::None) return verdict == Verdict::Ignore;
  }
  return excluded(path, is_folder);
}

// For "build/out/a.txt" it asks "build", then "build/out", both as folders, then the file. An
// ignored folder settles it at once, so a "!" line cannot bring back a file inside.
bool GitignoreRules::is_ignored_with_ancestors(std::string_view path, bool is_folder) const {
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    if (is_ignored(path.substr(0, slash), true)) return true;
  }
  return is_ignored(path, is_folder);
}

Verdict verdict_of(std::string_view prefix, std::string_view contents, std::string_view path, bool is_folder,
                   bool case_insensitive) {
  const auto set = RuleSet::compile(prefix, contents, case_insensitive);
  return set ? set->verdict(path, is_folder) : Verdict::None;
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  // O_NONBLOCK lets the open of a pipe without a writer return at once; the S_ISREG test then
  // turns it away.
  auto file = file_io::File::open(path, O_RDONLY | O_NONBLOCK);
  if (!file) return std::nullopt;
  struct stat status {};
  if (::fstat(file->fd(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(status.st_size) > text_file_limit) return std::nullopt;
  // Asks for one byte past the limit, so a file that has grown since fstat shows up as too large
  // instead of being cut short.
  auto text = file->read_rest(text_file_limit + 1);
  if (!text || text->size() > text_file_limit || !encodings::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

std::optional<std::string> expand_home(std::string_view value, const std::optional<std::string>& home) {
  if (value != "~" && !value.starts_with("~/")) return std::string(value);
  if (!home) return std::nullopt;
  // Only "~" is removed, so the slash stays: "~/x" with home "/home/q" gives "/home/q/x".
  return *home + std::string(value.substr(1));
}

namespace {

// The excludes file a configuration text names: the first "excludesfile = value" line.
std::optional<std::string> named_excludes_file(std::string_view config) {
  // Case does not matter and section headings are not looked at. The capture is lazy so that a
  // closing quote is left outside: ExcludesFile = "~/ignores" yields ~/ignores. A value with a
  // space inside does not match.
  static const RE2 line(R"((?im)^\s*excludesfile\s*=\s*"?\s*(\S+?)\s*"?\s*$)", [] {
    RE2::Options options(RE2::Latin1);
    options.set_log_errors(false);
    return options;
  }());
  std::string value;
  if (!RE2::PartialMatch(config, line, &value) || !encodings::is_valid_utf8(value)) return std::nullopt;
  return value;
}

std::optional<std::string> set_and_not_empty(const Environment& environment, const char* name) {
  auto value = environment(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

// Asks the configuration files in the order pushed, and the first one that names an excludes file
// wins. With XDG_CONFIG_HOME set, the copy under ~/.config is not asked.
std::optional<std::string> global_excludes_in(const Environment& environment) {
  const auto home = environment("HOME");
  const auto xdg = set_and_not_empty(environment, "XDG_CONFIG_HOME");
  std::vector<std::filesystem::path> configs;
  if (auto global = set_and_not_empty(environment, "GIT_CONFIG_GLOBAL")) configs.emplace_back(*global);
  if (home) configs.push_back(std::filesystem::path(*home) / ".gitconfig");
  if (xdg) {
    configs.push_back(std::filesystem::path(*xdg) / "git" / "config");
  } else if (home) {
    configs.push_back(std::filesystem::path(*home) / ".config" / "git" / "config");
  }
  const auto system = set_and_not_empty(environment, "GIT_CONFIG_SYSTEM");
  configs.emplace_back(system ? *system : std::string("/etc/gitconfig"));
  std::optional<std::filesystem::path> excludes;
  bool named = false;
  for (const auto& config : configs) {
    auto text = read_text_file(config);
    if (!text) continue;
    auto value = named_excludes_file(*text);
    if (!value) continue;
    // Set before the expansion, so a "~/x" that cannot be expanded yields none instead of falling
    // back to the default file.
    named = true;
    if (auto expanded = expand_home(*value, home)) excludes = std::filesystem::path(*expanded);
    break;
  }
  if (!named) {
    if (xdg) {
      excludes = std::filesystem::path(*xdg) / "git" / "ignore";
    } else if (home) {
      excludes = std::filesystem::path(*home) / ".config" / "git" / "ignore";
    }
  }
  if (!excludes) return std::nullopt;
  return read_text_file(*excludes);
}

const std::optional<std::string>& global_excludes() {
  // Initialised on the first call, with a missing file remembered too, so later changes to the
  // environment or the files are not seen by this process.
  static const std::optional<std::string> text = global_excludes_in([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
  return text;
}

}  // namespace quorvel::comparison::gitignore
