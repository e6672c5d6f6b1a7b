/*
 * Opens a PDF from memory with qpdf and turns one page at a time into plain text. A loaded
 * document keeps its qpdf object and a page list that is filled on first use, and both
 * page_numbers and extract_text_by_page read that list. For a page, the inherited resources and
 * media box are resolved first, then the content streams are joined and run through the stream
 * processor into a text sink. The Processor carries state from page to page, so its counters and
 * font names are reset at the start of each extraction.
 */
#include "formats/pdf/pagelift/extraction.hpp"

#include <fmt/format.h>
#include <qpdf/QPDFExc.hh>

#include "formats/pdf/pagelift/fault.hpp"
#include "formats/pdf/pagelift/internal/processor.hpp"

namespace quorvel::pagelift {

using objects::Object;

// The special members are defined here because State is incomplete in the header, and unique_ptr
// needs the full type to destroy it.
Document::Document(std::unique_ptr<State> state) : state_(std::move(state)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Processor::Processor() : state_(std::make_unique<State>()) {}
Processor::Processor(Processor&&) noexcept = default;
Processor::~Processor() = default;

std::expected<Document, OutputError> load_with(const std::string& description, std::string_view bytes,
                                               const std::optional<std::string>& password) {
  // State lives on the heap, so moving the Document leaves the QPDF object and the page list at
  // the same address.
  auto state = std::make_unique<Document::State>();
  state->description = description;
  try {
    // Without this, qpdf prints its warnings about damaged files to standard error.
    state->qpdf.setSuppressWarnings(true);
    state->qpdf.processMemoryFile(state->description.c_str(), bytes.data(), bytes.size(),
                                  password ? password->c_str() : nullptr);
  } catch (const QPDFExc& e) {
    // Opening fails as unsupported only for encryption: a security handler or form qpdf lacks.
    if (e.getErrorCode() == qpdf_e_unsupported) return std::unexpected(OutputError::unsupported_encryption(e.what()));
    return std::unexpected(OutputError::pdf(e.what()));
  } catch (const std::exception& e) {
    return std::unexpected(OutputError::pdf(e.what()));
  }
  return Document(std::move(state));
}

namespace {

std::expected<const std::vector<QPDFObjectHandle>*, OutputError> pages_of(Document::State& document) {
  // A flag rather than an emptiness test, so a document with no pages is not listed again. It is
  // set after success, so a failed listing is retried on the next call.
  if (!document.pages_listed) {
    try {
      document.pages = document.qpdf.getAllPages();
    } catch (const std::exception& e) {
      return std::unexpected(OutputError::pdf(e.what()));
    }
    document.pages_listed = true;
  }
  return &document.pages;
}

// The page's content streams decoded and joined, at most `cap` bytes plus one.
std::expected<std::string, OutputError> page_content(Object page, std::uint64_t cap) {
  Object contents = objects::maybe_deref(objects::entry(page, "Contents"));
  std::vector<Object> streams;
  if (contents.isStream()) {
    streams.push_back(contents);
  } else if (contents.isArray()) {
    for (Object item : contents.getArrayAsVector()) {
      item = objects::maybe_deref(item);
      if (item.isStream()) streams.push_back(item);
    }
  }
  std::string joined;
  for (Object& stream : streams) {
    // The line break keeps the last token of one stream from merging with the first of the next.
    if (!joined.empty()) joined.push_back('\n');
    // The min stops the subtraction from wrapping: with cap 10 and 10 bytes joined, the separator
    // makes 11 and left becomes 0.
    std::uint64_t left = cap - std::min<std::uint64_t>(cap, joined.size());
    bool exceeded = false;
    joined += objects::get_contents(stream, static_cast<std::size_t>(left), &exceeded);
    // Overlong content is cut short here without an error; the limit is reported later by
    // process_stream_at_depth.
    if (exceeded || joined.size() > cap) break;
  }
  return joined;
}

}  // namespace

std::expected<std::vector<std::uint32_t>, OutputError> page_numbers(Document& document) {
  auto pages = pages_of(document.state());
  if (!pages) return std::unexpected(pages.error());
  // Exactly 10,000 pages pass and 10,001 are refused, before the number list is allocated.
  if ((*pages)->size() > max_pages) {
    return std::unexpected(OutputError::safety_limit("page count"));
  }
  std::vector<std::uint32_t> numbers((*pages)->size());
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<std::uint32_t>(i + 1);
  return numbers;
}

std::expected<std::string, OutputError> extract_text_by_page(Document& document, Processor& processor,
                                                             std::uint32_t page_number) {
  std::string text;
  PlainTextOutput sink(text);
  auto pages = pages_of(document.state());
  if (!pages) return std::unexpected(pages.error());
  // Zero has to be refused here, since page_number - 1 below is unsigned and would wrap.
  if (page_number == 0 || page_number > (*pages)->size()) {
    return std::unexpected(OutputError::pdf(fmt::format("page number {} not found", page_number)));
  }
  Processor::State& state = processor.state();
  // A resource name such as F1 may stand for another font on the next page, so names must not
  // carry over.
  state.fonts_by_name.clear();
  state.stream_bytes = 0;
  state.operation_count = 0;
  Object page = objects::maybe_deref((**pages)[page_number - 1]);
  if (!page.isDictionary() || page.isStream()) {
    return std::unexpected(OutputError::pdf("page object: expected Dictionary"));
  }
  Object resources = inherited_attribute(page, "Resources", [](Object v) { return v.isDictionary() && !v.isStream(); })
                         .value_or(state.empty_resources);
  auto media_box = inherited_attribute(page, "MediaBox", [](Object v) { return v.isArray(); });
  if (!media_box) {
    return std::unexpected(OutputError::invalid_structure("page is missing MediaBox"));
  }
  std::vector<double> box = *objects::numbers_of(*media_box);
  if (box.size() < 4) {
    return std::unexpected(OutputError::invalid_structure("MediaBox has fewer than four values"));
  }
  // The second and fourth values are the vertical bounds: 0 and 792 for [0 0 612 792].
  sink.start_page(box[1], box[3]);
  auto content = page_content(page, max_stream_bytes_per_page);
  if (!content) return std::unexpected(content.error());
  // The page's own content is depth 0, the starting point for the form depth limit.
  if (auto status = process_stream_at_depth(state, std::move(*content), resources, sink, 0); !status) {
    return std::unexpected(status.error());
  }
  return text;
}

}  // namespace quorvel::pagelift
