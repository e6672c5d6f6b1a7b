/*
 * Gives grammar tests an in-memory GrammarLibrary built from document texts, and a walk over a
 * grammar's parsed tree that hands out its pattern texts. The library is filled once, in its
 * constructor, and the pointers it returns stay good for as long as it lives.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "face/cli/terminal/internal/textmate.hpp"

namespace quorvel::cli::terminal::textmate {

// Grammars written for the tests, found by scope name.
class TestGrammars final : public GrammarLibrary {
 public:
  explicit TestGrammars(std::initializer_list<std::string_view> documents) {
    for (std::string_view d : documents) {
      auto g = read_grammar(d);
      EXPECT_TRUE(g) << d;
      // The pair copies its key before the grammar is moved into it. When two documents share a
      // scope name, emplace keeps the first.
      if (g) grammars_.emplace(g->scope_name, std::move(*g));
    }
  }
  const RawGrammar* find(std::string_view scope_name) const override {
    auto it = grammars_.find(std::string(scope_name));
    return it == grammars_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, RawGrammar> grammars_;
};

// Calls `visit` with every pattern text (match, begin, end, while) a grammar's tree holds.
inline void for_each_pattern_text(const value::Value& tree, const std::function<void(const std::string&)>& visit) {
  if (const auto* object = tree.if_object()) {
    for (const auto& [key, entry] : *object) {
      const std::string* text = entry.if_string();
      // A string under another key, such as "name", goes to the recursive call, which does nothing
      // with it.
      if (text != nullptr && (key == "match" || key == "begin" || key == "end" || key == "while"))
        visit(*text);
      else
        for_each_pattern_text(entry, visit);
    }
  } else if (const auto* array = tree.if_array()) {
    for (const value::Value& entry : *array) for_each_pattern_text(entry, visit);
  }
}

}  // namespace quorvel::cli::terminal::textmate
