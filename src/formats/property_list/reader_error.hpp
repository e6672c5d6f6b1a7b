#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors/app_error.hpp"

namespace quorvel::comparison::property_list {

inline constexpr std::string_view BUDGET_SPENT = "read budget spent";

enum class IoKind : std::uint8_t { UnexpectedEof, InvalidInput, Other };

// A failure of the property-list reader: a category, named in words run together each
// capitalised (such as InvalidDateString), with the byte offset where it was found when known;
// or an I/O failure of the byte source.
struct ReaderError {
  std::string category;
  std::optional<std::uint64_t> offset;
  std::optional<IoKind> io_kind;
  std::string io_text;

  static ReaderError at(std::string category, std::optional<std::uint64_t> offset = std::nullopt) {
    return ReaderError{std::move(category), offset, std::nullopt, {}};
  }
  static ReaderError io(IoKind kind, std::string text) { return ReaderError{"Io", std::nullopt, kind, std::move(text)}; }

  // The category's name, then " (offset N)" when there is an offset.
  std::string description() const;
  bool budget_spent() const noexcept { return io_kind == IoKind::Other && io_text == BUDGET_SPENT; }
};

// The plain sentence for a reader failure, with ", at byte N" where the offset helps.
std::string described_error(const ReaderError& error);

// InvalidPlist with the detail "{label} plist: {sentence}".
errors::AppError invalid(std::string_view label, const ReaderError& error);

// InvalidPlist with the detail "{label} plist: {sentence}" for a sentence of the guards.
errors::AppError invalid_with(std::string_view label, std::string_view sentence);

}  // namespace quorvel::comparison::property_list
