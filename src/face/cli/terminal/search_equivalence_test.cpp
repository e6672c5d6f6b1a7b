// The fast search of the grammar engine (filters that pass over places where no pattern can
// start) against every pattern's own search, on the shipped grammars: every token's scopes, and
// so every colour, must stay the same.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "face/cli/terminal/grammar_set.hpp"
#include "face/cli/terminal/highlight.hpp"

namespace quorvel::cli::terminal {
namespace {

// Text in several languages, each piece typical of its own and awkward for the others.
const std::vector<std::string_view> equivalence_corpus = {
    // C++, in the style of the benchmark's file (this repository's own sources).
    "#include \"cli/terminal/internal/textmate.hpp\"",
    "#include <oniguruma.h>",
    "#define ONIG_ESCAPE_UCHAR_COLLISION 1",
    "#if defined(__linux__) && !defined(NDEBUG)",
    "#endif  // __linux__",
    "namespace quorvel::cli::terminal::textmate {",
    "namespace {",
    "constexpr std::string_view never_matching = \"\\xEF\\xBF\\xBF\";",
    "constexpr unsigned long retry_limit_in_match = 1'000'000;",
    "static const int hex = 0x1F'FFu, bin = 0b1010, oct = 017; double d = 1.5e-3f + .5 + 0x1.8p3;",
    "template <typename T, std::size_t N = 4>",
    "  requires std::is_integral_v<T> && (N > 0)",
    "struct Frame final : public Base<T>, private Other {",
    "  const Rule* rule = nullptr;  // none for the frame's end",
    "  mutable std::array<std::atomic<const Compiled*>, 4> variants{};",
    "  [[nodiscard]] explicit operator bool() const noexcept { return rule != nullptr; }",
    "  Frame& operator=(Frame&&) = delete;",
    "  virtual ~Frame() override = default;",
    "};",
    "void (*callback)(int, char**) = nullptr; int (Frame::*member)(void) const;",
    "std::expected<RawGrammar, std::string> read_grammar(std::string_view document) {",
    "  auto read = comparison::json::syntax::read_value(document);",
    "  if (!read) return std::unexpected(\"the grammar is not JSON\");",
    "  for (std::size_t i = 0; i + 1 < source.size(); ++i) {",
    "    if (source[i] != '\\\\') continue;",
    "    while (!open.empty() && open.back().end <= start) open.pop_back();",
    "    auto [it, inserted] = children_.try_emplace(key, static_cast<ScopeId>(nodes_.size()));",
    "    std::sort(v.begin(), v.end(), [&](const auto& a, const auto& b) { return a->x < b->x; });",
    "  }",
    "  switch (kind) { case Kind::plain: return inside; default: break; }",
    "  /* a block comment",
    "     that goes on */ int after = sizeof(int) * alignof(long);",
    "  const char* raw = R\"json({\"a\": [1, 2]})json\";",
    "  char c = 'x'; wchar_t w = L'\\u00e9'; auto s = u8\"caf\xc3\xa9\";",
    "  throw std::runtime_error{\"\xe2\x9c\x93 done\"};",
    "}  // namespace",
    "class [[deprecated]] Widget : Base { public: Widget() : x_(0) {} private: int x_; };",
    "enum class Search : std::uint8_t { filtered, reference };",
    "using Texts = std::vector<std::string>; typedef unsigned int uint; extern \"C\" int f();",
    "x = a<b>(c) >> 2 | ~y & z ^ w; p->q.r::s; a ? b : c; co_await t; goto end;",
    "asm volatile(\"nop\");",
    // JSON
    "{\"name\": \"quorvel\", \"version\": 1.5e3, \"list\": [true, false, null, -0.25],",
    "  \"nested\": {\"escape\": \"line\\nbreak \\\"quoted\\\" \\u00e9\"}, // not JSON",
    "}",
    // Python
    "def parse(self, text: str, *args, **kwargs) -> list[int]:",
    "    \"\"\"Docstring with 'quotes'.\"\"\"",
    "    return [x ** 2 for x in range(10) if x % 2 == 0]  # comment",
    "@decorator(arg=1)",
    "class Thing(Base, metaclass=Meta):",
    "    value = f\"{name!r:>10} and {{braces}}\" + b'\\x00' + r'\\d+'",
    "    async def run(self): await asyncio.sleep(0.5); lambda y: y or None",
    // Rust
    "fn main() -> Result<(), Box<dyn std::error::Error>> {",
    "    let mut v: Vec<&'static str> = vec![\"a\", \"b\"]; v.push(r#\"raw \"str\"\"#);",
    "    match x { Some(n) if n > 0 => println!(\"{n}\"), _ => unreachable!() }",
    "    impl<'a, T: Clone + 'a> Trait for S<'a, T> where T: Send {}",
    "#[derive(Debug, Clone)] pub struct P { x: u32 }  /* rust */ // end",
    // JavaScript and TypeScript
    "const re = /a[b-d]+\\/(?=x)/gi; let t = `tpl ${a + `inner ${b}`} end`;",
    "export default async function* gen<T extends object>(a?: T): Promise<void> {}",
    "interface I { readonly k: number; [key: string]: unknown } type U = A | B & C;",
    "x => x?.y ?? z; obj = { a, ...rest, 'q': 1, [k]: v }; class C extends D { #p = 1; }",
    "<div className=\"jsx\">{items.map(i => <Item key={i} />)}</div>",
    // Markdown and HTML
    "# Heading with `code` and *emphasis* and **strong**",
    "- item [link](http://example.com \"title\") ![img](a.png)",
    "```cpp",
    "int in_fence = 1;",
    "```",
    "> quoted _text_ | table | cell |",
    "<!DOCTYPE html><html lang=\"en\"><head><style>p { color: #fff; }</style></head>",
    "<body onload=\"init()\"><script>var a = 1 < 2;</script><!-- comment --></body></html>",
    "&amp; &lt; &#x27; <br/> <input type=checkbox checked>",
    // Shell, YAML, SQL, CSS, Go, Java
    "#!/usr/bin/env bash",
    "for f in \"$@\"; do echo \"${f%.txt}\" $(basename \"$f\") `date` | grep -q x && exit 1; done",
    "cat <<'EOF' > out.txt",
    "here $not expanded",
    "EOF",
    "key: value  # note",
    "list:",
    "  - 'single' - \"double\" - &anchor *alias - !!str 12",
    "multi: |",
    "  block text: not a key",
    "SELECT a.id, COUNT(*) AS n FROM t a LEFT JOIN u ON a.x = u.y WHERE n > 3 -- sql",
    "@media (max-width: 600px) { .a > #b::before { content: \"\\201C\"; margin: 0 auto !important; } }",
    "package main; import \"fmt\"; func (r *R) M(ch chan<- int) error { go f(); return nil }",
    "public static <T extends Comparable<? super T>> void sort(List<T> l) throws IOException {}",
    "@Override protected final int hashCode() { return Objects.hash(a, b) >>> 1; }",
    // Odd text: controls, long runs, unbalanced brackets, text beyond ASCII.
    "\t\x01\x1b[31m escape \x7f",
    "((((((((((((((((((((((((((((((((((((((((((((((((((((",
    "]]]]]]]]]]]]}}}}}}}}}}))))))))))\"\"\"\"''''''////****",
    "naïve café 日本語 ñandú — “quotes” ‘single’ 𝔘𝔫𝔦𝔠𝔬𝔡𝔢",
    "",
    "   ",
    "word_t size_t int32_t pthread_mutex_t uint8_t unsigned char* const* volatile&& ref",
    "a1b2c3_d4(e5)[f6]{g7}<h8>i9::j0->k1.l2,m3;n4:o5?p6!q7",
};

// The lines as they stand, then each with a word character glued before it and with its first
// character taken off: what comes before a position decides some of the filters.
std::vector<std::string> varied_lines() {
  // Three passes over the corpus, one per variant, each in corpus order, so the lines of a
  // construct that spans several, such as the C++ block comment, stay next to one another. A
  // corpus of N lines gives 3N - 1 results, because its single empty line has no shortened form.
  std::vector<std::string> out;
  // emplace_back rather than push_back, because the conversion from string_view to std::string is
  // explicit.
  for (std::string_view line : equivalence_corpus) out.emplace_back(line);
  // The glued "x" takes away the word boundary at the old start of a line: "for f in" becomes
  // "xfor f in", where a pattern opening with \bfor can no longer start at the "f". A filter that
  // ignored the preceding byte would show up here. The empty line takes part too and becomes "x".
  for (std::string_view line : equivalence_corpus) out.push_back("x" + std::string(line));
  // Taking off the first character turns "class Thing" into "lass Thing" and "#endif" into
  // "endif", so keywords break and directives lose their mark. The empty line is skipped because
  // substr(1) throws when the start lies past the end. One byte is removed, which is one character
  // only while corpus lines begin with ASCII, as they all do; a line opening with "é" would be
  // left starting inside its UTF-8 sequence.
  for (std::string_view line : equivalence_corpus)
    if (!line.empty()) out.emplace_back(line.substr(1));
  return out;
}

// Builds the varied lines once, then looks up each grammar by file extension and hands it the
// whole set, not just the lines in its own language. Foreign text drives a grammar into unbalanced
// and unfinished constructs that well-formed input would seldom reach.
TEST(SearchEquivalence, ShippedGrammarsGiveTheSameTokensEitherWay) {
  const std::vector<std::string> lines = varied_lines();
  // The views point into the strings held by lines, so lines must stay alive and unmodified for
  // the whole test. Passing varied_lines() straight into this constructor would leave the views
  // dangling once the temporary vector is destroyed.
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  const SyntaxSet& set = syntax_set();
  // Extensions are written without a leading dot. When one is added, corpus lines in its language
  // should come with it: a pattern that never matches any line gives the same outcome under both
  // searches and so proves little.
  for (std::string_view extension :
       {"cpp", "c", "json", "py", "rs", "js", "ts", "tsx", "md", "html", "sh", "yaml", "sql", "css", "go", "java"}) {
    const Grammar* grammar = set.find_by_extension(extension);
    // The pointer is dereferenced below, so a failed lookup has to end the test here; the
    // extensions after it are then not compared.
    ASSERT_NE(grammar, nullptr) << extension;
    // An empty result means that both searches agreed. With EXPECT rather than ASSERT, a
    // difference in one grammar is reported with the returned text and the grammar's name, and the
    // loop goes on to the remaining grammars.
    EXPECT_EQ(compare_searches(views, *grammar), "") << grammar->name();
  }
}

}  // namespace
}  // namespace quorvel::cli::terminal
