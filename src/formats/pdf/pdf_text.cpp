/*
 * Turns a PDF file into one UTF-8 text with the offset at which each page starts.
 * extract_pdf_cancellable reads the file within a size limit and decides by its bytes whether to
 * treat it as a PDF; extract_pdf_bytes then runs the extractor page by page. Pages that come out
 * blank go to text recognition, after which the page texts are tidied and joined. A refused
 * pre-check, an extractor error or a caught exception leads to salvage_pdf_text instead.
 * Cancellation and exceeded limits are returned as errors.
 */
#include "formats/pdf/pdf_text.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "base/document/document_name.hpp"
#include "formats/pdf/pdf_salvage.hpp"
#include "formats/ocr/pdf_pages.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/file_io/file.hpp"
#include "formats/pdf/pagelift/extraction.hpp"
#include "base/file_io/byte_tests.hpp"

namespace quorvel::comparison::document {

namespace {

constexpr std::uint64_t MAX_PDF_FILE_BYTES = 134'217'728;
constexpr std::size_t PDF_HEADER_WINDOW = 1'024;
constexpr std::string_view PDF_HEADER_MARK = "%PDF-";
constexpr std::uint64_t MAX_PREDICTOR_ROW = 134'217'736;
constexpr std::size_t MAX_PAGE_TEXTS = 10'000;
constexpr std::size_t MAX_TIDIED_PAGE_BYTES = 16'777'216;
constexpr std::size_t MAX_TIDIED_TEXT_BYTES = 67'108'864;
// Blocks below this size or line count are not treated as copies, so three equal short lines are
// kept.
constexpr std::size_t MIN_COPY_BYTES = 128;
constexpr std::size_t MIN_COPY_LINES = 4;

// True while this thread is inside the extractor; the extractor's faults are caught there and
// turned into notes, never reported.
thread_local bool READING_PDF = false;

class ReadingPdf {
 public:
  ReadingPdf() { READING_PDF = true; }
  ~ReadingPdf() { READING_PDF = false; }
  ReadingPdf(const ReadingPdf&) = delete;
  ReadingPdf& operator=(const ReadingPdf&) = delete;
};

bool is_blank(std::string_view text) { return encodings::trim_unicode_white_space(text).empty(); }

// Takes ascending page numbers and folds runs of three or more into a range. For 1, 2, 3, 5, 7, 8
// the inner loop stops at 3, at 5 and at 8, which gives "1–3, 5, 7, 8".
std::string lines_note_list(const std::vector<std::size_t>& pages) {
  std::string out;
  std::size_t i = 0;
  while (i < pages.size()) {
    std::size_t j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    if (j == i) {
      out += std::to_string(pages[i]);
    } else if (j == i + 1) {
      out += fmt::format("{}, {}", pages[i], pages[j]);
    } else {
      out += fmt::format("{}\u2013{}", pages[i], pages[j]);
    }
    i = j + 1;
  }
  return out;
}

// Finds the greatest number written straight after the key anywhere in the bytes, or 0 if there is
// none. White space and plus signs are skipped, so /Columns 12 and /Columns +300 give 300, while a
// minus sign leaves the value at 0.
std::uint64_t largest_value_after(std::string_view bytes, std::string_view key) {
  std::uint64_t largest = 0;
  std::size_t at = bytes.find(key);
  while (at != std::string_view::npos) {
    std::size_t pos = at + key.size();
    while (pos < bytes.size() && (bytes[pos] == 0x09 || bytes[pos] == 0x0A || bytes[pos] == 0x0C ||
                                  bytes[pos] == 0x0D || bytes[pos] == 0x20 || bytes[pos] == '+')) {
      ++pos;
    }
    std::uint64_t value = 0;
    while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9') {
      std::uint64_t digit = static_cast<std::uint64_t>(bytes[pos] - '0');
      // Tested before multiplying, so a number too long for 64 bits sticks at the maximum instead
      // of wrapping to a small one that could pass the pre-check.
      value = value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10
                  ? std::numeric_limits<std::uint64_t>::max()
                  : value * 10 + digit;
      ++pos;
    }
    largest = std::max(largest, value);
    at = bytes.find(key, at + 1);
  }
  return largest;
}

bool contains(std::string_view bytes, std::string_view marker) { return bytes.find(marker) != std::string_view::npos; }

// Each line of the text, a carriage return before its line feed dropped, an unterminated last
// line counted.
std::size_t non_blank_lines(std::string_view text) {
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::size_t stop = end == std::string_view::npos ? text.size() : end;
    std::string_view line = text.substr(start, stop - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!is_blank(line)) ++count;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return count;
}

// Drops blank lines before the first line with content and keeps that line's indentation. A last
// line without a feed is not examined, so a text of spaces alone is returned unchanged.
std::string without_leading_blank_lines(std::string text) {
  std::size_t cut = 0;
  while (true) {
    std::size_t feed = text.find('\n', cut);
    if (feed == std::string::npos || !is_blank(std::string_view(text).substr(cut, feed - cut))) break;
    cut = feed + 1;
  }
  text.erase(0, cut);
  return text;
}

// Shortens a text that is one block k times over to that block, for k from 3 to 64. Three equal
// blocks of 200 bytes match at k = 3, where copy is 600 / 3 = 200. Blocks must agree byte for
// byte, line feeds included.
std::string without_repeated_copies(std::string text) {
  const std::size_t length = text.size();
  for (std::size_t k = 3; k <= 64; ++k) {
    if (length % k != 0) continue;
    const std::size_t copy = length / k;
    // Also keeps an empty text away from text[copy] below: its length divides by each k, but copy
    // is 0.
    if (copy < MIN_COPY_BYTES) continue;
    // A block that starts with a UTF-8 continuation byte would mean a cut through a character.
    if ((static_cast<unsigned char>(text[copy]) & 0xC0) == 0x80) continue;
    std::string_view first(text.data(), copy);
    if (non_blank_lines(first) < MIN_COPY_LINES) continue;
    bool repeated = true;
    for (std::size_t i = 1; i < k && repeated; ++i) {
      repeated = std::string_view(text).substr(i * copy, copy) == first;
    }
    if (!repeated) continue;
    text.resize(copy);
    return text;
  }
  return text;
}

// Trims the end of each line and drops blank lines at the end, keeping one final feed if the text
// had one: "a  \nb\n\n" becomes "a\nb\n". The first loop only looks for something to change, so a
// text that is already tidy is returned without a rebuild.
std::string without_trailing_white_space(std::string text) {
  bool ends_with_feed = !text.empty() && text.back() == '\n';
  bool rebuild = text.ends_with("\n\n");
  std::size_t start = 0;
  while (!rebuild) {
    std::size_t end = text.find('\n', start);
    std::string_view piece = std::string_view(text).substr(start, (end == std::string::npos ? text.size() : end) - start);
    if (encodings::trim_unicode_white_space_end(piece).size() != piece.size()) rebuild = true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!rebuild) return text;
  std::string out;
  out.reserve(text.size() + 1);
  start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    std::string_view piece = std::string_view(text).substr(start, (end == std::string::npos ? text.size() : end) - start);
    out += encodings::trim_unicode_white_space_end(piece);
    out.push_back('\n');
    if (end == std::string::npos) break;
    start = end + 1;
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  if (!out.empty() && ends_with_feed) out.push_back('\n');
  return out;
}

errors::AppError native(std::string message) { return errors::AppError::native(std::move(message)); }

}  // namespace

