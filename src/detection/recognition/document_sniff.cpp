/*
 * Tells a document's format from its content alone; the file name plays no part. A first read of
 * up to 1,024 bytes picks the branch: PDF and RTF are settled from those bytes, while a
 * compound-file or ZIP signature hands the path to a helper that opens the file again and looks at
 * its entries. A ZIP is judged by entry-name prefixes first, and by its mimetype entry only when
 * no prefix fits.
 */
#include "detection/recognition/document_sniff.hpp"

#include <array>
#include <string>

#include "base/document/format_table.hpp"
#include "formats/archive/compound_file/compound_file.hpp"
#include "formats/archive/zip/archive.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::detection {

namespace {

using namespace std::string_view_literals;

constexpr std::size_t sniff_read = 1'024;
constexpr std::uint64_t mimetype_read = 128;
constexpr std::string_view open_document_mimetype = "application/vnd.oasis.opendocument.";

using comparison::document::DocumentFormat;
using comparison::document::format_name;

struct PackagePrefix {
  std::string_view prefix;
  DocumentFormat format;
};

// Each prefix is tried over every entry name before the next.
constexpr std::array package_prefixes = {
    PackagePrefix{"word/", DocumentFormat::Docx},          PackagePrefix{"ppt/", DocumentFormat::Pptx},
    PackagePrefix{"xl/workbook.bin", DocumentFormat::Xlsb}, PackagePrefix{"xl/", DocumentFormat::Xlsx},
    PackagePrefix{"Index/", DocumentFormat::Numbers},
};

// The signature has already matched when this runs, so a container that cannot be opened is still
// "ole". "EncryptedPackage" is asked for before the workbook entries, so a file with both is
// "encrypted".
std::optional<std::string_view> compound_format(const std::filesystem::path& path) {
  auto compound = comparison::compound_file::CompoundFile::open(path);
  if (!compound) return "ole";
  if (compound->root_entry("EncryptedPackage")) return "encrypted";
  if (compound->root_entry("Workbook") || compound->root_entry("Book")) return format_name(DocumentFormat::Xls);
  return "ole";
}

std::optional<std::string_view> open_document_format(const comparison::zip::Archive& archive) {
  const auto index = archive.find("mimetype");
  if (!index) return std::nullopt;
  auto bytes = archive.read(*index, mimetype_read);
  if (!bytes || !encodings::is_valid_utf8(*bytes)) return std::nullopt;
  const std::string_view mimetype = encodings::trim(*bytes);
  if (!mimetype.starts_with(open_document_mimetype)) return std::nullopt;
  const std::string_view rest = mimetype.substr(open_document_mimetype.size());
  if (rest.size() < 4) return std::nullopt;
  // Prefix tests let longer subtypes through: "text-template" gives odt just as "text" does.
  if (rest.starts_with("text")) return format_name(DocumentFormat::Odt);
  if (rest.starts_with("presentation")) return format_name(DocumentFormat::Odp);
  if (rest.starts_with("spreadsheet")) return format_name(DocumentFormat::Ods);
  return std::nullopt;
}

std::optional<std::string_view> package_format(const std::filesystem::path& path) {
  auto archive = comparison::zip::Archive::open(path);
  if (!archive) return std::nullopt;
  // The prefix is the outer loop, so table order beats entry order: with "xl/styles.xml" listed
  // before "xl/workbook.bin" the file is still Xlsb, because that prefix is tried before the
  // general "xl/".
  for (const PackagePrefix& rule : package_prefixes)
    for (const comparison::zip::Entry& entry : archive->entries())
      if (entry.name.starts_with(rule.prefix)) return format_name(rule.format);
  return open_document_format(*archive);
}

}  // namespace

std::optional<std::string_view> sniff_document_format(const std::filesystem::path& path) {
  const auto head = file_io::leading_bytes(path, sniff_read);
  if (!head || head->size() < 4) return std::nullopt;
  if (head->size() > 4) {
    // The marker may start wherever it fits whole, at offset 1,019 at the latest (1,024 - 5).
    if (head->find("%PDF-") != std::string::npos) return format_name(DocumentFormat::Pdf);
    if (head->starts_with("{\\rtf")) return format_name(DocumentFormat::Rtf);
    if (head->starts_with(comparison::compound_file::signature)) return compound_format(path);
  }
  // Stands outside the size test above because this signature is itself four bytes long, the least
  // length let through.
  if (head->starts_with("PK\x03\x04"sv)) return package_format(path);
  return std::nullopt;
}

}  // namespace quorvel::detection
