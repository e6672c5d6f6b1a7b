/*
 * Chooses the mode that compares two sources. resolve_source_mode settles pairs with documents
 * first, because those depend on paths and sizes, and then works from the detected kinds alone:
 * automatic_mode picks a mode for them, and explicit_mode keeps a requested mode that fits or
 * falls back to automatic_mode. Modes are handed around as references to table rows and compared
 * by address, so a copied Mode would not be recognised as the same mode.
 */
#include "dispatch/registry/mode_resolution.hpp"

#include "engines/document/document_paths.hpp"
#include "dispatch/registry/modes.hpp"

namespace quorvel::comparison::registry {

namespace {

using domain::SourceFormat;
using domain::SourcePayload;

// Kinds that are never read as text: against one of them, most kinds compare by bytes.
bool is_opaque_kind(SourceFormat kind) noexcept {
  return kind == SourceFormat::Sqlite || kind == SourceFormat::Document || kind == SourceFormat::Archive ||
         kind == SourceFormat::Binary;
}

// Looks at the right side only, so callers must already know that the left one can be read as
// text. A folder on the right is not opaque and gives the text mode.
const Mode& text_or_bytes(SourceFormat right) noexcept {
  return mode_of(is_opaque_kind(right) ? SourceFormat::Binary : SourceFormat::Text);
}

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

// A side that has no text but is read from its bytes by its own mode (a binary property list)
// cannot be compared by a mode that reads text other than data.
const Mode& checked_for_textless_sides(const Mode& mode, const SourcePayload& left, const SourcePayload& right) {
  const auto read_from_bytes = [](const SourcePayload& s) { return bytes_reader(mode_of(s.format), s) != nullptr; };
  if (!read_from_bytes(left) && !read_from_bytes(right)) return mode;
  // Data modes can take such a side from its bytes, and modes that read no text do not miss it. A
  // binary property list beside plain text first resolves to text and is then moved to bytes here.
  if (mode.data_format || !mode.reads_text) return mode;
  return mode_of(SourceFormat::Binary);
}

bool fits(const Mode& mode, SourceFormat left, SourceFormat right) noexcept {
  switch (mode.fit) {
    case Fit::Files: return left != SourceFormat::Folder && right != SourceFormat::Folder;
    case Fit::OwnFormats:
      // Both kinds must be accepted, and at least one must be the mode's own: two foreign kinds do
      // not fit even if the mode accepts each of them.
      return mode.formats.contains(left) && mode.formats.contains(right) && (left == mode.kind || right == mode.kind);
  }
  return false;
}

// An explicit mode gets the sides when it fits them; else the sources choose.
const Mode& explicit_mode(const Mode& mode, SourceFormat left, SourceFormat right) {
  return fits(mode, left, right) ? mode : automatic_mode(left, right);
}

}  // namespace

bool is_data_kind(SourceFormat kind) noexcept { return mode_of(kind).data_format.has_value(); }

std::optional<std::string_view> canonical_mode(std::string_view name) noexcept {
  if (const Mode* mode = find_mode(name)) return mode->name;
  return std::nullopt;
}

// Decides from the kinds alone, led by the left one. A kind beside itself usually gets its own
// mode, and unrelated kinds fall back to text or bytes.
const Mode& automatic_mode(SourceFormat left, SourceFormat right) noexcept {
  const Mode& own = mode_of(left);
  switch (left) {
    case SourceFormat::Text: return text_or_bytes(right);
    case SourceFormat::Folder:
      return right == SourceFormat::Folder || right == SourceFormat::Archive ? own : mode_of(SourceFormat::Text);
    case SourceFormat::Json:
    case SourceFormat::Yaml:
    case SourceFormat::Toml:
    case SourceFormat::Ini:
    case SourceFormat::Plist:
      if (is_data_kind(right)) {
        const Mode& other = mode_of(right);
        // On equal rank the left side's mode wins.
        return own.data_rank >= other.data_rank ? own : other;
      }
      // An API schema in JSON or YAML is read as YAML, which holds both.
      if (right == SourceFormat::Api && (left == SourceFormat::Json || left == SourceFormat::Yaml))
        return mode_of(SourceFormat::Yaml);
      // Json beside Csv therefore compares as text, and Json beside Sqlite as bytes.
      return text_or_bytes(right);
    case SourceFormat::Xml:
    case SourceFormat::Csv:
    case SourceFormat::Env:
    case SourceFormat::Http:
    case SourceFormat::Notebook:
      if (right == left) return own;
      return text_or_bytes(right);
    case SourceFormat::Api:
      if (right == SourceFormat::Json || right == SourceFormat::Yaml) return mode_of(SourceFormat::Yaml);
      if (right == SourceFormat::Api) return own;
      return text_or_bytes(right);
    case SourceFormat::Sqlite:
    case SourceFormat::Document:
      // The folder has to be tested first, or this pair would end in the binary mode below.
      if (right == SourceFormat::Folder) return mode_of(SourceFormat::Text);
      return right == left ? own : mode_of(SourceFormat::Binary);
    case SourceFormat::Archive:
      if (right == SourceFormat::Folder) return mode_of(SourceFormat::Folder);
      return right == SourceFormat::Archive ? own : mode_of(SourceFormat::Binary);
    case SourceFormat::Binary: return mode_of(right == SourceFormat::Folder ? SourceFormat::Text : SourceFormat::Binary);
  }
  return mode_of(SourceFormat::Text);
}

bool is_delimited_workbook_pair(const SourcePayload& left, const SourcePayload& right) {
  return (is_delimited_text(left) && is_workbook(right)) || (is_workbook(left) && is_delimited_text(right));
}

const Mode* resolve_source_mode(std::string_view requested, const SourcePayload& left, const SourcePayload& right) {
  const bool automatic = requested == AUTO_MODE;
  const Mode& document = mode_of(SourceFormat::Document);
  const Mode& binary = mode_of(SourceFormat::Binary);
  // Comes before the general rules, since the kinds Csv and Document alone would lead to bytes.
  // Here every known request except the binary mode is answered by the document mode.
  if (is_delimited_workbook_pair(left, right)) {
    if (automatic) return &document;
    const Mode* mode = find_mode(requested);
    if (mode == nullptr) return nullptr;
    return mode == &binary ? &binary : &document;
  }
  const bool text_and_document = (is_text_beside_document(left) && right.format == SourceFormat::Document) ||
                                 (left.format == SourceFormat::Document && is_text_beside_document(right));
  // A request for the document mode is granted here without asking whether it fits the kinds.
  if (text_and_document && (automatic || find_mode(requested) == &document)) return &document;
  // Only the automatic choice is corrected for sides without text; a named mode goes through
  // explicit_mode below.
  if (automatic) return &checked_for_textless_sides(automatic_mode(left.format, right.format), left, right);
  const Mode* mode = find_mode(requested);
  if (mode == nullptr) return nullptr;
  return &explicit_mode(*mode, left.format, right.format);
}

bool answers(const Mode& requested, const Mode& resolved) noexcept {
  return &resolved == &requested || (requested.answered_by && &resolved == &mode_of(*requested.answered_by));
}

const Mode& claimed(const Mode& resolved, SourceFormat left, SourceFormat right,
                    std::optional<SourceFormat> named) noexcept {
  // Only a comparison that resolved to text can be claimed; any other mode stays.
  if (&resolved != &mode_of(SourceFormat::Text)) return resolved;
  for (const Mode& mode : modes()) {
    // The first claiming row in table order wins. An absent named kind equals no mode's kind, so
    // it claims nothing.
    if (mode.claims_text && (left == mode.kind || right == mode.kind || named == mode.kind)) return mode;
  }
  return resolved;
}

runner::SideBytes bytes_reader(const Mode& read_as, const SourcePayload& side) noexcept {
  // Null when the side has text, is of another kind, or its mode has no reader for bytes.
  return !side.text && side.format == read_as.kind ? read_as.side_bytes : nullptr;
}

std::optional<std::pair<const Mode*, const Mode*>> data_sides(const Mode& mode, SourceFormat left,
                                                              SourceFormat right) noexcept {
  if (!mode.data_format) return std::nullopt;
  // Two different data kinds are each read by their own mode, as with Json beside Yaml; otherwise
  // the chosen mode reads both sides.
  if (is_data_kind(left) && is_data_kind(right) && left != right) return std::pair{&mode_of(left), &mode_of(right)};
  return std::pair{&mode, &mode};
}

}  // namespace quorvel::comparison::registry
