#pragma once

#include <compare>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/file_io/mapped_file.hpp"

namespace quorvel::domain {

// The text of a source: a string of its own, or the bytes of a regular file mapped for reading
// when they are the text as they stand. A large file read into fresh memory costs zeroing and
// copying every page, more than the reading of its text that follows; its mapping costs neither.
class SourceText {
 public:
  SourceText() = default;
  SourceText(std::string text) noexcept : owned_(std::move(text)) {}
  SourceText(const char* text) : owned_(text) {}
  explicit SourceText(std::shared_ptr<const file_io::MappedFile> mapped) noexcept : mapped_(std::move(mapped)) {}

  std::string_view view() const noexcept { return mapped_ ? mapped_->bytes() : std::string_view(owned_); }
  operator std::string_view() const noexcept { return view(); }
  const char* data() const noexcept { return view().data(); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return view().empty(); }
  // Whether the text is the file's mapping rather than a string.
  bool is_mapped() const noexcept { return mapped_ != nullptr; }

  friend bool operator==(const SourceText& a, const SourceText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const SourceText& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  std::string owned_;
  std::shared_ptr<const file_io::MappedFile> mapped_;
};

}  // namespace quorvel::domain
