#pragma once

#include <string>

namespace quorvel::pagelift {

// The one error value of the extractor. The reading road reads only `display()`, whose prefixes
// and the words "password" and "decrypt" decide what the user is told.
struct OutputError {
  enum class Kind { Format, Io, Pdf, SafetyLimit, InvalidStructure, UnsupportedEncryption };
  Kind kind;
  std::string text;

  static OutputError pdf(std::string text) { return {Kind::Pdf, std::move(text)}; }
  static OutputError safety_limit(std::string text) { return {Kind::SafetyLimit, std::move(text)}; }
  static OutputError invalid_structure(std::string text) { return {Kind::InvalidStructure, std::move(text)}; }
  // Encrypted by a security handler or in a form the reader does not know.
  static OutputError unsupported_encryption(std::string text) { return {Kind::UnsupportedEncryption, std::move(text)}; }

  std::string display() const;
};

}  // namespace quorvel::pagelift
