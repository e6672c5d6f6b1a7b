#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value/tree.hpp"

namespace quorvel::comparison::structured_write {

// A target and a source outlined once, for several writes into the same texts (a merge writes up
// to four). Read only once made, so writes on several threads may share it; the texts must
// outlive it.
class JsonSources {
 public:
  JsonSources(std::optional<std::string_view> target, std::optional<std::string_view> source);
  ~JsonSources();
  JsonSources(const JsonSources&) = delete;
  JsonSources& operator=(const JsonSources&) = delete;

  struct Parts;
  const Parts& parts() const noexcept { return *parts_; }

 private:
  std::unique_ptr<Parts> parts_;
};

// The value written into a JSON or JSONC target so that what did not change stays as written
// (comments, spacing, member order, trailing commas, number spellings); new values take the
// target's style and the source's member order and spellings. Without a target that reads as
// JSON, the value written fresh with two-space indentation and a final line feed. Never fails.
std::string write_json(const value::Node& value, std::optional<std::string_view> target,
                       std::optional<std::string_view> source);
std::string write_json(const value::Node& value, const JsonSources& sources);

// SipHash-1-3 with zero keys over a value's fingerprint bytes: member order and number spelling
// do not count.
std::uint64_t fingerprint_value(const value::Node& value);

// Which old item each new item rewrites: equal fingerprints in their longest common order, and the
// items between them by position; lists of equal length, or too long for the table, by position.
std::vector<std::pair<std::size_t, std::size_t>> pair_items(std::span<const std::uint64_t> old_items,
                                                            std::span<const std::uint64_t> new_items);

// SipHash-1-3 with zero keys.
std::uint64_t siphash13(std::string_view bytes) noexcept;

}  // namespace quorvel::comparison::structured_write
