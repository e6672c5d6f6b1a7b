#pragma once

#include <string>
#include <string_view>

// Document formats by their canonical lower-case extension ("docx", "odt", "pdf", ...), and the
// small predicates over format labels that the readers and the document comparison share.
namespace quorvel::comparison::document {

// Folds template and macro variants of a lower-case extension into their format (docm, dotx and
// dotm are docx; ott is odt; ...); any other extension comes back unchanged. Case-sensitive.
constexpr std::string_view document_format(std::string_view extension) noexcept {
  struct Fold {
    std::string_view from;
    std::string_view to;
  };
  constexpr Fold folds[] = {{"ott", "odt"},   {"otp", "odp"},   {"ots", "ods"},   {"dot", "doc"},
                            {"xla", "xls"},   {"xlt", "xls"},   {"docm", "docx"}, {"dotx", "docx"},
                            {"dotm", "docx"}, {"pptm", "pptx"}, {"potx", "pptx"}, {"potm", "pptx"},
                            {"ppsx", "pptx"}, {"ppsm", "pptx"}, {"xltx", "xlsx"}, {"xltm", "xlsx"}};
  for (const Fold& fold : folds)
    if (fold.from == extension) return fold.to;
  return extension;
}

// A format named in a sentence: "a Word document", "an OpenDocument text", ...; "an older
// Microsoft Office file" for any other (ole, encrypted).
constexpr std::string_view document_format_name(std::string_view format) noexcept {
  if (format == "docx") return "a Word document";
  if (format == "pptx") return "a PowerPoint presentation";
  if (format == "xlsx" || format == "xlsb" || format == "xls") return "an Excel workbook";
  if (format == "numbers") return "a Numbers spreadsheet";
  if (format == "pdf") return "a PDF";
  if (format == "rtf") return "an RTF document";
  if (format == "doc") return "a Word 97-2003 document";
  if (format == "odt") return "an OpenDocument text";
  if (format == "odp") return "an OpenDocument presentation";
  if (format == "ods") return "an OpenDocument spreadsheet";
  return "an older Microsoft Office file";
}

// A format label folded: ASCII lower case, then `document_format`.
inline std::string folded_label(std::string_view label) {
  std::string lower(label);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::string(document_format(lower));
}

// The label names a presentation: pptx or odp once folded.
inline bool is_presentation_kind(std::string_view label) {
  const std::string format = folded_label(label);
  return format == "pptx" || format == "odp";
}

// The label names a Word package kind: docx once folded.
inline bool is_word_kind(std::string_view label) { return folded_label(label) == "docx"; }

}  // namespace quorvel::comparison::document
