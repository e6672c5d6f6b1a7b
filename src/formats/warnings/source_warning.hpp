#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::comparison::warnings {

enum class Source { Left, Right };

// A warning about one side that does not stop a comparison.
struct SourceWarning {
  enum class Kind {
    // Never material.
    Plain,
    // Material only beyond the warnings with the same key on the other side.
    Paired,
    // Always material.
    Material,
  };

  std::string message;
  Kind kind = Kind::Plain;
  // What a paired warning is about, such as a path; empty for the other kinds.
  std::string key;

  static SourceWarning plain(std::string message) { return SourceWarning{std::move(message), Kind::Plain, {}}; }
  static SourceWarning paired(std::string message, std::string key) {
    return SourceWarning{std::move(message), Kind::Paired, std::move(key)};
  }
  static SourceWarning material(std::string message) { return SourceWarning{std::move(message), Kind::Material, {}}; }

  // The key of a paired warning; none for the other kinds.
  std::optional<std::string_view> pairing_key() const {
    if (kind != Kind::Paired) return std::nullopt;
    return std::string_view(key);
  }

  friend bool operator==(const SourceWarning&, const SourceWarning&) = default;
};

// A warning as the result lists it: material warnings count among the differences.
struct ClassifiedWarning {
  std::string message;
  bool material = false;

  friend bool operator==(const ClassifiedWarning&, const ClassifiedWarning&) = default;
};

}  // namespace quorvel::comparison::warnings
