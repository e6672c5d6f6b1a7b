#include "formats/language_catalog/internal/catalog_document.hpp"

namespace quorvel::language_catalog {

// The language catalog as it ships: parsed once on first use.
const std::string_view catalog_document = R"catalog({
  "patterns": [
    {
      "suffix": ".blade.php",
      "language": "blade"
    },
    {
      "prefix": "dockerfile.",
      "language": "dockerfile"
    },
    {
      "prefix": "containerfile.",
      "language": "dockerfile"
    },
    {
      "exact": ".env",
      "prefix": ".env.",
      "language": "ini"
    }
  ],
  "fileNames": {
    "gradlew.bat": "bat",
    "cmakelists.txt": "cmake",
    "containerfile": "dockerfile",
    "dockerfile": "dockerfile",
    "earthfile": "dockerfile",
    "jenkinsfile": "groovy",
    "settings.gradle": "groovy",
    ".editorconfig": "ini",
    ".gitattributes": "ini",
    ".gitconfig": "ini",
    ".npmrc": "ini",
    "astro.config.mjs": "javascript",
    "babel.config.cjs": "javascript",
    "babel.config.js": "javascript",
    "eslint.config.cjs": "javascript",
    "eslint.config.js": "javascript",
    "eslint.config.mjs": "javascript",
    "jakefile": "javascript",
    "next.config.js": "javascript",
    "next.config.mjs": "javascript",
    "playwright.config.js": "javascript",
    "postcss.config.cjs": "javascript",
    "postcss.config.js": "javascript",
    "postcss.config.mjs": "javascript",
    "svelte.config.js": "javascript",
    "remix.config.js": "javascript",
    "rollup.config.js": "javascript",
    "rollup.config.mjs": "javascript",
    "tailwind.config.cjs": "javascript",
    "tailwind.config.js": "javascript",
    "tailwind.config.mjs": "javascript",
    "vite.config.js": "javascript",
    "vite.config.mjs": "javascript",
    "vitest.config.js": "javascript",
    "cypress.config.js": "javascript",
    "jest.config.js": "javascript",
    "metro.config.js": "javascript",
    "webpack.config.cjs": "javascript",
    "webpack.config.js": "javascript",
    ".prettierrc": "json",
    "angular.json": "json",
    "biome.json": "json",
    "biome.jsonc": "json",
    "composer.json": "json",
    "global.json": "json",
    "jsconfig.json": "json",
    "nest-cli.json": "json",
    "nx.json": "json",
    "package-lock.json": "json",
    "package.json": "json",
    "deno.json": "json",
    "deno.jsonc": "json",
    "tsconfig.json": "json",
    "turbo.json": "json",
    "settings.gradle.kts": "kotlin",
    "gnumakefile": "makefile",
    "justfile": "makefile",
    "makefile": "makefile",
    "build": "python",
    "meson.build": "python",
    "workspace": "python",
    "workspace.bazel": "python",
    ".rprofile": "r",
    "appfile": "ruby",
    "brewfile": "ruby",
    "fastfile": "ruby",
    "gemfile": "ruby",
    "podfile": "ruby",
    "rakefile": "ruby",
    "vagrantfile": "ruby",
    ".bash_profile": "shell",
    ".bashrc": "shell",
    ".profile": "shell",
    ".zprofile": "shell",
    ".zshrc": "shell",
    "gradlew": "shell",
    "procfile": "shell",
    "bunfig.toml": "toml",
    "cargo.lock": "toml",
    "cargo.toml": "toml",
    "pipfile": "toml",
    "poetry.lock": "toml",
    "astro.config.ts": "typescript",
    "eslint.config.ts": "typescript",
    "next.config.ts": "typescript",
    "playwright.config.ts": "typescript",
    "nuxt.config.ts": "typescript",
    "rollup.config.ts": "typescript",
    "tailwind.config.ts": "typescript",
    "vite.config.ts": "typescript",
    "vitest.config.ts": "typescript",
    "cypress.config.ts": "typescript",
    "jest.config.ts": "typescript",
    "webpack.config.ts": "typescript",
    "directory.build.props": "xml",
    "directory.build.targets": "xml",
    "nuget.config": "xml",
    "pnpm-lock.yaml": "yaml",
    "yarn.lock": "yaml"
  },
  "extensions": {
    "abap": "abap",
    "ada": "ada",
    "adb": "ada",
    "ads": "ada",
    "aes": "aes",
    "apex": "apex",
    "cls": "apex",
    "asm": "assembly",
    "inc": "assembly",
    "nasm": "assembly",
    "astro": "astro",
    "azcli": "azcli",
    "bat": "bat",
    "cmd": "bat",
    "bicep": "bicep",
    "blade": "blade",
    "c": "c",
    "h": "c",
    "mligo": "cameligo",
    "clj": "clojure",
    "cljc": "clojure",
    "cljs": "clojure",
    "edn": "clojure",
    "cmake": "cmake",
    "cbl": "cobol",
    "cob": "cobol",
    "cobol": "cobol",
    "coffee": "coffeescript",
    "cc": "cpp",
    "cpp": "cpp",
    "cxx": "cpp",
    "hh": "cpp",
    "hpp": "cpp",
    "hxx": "cpp",
    "cr": "crystal",
    "cake": "csharp",
    "cs": "csharp",
    "csx": "csharp",
    "csp": "csp",
    "css": "css",
    "cu": "cuda",
    "cuh": "cuda",
    "cypher": "cypher",
    "cyp": "cypher",
    "d": "d",
    "di": "d",
    "dart": "dart",
    "dockerfile": "dockerfile",
    "ecl": "ecl",
    "ex": "elixir",
    "exs": "elixir",
    "elm": "elm",
    "erl": "erlang",
    "hrl": "erlang",
    "flow": "flow9",
    "f": "fortran",
    "f03": "fortran",
    "f08": "fortran",
    "f77": "fortran",
    "f90": "fortran",
    "f95": "fortran",
    "for": "fortran",
    "ftl": "freemarker2",
    "ftlh": "freemarker2",
    "ftlx": "freemarker2",
    "fs": "fsharp",
    "fsi": "fsharp",
    "fsx": "fsharp",
    "fsscript": "fsharp",
    "gd": "gdscript",
    "comp": "glsl",
    "frag": "glsl",
    "geom": "glsl",
    "glsl": "glsl",
    "tesc": "glsl",
    "tese": "glsl",
    "vert": "glsl",
    "go": "go",
    "gql": "graphql",
    "graphql": "graphql",
    "prisma": "graphql",
    "gradle": "groovy",
    "groovy": "groovy",
    "gvy": "groovy",
    "handlebars": "handlebars",
    "hbs": "handlebars",
    "hs": "haskell",
    "lhs": "haskell",
    "hx": "haxe",
    "hcl": "hcl",
    "tf": "hcl",
    "tfvars": "hcl",
    "hlsl": "hlsl",
    "fx": "hlsl",
    "fxh": "hlsl",
    "asp": "html",
    "aspx": "html",
    "erb": "html",
    "htm": "html",
    "html": "html",
    "jsp": "html",
    "jshtm": "html",
    "mdoc": "html",
    "shtml": "html",
    "conf": "ini",
    "ini": "ini",
    "gitconfig": "ini",
    "properties": "ini",
    "java": "java",
    "jav": "java",
    "cjs": "javascript",
    "es6": "javascript",
    "js": "javascript",
    "jsx": "javascript",
    "mjs": "javascript",
    "ipynb": "json",
    "json": "json",
    "json5": "json",
    "jsonc": "json",
    "jl": "julia",
    "kt": "kotlin",
    "kts": "kotlin",
    "ltx": "latex",
    "sty": "latex",
    "tex": "latex",
    "dtx": "latex",
    "less": "less",
    "lex": "lexon",
    "html.liquid": "liquid",
    "liquid": "liquid",
    "ll": "llvm",
    "lua": "lua",
    "i3": "m3",
    "m3": "m3",
    "mg": "m3",
    "ig": "m3",
    "mak": "makefile",
    "make": "makefile",
    "mk": "makefile",
    "markdown": "markdown",
    "md": "markdown",
    "mdown": "markdown",
    "mdtext": "markdown",
    "mdtxt": "markdown",
    "mdwn": "markdown",
    "mkd": "markdown",
    "mkdn": "markdown",
    "matlab": "matlab",
    "mdx": "mdx",
    "s": "mips",
    "dax": "msdax",
    "msdax": "msdax",
    "mysql": "mysql",
    "nim": "nim",
    "nimble": "nim",
    "nims": "nim",
    "nix": "nix",
    "m": "objective-c",
    "mm": "objective-c",
    "ml": "ocaml",
    "mli": "ocaml",
    "mll": "ocaml",
    "mly": "ocaml",
    "pas": "pascal",
    "p": "pascal",
    "pp": "pascal",
    "ligo": "pascaligo",
    "pl": "perl",
    "pm": "perl",
    "pgsql": "pgsql",
    "psql": "pgsql",
    "ctp": "php",
    "phtml": "php",
    "php": "php",
    "php4": "php",
    "php5": "php",
    "pla": "pla",
    "adoc": "plaintext",
    "dats": "postiats",
    "hats": "postiats",
    "sats": "postiats",
    "pq": "powerquery",
    "pqm": "powerquery",
    "ps1": "powershell",
    "psd1": "powershell",
    "psm1": "powershell",
    "pro": "prolog",
    "prolog": "prolog",
    "proto": "proto",
    "jade": "pug",
    "pug": "pug",
    "bazel": "python",
    "bzl": "python",
    "py": "python",
    "cpy": "python",
    "gyp": "python",
    "gypi": "python",
    "pyw": "python",
    "rpy": "python",
    "qs": "qsharp",
    "r": "r",
    "rhistory": "r",
    "rprofile": "r",
    "rt": "r",
    "rmd": "r",
    "p6": "raku",
    "pm6": "raku",
    "raku": "raku",
    "rakumod": "raku",
    "rakutest": "raku",
    "cshtml": "razor",
    "redis": "redis",
    "redshift": "redshift",
    "rst": "restructuredtext",
    "gemspec": "ruby",
    "podspec": "ruby",
    "rake": "ruby",
    "rb": "ruby",
    "rbx": "ruby",
    "rjs": "ruby",
    "rs": "rust",
    "sb": "sb",
    "sbt": "scala",
    "sc": "scala",
    "scala": "scala",
    "rkt": "scheme",
    "scm": "scheme",
    "sch": "scheme",
    "ss": "scheme",
    "sass": "scss",
    "scss": "scss",
    "bash": "shell",
    "fish": "shell",
    "sh": "shell",
    "zsh": "shell",
    "sol": "sol",
    "rq": "sparql",
    "sql": "sql",
    "iecplc": "st",
    "iecst": "st",
    "st": "st",
    "lc3lib": "st",
    "tcdut": "st",
    "tcgvl": "st",
    "tcio": "st",
    "tcpou": "st",
    "svelte": "svelte",
    "swift": "swift",
    "sv": "systemverilog",
    "svh": "systemverilog",
    "tcl": "tcl",
    "toml": "toml",
    "twig": "twig",
    "cts": "typescript",
    "mts": "typescript",
    "ts": "typescript",
    "tsx": "typescript",
    "tsp": "typespec",
    "vb": "vb",
    "v": "verilog",
    "vh": "verilog",
    "vsh": "vlang",
    "vue": "vue",
    "wat": "wasm",
    "wast": "wasm",
    "wgsl": "wgsl",
    "csproj": "xml",
    "fsproj": "xml",
    "pbxproj": "xml",
    "plist": "xml",
    "vbproj": "xml",
    "ascx": "xml",
    "config": "xml",
    "dtd": "xml",
    "opf": "xml",
    "props": "xml",
    "svg": "xml",
    "svgz": "xml",
    "targets": "xml",
    "wxi": "xml",
    "wxl": "xml",
    "wxs": "xml",
    "xaml": "xml",
    "xhtml": "xml",
    "xcodeproj": "xml",
    "xml": "xml",
    "xsd": "xml",
    "xsl": "xml",
    "xslt": "xml",
    "yaml": "yaml",
    "yml": "yaml",
    "zig": "zig",
    "zon": "zig"
  },
  "terminalAliases": {
    "ada": [
      "Ada"
    ],
    "assembly": [
      "Assembly (x86_64)",
      "Assembly x86",
      "Assembly"
    ],
    "astro": [
      "HTML"
    ],
    "bat": [
      "Batch File"
    ],
    "bicep": [
      "Terraform"
    ],
    "blade": [
      "HTML",
      "PHP"
    ],
    "c": [
      "C"
    ],
    "clojure": [
      "Clojure"
    ],
    "cmake": [
      "CMake"
    ],
    "cobol": [
      "COBOL",
      "SQL"
    ],
    "coffeescript": [
      "CoffeeScript"
    ],
    "cpp": [
      "C++"
    ],
    "crystal": [
      "Crystal"
    ],
    "csharp": [
      "C#"
    ],
    "cuda": [
      "CUDA C++",
      "C++"
    ],
    "d": [
      "D"
    ],
    "dart": [
      "Dart"
    ],
    "dockerfile": [
      "Dockerfile"
    ],
    "elixir": [
      "Elixir"
    ],
    "elm": [
      "Elm"
    ],
    "erlang": [
      "Erlang"
    ],
    "fortran": [
      "Fortran Modern",
      "Fortran"
    ],
    "fsharp": [
      "F#"
    ],
    "gdscript": [
      "GDScript (Godot Engine)",
      "GDScript"
    ],
    "glsl": [
      "GLSL"
    ],
    "go": [
      "Go"
    ],
    "graphql": [
      "GraphQL"
    ],
    "groovy": [
      "Groovy"
    ],
    "haskell": [
      "Haskell"
    ],
    "haxe": [
      "Haxe",
      "JavaScript"
    ],
    "hcl": [
      "Terraform",
      "HCL"
    ],
    "hlsl": [
      "HLSL",
      "C++"
    ],
    "java": [
      "Java"
    ],
    "javascript": [
      "JavaScript"
    ],
    "kotlin": [
      "Kotlin"
    ],
    "latex": [
      "LaTeX",
      "TeX"
    ],
    "llvm": [
      "LLVM"
    ],
    "makefile": [
      "Makefile"
    ],
    "matlab": [
      "MATLAB"
    ],
    "mysql": [
      "SQL"
    ],
    "nim": [
      "Nim"
    ],
    "nix": [
      "Nix"
    ],
    "objective-c": [
      "Objective-C"
    ],
    "ocaml": [
      "OCaml"
    ],
    "pgsql": [
      "SQL"
    ],
    "powershell": [
      "PowerShell"
    ],
    "prolog": [
      "Prolog",
      "Erlang"
    ],
    "proto": [
      "Protobuf",
      "Protocol Buffer"
    ],
    "python": [
      "Python"
    ],
    "raku": [
      "Raku",
      "Perl"
    ],
    "razor": [
      "HTML"
    ],
    "redshift": [
      "SQL"
    ],
    "ruby": [
      "Ruby"
    ],
    "rust": [
      "Rust"
    ],
    "scala": [
      "Scala"
    ],
    "shell": [
      "Bash"
    ],
    "sol": [
      "Solidity"
    ],
    "svelte": [
      "HTML"
    ],
    "swift": [
      "Swift"
    ],
    "systemverilog": [
      "Verilog"
    ],
    "toml": [
      "TOML"
    ],
    "typescript": [
      "TypeScript",
      "JavaScript"
    ],
    "verilog": [
      "Verilog"
    ],
    "vlang": [
      "V"
    ],
    "vue": [
      "HTML"
    ],
    "wasm": [
      "WebAssembly",
      "Lisp"
    ],
    "wgsl": [
      "WGSL"
    ],
    "zig": [
      "Zig"
    ]
  }
}
)catalog";

}  // namespace quorvel::language_catalog
