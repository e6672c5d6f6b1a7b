// The JSON and JSONC reader, its outline and the strict checker behind its error messages: they
// must agree on what reads, never crash, and what reads must write back as valid UTF-8 JSON that
// reads to the same value. (The strict checker may find nothing wrong in a text the reader refuses,
// such as one ending inside a block comment or holding a lone surrogate escape: the message then
// says "unexpected text" at the reader's position.) The reader and the strict checker share one
// tokenizer but read it in two dialects, JSONC scalar runs against standard JSON byte by byte:
// standard JSON must read without leniency, and what reads without leniency must be standard JSON.
// Read through a window of a few bytes, the reader reads the same.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "formats/json/document.hpp"
#include "formats/json/outline.hpp"
#include "formats/json/read_window.hpp"
#include "formats/json/reading_errors.hpp"
#include "formats/json/syntax.hpp"
#include "formats/json/tokenizer.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/tree.hpp"
#include "base/value/tree_bridge.hpp"

namespace {

using namespace quorvel;
using comparison::json::syntax::read_value;
namespace syntax = comparison::json::syntax;

// What the error message says when the strict checker finds nothing wrong.
constexpr std::string_view strict_check_passed = ": unexpected text at ";

bool strict_check_passes(std::string_view text) {
  return comparison::json::invalid_json_detail(text, "Left", 0).find(strict_check_passed) != std::string::npos;
}

// Standard JSON fails the reader only where the reader asks more than the syntax: UTF-8, decodable
// escapes, nesting within the limit.
bool reader_may_refuse_standard_json(const syntax::Failure& failure) {
  return failure.reason == syntax::Reason::InvalidUtf8 || failure.reason == syntax::Reason::UndecodableString ||
         failure.too_deep();
}

void check_writes_back(const value::Value& v) {
  for (const std::string& written : {value::to_compact_json(v), value::to_pretty_json(v)}) {
    FUZZ_CHECK(encodings::is_valid_utf8(written));
    auto again = read_value(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->value == v);
    FUZZ_CHECK(!again->lenient);
    FUZZ_CHECK(again->duplicates.empty());
  }
}

// Reading through windows of a few bytes, which cut the tokens everywhere, reads the same tree or
// fails the same way at the same byte.
void check_windows_change_nothing(std::string_view text, const std::expected<syntax::DocumentRead, syntax::Failure>& whole) {
  for (const std::size_t capacity : {std::size_t{1}, 2 + text.size() % 7}) {
    auto window = comparison::json::ReadWindow::over(text, capacity);
    const auto windowed = syntax::read_document(window);
    FUZZ_CHECK(windowed.has_value() == whole.has_value());
    if (!whole) {
      FUZZ_CHECK(windowed.error() == whole.error());
      continue;
    }
    FUZZ_CHECK(value::to_compact_json(windowed->document.root()) == value::to_compact_json(whole->document.root()));
    FUZZ_CHECK(windowed->duplicates == whole->duplicates);
    FUZZ_CHECK(windowed->lenient == whole->lenient);
  }
}

// The quick pass over a top-level object's names finds, in plain JSON, the names the reader keeps
// in their order (a repeated name once); on any other text it only ends.
void check_top_names(std::string_view text, const value::Node* plain_root) {
  std::vector<std::string> names;
  comparison::json::for_each_top_name_unchecked(text, [&](std::string_view name, bool escaped) {
    if (plain_root == nullptr) return;
    FUZZ_CHECK(escaped == (name.find('\\') != std::string_view::npos));
    auto decoded = escaped ? syntax::string_value("\"" + std::string(name) + "\"") : std::optional(std::string(name));
    FUZZ_CHECK(decoded.has_value());
    if (std::find(names.begin(), names.end(), *decoded) == names.end()) names.push_back(std::move(*decoded));
  });
  if (plain_root == nullptr || !plain_root->is_object()) return;
  const auto fields = plain_root->fields();
  FUZZ_CHECK(names.size() == fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) FUZZ_CHECK(names[i] == fields[i].name());
}

// The arena reader agrees with the heap reader, and its compact text with kept spellings reads back
// to the same tree and spellings.
void check_document_agrees(std::string_view text, const std::expected<syntax::Read, syntax::Failure>& read) {
  auto document = syntax::read_document(text);
  check_windows_change_nothing(text, document);
  FUZZ_CHECK(document.has_value() == read.has_value());
  if (text.starts_with('{'))
    check_top_names(text, document && !document->lenient ? &document->document.root() : nullptr);
  if (!read) {
    FUZZ_CHECK(document.error() == read.error());
    return;
  }
  const value::Node& root = document->document.root();
  FUZZ_CHECK(value::to_value(root) == read->value);
  FUZZ_CHECK(document->duplicates == read->duplicates);
  FUZZ_CHECK(document->lenient == read->lenient);
  value::SpellingTable kept = value::spellings_of(root);
  value::SpellingTable table = read->spellings;
  // A repeated name's spelling is listed where it was read by one, at the name's first place by the other.
  const auto by_pointer = [](const value::NumberSpelling& a, const value::NumberSpelling& b) {
    return a.pointer < b.pointer;
  };
  if (!read->duplicates.empty()) {
    std::sort(kept.begin(), kept.end(), by_pointer);
    std::sort(table.begin(), table.end(), by_pointer);
  }
  FUZZ_CHECK(kept == table);
  auto again = read_value(value::to_compact_json(root));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->value == read->value);
  FUZZ_CHECK(again->spellings == value::spellings_of(root));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto read = read_value(text);
  check_document_agrees(text, read);
  // The tree-less check agrees with the readers on what plain JSON is.
  FUZZ_CHECK(comparison::json::is_strict(text) == (read.has_value() && !read->lenient));
  auto outlined = comparison::json::syntax::outline(text);
  FUZZ_CHECK(read.has_value() == outlined.has_value());
  FUZZ_CHECK(read.has_value() == comparison::json::parse_noting_leniency(text, "Left").has_value() ||
             text.starts_with(encodings::utf8_byte_order_mark));
  const bool valid_text = encodings::is_valid_utf8(text);
  const auto fault = syntax::strict_fault(text);
  if (fault) FUZZ_CHECK(fault->position <= text.size() && (!fault->at_end() || fault->position == text.size()));
  if (!read) {
    FUZZ_CHECK(read.error() == outlined.error());
    FUZZ_CHECK(!comparison::json::read_strict(text));
    FUZZ_CHECK(fault || reader_may_refuse_standard_json(read.error()));
    FUZZ_CHECK(read.error().position <= text.size());
    FUZZ_CHECK(!read.error().at_end() || read.error().position == text.size());
    if (read.error().too_deep()) return 0;
    FUZZ_CHECK(!comparison::json::invalid_json_detail(text, "Left", read.error().position).empty());
    return 0;
  }
  FUZZ_CHECK(!fault == !read->lenient);
  FUZZ_CHECK(outlined->start() <= outlined->end() && outlined->end() <= text.size());
  FUZZ_CHECK(comparison::json::read_strict(text).has_value() == !read->lenient);
  // The strict checker reads the text with what only JSONC allows blanked out, which keeps
  // the text as it is when it is not UTF-8.
  if (valid_text) FUZZ_CHECK(strict_check_passes(text));
  FUZZ_CHECK(comparison::json::document_spellings(text, read->value) == read->spellings);
  check_writes_back(read->value);
  return 0;
}
