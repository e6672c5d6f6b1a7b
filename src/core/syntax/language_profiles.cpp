/*
 * Maps a language's name to the rules for reading its text. One function gives a profile with
 * markers, multi-line quotes and layout; the other gives the finer syntax that the comment scanner
 * takes. Both start from the same marker lookup and then adjust the result by testing the name
 * against lists, so the rules of one language are spread over several places. They part ways on a
 * name that no list holds: the profile falls back to C-style comments, while the syntax comes back
 * empty.
 */
#include "core/syntax/language_profiles.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "formats/language_catalog/catalog.hpp"

namespace quorvel::comparison::syntax {
namespace {

using Names = std::initializer_list<std::string_view>;

// The match is exact and case-sensitive: "Shell" is not "shell" and would get the fallback of
// whichever function asked.
bool listed(std::span<const std::string_view> names, std::string_view language) {
  return std::find(names.begin(), names.end(), language) != names.end();
}
// Lets callers write the names in braces. The span views the list's temporary array, which lasts
// only for the call, so it must not be kept.
bool listed(Names names, std::string_view language) { return listed(std::span(names.begin(), names.size()), language); }

// Comment markers, one row per way of writing comments.
constexpr std::array<std::string_view, 1> slashes{"//"};
constexpr std::array<std::string_view, 1> hash{"#"};
constexpr std::array<std::string_view, 1> dashes{"--"};
constexpr std::array<std::string_view, 1> semicolon{";"};
constexpr std::array<std::string_view, 1> percent{"%"};
constexpr std::array<std::string_view, 2> slashes_then_hash{"//", "#"};
constexpr std::array<std::string_view, 2> hash_then_semicolon{"#", ";"};
constexpr std::array<std::string_view, 1> double_quote{"\""};
constexpr std::array<std::string_view, 1> apostrophe{"'"};
constexpr std::array<std::string_view, 1> exclamation{"!"};
constexpr std::array<std::string_view, 1> star_angle{"*>"};

constexpr std::array<BlockComment, 1> c_blocks{{{"/*", "*/"}}};
constexpr std::array<BlockComment, 1> markup_blocks{{{"<!--", "-->"}}};
constexpr std::array<BlockComment, 1> haskell_blocks{{{"{-", "-}"}}};
constexpr std::array<BlockComment, 1> ml_blocks{{{"(*", "*)"}}};
constexpr std::array<BlockComment, 2> pascal_blocks{{{"(*", "*)"}, {"{", "}"}}};
// Only the first two bracket levels are listed. Deeper ones, such as --[==[ closed by ]==], depend
// on the long_brackets flag that comment_syntax sets for Lua.
constexpr std::array<BlockComment, 2> lua_blocks{{{"--[[", "]]"}, {"--[=[", "]=]"}}};
constexpr std::array<BlockComment, 1> matlab_blocks{{{"%{", "%}"}}};
constexpr std::array<BlockComment, 1> powershell_blocks{{{"<#", "#>"}}};
constexpr std::array<BlockComment, 1> wasm_blocks{{{"(;", ";)"}}};

// The spans point into the constant tables above, which live as long as the program, so a copy
// stays valid. An empty span means that the language has no comment of that kind.
struct Markers {
  std::span<const std::string_view> line;
  std::span<const BlockComment> block;
};

// Tests the lists from the top and returns at the first match, so a name must stand in one row
// only; a second entry further down would have no effect. A language with C-style comments needs
// no row, as the last return covers it.
Markers comment_markers(std::string_view language) {
  if (listed({"astro", "blade", "freemarker2", "handlebars", "html", "liquid", "markdown", "mdx", "razor",
              "restructuredtext", "svelte", "twig", "vue", "xml"},
             language))
    return {{}, markup_blocks};
  if (listed({"azcli", "cmake", "coffeescript", "crystal", "dockerfile", "elixir", "gdscript", "graphql", "julia",
              "makefile", "nim", "nix", "perl", "pug", "python", "r", "raku", "ruby", "shell", "tcl", "toml", "yaml"},
             language))
    return {hash, {}};
  if (listed({"mysql", "pgsql", "redshift", "sparql", "sql"}, language)) return {dashes, c_blocks};
  if (listed({"assembly", "clojure", "llvm", "mips", "scheme"}, language)) return {semicolon, {}};
  if (listed({"elm", "haskell"}, language)) return {dashes, haskell_blocks};
  if (listed({"fsharp", "st"}, language)) return {slashes, ml_blocks};
  if (listed({"pascal", "pascaligo"}, language)) return {slashes, pascal_blocks};
  if (language == "lua") return {dashes, lua_blocks};
  if (listed({"erlang", "latex"}, language)) return {percent, {}};
  if (language == "matlab") return {percent, matlab_blocks};
  if (language == "prolog") return {percent, c_blocks};
  if (language == "hcl") return {slashes_then_hash, c_blocks};
  if (listed({"ini", "redis"}, language)) return {hash_then_semicolon, {}};
  if (language == "powershell") return {hash, powershell_blocks};
  if (language == "wasm") return {semicolon, wasm_blocks};
  if (language == "abap") return {double_quote, {}};
  if (language == "vb") return {apostrophe, {}};
  if (language == "ada") return {dashes, {}};
  if (language == "fortran") return {exclamation, {}};
  if (language == "cobol") return {star_angle, {}};
  if (language == "ocaml") return {{}, ml_blocks};
  if (language == "bat") return {};
  return {slashes, c_blocks};
}

constexpr std::string_view all_quotes = "\"'`";

}  // namespace

// Starts from the markers and a backtick as the only quote that spans lines, then changes what the
// lists name. "java" is in none of them and keeps these defaults with every flag off, while
// "shell" gets # comments, all three quotes across lines, line layout, inline spaces and heredocs.
LanguageProfile profile_for(std::string_view language) noexcept {
  const Markers markers = comment_markers(language);
  LanguageProfile profile{markers.line, markers.block, "`"};
  if (listed({"clojure", "crystal", "dockerfile", "elixir", "erlang", "julia", "mysql", "nix", "perl", "pgsql", "php",
              "powershell", "r", "raku", "redshift", "ruby", "scheme", "shell", "sparql", "sql", "tcl", "yaml"},
             language))
    profile.multiline_quotes = all_quotes;
  else if (language == "rust")
    profile.multiline_quotes = "\"`";
  // The three lists exclude one another and the first match wins. A name in none of them keeps the
  // layout that the profile starts with.
  if (listed({"abap", "assembly", "azcli", "bat", "cmake", "dockerfile", "fortran", "ini", "llvm", "powershell",
              "redis", "shell", "tcl", "vb", "wasm"},
             language))
    profile.layout = Layout::Lines;
  else if (listed({"coffeescript", "elm", "gdscript", "haskell", "makefile", "nim", "pug", "python", "yaml"}, language))
    profile.layout = Layout::Indentation;
  else if (listed({"astro", "blade", "cobol", "freemarker2", "handlebars", "html", "latex", "liquid", "markdown", "mdx",
                   "razor", "restructuredtext", "svelte", "twig", "vue", "xml"},
                  language))
    profile.layout = Layout::Verbatim;
  // Kept apart from the list of the same purpose in comment_syntax, and not equal to it: "java"
  // and "csharp" are only there, "pug" only here. Changing one does not change the other.
  profile.triple_quotes =
      listed({"coffeescript", "gdscript", "graphql", "julia", "nim", "pug", "python", "toml"}, language);
  profile.inline_spaces = listed(
      {"azcli", "bat", "cmake", "dockerfile", "makefile", "powershell", "redis", "shell", "tcl", "yaml"}, language);
  profile.yaml_spacing = language == "yaml";
  profile.raw_strings = language == "rust";
  profile.heredocs = listed({"dockerfile", "shell"}, language);
  return profile;
}

// Builds the scanner's rules in layers: markers first, then quotes, comment position, escapes and
// single flags. For "yaml" this gives # after a space, both ordinary quotes, each able to span
// lines, backslash escapes in double quotes, and the two YAML flags.
std::optional<CommentSyntax> comment_syntax(std::string_view language) {
  // The stated size must match the number of names. With fewer names the remaining entries would
  // be empty strings, and an empty language name would then be found in the list.
  static constexpr std::array<std::string_view, 101> known{
      "abap",       "ada",          "apex",       "assembly",     "astro",      "azcli",      "bicep",
      "blade",      "c",            "clojure",    "cmake",        "cobol",      "coffeescript", "cpp",
      "crystal",    "csharp",       "css",        "cuda",         "cypher",     "d",          "dart",
      "dockerfile", "elixir",       "elm",        "erlang",       "fortran",    "freemarker2", "fsharp",
      "gdscript",   "glsl",         "go",         "graphql",      "groovy",     "handlebars", "haskell",
      "haxe",       "hcl",          "hlsl",       "html",         "ini",        "java",       "javascript",
      "json",       "julia",        "kotlin",     "latex",        "less",       "liquid",     "llvm",
      "lua",        "makefile",     "markdown",   "matlab",       "mdx",        "mips",       "mysql",
      "nim",        "nix",          "objective-c", "ocaml",       "pascal",     "pascaligo",  "pgsql",
      "php",        "powerquery",   "powershell", "prolog",       "proto",      "python",     "qsharp",
      "r",          "razor",        "redis",      "redshift",     "ruby",       "rust",       "scala",
      "scheme",     "scss",         "shell",      "sol",          "sparql",     "sql",        "st",
      "svelte",     "swift",        "systemverilog", "tcl",       "toml",       "twig",       "typescript",
      "typespec",   "vb",           "verilog",    "vlang",        "vue",        "wasm",       "wgsl",
      "xml",        "yaml",         "zig"};
  // This check has to come before the marker lookup, which answers C-style comments for a name it
  // doesn't know. It also stops languages that have a row there but are not listed here, such as
  // "perl" and "bat".
  if (!listed(known, language) || !language_catalog::is_known_language(language)) return std::nullopt;

  const Markers markers = comment_markers(language);
  // Without further changes, all three quotes open strings and none of them may span lines.
  CommentSyntax syntax{markers.line, markers.block, all_quotes, ""};
  // The lookup gives CSS the C markers, but // starts no comment in it. "scss" and "less" keep
  // both kinds.
  if (language == "css") syntax.line_comments = {};
  // The lookup gives PHP only // and the C block pair, so # is added here and profile_for does not
  // see it.
  if (language == "php") syntax.line_comments = slashes_then_hash;

  // In markup and similar text an apostrophe is mostly just a letter of a word. With no quotes
  // set, a word like it's can't open a string and hide a comment behind it.
  if (listed({"astro", "blade", "freemarker2", "handlebars", "html", "ini", "latex", "liquid", "razor", "redis",
              "svelte", "twig", "vue", "xml"},
             language))
    syntax.quotes = "";
  else if (listed({"clojure", "cmake", "nix", "scheme", "tcl"}, language))
    syntax.quotes = "\"";
  else if (listed({"toml", "yaml"}, language))
    syntax.quotes = "\"'";
  else if (listed({"markdown", "mdx"}, language))
    syntax.quotes = "`";

  // A quote left out here must close on its own line. For Rust only the double quote may run on,
  // so the apostrophe of a lifetime such as &'a can't swallow the lines below it.
  if (listed({"azcli", "crystal", "elixir", "mysql", "pgsql", "php", "powershell", "r", "redshift", "ruby", "shell",
              "sql", "yaml"},
             language))
    syntax.multiline_quotes = "\"'";
  else if (listed({"clojure", "cmake", "nix", "rust", "scheme", "tcl"}, language))
    syntax.multiline_quotes = "\"";
  else if (listed({"go", "javascript", "typescript"}, language))
    syntax.multiline_quotes = "`";

  // In shell, echo a#b #c has one comment, #c, because the first # follows a letter. Redis is
  // stricter: in SET a b # not, the # is data, since only a marker that begins its line counts.
  if (listed({"azcli", "cmake", "powershell", "shell", "yaml"}, language))
    syntax.comment_position = CommentPosition::AfterSpace;
  else if (listed({"dockerfile", "ini", "redis", "tcl"}, language))
    syntax.comment_position = CommentPosition::LineStart;

  // Decides where a string closes. In SQL, 'a\' is complete and -- after it starts a comment; with
  // the default, the backslash would escape the apostrophe and the string would run on. "mysql" is
  // left out of both lists and keeps that default.
  if (listed({"azcli", "dockerfile", "makefile", "shell", "toml", "yaml"}, language))
    syntax.escapes = EscapeStyle::BackslashInDoubleQuotes;
  else if (listed({"abap", "ada", "cobol", "fortran", "matlab", "pascal", "pascaligo", "pgsql", "powershell",
                   "redshift", "sql", "vb"},
                  language))
    syntax.escapes = EscapeStyle::NoBackslash;

  syntax.nested_comments =
      listed({"dart", "elm", "fsharp", "haskell", "kotlin", "ocaml", "rust", "scala", "swift"}, language);
  syntax.triple_quotes =
      listed({"coffeescript", "csharp", "dart", "fsharp", "gdscript", "graphql", "groovy", "java", "julia", "kotlin",
              "markdown", "mdx", "nim", "python", "scala", "swift", "toml"},
             language);
  syntax.verbatim_strings = language == "csharp";
  syntax.raw_strings = language == "rust";
  // "hcl" is listed here but not in profile_for, so its here-documents are known to the scanner's
  // syntax and not to the profile.
  syntax.heredocs = listed({"dockerfile", "hcl", "shell"}, language);
  syntax.regex_literals = listed({"javascript", "typescript"}, language);
  // Keeps an escaped marker from opening a comment: in 50\% done % real, only the second percent
  // sign does.
  syntax.escaped_markers = listed({"latex", "makefile"}, language);
  syntax.yaml_quotes = language == "yaml";
  syntax.yaml_block_scalars = language == "yaml";
  // Needed because # is a PHP marker: #[Attr] is an attribute and must not be read as a comment.
  syntax.attribute_brackets = language == "php";
  syntax.long_brackets = language == "lua";
  syntax.prefixed_raw_strings = listed({"cpp", "cuda"}, language);
  return syntax;
}

}  // namespace quorvel::comparison::syntax
