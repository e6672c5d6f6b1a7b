/*
 * Creates the shared bodies behind the texts, hashing each text once as its body is made, and lets
 * a pool hand equal texts the same body.
 */
#include "formats/office/formatting/shared_text.hpp"

#include <functional>

namespace quorvel::comparison::document::formatting {

namespace {

std::size_t text_hash(std::string_view text) noexcept { return std::hash<std::string_view>{}(text); }

}  // namespace

SharedText::SharedText() {
  // One empty text for the process; it is only ever read.
  static const std::shared_ptr<const Body> empty = std::make_shared<const Body>(Body{std::string(), text_hash({})});
  body_ = empty;
}

SharedText::SharedText(std::string_view text)
    : body_(std::make_shared<const Body>(Body{std::string(text), text_hash(text)})) {}

SharedText TextPool::intern(std::string_view text) {
  if (auto found = texts_.find(text); found != texts_.end()) return found->second;
  SharedText made(text);
  // The key must view the stored body and not the argument, whose characters may be gone once the
  // caller returns.
  texts_.emplace(made.view(), made);
  return made;
}

}  // namespace quorvel::comparison::document::formatting
