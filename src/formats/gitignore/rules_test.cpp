/*
 * Checks gitignore handling from single lines up to whole folder trees. Line meanings are tested
 * through verdict_of on plain text; precedence between folders, scopes and exclude files through
 * GitignoreRules, on given text or on files in a scratch folder. The lookup of the global excludes
 * gets a made-up environment, and a last test compares the answers with those of an installed git.
 */
#include "formats/gitignore/rules.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::gitignore {
namespace {

TEST(GitignoreRules, LinesMeanWhatGitMakesOfThem) {
  struct Case {
    std::string_view contents;
    std::string_view path;
    bool folder;
    Verdict expected;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF*.log\n", "a.log", false, Verdict::Ignore},
      {"*.log\n!\n!   \nx\n", "x", false, Verdict::Ignore},
      {"# only\n\n", "a", false, Verdict::None},
      {"build/\n", "build", true, Verdict::Ignore},
      {"build/\n", "build", false, Verdict::None},
      {"/top\n", "sub/top", false, Verdict::None},
      {"/top\n", "top", false, Verdict::Ignore},
      {"a/b\n", "x/a/b", false, Verdict::None},
      {"**/a/b\n", "x/a/b", false, Verdict::Ignore},
      {"out/**\n", "out", true, Verdict::None},
      {"out/**\n", "out/x/y", false, Verdict::Ignore},
      {"*.log\n!keep.log\n", "keep.log", false, Verdict::Include},
      {"\\#x\n", "#x", false, Verdict::Ignore},
      {"\\!x\n", "!x", false, Verdict::Ignore},
      {"a\\ \n", "a ", false, Verdict::Ignore},
      {"a  \n", "a", false, Verdict::Ignore},
      {"{a,b}\n", "{a,b}", false, Verdict::Ignore},
      {"[abc\nx.tmp\n", "x.tmp", false, Verdict::Ignore},
      {"*.log\r\n", "a.log", false, Verdict::Ignore},
  };
  for (const Case& c : cases)
    EXPECT_EQ(verdict_of("", c.contents, c.path, c.folder, false), c.expected) << c.contents << " " << c.path;
  EXPECT_EQ(verdict_of("sub", "*.log\n", "sub/x.log", false, false), Verdict::Ignore);
  // A file in "sub" has no say over paths outside it, even where its glob would match.
  EXPECT_EQ(verdict_of("sub", "*.log\n", "x.log", false, false), Verdict::None);
  EXPECT_EQ(verdict_of("", "*.LOG\n", "a.log", false, true), Verdict::Ignore);
  EXPECT_EQ(verdict_of("", "*.LOG\n", "a.log", false, false), Verdict::None);
}

TEST(GitignoreRules, DeeperFilesAreAskedFirst) {
  GitignoreRules rules;
  EXPECT_TRUE(rules.empty());
  EXPECT_FALSE(rules.is_ignored("a.log", false));
  rules.add_contents("", "*.log\nbuild/\n");
  rules.add_contents("sub", "!keep.log\n");
  EXPECT_TRUE(rules.is_ignored("keep.log", false));
  EXPECT_FALSE(rules.is_ignored("sub/keep.log", false));
  // The file in "sub" matches nothing here, so the root's "*.log" decides.
  EXPECT_TRUE(rules.is_ignored("sub/other.log", false));
  // "build/" matches the folder, not the files in it; only the call that also asks the ancestors
  // finds the file ignored.
  EXPECT_FALSE(rules.is_ignored("build/out/a.txt", false));
  EXPECT_TRUE(rules.is_ignored_with_ancestors("build/out/a.txt", false));
  // A text without a single pattern yields no set, so the earlier "!keep.log" stays; the next call
  // does replace it.
  rules.add_contents("sub", "# nothing\n");
  EXPECT_FALSE(rules.is_ignored("sub/keep.log", false));
  rules.add_contents("sub", "keep.log\n");
  EXPECT_TRUE(rules.is_ignored("sub/keep.log", false));
}

// The matcher's own diagnostics for large sets never reach the user's standard error, and every
// rule still applies, the last one and a negation after it included.
TEST(GitignoreRules, ManyRulesAllApplyAndStayQuiet) {
  constexpr int count = 100'000;
  std::string contents;
  for (int i = 0; i < count; ++i) contents += "file" + std::to_string(i) + ".txt\n";
  // Comes after the line it undoes, since the last match wins.
  contents += "!file7.txt\n";
  GitignoreRules rules;
  // Capturing starts before the rules are compiled and ends after the last question, so output
  // from both building and matching would be caught.
  testing::internal::CaptureStderr();
  rules.add_contents("", contents);
  const bool first = rules.is_ignored("file0.txt", false);
  const bool last = rules.is_ignored("deep/file99999.txt", false);
  const bool negated = rules.is_ignored("file7.txt", false);
  // The names run from 0 to 99999, so this is the first one with no rule.
  const bool other = rules.is_ignored("file100000.txt", false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(first);
  EXPECT_TRUE(last);
  EXPECT_FALSE(negated);
  EXPECT_FALSE(other);
}

// Builds the same three files once in the map and once as a chain of scopes, and expects equal
// answers. No exclude sets are loaded, so only the folder rules can decide.
TEST(GitignoreRules, ScopesAnswerAsTheFoldersRules) {
  GitignoreRules rules;
  rules.add_contents("", "*.log\nbuild/\n");
  rules.add_contents("sub", "!keep.log\n");
  rules.add_contents("sub/deep", "keep.log\n");
  const auto top = rules.scope_with(nullptr, "", "*.log\nbuild/\n");
  const auto sub = rules.scope_with(top, "sub", "!keep.log\n");
  const auto deep = rules.scope_with(sub, "sub/deep", "keep.log\n");
  // A folder without rules gets its parent's scope back, the very same pointer and not a copy.
  EXPECT_EQ(rules.scope_with(deep, "sub/deep/none", "# nothing\n"), deep);
  // The list includes paths outside "sub/deep": for "keep.log" the two deeper sets answer None and
  // the root's "*.log" decides.
  for (const char* path : {"keep.log", "sub/keep.log", "sub/other.log", "sub/deep/keep.log", "sub/deep/a.txt", "build"}) {
    for (bool folder : {false, true})
      EXPECT_EQ(rules.is_ignored(deep.get(), path, folder), rules.is_ignored(path, folder)) << path << folder;
  }
  // Without a scope the folder rules are not consulted, although the map holds "*.log".
  EXPECT_FALSE(rules.is_ignored(nullptr, "a.log", false));
  // The top scope knows only the root's file, so the "!keep.log" of "sub" plays no part.
  EXPECT_TRUE(rules.is_ignored(top.get(), "sub/keep.log", false));
}

TEST(GitignoreRules, ReadsTheRootsFiles) {
  file_io::ScratchFolder root;
  root.write(".gitignore", "!*.tmp\n");
  root.write(".git/info/exclude", "*.tmp\nx.log\n");
  root.write("sub/.gitignore", "*.md\n");
  GitignoreRules rules = GitignoreRules::for_folder(root.path(), false);
  // The root's ".gitignore" is asked before .git/info/exclude, so its "!*.tmp" wins over the
  // "*.tmp" there.
  EXPECT_FALSE(rules.is_ignored("a.tmp", false));
  EXPECT_TRUE(rules.is_ignored("x.log", false));
  // for_folder has not read the file in "sub"; add_folder below brings it in.
  EXPECT_FALSE(rules.is_ignored("sub/a.md", false));
  rules.add_folder(root.path(), "sub");
  EXPECT_TRUE(rules.is_ignored("sub/a.md", false));
  rules.add_folder(root.path(), "missing");
  EXPECT_FALSE(rules.is_ignored("missing/a.md", false));
}

TEST(GlobalExcludes, FollowsTheGitConfiguration) {
  file_io::ScratchFolder home;
  home.write("named.cfg", "[user]\n  name = x\n");
  home.write(".gitconfig", "[core]\n\tExcludesFile = \"~/ignores\"\n");
  home.write("ignores", "*.tmp\n");
  home.write(".config/git/ignore", "*.default\n");
  // GIT_CONFIG_GLOBAL points to a file that reads well but names no excludes file, so the search
  // must go on to ".gitconfig". GIT_CONFIG_SYSTEM points to a missing file, which keeps the
  // machine's own /etc/gitconfig out of the test.
  std::map<std::string, std::string> variables{{"HOME", home.path().string()},
                                                {"GIT_CONFIG_GLOBAL", (home / "named.cfg").string()},
                                                {"GIT_CONFIG_SYSTEM", (home / "none").string()}};
  // Captures the map by reference, so the changes made below show in the next call.
  const Environment environment = [&](const char* name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
  EXPECT_EQ(global_excludes_in(environment), "*.tmp\n");
  std::filesystem::remove(home / ".gitconfig");
  // No configuration names a file any more, so the default under ~/.config applies.
  EXPECT_EQ(global_excludes_in(environment), "*.default\n");
  variables["XDG_CONFIG_HOME"] = (home / "xdg").string();
  // XDG_CONFIG_HOME replaces ~/.config even though its folder does not exist, so the "*.default"
  // file is no longer reached.
  EXPECT_EQ(global_excludes_in(environment), std::nullopt);
  variables.erase("HOME");
  variables.erase("XDG_CONFIG_HOME");
  EXPECT_EQ(global_excludes_in(environment), std::nullopt);
}

TEST(GlobalExcludes, ExpandsOnlyALeadingTilde) {
  const std::optional<std::string> home = "/home/q";
  EXPECT_EQ(expand_home("~", home), "/home/q");
  EXPECT_EQ(expand_home("~/x/ignore", home), "/home/q/x/ignore");
  EXPECT_EQ(expand_home("/srv/a~b/~/ignore", home), "/srv/a~b/~/ignore");
  EXPECT_EQ(expand_home("~other/ignore", home), "~other/ignore");
  EXPECT_EQ(expand_home("~/x", std::nullopt), std::nullopt);
}

// Runs git; none when it cannot be run.
std::optional<std::string> run(const std::string& command) {
  // The pipe is closed on every way out, but the exit status is dropped; the commands therefore
  // print a word such as "ok" or "yes" when they succeed.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  return out;
}

TEST(GitignoreRules, AgreesWithGitCheckIgnore) {
  if (!run("git --version >/dev/null 2>&1 && echo ok").value_or("").starts_with("ok")) GTEST_SKIP() << "no git";
  file_io::ScratchFolder root;
  root.write(".gitignore", "*.log\n!keep.log\nbuild/\n/top.txt\ndoc/**/*.pdf\n[a-c]?.dat\nx\\ y\n");
  root.write("sub/.gitignore", "!*.log\n*.md\n/anchored\n");
  const std::vector<std::pair<std::string, bool>> paths = {
      {"a.log", false},         {"keep.log", false},         {"sub/a.log", false},    {"sub/r.md", false},
      {"build", true},          {"deep/build", true},        {"build", false},        {"top.txt", false},
      {"sub/top.txt", false},   {"doc/x/y/z.pdf", false},    {"doc/z.pdf", false},    {"b1.dat", false},
      {"d1.dat", false},        {"x y", false},              {"sub/anchored", false}, {"sub/deep/anchored", false},
      {"readme.md", false},
  };
  // Shuts the user's and the machine's git settings out, so git answers from the scratch folder's
  // rules.
  const std::string git = "cd '" + root.path().string() +
                          "' && HOME=/nonexistent GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -c "
                          "core.excludesFile=/dev/null ";
  if (!run(git + "init -q . >/dev/null 2>&1 && echo ok").value_or("").starts_with("ok")) GTEST_SKIP() << "git init";
  GitignoreRules rules = GitignoreRules::for_folder(root.path(), false);
  rules.add_folder(root.path(), "sub");
  // None of these paths lies inside an ignored folder, so is_ignored, which does not ask
  // ancestors, can be held against git's answer.
  for (const auto& [path, folder] : paths) {
    // The paths are not on disk, so the trailing slash is what tells git that a folder is meant.
    const std::string asked = folder ? path + "/" : path;
    const auto answer = run(git + "check-ignore -q --no-index '" + asked + "' && echo yes || echo no");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(rules.is_ignored(path, folder), answer->starts_with("yes")) << path;
  }
}

}  // namespace
}  // namespace quorvel::comparison::gitignore
