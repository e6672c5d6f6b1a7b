/*
 * Computes the budget for a text and holds the slower paths of the budgeted reader: reads that may
 * come up short, and the choice of error when an exact read cannot be met.
 */
#include "formats/property_list/budgeted.hpp"

#include <algorithm>
#include <limits>

namespace quorvel::comparison::property_list {

namespace {

constexpr std::uint64_t BUDGET_FACTOR = 64;
constexpr std::uint64_t SMALLEST_BUDGET = 16ull << 20;
constexpr std::uint64_t LARGEST_BUDGET = 256ull << 20;

}  // namespace

std::uint64_t read_budget(std::size_t length) noexcept {
  // Checked before multiplying, so that the product below cannot wrap. Between the bounds, 1 MiB
  // of text gives 64 MiB.
  if (length > std::numeric_limits<std::uint64_t>::max() / BUDGET_FACTOR) return LARGEST_BUDGET;
  return std::clamp<std::uint64_t>(length * BUDGET_FACTOR, SMALLEST_BUDGET, LARGEST_BUDGET);
}

std::expected<std::string_view, ReaderError> Budgeted::read(std::size_t count) {
  if (budget_ == 0) return spent();
  const std::uint64_t left = position_ < text_.size() ? text_.size() - position_ : 0;
  const std::uint64_t given = std::min<std::uint64_t>({count, left, budget_});
  // substr throws when the start lies past the end, hence the clamp.
  const std::string_view bytes = text_.substr(static_cast<std::size_t>(std::min<std::uint64_t>(position_, text_.size())),
                                              static_cast<std::size_t>(given));
  position_ += given;
  budget_ -= given;
  return bytes;
}

std::expected<std::string_view, ReaderError> Budgeted::read_exact_checked(std::size_t count) {
  auto bytes = read(count);
  if (!bytes) return bytes;
  if (bytes->size() < count) {
    // The short read has already moved the position and been charged. With 10 bytes of budget and
    // 15 of text left, asking for 20 ends here as a spent budget; if both run out together, the
    // budget is reported too.
    if (budget_ == 0) return spent();
    return std::unexpected(ReaderError::io(IoKind::UnexpectedEof, "unexpected end of file"));
  }
  return bytes;
}

std::unexpected<ReaderError> Budgeted::spent() {
  return std::unexpected(ReaderError::io(IoKind::Other, std::string(BUDGET_SPENT)));
}

std::unexpected<ReaderError> Budgeted::out_of_range() {
  return std::unexpected(ReaderError::io(IoKind::InvalidInput, "position out of range"));
}

}  // namespace quorvel::comparison::property_list
