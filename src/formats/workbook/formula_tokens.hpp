#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::comparison::workbook {

// The binary formats' parsed formulas: one decompiler, operand sizes by format.
enum class TokenFormat : std::uint8_t { Biff8, Biff12 };

struct FormulaContext {
  TokenFormat format = TokenFormat::Biff8;
  std::uint32_t row = 0;  // the cell's, for the relative references of shared formulas
  std::uint32_t column = 0;
  // A sheet reference (ixti) and a defined name (index from 1) by number; none gives "#REF!".
  std::function<std::optional<std::string>(std::uint32_t)> sheet;
  std::function<std::optional<std::string>(std::uint32_t)> name;
};

// The formula text without "=", or none when the tokens do not read (unknown or cut short).
// The operand stack is bounded by the tokens read, and each token is read once.
std::optional<std::string> decompile_formula(std::string_view tokens, const FormulaContext& context);

// The token stream's first token is a reference to a shared or array formula's anchor.
std::optional<std::pair<std::uint32_t, std::uint32_t>> anchor_reference(std::string_view tokens, TokenFormat format);

}  // namespace quorvel::comparison::workbook
