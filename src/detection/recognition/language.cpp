/*
 * Names a file's language from its path, its content or both, and with it the source format. A
 * path is looked up in the language catalog; content goes through a chain of interpreter line,
 * JSON, markup and marker table, where the first answer wins. The name outranks the content except
 * for a few extensions that two languages share. The combined entry point merges both answers and
 * passes them on as hints to the format detection. Markup and marker tests share one bounded view
 * of the text, which is not copied and must stay alive meanwhile.
 */
#include "detection/recognition/language.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "detection/recognition/file_name.hpp"
#include "detection/recognition/path_format.hpp"
#include "detection/recognition/strict_json.hpp"
#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"
#include "formats/language_catalog/catalog.hpp"

namespace quorvel::detection {

using encodings::trim;
using encodings::trim_start;
using encodings::ascii_lower;
using encodings::strip_byte_order_marks;
namespace {

// Marker tests look no further than this, however large the content.
constexpr std::size_t examined_bytes = 262144;

// --- By name ------------------------------------------------------------------------------

struct SharedExtension {
  // Lower case and without the dot, because it is compared with the result of lower_extension.
  std::string_view extension;
  // The one language that content may claim for this extension against the catalog.
  std::string_view content_language;
};
// Extensions the catalog gives to one language while another uses them too.
constexpr std::array<SharedExtension, 4> shared_extensions = {
    {{"h", "cpp"}, {"m", "matlab"}, {"pl", "prolog"}, {"v", "vlang"}}};

// --- Interpreter line ---------------------------------------------------------------------

struct Interpreter {
  // Lower case and without a version, except where the number itself tells languages apart, as in
  // "perl6".
  std::string_view word;
  std::string_view language;
};
constexpr std::array<Interpreter, 21> interpreters = {{
    {"sh", "shell"},     {"bash", "shell"},   {"dash", "shell"},         {"fish", "shell"},
    {"ksh", "shell"},    {"zsh", "shell"},    {"node", "javascript"},    {"nodejs", "javascript"},
    {"deno", "javascript"}, {"bun", "javascript"}, {"python", "python"}, {"pypy", "python"},
    {"perl", "perl"},    {"perl6", "raku"},   {"raku", "raku"},          {"ruby", "ruby"},
    {"php", "php"},      {"lua", "lua"},      {"swift", "swift"},        {"crystal", "crystal"},
    {"rscript", "r"},
}};

// Exact match only; the caller lowers the word and takes off version numbers.
Language interpreter_language(std::string_view word) {
  for (const auto& i : interpreters)
    if (i.word == word) return i.language;
  return std::nullopt;
}

// Splitting at slashes turns "/usr/bin/perl" into "usr", "bin" and "perl", so the interpreter
// becomes a word of its own.
bool is_interpreter_separator(char32_t c) { return c == '/' || encodings::is_unicode_white_space(c); }

// The words of an interpreter line, split at white space and slashes.
std::vector<std::string_view> interpreter_words(std::string_view line) {
  std::vector<std::string_view> out;
  // Holds the start of the current word, or npos between words; runs of separators therefore give
  // no empty words.
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < line.size();) {
    const encodings::CharacterAt d = encodings::character_at(line, pos);
    if (is_interpreter_separator(d.code_point)) {
      if (start != std::string_view::npos) out.push_back(line.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    // Steps by whole characters, so that white space of several bytes is recognised as one
    // separator.
    pos += d.length;
  }
  // A word that runs to the end of the line has no separator after it to close it.
  if (start != std::string_view::npos) out.push_back(line.substr(start));
  return out;
}

// The first word that is not skipped decides, known or not. For "#!/usr/bin/env python3.11" the
// words "#!", "usr", "bin" and "env" are passed over, "python3.11" is cut to "python3", which the
// table lacks, and without its digits "python" is found. The words view the local line, but the
// language returned comes from the table and so outlives it.
Language language_by_interpreter(std::string_view content) {
  content = strip_byte_order_marks(content);
  // Without a line break find gives npos, and the minimum then takes the whole content as the
  // first line.
  const std::string_view first_line = trim(content.substr(0, std::min(content.find('\n'), content.size())));
  if (!first_line.starts_with("#!")) return std::nullopt;
  const std::string line = ascii_lower(first_line);
  // Compared after lowering, so env's "-S" option appears here as "-s".
  constexpr std::array<std::string_view, 5> skipped = {"#!", "usr", "bin", "env", "-s"};
  for (std::string_view word : interpreter_words(line)) {
    if (std::find(skipped.begin(), skipped.end(), word) != skipped.end()) continue;
    word = word.substr(0, word.find('.'));
    // The word is tried with its digits first; otherwise "perl6" would shrink to "perl" and never
    // reach its own row.
    if (auto language = interpreter_language(word)) return language;
    while (!word.empty() && encodings::is_ascii_digit(word.back())) word.remove_suffix(1);
    return interpreter_language(word);
  }
  return std::nullopt;
}

// --- Content markers ----------------------------------------------------------------------

// Lower-case searches lower the text this many bytes at a time.
constexpr std::size_t lowering_piece = 2048;

// Whether the ASCII lower case of a text contains one of the literals (lower case themselves, and
// no longer than a lowering piece). The text is lowered a piece at a time into one small buffer,
// the pieces overlapping by the longest literal less a byte so that no occurrence falls between
// two of them: judging a large text touches no memory of its size.
bool lower_case_has_any(std::string_view text, std::span<const std::string_view> literals) {
  constexpr std::size_t piece = lowering_piece;
  std::size_t longest = 0;
  for (std::string_view literal : literals) {
    // An empty literal is found in any text. Returning here also keeps the longest length at 1 or
    // more, which the step below subtracts from.
    if (literal.empty()) return true;
    longest = std::max(longest, literal.size());
  }
  std::array<char, piece> buffer;
  // With a longest literal of 12 bytes the step is 2048 - 11 = 2037. An occurrence at 2036 ends at
  // 2047, still inside the first piece, and one at 2037 lies whole in the second.
  for (std::size_t start = 0;; start += piece - (longest - 1)) {
    const std::string_view part = text.substr(start, piece);
    std::transform(part.begin(), part.end(), buffer.begin(), [](char c) { return ascii_lower(c); });
    // The last piece may be shorter than the buffer, whose remaining bytes are stale or unset, so
    // only this length may be searched.
    const std::string_view lowered(buffer.data(), part.size());
    for (std::string_view literal : literals)
      if (lowered.find(literal) != std::string_view::npos) return true;
    // While this is false the piece was full and text remains beyond it. The next start is thus
    // inside the text, and substr cannot throw.
    if (start + part.size() == text.size()) return false;
  }
}

// Facts about single lines (without their leading space) that markers ask for: whether some line
// of the examined part has each. They are all found in one walk over the lines.
enum class LineFact : unsigned {
  // The values serve as bit positions in an unsigned, so they must stay small and distinct.
  erlang_module,    // "-module(" at the start
  glsl_version,     // "#version " and a digit
  llvm_define,      // "define " at the start and an "@"
  elm_module,       // "module " at the start and " exposing ("
  haskell_module,   // "module " at the start, " where" at the end
  fortran_program,  // "program " at the start in any case
  d_module,         // "module " at the start, ";" at the end
  haxe_package,     // "package " at the start, ";" at the end
};

bool contains(std::string_view text, std::string_view literal) { return text.find(literal) != std::string_view::npos; }

// Returns a set of bits, since one line can have several facts. The caller removes leading space
// only, so the tests at the end of a line see any trailing blanks that are passed in.
unsigned line_facts(std::string_view line) {
  const auto bit = [](LineFact fact) { return 1u << static_cast<unsigned>(fact); };
  unsigned out = 0;
  if (line.starts_with("-module(")) out |= bit(LineFact::erlang_module);
  // "#version " is nine characters long, so index 9 is the first one after it: the "4" of
  // "#version 450". The size test guards that access.
  if (line.starts_with("#version ") && line.size() > 9 && encodings::is_ascii_digit(line[9]))
    out |= bit(LineFact::glsl_version);
  if (line.starts_with("define ") && contains(line, "@")) out |= bit(LineFact::llvm_define);
  if (line.starts_with("module ")) {
    if (contains(line, " exposing (")) out |= bit(LineFact::elm_module);
    if (line.ends_with(" where")) out |= bit(LineFact::haskell_module);
    if (line.ends_with(';')) out |= bit(LineFact::d_module);
  }
  // Taken over at most eight characters, so a shorter line is no problem. This is the one fact
  // that ignores case.
  if (encodings::equal_ignoring_ascii_case(line.substr(0, 8), "program ")) out |= bit(LineFact::fortran_program);
  if (line.starts_with("package ") && line.ends_with(';')) out |= bit(LineFact::haxe_package);
  return out;
}

// The examined part of a content, seen as it is, in ASCII lower case, or through facts about its
// lines. Nothing is copied: the lower case is made as it is searched and lines are split as they
// are walked.
class Examined {
 public:
  // Keeps a view only, so the text must outlive the object.
  explicit Examined(std::string_view t) : p_(examined_part(t)) {}

  std::string_view p() const { return p_; }

  bool has(std::string_view literal) const { return p_.find(literal) != std::string_view::npos; }
  template <typename... S>
  bool has_any(S... literals) const {
    // Stops at the first literal found, so putting the likeliest first saves searches of the whole
    // part.
    return (has(literals) || ...);
  }
  // The literals are lower case.
  bool l_starts_with(std::string_view literal) const {
    // A text shorter than the literal gives a shorter piece here, not an error.
    return encodings::equal_ignoring_ascii_case(p_.substr(0, literal.size()), literal);
  }
  template <std::size_t... N>
  bool l_has_any(const char (&... literals)[N]) const {
    // N counts the closing zero byte, so a literal has at most lowering_piece - 1 characters and
    // the search always moves forward. A longer one stops the build.
    static_assert(((N <= lowering_piece) && ...));
    // N - 1 leaves out the closing zero byte, which would otherwise have to occur in the text.
    const std::array<std::string_view, sizeof...(N)> wanted{std::string_view(literals, N - 1)...};
    return lower_case_has_any(p_, wanted);
  }
  // Whether some line has the fact; the first question walks the lines once for all facts.
  bool some_line(LineFact fact) const {
    // The walk is put off until a marker asks, so content settled by markup never pays for it. The
    // cache is filled in a const method without a lock, so one object belongs to one thread.
    if (!line_facts_) {
      unsigned facts = 0;
      encodings::for_each_line(p_, [&](std::string_view line) {
        // Indented lines count as well, because the facts look at the start of the line after its
        // leading space.
        facts |= line_facts(trim_start(line));
        // Asks for the next line; the walk goes to the end because it collects all facts at once.
        return true;
      });
      line_facts_ = facts;
    }
    return (*line_facts_ >> static_cast<unsigned>(fact)) & 1u;
  }

 private:
  // Cuts long text at a character boundary. If a three-byte character starts at 262143, the byte
  // at 262144 is a continuation byte, so the end moves back to 262143 and the character is left
  // out whole.
  static std::string_view examined_part(std::string_view t) {
    // Returning here also makes the byte access below valid, since the text is then longer than
    // the limit.
    if (t.size() <= examined_bytes) return t;
    std::size_t end = examined_bytes;
    while (end > 0 && (static_cast<unsigned char>(t[end]) & 0xC0) == 0x80) --end;
    return t.substr(0, end);
  }

  std::string_view p_;
  // Empty until the first question; a stored 0 means that the lines were walked and have none of
  // the facts.
  mutable std::optional<unsigned> line_facts_;
};

struct Marker {
  std::string_view language;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  bool (*test)(const Examined&);
};

// Rows are tried in order; the order decides between languages whose markers overlap.
const std::array<Marker, 56> markers = {{
    {"latex", [](const Examined& e) { return e.has_any("\\documentclass", "\\documentstyle") && e.has("\\begin{document}"); }},
    {"cobol", [](const Examined& e) { return e.has("IDENTIFICATION DIVISION.") && e.has("PROGRAM-ID."); }},
    {"erlang", [](const Examined& e) { return e.some_line(LineFact::erlang_module) && e.has_any("-export([", "-behaviour("); }},
    {"glsl", [](const Examined& e) {
       // The call is looked for with and without a blank before the parenthesis, as the search is
       // literal.
       return e.some_line(LineFact::glsl_version) && e.has_any("void main(", "void main (");
     }},
    {"hlsl", [](const Examined& e) {
       return e.has_any("cbuffer ", "ConstantBuffer<") && e.has_any("SV_Position", "SV_Target", "SV_DispatchThreadID");
     }},
    {"cuda", [](const Examined& e) { return e.has_any("__global__", "__device__") && e.has_any("<<<", "threadIdx.", "blockIdx."); }},
    {"llvm", [](const Examined& e) {
       return e.some_line(LineFact::llvm_define) && e.has_any("entry:", " ret ", "\nret ");
     }},
    {"wasm", [](const Examined& e) { return e.p().starts_with("(module") && e.has_any("(func", "(memory", "(import"); }},
    {"elm", [](const Examined& e) { return e.some_line(LineFact::elm_module) && e.has("\nimport "); }},
    {"haskell", [](const Examined& e) {
       return e.some_line(LineFact::haskell_module) && e.has_any(" :: ", "\nimport ");
     }},
    {"ada", [](const Examined& e) { return e.has_any("with Ada.", "use Ada.") && e.has_any("procedure ", "package body "); }},
    {"fortran", [](const Examined& e) {
       // Fortran ignores case, so both the line fact and these words are tested without regard to
       // it.
       return e.some_line(LineFact::fortran_program) && e.l_has_any("implicit none", "end program");
     }},
    {"ocaml", [](const Examined& e) { return e.has_any("let rec ", "module ") && e.has_any(" match ", " with\n", " = struct"); }},
    {"raku", [](const Examined& e) { return e.has_any("use v6", "unit module ", "sub MAIN("); }},
    {"d", [](const Examined& e) { return e.some_line(LineFact::d_module) && e.has("import std."); }},
    {"haxe", [](const Examined& e) { return e.some_line(LineFact::haxe_package) && e.has_any("@:", "abstract "); }},
    {"assembly", [](const Examined& e) {
       return e.has_any("section .text", "section __TEXT") && e.has_any("global _start", "global main", ".globl ");
     }},
    {"objective-c", [](const Examined& e) {
       return e.has_any("@interface ", "@implementation ", "#import <Foundation", "#import <UIKit");
     }},
    {"matlab", [](const Examined& e) {
       // The first test covers a function on the opening line, which has no line break before it;
       // the second covers later lines. Something typical of the language must be there too, since
       // "function " alone fits many others.
       return (e.l_starts_with("function ") || e.l_has_any("\nfunction ")) && e.has_any("\nend", "\n%", "\nplot(", ".^");
     }},
    {"matlab", [](const Examined& e) { return e.has("classdef "); }},
    {"prolog", [](const Examined& e) {
       // A clause ends in a period. The content was trimmed before this test, so the last clause
       // has no line break after it and needs the ends_with test.
       return e.has_any(":-", "?-", "-->") && (e.has_any(".\n", ".\r\n") || e.p().ends_with('.'));
     }},
    {"vlang", [](const Examined& e) { return e.has("module main") && e.has_any("fn main(", "fn main "); }},
    {"zig", [](const Examined& e) { return e.has_any("const std = @import(", "pub fn main() !void", "pub fn main() void"); }},
    {"gdscript", [](const Examined& e) {
       return e.has_any("extends Node", "extends CharacterBody", "func _ready(", "@export var ");
     }},
    {"elixir", [](const Examined& e) { return e.has("defmodule ") && e.has_any(" do\n", " do\r\n"); }},
    {"dart", [](const Examined& e) { return e.has_any("import 'package:flutter/", "import \"package:flutter/"); }},
    {"dart", [](const Examined& e) { return e.has("void main() {") && e.has("runApp("); }},
    {"csharp", [](const Examined& e) { return e.has_any("using System;", "using Microsoft."); }},
    {"csharp", [](const Examined& e) { return e.has("namespace ") && e.has_any("public class ", "internal class "); }},
    {"java", [](const Examined& e) {
       return e.has_any("public static void main(String[]", "public static void main(final String[]");
     }},
    {"java", [](const Examined& e) { return e.has("package ") && e.has_any("public class ", "public record "); }},
    {"swift", [](const Examined& e) {
       return e.has_any("import SwiftUI", "import Foundation", "@main\nstruct ") && e.has_any("func ", "struct ", "class ");
     }},
    {"kotlin", [](const Examined& e) { return e.has_any("fun main(", "data class ", "sealed class "); }},
    {"kotlin", [](const Examined& e) { return e.has("package ") && e.has_any(" val ", " fun "); }},
    {"rust", [](const Examined& e) {
       // This row must stay above the C++ row: "use std::" contains "std::", which alone satisfies
       // that one.
       return e.has_any("fn main(", "use std::", "impl ") && e.has_any("let mut ", "println!(", "pub struct ");
     }},
    {"go", [](const Examined& e) { return e.l_starts_with("package ") && e.has_any("\nfunc ", "\r\nfunc "); }},
    {"cpp", [](const Examined& e) { return e.has_any("#include <iostream>", "std::", "namespace "); }},
    {"c", [](const Examined& e) { return e.has_any("#include <stdio.h>", "#include <stdlib.h>"); }},
    {"c", [](const Examined& e) { return e.has("int main(") && e.has_any("printf(", "malloc("); }},
    {"typescript", [](const Examined& e) {
       return e.has_any("interface ", "type ") && e.has_any("export ", "import ", ": string", ": number");
     }},
    {"typescript", [](const Examined& e) {
       // The annotation test also accepts "std::string", through its second colon, but the C++ row
       // above has already claimed text with "std::". The row must also come before JavaScript:
       // "const x: number = 1; console.log(x)" passes both.
       return has_typescript_annotation(e.p()) && e.has_any("const ", "let ", "function ", "=>", "export ", "import ");
     }},
    {"javascript", [](const Examined& e) {
       // Lua's "local function f() return 1 end" has "function " and "return " too. The exclusion
       // lets such text go on to the Lua row.
       return e.has_any("const ", "let ", "function ") && e.has_any("=>", "console.", "export ", "require(", "return ") &&
              !e.has("local function ");
     }},
    {"python", [](const Examined& e) { return e.has("def ") && e.has_any(":\n", ":\r\n"); }},
    {"python", [](const Examined& e) { return e.has_any("if __name__ ==", "from typing import "); }},
    {"ruby", [](const Examined& e) { return e.has_any("require '", "require \""); }},
    {"ruby", [](const Examined& e) { return e.has("def ") && e.has_any("\nend", "\r\nend"); }},
    {"scala", [](const Examined& e) { return e.has("object ") && e.has_any(" extends App", "def main(args: Array[String]"); }},
    {"lua", [](const Examined& e) { return e.has("local ") && e.has_any("\nend", "\r\nend"); }},
    {"nim", [](const Examined& e) { return e.has("proc ") && e.has_any(" =\n", " =\r\n", "echo "); }},
    {"r", [](const Examined& e) { return e.has_any("library(", "data.frame(", "ggplot("); }},
    {"r", [](const Examined& e) { return e.has(" <- ") && e.has("function("); }},
    {"hcl", [](const Examined& e) { return e.has_any("resource \"", "provider \"", "terraform {"); }},
    {"groovy", [](const Examined& e) {
       return e.has("plugins {") && e.has_any("dependencies {", "implementation(", "implementation ");
     }},
    {"nix", [](const Examined& e) { return e.has_any("{ pkgs ? import", "builtins.fetchTarball", "stdenv.mkDerivation"); }},
    {"nix", [](const Examined& e) { return e.has_any("let\n", "\nin\n") && e.has("inherit "); }},
    {"sql", [](const Examined& e) {
       // Nearly any text with "update " and a parenthesis passes, so this row belongs at the end;
       // higher up it would take code from the languages below it.
       return e.l_has_any("select ", "insert into ", "update ", "create table ") && e.l_has_any(" from ", " values ", " set ", "(");
     }},
}};

// Order matters: PHP pages often contain HTML tags, and an XHTML page may open with "<?xml", so
// PHP is tested before HTML and HTML before XML.
Language language_by_markup(const Examined& examined) {
  if (examined.p().starts_with("<?php")) return "php";
  if (examined.p().starts_with("<!DOCTYPE html") || examined.p().starts_with("<!doctype html")) return "html";
  // These tags count anywhere in the examined part and in any case. As markup comes before the
  // marker table, a script that holds "<style" in a string is also html.
  if (examined.l_has_any("<html", "<template", "<script", "<style")) return "html";
  if (examined.p().starts_with("<?xml")) return "xml";
  return std::nullopt;
}

// The first row that passes gives the answer, even if later rows would pass as well.
Language language_by_table(const Examined& examined) {
  for (const Marker& m : markers)
    if (m.test(examined)) return m.language;
  return std::nullopt;
}

}  // namespace

// Goes from the special to the general: name patterns, then whole file names, then the extension.
// The first two answers are views into catalog strings, so the catalog must outlive them.
Language detect_language(const std::filesystem::path& path) {
  const auto name = file_name(path);
  if (!name) return std::nullopt;
  // Patterns, names and extensions are all looked up in this lowered form, so "A.CPP" and "a.cpp"
  // get the same answer.
  const std::string lower = ascii_lower(*name);
  const auto& c = language_catalog::catalog();
  for (const auto& pattern : c.patterns)
    if (pattern.matches(lower)) return std::string_view(pattern.language);
  if (auto it = c.file_names.find(lower); it != c.file_names.end()) return std::string_view(it->second);
  const auto extension = extension_of(lower);
  if (!extension) return std::nullopt;
  return language_catalog::language_for_extension(*extension);
}

namespace {

// Whether the path's extension is one whose content language may win over its name's.
bool content_language_may_win(const std::filesystem::path& path) {
  // Looks at the extension only; whether the content really names the other language is settled in
  // language_with_content.
  const auto extension = lower_extension(path);
  return extension && std::any_of(shared_extensions.begin(), shared_extensions.end(),
                                  [&](const SharedExtension& shared) { return *extension == shared.extension; });
}

}  // namespace

// For "a.h" the content wins if it says "cpp", but not if it says "python"; then the catalog's
// answer for the name stands. Content otherwise counts only when the name gives nothing.
Language language_with_content(const std::filesystem::path& path, Language content_language) {
  if (content_language) {
    if (const auto extension = lower_extension(path)) {
      for (const auto& shared : shared_extensions)
        if (*extension == shared.extension && *content_language == shared.content_language)
          return shared.content_language;
    }
  }
  if (auto by_name = detect_language(path)) return by_name;
  return content_language;
}

// The steps run from the strongest evidence to the weakest. Empty or blank content has no
// language.
Language detect_language_from_content(std::string_view content) {
  if (auto language = language_by_interpreter(content)) return language;
  const std::string_view t = trim(strip_byte_order_marks(content));
  if (t.empty()) return std::nullopt;
  const bool bracketed = t.starts_with('{') || t.starts_with('[');
  // Comes before markup, because a JSON string may contain "<html" and would otherwise make the
  // whole text html. The check gets all of the text, not just the examined part, since a clipped
  // document would no longer be valid JSON.
  if (bracketed && is_strict_json(t)) return "json";
  const Examined examined(t);
  if (auto language = language_by_markup(examined)) return language;
  // Bracketed text has had this check already and is not read again for it.
  if (!bracketed && is_strict_json(t)) return "json";
  return language_by_table(examined);
}

// Looks for a colon, optional blanks or tabs, and a basic type as a whole word. "x: number"
// passes; "x: stringify" does not, because a letter follows "string".
bool has_typescript_annotation(std::string_view text) {
  for (std::size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
    std::size_t pos = colon + 1;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    for (std::string_view type : {"string", "number", "boolean"}) {
      if (text.substr(pos, type.size()) != type) continue;
      const std::size_t after = pos + type.size();
      // A type at the very end of the text has no next character to look at, and counts.
      if (after == text.size()) return true;
      const char c = text[after];
      const bool word_goes_on = encodings::is_ascii_alphanumeric(c) || c == '_';
      if (!word_goes_on) return true;
    }
  }
  return false;
}

// The shortcut below is closed to shared extensions, because there the content could still
// overrule the name and has to be read first.
std::pair<SourceFormat, Language> detect_path_and_language(const std::filesystem::path& path,
                                                           std::string_view content) {
  // A JSON array, or an object without markers, in a file named as JSON: the name gives both
  // answers, and the whole-text JSON check of the content (a pass as long as the reading) is left
  // to the reader.
  if (const Language by_name = detect_language(path);
      by_name && !content_language_may_win(path) && json_by_name_whatever_content(path, content))
    return {SourceFormat::Json, by_name};
  // Lives until the return and so spans both content detections and the format detection, in which
  // the same text may be put to the strict JSON test more than once.
  const StrictJsonMemo memo;
  const Language a = detect_language_from_content(content);
  const std::string_view unmarked = strip_byte_order_marks(content);
  // Differs from the first answer when blank lines come before the content. For a line break
  // followed by "#!/bin/sh" the first line is empty and shows no interpreter, but the trimmed text
  // gives "shell". The empty test must come first, as there would be no character to read at 0.
  Language b = a;
  if (!unmarked.empty() && encodings::is_unicode_white_space(encodings::character_at(unmarked, 0).code_point))
    b = detect_language_from_content(trim(unmarked));
  const Language language = language_with_content(path, a);
  // The hint carries both answers: the language of the trimmed content, and the one already merged
  // with the name.
  const auto format = detect_path_format(path, ContentHint{content, b, language});
  // A file whose format nobody recognises is treated as plain text, though its language may still
  // be known.
  return {format.value_or(SourceFormat::Text), language};
}

}  // namespace quorvel::detection
