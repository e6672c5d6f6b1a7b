#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/pdf/pagelift/output_error.hpp"

// The PDF text extractor: a loaded document, its pages, and the text of each page. Malformed
// content, fonts and dictionaries throw pagelift::Fault (and the object reader's own exceptions);
// limits, structure and reader errors are OutputError values.
namespace quorvel::pagelift {

class Document {
 public:
  struct State;
  explicit Document(std::unique_ptr<State> state);
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// Loads a document from bytes that must outlive it. With a password, only that one is tried;
// without, the empty one opens an encrypted file when it can.
std::expected<Document, OutputError> load_with(const std::string& description, std::string_view bytes,
                                               const std::optional<std::string>& password);

// One per document: its font caches and the per-page counters.
class Processor {
 public:
  struct State;
  Processor();
  Processor(Processor&&) noexcept;
  ~Processor();
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

inline constexpr std::size_t max_pages = 10'000;
inline constexpr int max_form_depth = 64;
inline constexpr std::uint64_t max_stream_bytes_per_page = std::uint64_t{128} << 20;
inline constexpr std::uint64_t max_operations_per_page = 5'000'000;
inline constexpr std::size_t max_page_text_bytes = std::size_t{16} << 20;
inline constexpr int max_inherited_dictionaries = 1'024;

// The page numbers of the page tree, ascending from 1.
std::expected<std::vector<std::uint32_t>, OutputError> page_numbers(Document& document);

std::expected<std::string, OutputError> extract_text_by_page(Document& document, Processor& processor,
                                                             std::uint32_t page_number);

}  // namespace quorvel::pagelift
