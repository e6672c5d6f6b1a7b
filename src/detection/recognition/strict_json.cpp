/*
 * Reads or checks strict JSON, and lets a memo on the current thread spare a second check of the
 * same text.
 */
#include "detection/recognition/strict_json.hpp"

#include <utility>

#include "formats/json/document.hpp"

namespace quorvel::detection {

std::optional<value::Value> read_strict_json(std::string_view text) {
  auto read = comparison::json::read_strict(text);
  if (!read) return std::nullopt;
  return std::move(read->value);
}

namespace {

// Points to the innermost live memo of this thread; the outer_ links lead to the ones around it.
thread_local StrictJsonMemo* current_memo = nullptr;

}  // namespace

StrictJsonMemo::StrictJsonMemo() noexcept : outer_(std::exchange(current_memo, this)) {}
// Puts the outer memo back, which is right only if memos end in the reverse order of their
// creation, on the same thread.
StrictJsonMemo::~StrictJsonMemo() { current_memo = outer_; }

std::optional<bool> StrictJsonMemo::known(std::string_view text) noexcept {
  const StrictJsonMemo* memo = current_memo;
  // Compares address and length, not bytes, so changing the text in place would leave a stale
  // answer.
  if (memo == nullptr || memo->data_ == nullptr || memo->data_ != text.data() || memo->size_ != text.size())
    return std::nullopt;
  return memo->strict_;
}

void StrictJsonMemo::remember(std::string_view text, bool strict) noexcept {
  StrictJsonMemo* memo = current_memo;
  if (memo == nullptr || text.data() == nullptr) return;
  memo->data_ = text.data();
  memo->size_ = text.size();
  memo->strict_ = strict;
}

bool is_strict_json(std::string_view text) {
  if (const auto known = StrictJsonMemo::known(text)) return *known;
  const bool strict = comparison::json::is_strict(text);
  StrictJsonMemo::remember(text, strict);
  return strict;
}

}  // namespace quorvel::detection
