/*
 * Collects text for the requested PDF pages from three sources in turn: the process's cache, then
 * the stored pages, then drawing and recognition. The lists texts and recognized run parallel to
 * positions, so index i means the same page in all three. What a later source finds is passed back
 * to the earlier ones, provided the file's identity and stored record could be read.
 */
#include "formats/ocr/pdf_pages.hpp"

#include <algorithm>

#include "formats/ocr/cache.hpp"
#include "formats/ocr/recognition.hpp"
#include "formats/ocr/stored_pages.hpp"

namespace quorvel::comparison::ocr {

namespace {

using Texts = std::vector<std::optional<std::string>>;

// An empty string counts as found: the page was read and held no text.
bool all_found(const Texts& texts) {
  return std::all_of(texts.begin(), texts.end(), [](const auto& text) { return text.has_value(); });
}

// Any failed step gives none for this page alone; the others go on.
std::optional<std::string> page_recognized(const quorvel::platform::PdfDocument& document, std::size_t index,
                                           quorvel::platform::Recognizer& recognizer) {
  const auto box = document.page_box(index);
  if (!box) return std::nullopt;
  const auto drawing = page_drawing(*box);
  if (!drawing) return std::nullopt;
  auto image = document.draw(index, drawing->width, drawing->height, drawing->scale, drawing->box_width,
                             drawing->box_height);
  if (!image) return std::nullopt;
  auto lines = platform::recognize(recognizer, *image);
  if (!lines) return std::nullopt;
  return page_text(*lines);
}

}  // namespace

std::optional<Texts> pdf_pages(const std::filesystem::path& path, const std::vector<std::size_t>& positions,
                               const std::function<bool()>& cancelled) {
  return pdf_pages(path, positions, cancelled, system_services());
}

std::optional<Texts> pdf_pages(const std::filesystem::path& path, const std::vector<std::size_t>& positions,
                               const std::function<bool()>& cancelled, const Services& services) {
  if (positions.empty()) return Texts{};
  const auto identity = FileIdentity::of(path);
  Texts texts(positions.size());
  if (identity) {
    for (std::size_t i = 0; i < positions.size(); ++i) texts[i] = cached(*identity, positions[i]);
  }
  if (all_found(texts)) return texts;

  auto stored = read_stored_pages(path);
  if (stored) {
    for (std::size_t i = 0; i < positions.size(); ++i) {
      if (texts[i]) continue;
      const auto found = stored->pages.find(positions[i]);
      if (found == stored->pages.end()) continue;
      texts[i] = found->second;
      // Lets the next call in this process find the page without the stored record.
      if (identity) remember(*identity, positions[i], found->second);
    }
    if (all_found(texts)) return texts;
  }

  // New texts by request place; drawn only with a recognizer and a document that opens unlocked.
  Texts recognized(positions.size());
  std::unique_ptr<quorvel::platform::PdfDocument> document;
  if (services.recognizer != nullptr && services.open_pdf) document = services.open_pdf(path);
  if (document && document->unlocked()) {
    const std::size_t page_count = document->page_count();
    for (std::size_t i = 0; i < positions.size(); ++i) {
      if (texts[i]) continue;
      // Asked before each page still missing. A true answer ends the call before the texts
      // recognized so far are remembered or stored, which happens in the loop further down.
      if (cancelled && cancelled()) return std::nullopt;
      // With 3 pages, position 7 stays none instead of being drawn.
      if (positions[i] >= page_count) continue;
      recognized[i] = page_recognized(*document, positions[i], *services.recognizer);
    }
  }
  document.reset();

  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (!recognized[i]) continue;
    if (identity) remember(*identity, positions[i], *recognized[i]);
    if (stored) stored->pages.emplace(positions[i], *recognized[i]);
    // The move comes last because the two lines above still copy from it.
    texts[i] = std::move(recognized[i]);
  }
  if (stored) save_stored_pages(*stored);
  return texts;
}

}  // namespace quorvel::comparison::ocr