bool has_pdf_header(std::string_view bytes) {
  // The whole mark must lie in the first 1,024 bytes, so it may start at offset 1,019 at the
  // latest. Other bytes before it are accepted.
  std::string_view window = bytes.substr(0, std::min(bytes.size(), PDF_HEADER_WINDOW));
  return window.size() >= PDF_HEADER_MARK.size() && contains(window, PDF_HEADER_MARK);
}

// Looks for signs of a PDF in a file without the header mark; one of the three tests is enough.
// The space in " obj" matters, since endobj alone would otherwise satisfy both searches.
bool has_pdf_structure(std::string_view bytes) {
  if (bytes.size() < 2) return false;
  if (contains(bytes, " obj") && contains(bytes, "endobj")) return true;
  if (contains(bytes, "%%EOF")) return true;
  return contains(bytes, "BT") && (contains(bytes, "Tj") || contains(bytes, "TJ"));
}

// Returns a phrase that fits after "is" in the error of extract_pdf_cancellable. The first match
// wins, with images before programs and programs before archives.
std::string read_pdf_header_kind(std::string_view bytes) {
  auto starts = [&](std::string_view magic) { return bytes.starts_with(magic); };
  using namespace std::string_view_literals;
  // Marks that hold a zero byte need the sv suffix: as a plain C string the ICO mark would be
  // empty and match any input.
  const std::pair<bool, const char*> images[] = {
      {starts("\x89PNG\r\n\x1A\n"sv), "PNG"},
      {starts("\xFF\xD8\xFF"sv), "JPG"},
      {starts("GIF89a") || starts("GIF87a"), "GIF"},
      {bytes.size() >= 12 && starts("RIFF") && bytes.substr(8, 4) == "WEBP", "WEBP"},
      {starts("MM\x00\x2A"sv) || starts("II\x2A\x00"sv), "TIFF"},
      {starts("DDS "), "DDS"},
      {starts("BM"), "BMP"},
      {starts("\x00\x00\x01\x00"sv), "ICO"},
      {starts("#?RADIANCE"), "HDR"},
      {bytes.size() >= 12 && starts("\x00\x00"sv) && bytes.substr(4, 8) == "ftypavif", "AVIF"},
      {starts("\x76\x2F\x31\x01"sv), "EXR"},
      {starts("qoif"), "QOI"},
      {bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7', "PBM"},
      {starts("farbfeld"), "FF"},
  };
  for (const auto& [matches, label] : images) {
    if (matches) return fmt::format("a {} image", label);
  }
  if (sources::is_program(bytes)) return "a program";
  if (starts("PK\x03\x04"sv) || starts("\x1F\x8B"sv) || starts("7z\xBC\xAF\x27\x1C"sv) || starts("Rar!")) {
    return "an archive";
  }
  return "not a PDF";
}

// Multiplies the greatest values found in the raw bytes, even if they stand in different objects.
// Missing or zero values count as 1, 1 and 8. With those defaults, 16,777,216 columns give
// 134,217,728 and pass, while one column more gives 134,217,736 and is refused. An overflowing
// product is refused too.
bool pdf_precheck_passes(std::string_view bytes) {
  std::uint64_t columns = std::max<std::uint64_t>(largest_value_after(bytes, "/Columns"), 1);
  std::uint64_t colors = std::max<std::uint64_t>(largest_value_after(bytes, "/Colors"), 1);
  std::uint64_t bits = std::max<std::uint64_t>(largest_value_after(bytes, "/BitsPerComponent"), 8);
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(columns, colors, &product) || __builtin_mul_overflow(product, bits, &product)) {
    return false;
  }
  return product < MAX_PREDICTOR_ROW;
}

