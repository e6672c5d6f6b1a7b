#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/value/value.hpp"

namespace quorvel::detection {

// The value of a text that is exactly one strict JSON value (no comments, no trailing commas,
// only white space around it), or none. Later duplicate names replace earlier ones.
std::optional<value::Value> read_strict_json(std::string_view text);
// Whether the text is exactly one strict JSON value, its tree left unbuilt.
bool is_strict_json(std::string_view text);

// Detection asks whether one text is strict JSON several times (for its language, then for its
// format). While a memo lives on a thread, the answer for the text last checked there is kept and
// given again for that same text; the memo must not outlive the text.
class StrictJsonMemo {
 public:
  StrictJsonMemo() noexcept;
  ~StrictJsonMemo();
  StrictJsonMemo(const StrictJsonMemo&) = delete;
  StrictJsonMemo& operator=(const StrictJsonMemo&) = delete;

  // The answer kept for exactly this text (same bytes at the same place), if any.
  static std::optional<bool> known(std::string_view text) noexcept;
  static void remember(std::string_view text, bool strict) noexcept;

 private:
  StrictJsonMemo* outer_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool strict_ = false;
};

}  // namespace quorvel::detection
