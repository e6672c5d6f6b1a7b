#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/syntax/comment_scanner.hpp"
#include "core/syntax/tokenizer.hpp"

namespace quorvel::comparison::syntax {

// The texts of the comments that the scanner finds in `text` for a language.
inline std::vector<std::string> comment_texts(std::string_view language, std::string_view text,
                                              std::vector<ByteRange> skip = {}) {
  const auto syntax = comment_syntax(language);
  std::vector<std::string> out;
  if (!syntax) return out;
  for (const ByteRange& r : CommentScanner(*syntax, text, std::move(skip)).scan())
    out.emplace_back(text.substr(r.start, r.end - r.start));
  return out;
}

// The texts of the tokens of `text` for a language.
inline std::vector<std::string> token_texts(std::string_view language, std::string_view text) {
  std::vector<std::string> out;
  for (const Token& token : tokenize(text, profile_for(language))) out.push_back(token.text);
  return out;
}

}  // namespace quorvel::comparison::syntax