// The innermost call runs first. Copies are compared before line ends are trimmed, because
// trimming drops blank lines at the very end, and the last copy could then differ from the others.
std::string tidy_page_text(std::string text) {
  return without_trailing_white_space(without_repeated_copies(without_leading_blank_lines(std::move(text))));
}

// Records one byte offset for each page and puts a feed between pages where the text so far does
// not end in one. Pages "A", "" and "B" give "A\nB" with offsets 0, 2, 2, so an empty page can
// share the offset of the next.
JoinedPages join_pages(const std::vector<std::string>& pages) {
  JoinedPages joined;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0 && (joined.text.empty() || joined.text.back() != '\n')) joined.text.push_back('\n');
    joined.offsets.push_back(joined.text.size());
    joined.text += pages[i];
  }
  return joined;
}

std::string no_pdf_text_warning(const std::filesystem::path& path) {
  return fmt::format("No text was found in {}, not even by text recognition (OCR) of its page images",
                     document_name(path));
}

// Expects at least one page number, 1-based and ascending. The comparison with page_count comes
// first, so a one-page file is described as a whole and not as page 1.
std::string recognized_pages_note(const std::filesystem::path& path, const std::vector<std::size_t>& pages,
                                  std::size_t page_count) {
  constexpr std::string_view S = "read by text recognition (OCR); a letter it misread would show as a difference";
  const std::string name = document_name(path);
  if (pages.size() == page_count) return fmt::format("{} has only page images, so its text was {}", name, S);
  if (pages.size() == 1) return fmt::format("Page {} of {} has only an image, so its text was {}", pages[0], name, S);
  return fmt::format("Pages {} of {} have only images, so their text was {}", lines_note_list(pages), name, S);
}

