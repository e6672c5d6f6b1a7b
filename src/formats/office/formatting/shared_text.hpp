#pragma once

#include <compare>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorvel::comparison::document::formatting {

// An immutable text shared by every record that holds it, with its hash worked out once. Style
// names, fonts, colours and list markers are read once and then held by many runs and paragraphs;
// sharing them keeps a long name from being copied, hashed or compared once per run.
class SharedText {
 public:
  // The empty text.
  SharedText();
  explicit SharedText(std::string_view text);

  std::string_view view() const noexcept { return body_->text; }
  const std::string& str() const noexcept { return body_->text; }
  std::size_t hash() const noexcept { return body_->hash; }
  bool empty() const noexcept { return body_->text.empty(); }
  // Whether both hold the very same text object (equal texts of one pool always do).
  bool same_body(const SharedText& other) const noexcept { return body_ == other.body_; }
  const void* identity() const noexcept { return body_.get(); }

  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.body_ == b.body_ || (a.body_->hash == b.body_->hash && a.body_->text == b.body_->text);
  }
  // Bytewise, as texts order.
  friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) noexcept {
    if (a.body_ == b.body_) return std::strong_ordering::equal;
    return a.body_->text.compare(b.body_->text) <=> 0;
  }
  friend bool operator==(const SharedText& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  struct Body {
    std::string text;
    std::size_t hash = 0;
  };
  std::shared_ptr<const Body> body_;
};

struct SharedTextHash {
  std::size_t operator()(const SharedText& text) const noexcept { return text.hash(); }
};

// The texts of one document, each held once: reading the same name twice gives the same body, so
// records of one document compare their texts by identity.
class TextPool {
 public:
  SharedText intern(std::string_view text);
  // Whether the pool holds this text already.
  bool holds(std::string_view text) const { return texts_.contains(text); }

 private:
  // Keys view the texts of the values, which never move.
  std::unordered_map<std::string_view, SharedText> texts_;
};

}  // namespace quorvel::comparison::document::formatting
