// The comment scanner and the tokenizer on any text, with the profile of a language the first
// byte chooses (plaintext and an unknown name among them). Comments come ascending, apart and
// within the text; tokens come in order, each ending no earlier than it starts.

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/syntax/comment_scanner.hpp"
#include "core/syntax/language_profiles.hpp"
#include "core/syntax/tokenizer.hpp"
#include "engines/text/compared_values.hpp"
#include "driver/fuzz_check.hpp"

namespace {

using namespace quorvel::comparison;

// The chosen byte modulo the array's length is the index here, so 0 gives "plaintext" and 1
// "no-such-language". Inserting, removing or reordering names changes the language that saved
// inputs run with.
constexpr std::string_view languages[] = {
    "plaintext", "no-such-language", "abap", "ada", "apex", "assembly", "astro", "azcli", "bat", "bicep",
    "blade", "c", "clojure", "cmake", "cobol", "coffeescript", "cpp", "crystal", "csharp", "css", "cuda",
    "cypher", "d", "dart", "dockerfile", "elixir", "elm", "erlang", "fortran", "freemarker2", "fsharp",
    "gdscript", "glsl", "go", "graphql", "groovy", "handlebars", "haskell", "haxe", "hcl", "hlsl", "html",
    "ini", "java", "javascript", "json", "julia", "kotlin", "latex", "less", "liquid", "llvm", "lua",
    "makefile", "markdown", "matlab", "mdx", "mips", "mysql", "nim", "nix", "objective-c", "ocaml", "pascal",
    "pascaligo", "perl", "pgsql", "php", "powerquery", "powershell", "prolog", "proto", "pug", "python",
    "qsharp", "r", "raku", "razor", "redis", "redshift", "restructuredtext", "ruby", "rust", "scala",
    "scheme", "scss", "shell", "sol", "sparql", "sql", "st", "svelte", "swift", "systemverilog", "tcl",
    "toml", "twig", "typescript", "typespec", "vb", "verilog", "vlang", "vue", "wasm", "wgsl", "xml", "yaml",
    "zig",
};

// Returns at once for a language without comment syntax. Otherwise the ranges to skip are checked
// before the scanner gets them, so a bad range fails here and not as a puzzling comment later.
void scan_comments(std::string_view text, std::string_view language) {
  const auto comment_syntax = syntax::comment_syntax(language);
  if (!comment_syntax) return;
  std::vector<syntax::ByteRange> skip;
  if (comment_syntax->yaml_block_scalars) {
    skip = text::yaml_block_scalars(text);
    for (std::size_t i = 0; i < skip.size(); ++i) {
      FUZZ_CHECK(skip[i].start <= skip[i].end && skip[i].end <= text.size());
      // Ranges may touch but not overlap: 0 to 4 followed by 4 to 9 passes, 0 to 5 followed by 4
      // to 9 fails.
      if (i > 0) FUZZ_CHECK(skip[i - 1].end <= skip[i].start);
    }
  }
  const auto comments = syntax::CommentScanner(*comment_syntax, text, std::move(skip)).scan();
  for (std::size_t i = 0; i < comments.size(); ++i) {
    // Unlike a skipped range, which may be empty, a comment must cover at least one byte.
    FUZZ_CHECK(comments[i].start < comments[i].end && comments[i].end <= text.size());
    if (i > 0) FUZZ_CHECK(comments[i - 1].end <= comments[i].start);
  }
}

void tokenize(std::string_view text, std::string_view language) {
  const auto tokens = syntax::tokenize(text, syntax::profile_for(language));
  std::pair<std::size_t, std::size_t> last{1, 1};
  for (const auto& token : tokens) {
    const std::pair start{token.start_line, token.start_column};
    const std::pair end{token.end_line, token.end_column};
    FUZZ_CHECK(start.first >= 1 && start.second >= 1);
    FUZZ_CHECK(last <= start && start <= end);
    // The next token is held to this one's start, not its end, so the check is on the order of
    // starts and says nothing about overlap.
    last = start;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = quorvel::fuzz::as_text(data, size);
  const std::string_view language = languages[quorvel::fuzz::take_byte(text) % std::size(languages)];
  // Tokenizing does not depend on this scan: it also runs for languages where the scan returns
  // early.
  scan_comments(text, language);
  tokenize(text, language);
  return 0;
}
