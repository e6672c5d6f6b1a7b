/*
 * Pins the answers of language and format detection in tables that pair an input with its expected
 * result. The order goes from the name alone, through the content alone, to both together, where
 * the format is checked as well. Rows are compared with EXPECT_EQ, which records a failure and
 * goes on, so one run shows every wrong row along with its input. The tests share only an alias
 * and a constant, so they can run in any order. One test also rebuilds the answer from lower-level
 * functions and demands the same format from the combined entry point.
 */
#include "detection/recognition/language.hpp"
#include "detection/recognition/path_format.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/white_space.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::detection {
namespace {

using L = std::optional<std::string_view>;
// The expected value where no language is named. It differs from an optional holding an empty
// text, so a detector that returned "" would fail these rows.
constexpr L none = std::nullopt;

TEST(LanguageByName, CatalogPatternsNamesAndExtensions) {
  // More specific names beat plain extensions: "index.blade.php" is blade while "index.php" is
  // php, and "page.html.liquid" goes by its last extension. Case does not matter for "notes.MD". A
  // trailing slash is passed over, so "main.rs/" is still rust, whereas "src/" leaves a name
  // without a known pattern. The name with the byte \xFF gets no language despite its ".py".
  const std::vector<std::pair<std::string_view, L>> cases = {
      {"Dockerfile", "dockerfile"},
      {"docker/Dockerfile.dev", "dockerfile"},
      {"Containerfile.prod", "dockerfile"},
      {"views/index.blade.php", "blade"},
      {"index.php", "php"},
      {".env", "ini"},
      {".env.production", "ini"},
      {"CMakeLists.txt", "cmake"},
      {"notes.MD", "markdown"},
      {"package.json", "json"},
      {"Gemfile", "ruby"},
      {"src/main.rs", "rust"},
      {"page.html.liquid", "liquid"},
      {".gitignore", none},
      {"LICENSE", none},
      {"name.", none},
      {"dir/..", none},
      {".", none},
      {"/", none},
      {"src/", none},
      {"main.rs/", "rust"},
      {"bad\xFF.py", none},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(detect_language(path), expected) << path;
}

TEST(LanguageByName, ContentWinsOnlyForSharedExtensions) {
  // Columns are the path, the language found in the content, and the expected result. The content
  // wins only when it is one of the languages sharing the extension: "a.h" accepts cpp or c, but
  // python falls back to the name's own answer, c. "a.py" is not shared, so shell is ignored.
  // "build-script" is unknown by name and takes whatever the content gives, including nothing.
  const std::vector<std::tuple<std::string_view, L, L>> cases = {
      {"a.h", "cpp", "cpp"},
      {"a.h", "c", "c"},
      {"a.H", "cpp", "cpp"},
      {"a.h", "python", "c"},
      {"a.m", "matlab", "matlab"},
      {"a.m", none, "objective-c"},
      {"a.pl", "prolog", "prolog"},
      {"a.v", "vlang", "vlang"},
      {"a.py", "shell", "python"},
      {"build-script", "shell", "shell"},
      {"build-script", none, none},
      {".bashrc", "python", "shell"},
  };
  // The "-" stands in for a missing content language in the failure message, because reading the
  // value of an empty optional directly would be undefined behavior.
  for (const auto& [path, content, expected] : cases)
    EXPECT_EQ(language_with_content(path, content), expected) << path << " " << content.value_or("-");
}

TEST(LanguageByContent, InterpreterLines) {
  // The program's name decides after its directory, version suffix and arguments are set aside:
  // "python3.11" gives python and "ruby -w" gives ruby. With env, the program is the word after
  // it, past an option such as -S; env with nothing after it gives no language. A byte-order mark
  // before "#!", a space after it and a CRLF line end are accepted. An unlisted interpreter such
  // as awk also gives none.
  const std::vector<std::pair<std::string_view, L>> cases = {
      {"#!/usr/bin/env python3\nprint(1)\n", "python"},
      {"#!/usr/bin/python3.11\n", "python"},
      {"#!/usr/bin/env -S deno run\n", "javascript"},
      {"#!/usr/bin/perl6\n", "raku"},
      {"#!/usr/bin/Rscript\n", "r"},
      {"#! /bin/sh\n", "shell"},
      {"#!/bin/bash\r\necho hi\r\n", "shell"},
      {"\xEF\xBB\xBF#!/usr/bin/ruby -w\n", "ruby"},
      {"#!/usr/bin/env bun\n", "javascript"},
      {"#!/usr/bin/env pypy3\n", "python"},
      {"#!/usr/bin/env crystal\n", "crystal"},
      {"#!/usr/local/bin/node\nconsole.log(1)\n", none},  // "local" decides nothing
      {"#!/usr/local/bin/node\nconst a = 1;\nconsole.log(a)\n", "javascript"},
      {"#!/usr/bin/env\n", none},
      {"#!/usr/bin/env awk\n", none},
  };
  for (const auto& [content, expected] : cases) EXPECT_EQ(detect_language_from_content(content), expected) << content;
}

TEST(LanguageByContent, JsonAndMarkup) {
  // Order matters here. An object that parses as JSON stays json even with a script tag inside a
  // string, yet a lone JSON string holding "<html>" is html. "{x}" is not valid JSON and has no
  // other marker. The doctype is accepted in upper or lower case, but the mixed "<!Doctype html>"
  // is not.
  const std::vector<std::pair<std::string_view, L>> cases = {
      {R"({"a": "<script>x</script>"})", "json"},
      {R"("<html>")", "html"},
      {"42", "json"},
      {"true", "json"},
      {"{x}", none},
      {"<!DOCTYPE html>\n<html></html>", "html"},
      {"<!doctype html>", "html"},
      {"<!Doctype html>", none},
      {"<?xml version=\"1.0\"?><a/>", "xml"},
      {"<?php echo 1; ?>", "php"},
      {"<div><template></template></div>", "html"},
      {"<STYLE>p{}</STYLE>", "html"},
  };
  for (const auto& [content, expected] : cases) EXPECT_EQ(detect_language_from_content(content), expected) << content;
}

TEST(LanguageByContent, EmptyContents) {
  // Empty input must return none without reading a first character.
  EXPECT_EQ(detect_language_from_content(""), none);
  EXPECT_EQ(detect_language_from_content(" \n\t "), none);
  // Two marks and nothing else: the text is not empty by size, but nothing is left to judge.
  EXPECT_EQ(detect_language_from_content("\xEF\xBB\xBF\xEF\xBB\xBF"), none);
}

TEST(LanguageByContent, MarkerTable) {
  // Many rows are near neighbors that keep similar markers apart. A leading "module" leads to elm
  // with "exposing", haskell with "where", d with a semicolon and vlang with "fn main". "package"
  // likewise splits into java, kotlin, go and haxe by what follows. "select 1" stays none while
  // "SELECT id FROM t" is sql, so the select word alone is not enough. When adding a marker, rerun
  // all rows, since a broad one can capture a neighbor's text.
  const std::vector<std::pair<std::string_view, L>> cases = {
      {"\\documentclass{article}\n\\begin{document}\nx\n\\end{document}\n", "latex"},
      {"IDENTIFICATION DIVISION.\nPROGRAM-ID. HELLO.\n", "cobol"},
      {"-module(hello).\n-export([main/0]).\n", "erlang"},
      {"#version 330 core\nvoid main() {}\n", "glsl"},
      {"cbuffer C : register(b0) {};\nfloat4 main() : SV_Target {}\n", "hlsl"},
      {"__global__ void k() {}\nk<<<1, 1>>>();\n", "cuda"},
      {"define i32 @main() {\nentry:\n  ret i32 0\n}\n", "llvm"},
      {"(module\n  (func $f))\n", "wasm"},
      {"module Main exposing (main)\n\nimport Html\n", "elm"},
      {"module Main where\n\nmain :: IO ()\n", "haskell"},
      {"with Ada.Text_IO;\nprocedure Hello is\n", "ada"},
      {"PROGRAM hello\n  IMPLICIT NONE\nEND PROGRAM hello\n", "fortran"},
      {"let rec f x = match x with\n| _ -> 0\n", "ocaml"},
      {"use v6;\nsay 'hi';\n", "raku"},
      {"module app;\nimport std.stdio;\n", "d"},
      {"package my.pack;\n@:keep class A {}\n", "haxe"},
      {"section .text\nglobal _start\n", "assembly"},
      {"@interface Foo : NSObject\n@end\n", "objective-c"},
      {"function y = f(x)\n  y = x.^2;\nend\n", "matlab"},
      {"classdef Point\nend\n", "matlab"},
      {"parent(a, b).\nancestor(X, Y) :- parent(X, Y).\n", "prolog"},
      {"module main\n\nfn main() {\n}\n", "vlang"},
      {"const std = @import(\"std\");\n", "zig"},
      {"extends Node\n\nfunc _ready():\n\tpass\n", "gdscript"},
      {"defmodule Hello do\n  def hi, do: 1\nend\n", "elixir"},
      {"import 'package:flutter/material.dart';\n", "dart"},
      {"import \"package:flutter/material.dart\";\n", "dart"},
      {"void main() {\n  runApp(App());\n}\n", "dart"},
      {"using System;\nclass A {}\n", "csharp"},
      {"namespace App {\n  public class A {}\n}\n", "csharp"},
      {"class A {\n  public static void main(String[] args) {}\n}\n", "java"},
      {"package a.b;\n\npublic class A {}\n", "java"},
      {"import SwiftUI\n\nstruct ContentView: View {}\n", "swift"},
      {"fun main() {\n  println(1)\n}\n", "kotlin"},
      {"package a\n\nprivate fun f() = 1\n", "kotlin"},
      {"use std::io;\n\nfn main() {\n  let mut a = 1;\n}\n", "rust"},
      {"package main\n\nfunc main() {}\n", "go"},
      {"#include <iostream>\nint main() {}\n", "cpp"},
      {"#include <stdio.h>\nint main() {}\n", "c"},
      {"int main() {\n  printf(\"x\");\n}\n", "c"},
      {"interface A { a: string }\nexport default A;\n", "typescript"},
      {"const a: number = 1;\n", "typescript"},
      {"const a = () => 1;\n", "javascript"},
      {"local function f()\n  const = 1\n  return 2\nend\n", "lua"},  // not javascript
      {"def f(x):\n    return x\n", "python"},
      {"from typing import List\n", "python"},
      {"require 'json'\n", "ruby"},
      {"require \"json\"\n", "ruby"},
      {"def f\n  1\nend\n", "ruby"},
      {"object Main extends App {\n}\n", "scala"},
      {"local x = 1\nif x then\nend\n", "lua"},
      {"proc f(x: int): int =\n  x\n", "nim"},
      {"library(ggplot2)\n", "r"},
      {"f <- function(x) x\n", "r"},
      {"resource \"aws_s3_bucket\" \"b\" {}\n", "hcl"},
      {"terraform {\n}\n", "hcl"},
      {"plugins {\n  id 'java'\n}\ndependencies {\n}\n", "groovy"},
      {"{ pkgs ? import <nixpkgs> {} }:\npkgs.hello\n", "nix"},
      {"let\n  a = 1;\nin\n{ inherit a; }\n", "nix"},
      {"SELECT id FROM t", "sql"},
      {"select 1", none},
      {"just some words\n", none},
  };
  for (const auto& [content, expected] : cases) EXPECT_EQ(detect_language_from_content(content), expected) << content;
}

TEST(LanguageByContent, RowOrderDecidesOverlaps) {
  // This text has a namespace with a public class, but also "std::string", whose second colon
  // followed by "string" counts as a TypeScript annotation. The csharp answer must be reached
  // first.
  EXPECT_EQ(detect_language_from_content("namespace a {\npublic class B {}\n}\nstd::string s;\n"), "csharp");
  // The arrow function alone would read as javascript, so the annotation has to be tested earlier.
  // The next line drops ": string" and gets javascript.
  EXPECT_EQ(detect_language_from_content("const f = (a: string) => a;\n"), "typescript");
  EXPECT_EQ(detect_language_from_content("const f = (a) => a;\n"), "javascript");
}

TEST(LanguageByContent, LooksOnlyAtTheFirstPartOfLargeTexts) {
  std::string content(262144, ' ');
  // A first character that is not white space keeps the padding from being leading blanks, so
  // trimming could not pull the marker forward.
  content.front() = 'x';
  content += "SELECT id FROM t";
  // The marker starts at offset 262144, just past the examined part, so it is not seen.
  EXPECT_EQ(detect_language_from_content(content), none);
  content = "x" + std::string(262100, ' ') + "SELECT id FROM t";
  // Here the marker starts at offset 262101 and its 16 bytes end at 262117, inside the examined
  // part.
  EXPECT_EQ(detect_language_from_content(content), "sql");
  // The cut never splits a character.
  content = std::string(262143, 'a') + "\xC3\xA9" + " select x from y";
  // The two-byte character occupies offsets 262143 and 262144, so a cut at 262144 bytes would fall
  // between its halves. The select text lies beyond the cut either way.
  EXPECT_EQ(detect_language_from_content(content), none);
}

TEST(LanguageByContent, FindsLowerCaseMarkersAnywhereInTheExaminedPart) {
  // Case-blind markers are found wherever they fall, whatever the text's length around them.
  for (std::size_t before = 2030; before < 2060; ++before) {
    // The marker's start slides one byte at a time from offset 2031 to 2060, so a search working
    // in blocks must also match across a block's edge.
    const std::string content = "x" + std::string(before, ' ') + "<HtMl>";
    EXPECT_EQ(detect_language_from_content(content), "html") << before;
  }
  // Up to the very end of the examined part, and not past it.
  EXPECT_EQ(detect_language_from_content("x" + std::string(262137, ' ') + "<HTML>"), "html");
  // The marker starts at offset 262141 and would end at 262147, three bytes past the limit. In the
  // check above it starts at 262138 and ends exactly at 262144.
  EXPECT_EQ(detect_language_from_content("x" + std::string(262140, ' ') + "<HTML>"), none);
}

TEST(LanguageByContent, TypescriptAnnotations) {
  // The type word must end where it stands, so "strings", "number1" and "string_" fail. A newline
  // after the colon is not skipped, unlike spaces and tabs. The last row shows that the search
  // goes on after a colon that does not fit.
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"x: string", true},
      {"x:\tnumber;", true},
      {"x:  boolean)", true},
      {"x:number", true},
      {"x: strings", false},
      {"x: number1", false},
      {"x: string_", false},
      {"x:\nstring", false},
      {"std::string s;", true},
      {"no colon string", false},
      {"a: other, b: string", true},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(has_typescript_annotation(text), expected) << text;
}

TEST(FormatAndLanguage, ReadsTheSourceAsAWhole) {
  using F = SourceFormat;
  // Failures are reported at the lines inside this lambda, not at the call, so the path in the
  // message is what identifies the case.
  const auto check = [](std::string_view path, std::string_view content, F format, L language) {
    const auto [f, l] = detect_path_and_language(path, content);
    EXPECT_EQ(f, format) << path;
    EXPECT_EQ(l, language) << path;
  };
  check("build-script", "#!/bin/bash\necho hi\n", F::Text, "shell");
  // The interpreter line counts for the language only at the very start of the content, so one
  // blank line before it removes shell.
  check("build-script", "\n#!/bin/sh\necho hi\n", F::Text, none);
  // A table definition makes the format Api, while the plain query in the next check stays Text.
  // Both keep sql as their language.
  check("schema.sql", "CREATE TABLE a (id int);\n", F::Api, "sql");
  check("query.sql", "SELECT id FROM t;\n", F::Text, "sql");
  check("spec.json", R"({"openapi": "3.1.0", "paths": {}})", F::Api, "json");
  check("response.json", R"({"status": 201, "headers": {"a": "b"}})", F::Http, "json");
  // The format can be recognized while the language stays none: these are separate answers, and
  // the YAML reading does not fill in the language.
  check("config", "name: x\nlist:\n  - 1\n", F::Yaml, none);
  check("main.py", "#!/bin/sh\necho hi\n", F::Text, "python");
  check("settings.cfg", "[a]\nb = c\n", F::Ini, none);
  check("data", "id,name,size\n1,a,2\n3,b,4\n", F::Csv, none);
  check("Info.plist", "<plist><dict/></plist>", F::Plist, "xml");
  check("a.h", "#include <iostream>\n", F::Text, "cpp");
  // Its "type: string" and a "type " in a description read like TypeScript: the API document's
  // own key still decides, as it does for the API reading.
  const std::string_view uploads =
      "openapi: 3.0.0\ninfo:\n  title: File uploads\n  description: Upload a file of any type to the store\n"
      "  version: 1.0.0\npaths:\n  /upload:\n    post:\n      requestBody:\n        content:\n"
      "          multipart/form-data:\n            schema:\n              type: object\n"
      "              properties:\n                file:\n                  type: string\n"
      "                  format: binary\n";
  check("file-uploads.yaml", uploads, F::Api, "yaml");
  // Confirms the premise of the check above: judged by content alone this text is typescript, so
  // yaml there comes from the file name.
  EXPECT_EQ(detect_language_from_content(uploads), L("typescript"));
}

TEST(FormatAndLanguage, ArraysInFilesNamedAsJson) {
  // The name decides unless the head reads as an API schema, whether or not the text is strict JSON.
  using F = SourceFormat;
  // The rows cover valid, commented and cut-off arrays, which all stay Json under a .json name. A
  // line opening with an API marker turns the format to Api, but the language remains json. Under
  // "data.txt" the format is Text although the content still gives json.
  const struct {
    std::string_view path;
    std::string_view content;
    F format;
    L language;
  } cases[] = {
      {"data.json", "[1, 2]", F::Json, "json"},
      {"data.json", "\xEF\xBB\xBF \n[1, // note\n 2,]", F::Json, "json"},
      {"data.json", "[1, 2", F::Json, "json"},
      {"data.json", "[\nCREATE TABLE a (id int);\n", F::Api, "json"},
      {"data.json", "[\nopenapi: 3\n", F::Api, "json"},
      {"data", "[1, 2]", F::Json, "json"},
      {"data.txt", "[1, 2]", F::Text, "json"},
  };
  for (const auto& c : cases) {
    const auto [format, language] = detect_path_and_language(c.path, c.content);
    EXPECT_EQ(format, c.format) << c.path << " " << c.content;
    EXPECT_EQ(language, c.language) << c.path << " " << c.content;
  }
}

// A JSON object in a file named as JSON skips the whole-text check unless its top-level names
// hold a marker: the answer is the one the check of the whole content gives.
TEST(FormatAndLanguage, ObjectsNamedAsJsonAnswerAsTheWholeCheck) {
  using F = SourceFormat;
  const std::vector<std::pair<std::string_view, F>> cases = {
      {R"({})", F::Json},
      {R"({"a": {"openapi": "3.0.0", "status": 200}, "b": ["swagger"]})", F::Json},
      {R"({"a": "x\"openapi\": \"3\" ]}", "b": [1, {"c": "]"}], "openapi": "3.0.0"})", F::Api},
      {R"({"open\u0061pi": "3.1.0", "paths": {}})", F::Api},
      {R"({"a": 1, "$schema": "x"})", F::Api},
      {R"({"status": 200, "headers": {"a": "b"}})", F::Http},
      {R"({"status": 200})", F::Json},
      {R"({"swagger": 2, "body": {}})", F::Api},
      {"{\"a\": 1, /* \"openapi\": \"3.0.0\" */ \"b\": 2}", F::Json},
      {"{\"openapi\": \"3.0.0\", // note\n \"paths\": {}}", F::Json},
      {R"({"a": 1,})", F::Json},
      {"{\"a\": \"\xFF\", \"openapi\": \"3.0.0\"}", F::Json},
      {R"({"bad\u12": 1, "openapi": "3.0.0"})", F::Json},
      {"{\n\"info\": 1}\nopenapi: 3.0.0\n", F::Api},
      {"\xEF\xBB\xBF  {\"a\": [1, 2], \"e\": \"é\"}\n", F::Json},
      {R"({"a": "x)", F::Json},
      {R"({"a": 1} {"openapi": "3.0.0"})", F::Json},
  };
  const std::string_view path = "doc.json";
  for (const auto& [content, format] : cases) {
    const auto [f, l] = detect_path_and_language(path, content);
    EXPECT_EQ(f, format) << content;
    EXPECT_EQ(l, L("json")) << content;
    // The whole check, as detection makes it without the name's shortcut.
    const L a = detect_language_from_content(content);
    // Marks are removed first so that the test below sees the first real character rather than a
    // mark.
    const std::string_view unmarked = encodings::strip_byte_order_marks(content);
    L b = a;
    // The emptiness check must come first, since there is no character at 0 in an empty text. Of
    // these rows, only the one with a mark and two spaces before its brace goes on to the trimmed
    // reading.
    if (!unmarked.empty() && encodings::is_unicode_white_space(encodings::character_at(unmarked, 0).code_point))
      b = detect_language_from_content(encodings::trim(unmarked));
    // The two languages differ on purpose: the hint takes the trimmed reading for the content, but
    // the language settled with the name uses the untrimmed one.
    const auto whole = detect_path_format(path, ContentHint{content, b, language_with_content(path, a)});
    // No format from the path check means plain text, so an empty result is compared as Text.
    EXPECT_EQ(f, whole.value_or(F::Text)) << content;
  }
}

TEST(FormatAndLanguage, BlankLinesDoNotHideTheInterpreterFromTheFormat) {
  // The whole content gives no language, the trimmed one gives shell: an unknown name then
  // gets text rather than a data format.
  const auto [format, language] = detect_path_and_language("run", "\n#!/bin/sh\nA=1\nB=2\n");
  EXPECT_EQ(language, none);
  EXPECT_EQ(format, SourceFormat::Text);
  // The same assignments without the interpreter line become Env, which shows that the shell
  // reading alone moved the first case to Text.
  const auto [plain_format, plain_language] = detect_path_and_language("run", "\nA=1\nB=2\n");
  EXPECT_EQ(plain_language, none);
  EXPECT_EQ(plain_format, SourceFormat::Env);
}

}  // namespace
}  // namespace quorvel::detection