// path and bytes must belong to the same file: the extractor works on bytes, while salvage and
// text recognition are given path. A failure on one page discards the pages read so far and
// salvages the whole file.
std::expected<ExtractedText, errors::AppError> extract_pdf_bytes(const std::filesystem::path& path,
                                                                std::string_view bytes,
                                                                std::optional<std::size_t> page_limit,
                                                                const std::optional<std::string>& password,
                                                                const CancelCheck& cancelled) {
  if (!pdf_precheck_passes(bytes)) {
    return salvage_pdf_text(path, page_limit, PrecheckRefused{});
  }
  std::vector<std::string> pages;
  bool pages_left_out = false;
  std::optional<PdfFailure> failure;
  bool was_cancelled = false;
  {
    ReadingPdf reading;
    try {
      // A lambda, so that return leaves just the extraction; its flags are acted on after the
      // guard is gone.
      [&] {
        if (cancelled && cancelled()) {
          was_cancelled = true;
          return;
        }
        auto document = pagelift::load_with(document_name(path), bytes, password);
        if (!document) {
          failure = document.error().display();
          return;
        }
        pagelift::Processor processor;
        auto numbers = pagelift::page_numbers(*document);
        if (!numbers) {
          failure = numbers.error().display();
          return;
        }
        std::size_t count = numbers->size();
        if (page_limit && count > *page_limit) {
          count = *page_limit;
          pages_left_out = true;
        }
        for (std::size_t i = 0; i < count; ++i) {
          if (cancelled && cancelled()) {
            was_cancelled = true;
            return;
          }
          auto text = pagelift::extract_text_by_page(*document, processor, (*numbers)[i]);
          if (!text) {
            failure = text.error().display();
            return;
          }
          pages.push_back(std::move(*text));
        }
      }();
    } catch (...) {
      failure = FaultCaught{};
    }
  }
  // Tested before failure, so a cancelled run does not start a salvage.
  if (was_cancelled) return std::unexpected(errors::cancelled_error());
  if (failure) return salvage_pdf_text(path, page_limit, *failure);

  std::vector<std::size_t> blank;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (is_blank(pages[i])) blank.push_back(i);
  }
  std::vector<std::size_t> recognized;
  if (!blank.empty()) {
    auto texts = ocr::pdf_pages(path, blank, cancelled);
    if (!texts) return std::unexpected(errors::cancelled_error());
    // Results line up with blank by position. With blank {1, 4}, the second text goes to pages[4]
    // and is noted as page 5, since indexes start at 0 and noted numbers at 1. A page without
    // recognized text stays as it was.
    for (std::size_t i = 0; i < blank.size() && i < texts->size(); ++i) {
      if ((*texts)[i] && !is_blank(*(*texts)[i])) {
        pages[blank[i]] = std::move(*(*texts)[i]);
        recognized.push_back(blank[i] + 1);
      }
    }
  }
  // From here on, going over a limit is an error and not a reason to salvage. Sizes are measured
  // after tidying and include recognized text.
  if (pages.size() > MAX_PAGE_TEXTS) return std::unexpected(native("PDF page count exceeds the safe extraction limit"));
  std::size_t total = 0;
  for (std::string& page : pages) {
    page = tidy_page_text(std::move(page));
    if (page.size() > MAX_TIDIED_PAGE_BYTES) {
      return std::unexpected(native("PDF page text exceeds the safe extraction limit"));
    }
    total += page.size();
    if (total > MAX_TIDIED_TEXT_BYTES) return std::unexpected(native("PDF text exceeds the safe extraction limit"));
  }
  JoinedPages joined = join_pages(pages);
  pages.clear();
  ExtractedText result;
  result.format = "PDF";
  result.page_offsets = std::move(joined.offsets);
  result.pages_left_out = pages_left_out;
  // Finding no text still counts as success, with a warning among the notes.
  if (is_blank(joined.text)) {
    result.notes.push_back(no_pdf_text_warning(path));
  } else if (!recognized.empty()) {
    result.notes.push_back(recognized_pages_note(path, recognized, result.page_offsets.size()));
  }
  result.text = std::move(joined.text);
  return result;
}

