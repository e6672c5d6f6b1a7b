#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel::comparison::structured_write {

// Where every value, member and item of a JSON or JSONC text sits, as one array of small records
// in document order (a container is followed by its subtree), with scalars read from the text
// when asked: the writer outlines each text once per merge and several writes share it.
class FlatOutline {
 public:
  enum class Kind : std::uint8_t { Null, False, True, Number, String, Object, Array };
  static constexpr std::uint32_t none = 0xffffffffu;

  struct Node {
    std::uint32_t start = 0;      // first byte of the value (an opening bracket or quote)
    std::uint32_t end = 0;        // just after it
    std::uint32_t key_start = 0;  // a member's opening name quote; an item's value
    // The comma that follows the child, or without one the byte after its value and gap.
    std::uint32_t separator = 0;
    std::uint32_t subtree = 1;  // records of this value and everything under it
    std::uint32_t count = 0;    // children of a container
    // A member's name: its length as written when it needs no decoding, else `decoded_bit` and
    // its place among the decoded names.
    std::uint32_t name = none;
    Kind kind = Kind::Null;
    std::uint8_t flags = 0;
  };
  static constexpr std::uint32_t decoded_bit = 0x80000000u;
  static constexpr std::uint8_t has_comma_flag = 1;
  static constexpr std::uint8_t trailing_comma_flag = 2;
  static constexpr std::uint8_t escaped_flag = 4;   // a string whose value needs decoding
  static constexpr std::uint8_t integral_flag = 8;  // a number without fraction or exponent

  // The outline of the single value in `text` after `start`; none where the JSON reader fails, and
  // for texts of 4 GiB or more, which its offsets cannot address.
  static std::optional<FlatOutline> read(std::string_view text, std::size_t start);

  std::string_view text() const noexcept { return text_; }
  const Node& at(std::uint32_t index) const noexcept { return nodes_[index]; }
  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(nodes_.size()); }

  bool is_container(std::uint32_t i) const noexcept {
    return nodes_[i].kind == Kind::Object || nodes_[i].kind == Kind::Array;
  }
  bool has_comma(std::uint32_t i) const noexcept { return (nodes_[i].flags & has_comma_flag) != 0; }
  bool trailing_comma(std::uint32_t i) const noexcept { return (nodes_[i].flags & trailing_comma_flag) != 0; }
  std::string_view span(std::uint32_t i) const noexcept {
    return text_.substr(nodes_[i].start, nodes_[i].end - nodes_[i].start);
  }
  // The decoded name of a member.
  std::string_view name(std::uint32_t i) const noexcept;
  // The decoded text of a string value.
  std::string_view string_value(std::uint32_t i) const noexcept;
  // The double a number reads as (integers converted).
  double number_value(std::uint32_t i) const noexcept;

  // The children of a container, in text order.
  std::vector<std::uint32_t> children(std::uint32_t i) const;
  // The first child and the one after a child.
  std::uint32_t first_child(std::uint32_t i) const noexcept { return i + 1; }
  std::uint32_t next_sibling(std::uint32_t i) const noexcept { return i + nodes_[i].subtree; }

 private:
  std::string_view text_;
  std::vector<Node> nodes_;
  std::vector<std::string> decoded_names_;
  std::unordered_map<std::uint32_t, std::string> decoded_strings_;
};

}  // namespace quorvel::comparison::structured_write
