#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// Word shows a run in capitals when its character formatting says so (caps or smallCaps: on the
// run, its character style, its paragraph's style or the document defaults) while the stored text
// keeps its case. Rewriting such runs in upper case before the text is read lets a document
// compare in the case it is shown in.
namespace quorvel::comparison::document::word_caps {

enum class Switch : std::uint8_t { Unset, On, Off };

struct Style {
  std::optional<std::string> based_on;
  Switch caps = Switch::Unset;
};

// Based-on chains are followed this many styles deep at most, so circular ones end.
inline constexpr std::size_t CHAIN_LIMIT = 32;

class CapsStyles {
 public:
  // The styles of a styles part; what was read before a parser error counts.
  static CapsStyles read(std::string_view styles);

  // The style's switch, inherited along its based-on chain; unset for unknown styles.
  Switch caps(std::string_view id) const;
  Switch document_default() const noexcept { return default_; }

 private:
  std::unordered_map<std::string, Style> styles_;
  Switch default_ = Switch::Unset;
};

// Whether an on/off property with this value is on: missing, or anything but "0", "off", "none"
// and "false".
bool switched_on(const std::optional<std::string_view>& value) noexcept;

// The part with the text of every run shown in capitals in upper case (full case mapping), all
// markup and every other byte unchanged.
std::string in_capitals(std::string_view part, const CapsStyles& styles);

}  // namespace quorvel::comparison::document::word_caps