std::expected<ExtractedText, errors::AppError> extract_pdf_cancellable(const std::filesystem::path& path,
                                                                      std::optional<std::size_t> page_limit,
                                                                      const std::optional<std::string>& password,
                                                                      const CancelCheck& cancelled) {
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(errors::AppError::io(file.error()));
  auto size = file->size();
  if (!size) return std::unexpected(errors::AppError::io(size.error()));
  if (*size > MAX_PDF_FILE_BYTES) {
    return std::unexpected(errors::AppError::for_source(
        errors::AppError::file_too_large(std::nullopt, MAX_PDF_FILE_BYTES, false), path.native(), std::nullopt));
  }
  // Asks for one byte more than allowed, so a file that grew after size() was called is still
  // noticed.
  auto bytes = file->read_rest(MAX_PDF_FILE_BYTES + 1);
  if (!bytes) return std::unexpected(errors::AppError::io(bytes.error()));
  if (bytes->size() > MAX_PDF_FILE_BYTES) {
    return std::unexpected(errors::AppError::for_source(
        errors::AppError::file_too_large(std::nullopt, MAX_PDF_FILE_BYTES, false), path.native(), std::nullopt));
  }
  if (has_pdf_header(*bytes)) {
    return extract_pdf_bytes(path, *bytes, page_limit, password, cancelled);
  }
  if (has_pdf_structure(*bytes)) {
    std::string header_note = fmt::format(
        "{} does not start with a PDF header, so its text was read as far as it could be", document_name(path));
    auto result = extract_pdf_bytes(path, *bytes, page_limit, password, cancelled);
    if (!result) return result;
    // Salvage notes may end by promising page previews. Without a header that promise is cut off,
    // and the header note goes first.
    for (std::string& note : result->notes) {
      if (note.ends_with(PAGE_PREVIEWS_TAIL)) note.resize(note.size() - PAGE_PREVIEWS_TAIL.size());
    }
    result->notes.insert(result->notes.begin(), std::move(header_note));
    return result;
  }
  return std::unexpected(native(fmt::format(
      "{} is {} although its name ends in .pdf, so it has no document text to compare. Compare it in the Binary "
      "mode, or give it the extension of what it really is",
      document_name(path), read_pdf_header_kind(*bytes))));
}

}  // namespace quorvel::comparison::document
