#include "comparison/registry/mode_resolution.hpp"

#include <array>
#include <utility>

#include "comparison/data/data_format.hpp"
#include "comparison/document/document_paths.hpp"

namespace quorvel::comparison::registry {

namespace {

using domain::SourceFormat;
using domain::SourcePayload;

// Asks for resolution from the sources; it is no mode of its own, so canonical_mode refuses it.
constexpr std::string_view AUTO_MODE = "auto";

constexpr std::array<std::pair<std::string_view, std::string_view>, 22> MODE_NAMES = {{
    {"text", "text"},
    {"plainText", "text"},
    {"json", "json"},
    {"yaml", "yaml"},
    {"toml", "toml"},
    {"ini", "ini"},
    {"plist", "plist"},
    {"xml", "xml"},
    {"csv", "csv"},
    {"env", "env"},
    {"environment", "env"},
    {"environmentFile", "env"},
    {"http", "http"},
    {"httpResponse", "http"},
    {"api", "api"},
    {"apiSchema", "api"},
    {"notebook", "notebook"},
    {"sqlite", "sqlite"},
    {"folder", "folder"},
    {"archive", "archive"},
    {"document", "document"},
    {"binary", "binary"},
}};

// Kinds that are never read as text: against one of them, most kinds compare by bytes.
bool is_opaque_kind(SourceFormat kind) noexcept {
  return kind == SourceFormat::Sqlite || kind == SourceFormat::Document || kind == SourceFormat::Archive ||
         kind == SourceFormat::Binary;
}

// Yaml ranks highest, then toml, plist, json and ini: two data kinds compare in the higher one.
int data_rank(SourceFormat kind) noexcept {
  switch (kind) {
    case SourceFormat::Yaml: return 5;
    case SourceFormat::Toml: return 4;
    case SourceFormat::Plist: return 3;
    case SourceFormat::Json: return 2;
    case SourceFormat::Ini: return 1;
    default: return 0;
  }
}

std::string_view mode_of(SourceFormat kind) noexcept { return domain::format_name(kind); }

// The path a source was read from; a source without one never qualifies by name.
bool has_name(const SourcePayload& source) noexcept { return !source.path.empty(); }

bool is_delimited_text(const SourcePayload& source) {
  return source.format == SourceFormat::Csv && has_name(source) && document::is_delimited_text_path(source.path);
}

bool is_workbook(const SourcePayload& source) {
  return source.format == SourceFormat::Document && has_name(source) && document::is_workbook_path(source.path);
}

// A text or table file that is not empty, against which a document compares as a document.
bool is_text_beside_document(const SourcePayload& source) {
  return (source.format == SourceFormat::Text || source.format == SourceFormat::Csv) && has_name(source) &&
         source.size != 0;
}

bool is_data_mode(std::string_view mode) noexcept { return data::DataFormat::from_mode(mode).has_value(); }

// A binary property list (no text) cannot be compared by a mode that reads text.
std::string_view checked_for_binary_plists(std::string_view mode, const SourcePayload& left,
                                           const SourcePayload& right) {
  const auto binary_plist = [](const SourcePayload& s) { return s.format == SourceFormat::Plist && !s.text; };
  if (!binary_plist(left) && !binary_plist(right)) return mode;
  if (is_data_mode(mode) || mode == "document" || mode == "archive" || mode == "folder" || mode == "binary") return mode;
  return "binary";
}

// An explicit mode that needs both sides of one kind gets it only when they are.
std::string_view explicit_mode(std::string_view mode, SourceFormat left, SourceFormat right) {
  const auto both = [&](SourceFormat kind) { return left == kind && right == kind; };
  if (mode == "document") return both(SourceFormat::Document) ? mode : automatic_mode(left, right);
  if (mode == "archive") return both(SourceFormat::Archive) ? mode : automatic_mode(left, right);
  if (mode == "sqlite") return both(SourceFormat::Sqlite) ? mode : automatic_mode(left, right);
  if (mode == "folder") {
    const bool folders = (left == SourceFormat::Folder && (right == SourceFormat::Folder || right == SourceFormat::Archive)) ||
                         (left == SourceFormat::Archive && right == SourceFormat::Folder);
    return folders ? mode : automatic_mode(left, right);
  }
  if (left == SourceFormat::Folder || right == SourceFormat::Folder) return automatic_mode(left, right);
  return mode;
}

}  // namespace

bool is_data_kind(SourceFormat kind) noexcept {
  return kind == SourceFormat::Json || kind == SourceFormat::Yaml || kind == SourceFormat::Toml ||
         kind == SourceFormat::Ini || kind == SourceFormat::Plist;
}

std::optional<std::string_view> canonical_mode(std::string_view name) noexcept {
  for (const auto& [alias, mode] : MODE_NAMES) {
    if (alias == name) return mode;
  }
  return std::nullopt;
}

std::string_view automatic_mode(SourceFormat left, SourceFormat right) noexcept {
  switch (left) {
    case SourceFormat::Text: return is_opaque_kind(right) ? "binary" : "text";
    case SourceFormat::Folder:
      return right == SourceFormat::Folder || right == SourceFormat::Archive ? "folder" : "text";
    case SourceFormat::Json:
    case SourceFormat::Yaml:
    case SourceFormat::Toml:
    case SourceFormat::Ini:
    case SourceFormat::Plist:
      if (is_data_kind(right)) return mode_of(data_rank(left) >= data_rank(right) ? left : right);
      if (right == SourceFormat::Api && (left == SourceFormat::Json || left == SourceFormat::Yaml)) return "yaml";
      return is_opaque_kind(right) ? "binary" : "text";
    case SourceFormat::Xml:
    case SourceFormat::Csv:
    case SourceFormat::Env:
    case SourceFormat::Http:
    case SourceFormat::Notebook:
      if (right == left) return mode_of(left);
      return is_opaque_kind(right) ? "binary" : "text";
    case SourceFormat::Api:
      if (right == SourceFormat::Json || right == SourceFormat::Yaml) return "yaml";
      if (right == SourceFormat::Api) return "api";
      return is_opaque_kind(right) ? "binary" : "text";
    case SourceFormat::Sqlite:
    case SourceFormat::Document:
      if (right == SourceFormat::Folder) return "text";
      return right == left ? mode_of(left) : "binary";
    case SourceFormat::Archive:
      if (right == SourceFormat::Folder) return "folder";
      return right == SourceFormat::Archive ? "archive" : "binary";
    case SourceFormat::Binary: return right == SourceFormat::Folder ? "text" : "binary";
  }
  return "text";
}

bool is_delimited_workbook_pair(const SourcePayload& left, const SourcePayload& right) {
  return (is_delimited_text(left) && is_workbook(right)) || (is_workbook(left) && is_delimited_text(right));
}

std::optional<std::string_view> resolve_source_mode(std::string_view requested, const SourcePayload& left,
                                                    const SourcePayload& right) {
  const bool automatic = requested == AUTO_MODE;
  if (is_delimited_workbook_pair(left, right)) {
    if (automatic) return "document";
    const auto mode = canonical_mode(requested);
    if (!mode) return std::nullopt;
    return *mode == "binary" ? "binary" : "document";
  }
  const bool text_and_document = (is_text_beside_document(left) && right.format == SourceFormat::Document) ||
                                 (left.format == SourceFormat::Document && is_text_beside_document(right));
  if (text_and_document && (automatic || canonical_mode(requested) == "document")) return "document";
  if (automatic) return checked_for_binary_plists(automatic_mode(left.format, right.format), left, right);
  const auto mode = canonical_mode(requested);
  if (!mode) return std::nullopt;
  return explicit_mode(*mode, left.format, right.format);
}

}  // namespace quorvel::comparison::registry
