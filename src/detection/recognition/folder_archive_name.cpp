/*
 * Decides from a name alone whether a folder comparison opens the file as an archive. The name is
 * lowered once, must be known as an archive format, and is then refused if it is an office
 * document or a later part of a split set. The helpers expect the lowered name.
 */
#include "detection/recognition/folder_archive_name.hpp"

#include <array>
#include <string>

#include "detection/recognition/archive_format.hpp"

namespace quorvel::detection {

namespace {

constexpr std::array office_endings = {".odt",  ".ott",  ".odp",  ".otp",  ".odg",  ".otg",  ".ods",  ".ots",
                                       ".docx", ".docm", ".dotx", ".dotm", ".pptx", ".pptm", ".potx", ".potm",
                                       ".ppsx", ".ppsm", ".xlsx", ".xlsm", ".xltx", ".xltm", ".xlam"};

// A name without a numbered ".part" counts as a whole archive, and so as a first part. Old-style
// later volumes such as "set.r00" fail at the ending.
bool is_first_rar_part(std::string_view lower) {
  if (!lower.ends_with(".rar")) return false;
  const std::string_view stem = lower.substr(0, lower.size() - 4);
  const std::size_t part = stem.rfind(".part");
  if (part == std::string_view::npos) return true;
  const std::string_view digits = stem.substr(part + 5);
  for (char c : digits)
    if (c < '0' || c > '9') return true;
  // Leading zeros are skipped, so "001" leaves "1" and passes while "10" stays "10" and fails.
  // With no digits, or only zeros, nothing is found and the answer is no.
  const std::size_t first = digits.find_first_not_of('0');
  return first != std::string_view::npos && digits.substr(first) == "1";
}

}  // namespace

bool is_folder_archive_name(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto format = format_from_name(lower);
  if (!format) return false;
  for (std::string_view ending : office_endings)
    if (lower.ends_with(ending)) return false;
  if (*format == ArchiveFormat::Rar) return is_first_rar_part(lower);
  // Other names of this format, such as "x.7z.002", are later parts.
  if (*format == ArchiveFormat::SevenZip) return lower.ends_with(".7z") || lower.ends_with(".7z.001");
  return true;
}

}  // namespace quorvel::detection
