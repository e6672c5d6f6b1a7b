/*
 * Gives a fallback result when the PDF extractor failed or was not run. salvage_pdf_text reads the
 * file again, turns the failure into a note and has salvaged_strings collect literal strings from
 * the raw bytes. Nothing is decompressed or decrypted, so only strings that stand readable in the
 * file are found. A failure that speaks of a password ends early with a note and no text.
 */
#include "formats/pdf/pdf_salvage.hpp"

#include <algorithm>

#include "base/document/document_name.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::document {

namespace {

constexpr int MAX_STRING_DEPTH = 255;

// The bytes that may stand next to BT or ET for it to count as an operator, so the BT inside ABT1
// is passed over.
bool is_operator_delimiter(unsigned char c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0C: case 0x0D: case 0x20:
    case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}':
      return true;
    default:
      return false;
  }
}

bool has_alphanumeric(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (encodings::is_alphanumeric(encodings::next_code_point(text, pos))) return true;
  }
  return false;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return out;
}

// Goes by the failure's type, then by the start of its message, letter case included. A caught
// fault and a message with another start both get the last phrase.
std::string reason_of(const PdfFailure& failure) {
  if (std::holds_alternative<PrecheckRefused>(failure)) return "is too large or complex to read safely";
  if (const auto* message = std::get_if<std::string>(&failure)) {
    if (message->starts_with("PDF safety limit exceeded")) return "is too large or complex to read safely";
    if (message->starts_with("PDF encryption not supported")) return "is encrypted in a way this app cannot read";
    if (message->starts_with("PDF error:") || message->starts_with("Invalid PDF structure:") ||
        message->starts_with("IO error:")) {
      return "is cut short or damaged";
    }
  }
  return "has a part this app cannot read";
}

}  // namespace

// One pass with a parenthesis depth: at depth 0 it looks for BT, ET and an opening parenthesis,
// and deeper bytes are string content. BT (a\(b) Tj ET gives the line a(b. A string still open at
// the end of the input is dropped.
std::string salvaged_strings(std::string_view bytes) {
  std::string out;
  std::string buffer;
  int depth = 0;
  bool escape = false;
  bool in_text = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (depth == 0) {
      if (c == '(') {
        depth = 1;
      } else if ((c == 'B' || c == 'E') && i + 1 < bytes.size() && bytes[i + 1] == 'T' &&
                 (i == 0 || is_operator_delimiter(static_cast<unsigned char>(bytes[i - 1]))) &&
                 (i + 2 >= bytes.size() || is_operator_delimiter(static_cast<unsigned char>(bytes[i + 2])))) {
        in_text = c == 'B';
      }
      continue;
    }
    if (escape) {
      escape = false;
      // Escaped n, r and t become a space, so these escapes add no line break to the output.
      buffer.push_back(c == 'n' || c == 'r' || c == 't' ? ' ' : static_cast<char>(c));
      continue;
    }
    if (c == '\\') {
      escape = true;
      continue;
    }
    if (c == '(') {
      depth = std::min(depth + 1, MAX_STRING_DEPTH);
    } else if (c == ')') {
      // Inner parentheses stay in the text; the outermost closing one does not, because of the
      // continue below.
      if (--depth == 0) {
        // Strings outside BT and ET are walked to their end as well, so that a BT inside one is
        // not taken for an operator, and then discarded.
        if (in_text && !buffer.empty()) {
          std::string decoded = encodings::lossy_utf8(buffer);
          if (has_alphanumeric(decoded)) {
            out += encodings::trim_unicode_white_space(decoded);
            out.push_back('\n');
          }
        }
        buffer.clear();
        continue;
      }
    }
    buffer.push_back(static_cast<char>(c));
  }
  return out;
}

std::expected<ExtractedText, errors::AppError> salvage_pdf_text(const std::filesystem::path& path,
                                                               std::optional<std::size_t> page_limit,
                                                               const PdfFailure& failure) {
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(errors::AppError::io(file.error()));
  auto bytes = file->read_rest();
  if (!bytes) return std::unexpected(errors::AppError::io(bytes.error()));
  const std::string name = document_name(path);
  ExtractedText result;
  result.format = "PDF";
  if (const auto* message = std::get_if<std::string>(&failure)) {
    std::string lower = lower_ascii(*message);
    // Tested before the raw scan, because strings in an encrypted file would come out as cipher
    // bytes. The message "PDF encryption not supported" holds neither word and goes on to the
    // scan.
    if (lower.find("password") != std::string::npos || lower.find("decrypt") != std::string::npos) {
      result.notes.push_back(name +
                             " is password-protected, so its text was not compared. Enter its password in the "
                             "page view to compare its pages");
      return result;
    }
  }
  result.text = salvaged_strings(*bytes);
  bool blank = encodings::trim_unicode_white_space(result.text).empty();
  std::string tail = blank ? ", so none of its text could be read" : ", so only the text found in it was compared";
  // PAGE_PREVIEWS_TAIL must stay last, since extract_pdf_cancellable looks for it with ends_with.
  result.notes.push_back(name + " " + reason_of(failure) + tail + std::string(PAGE_PREVIEWS_TAIL));
  if (!blank) result.page_offsets.push_back(0);
  // Raw strings are not tied to pages and cannot be cut to a page limit, so with a limit the text
  // is left out whole and flagged.
  if (page_limit && !result.text.empty()) {
    result.text.clear();
    result.page_offsets.clear();
    result.pages_left_out = true;
  }
  return result;
}

}  // namespace quorvel::comparison::document
