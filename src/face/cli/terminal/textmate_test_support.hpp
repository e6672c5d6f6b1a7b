#pragma once

#include <gtest/gtest.h>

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

}  // namespace quorvel::cli::terminal::textmate
