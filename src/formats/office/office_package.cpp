/*
 * Opens a zipped Office or OpenDocument file, gathers the parts that hold text and turns them into
 * one ExtractedDocument with notes. read_office_package refuses unusable files, lets
 * PackageReading load the entries in archive order, then checks the XML, applies capitals and
 * sorts the parts. What was learned from styles and relationships is applied only after the last
 * entry, because an archive may store them behind the parts they concern.
 * extract_office_cancellable then picks the text builder by format.
 */
#include "formats/office/office_package.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/document/formats.hpp"
#include "base/document/lines.hpp"
#include "formats/office/comments_links.hpp"
#include "formats/office/pictures.hpp"
#include "formats/office/slides.hpp"
#include "formats/office/worksheet_parts.hpp"
#include "formats/office/xml_text.hpp"
#include "formats/office/word_caps/word_caps.hpp"
#include "formats/archive/zip/archive.hpp"
#include "base/encodings/sha256.hpp"
#include "base/encodings/utf8.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::document {

namespace {

constexpr std::string_view old_format_message =
    "Office document is password-protected or in the older Office 97\u20132003 format, so its text cannot be read; "
    "remove the password, or save it again as a current Office document";
// The messages with "{}" are formatted through fmt::runtime, so the compiler does not check them:
// the number and order of their places must match the arguments at each use.
constexpr std::string_view not_zip_message = "Office document is not a valid ZIP: {}";
constexpr std::string_view too_many_entries_message = "Office document contains too many entries";
constexpr std::string_view entry_unreadable_message = "Office document entry could not be read: {}";
constexpr std::string_view expands_message = "Office document expands beyond the safe text extraction limit";
constexpr std::string_view no_content_message =
    "{} document has no document content part; it may be another kind of file named .{}";
constexpr std::string_view damaged_message = "{} document part {} is damaged: {}";
constexpr std::string_view entities_message =
    "{} document part {} declares entities in a document type; such entities are not read, for safety";
constexpr std::string_view large_picture_message =
    "Picture {} is larger than 64 MB; only its first 64 MB were compared";
constexpr std::string_view extracted_text_note =
    "Document comparison uses extracted text; layout and styling are not compared";
constexpr std::string_view tracked_changes_note =
    "The document has tracked changes, which are read as accepted: inserted text is compared, and deleted text is not";

constexpr std::array<unsigned char, 8> compound_signature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

struct PartTable {
  std::string_view format;
  // Shorter lists leave the remaining places empty. Entries are prefixes, so "word/header" takes
  // in word/header1.xml, word/header2.xml and so on.
  std::array<std::string_view, 6> prefixes;
};
constexpr std::array<PartTable, 5> part_tables{{
    {"docx",
     {"word/document.xml", "word/header", "word/footer", "word/footnotes.xml", "word/endnotes.xml", "word/comments.xml"}},
    {"pptx", {"ppt/slides/slide", "ppt/presentation.xml"}},
    {"xlsx", {"xl/sharedStrings.xml", "xl/worksheets/sheet"}},
    {"odt", {"content.xml", "styles.xml"}},
    {"odp", {"content.xml"}},
}};

// Null for a format without a row; is_part then accepts no name at all.
const PartTable* part_table(std::string_view format) {
  for (const PartTable& table : part_tables)
    if (table.format == format) return &table;
  return nullptr;
}

bool is_part(const PartTable* table, std::string_view name) {
  if (table == nullptr || !name.ends_with(".xml")) return false;
  // Empty places must be skipped, as every name starts with an empty prefix and would count as a
  // part.
  return std::any_of(table->prefixes.begin(), table->prefixes.end(),
                     [&](std::string_view prefix) { return !prefix.empty() && name.starts_with(prefix); });
}

// Narrower than is_part: these are the parts a document cannot do without. A docx that holds only
// word/header1.xml has a part but no content, and is refused.
bool is_content_part(std::string_view format, std::string_view name) {
  if (format == "odt" || format == "odp") return name == "content.xml";
  if (format == "docx") return name == "word/document.xml";
  if (format == "pptx") return name == "ppt/presentation.xml" || name.starts_with("ppt/slides/slide");
  if (format == "xlsx") return name.starts_with("xl/worksheets/sheet");
  return false;
}

errors::AppError native(std::string message) { return errors::AppError::native(std::move(message)); }

errors::AppError read_error(std::string text) {
  return errors::AppError::io(errors::IoError::of_class(errors::IoClass::Other, std::move(text)));
}

std::string upper_label(std::string_view extension) {
  std::string label(extension);
  // Only ASCII letters change, so the result does not depend on the locale.
  for (char& c : label)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return label;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A file that cannot be opened or has fewer than eight bytes gives false, not an error; the caller
// opens the file again itself and reports a failure there.
bool starts_as_compound_file(const std::filesystem::path& path) {
  auto file = file_io::File::open_read(path);
  if (!file) return false;
  std::array<char, 8> head{};
  auto n = file->read_up_to(head);
  if (!n || *n < head.size()) return false;
  // char may be signed, in which case 0xD0 would read as -48 and never equal 208; hence the cast
  // before comparing.
  return std::equal(head.begin(), head.end(), compound_signature.begin(),
                    [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

// Reads what a package holds, entry by entry, in archive order.
class PackageReading {
 public:
  // Keeps references to the archive and the package, so both must outlive it. The part table is
  // chosen here, so package.format must be set beforehand.
  PackageReading(const zip::Archive& archive, OfficePackage& package, std::optional<std::string> main_part)
      : archive_(archive), package_(package), main_part_(std::move(main_part)), table_(part_table(package.format)) {}

  // Success also covers entries that are passed over; an error ends the whole reading. The special
  // cases come before the general part test, and each returns, so an entry is used in one way
  // only.
  std::expected<void, errors::AppError> entry(std::size_t index) {
    if (auto readable = archive_.check_readable(index); !readable)
      return std::unexpected(native(fmt::format(fmt::runtime(entry_unreadable_message), readable.error())));
    std::string name = entry_name(archive_, index);
    const std::string_view format = package_.format;
    // A docx may keep its main part under another name, say word/document2.xml. That entry is
    // renamed to the usual name, which all later code looks for, and an entry that merely has the
    // usual name is skipped so that it cannot pass for the main part. Letter case is ignored in
    // the match.
    if (format == "docx" && main_part_) {
      if (name.size() == main_part_->size() && lower(name) == lower(*main_part_))
        name = "word/document.xml";
      else if (name == "word/document.xml")
        return {};
    }
    // An archive may list the media folder itself as an entry; it has no picture to hash.
    const bool directory = name.ends_with('/');
    if ((format == "docx" && name.starts_with("word/media/") && !directory) ||
        (format == "pptx" && name.starts_with("ppt/media/") && !directory))
      return picture(index, name);
    if (format == "docx" && name == "word/styles.xml") {
      auto text = utf8_text(index);
      if (!text) return std::unexpected(std::move(text.error()));
      caps_ = word_caps::CapsStyles::read(*text);
      return {};
    }
    if (format == "docx" && name == "word/_rels/document.xml.rels") {
      auto text = utf8_text(index);
      if (!text) return std::unexpected(std::move(text.error()));
      // Must run before the text is moved away on the next line.
      hyperlinks(*text);
      document_relationships_ = std::move(*text);
      return {};
    }
    if (format == "pptx" && (name == "ppt/_rels/presentation.xml.rels" ||
                             (name.starts_with("ppt/slides/_rels/slide") && name.ends_with(".xml.rels")) ||
                             (name.starts_with("ppt/notesSlides/notesSlide") && name.ends_with(".xml")) ||
                             (name.starts_with("ppt/comments/") && name.ends_with(".xml")))) {
      auto text = bounded(index);
      if (!text) return std::unexpected(std::move(text.error()));
      if (name == "ppt/_rels/presentation.xml.rels")
        presentation_relationships_ = std::move(*text);
      else
        package_.side_parts.insert_or_assign(std::move(name), std::move(*text));
      return {};
    }
    // Tests the name after any renaming above, so a main part stored under another name is
    // accepted here.
    if (is_part(table_, name)) {
      auto text = bounded(index);
      if (!text) return std::unexpected(std::move(text.error()));
      package_.parts.emplace_back(std::move(name), std::move(*text));
    }
    return {};
  }

  const std::optional<word_caps::CapsStyles>& caps() const noexcept { return caps_; }
  const std::optional<std::string>& document_relationships() const noexcept { return document_relationships_; }
  const std::optional<std::string>& presentation_relationships() const noexcept { return presentation_relationships_; }

 private:
  // Hashes the picture piece by piece, so it is never held in memory whole, and it does not count
  // towards the package's text limit.
  std::expected<void, errors::AppError> picture(std::size_t index, const std::string& name) {
    encodings::Sha256 digest;
    auto streamed = archive_.read_pieces(index, PICTURE_HASH_LIMIT, [&](std::string_view piece) { digest.update(piece); });
    if (!streamed) return std::unexpected(read_error(std::move(streamed.error())));
    // Drops the first folder: "word/media/image1.png" is shown as "media/image1.png".
    const std::string shown = name.substr(name.find('/') + 1);
    // A picture that differs only past the hashed part would compare as equal: say so.
    if (streamed->beyond_limit) package_.notes.push_back(fmt::format(fmt::runtime(large_picture_message), shown));
    // The line ends in the first 12 hex digits of the hash, so a changed picture under an
    // unchanged name still shows up as a changed line.
    package_.image_lines.push_back(std::string(IMAGE_PREFIX) + shown + ' ' + encodings::hex(digest.finish()).substr(0, 12));
    return {};
  }

  // Styles and relationships: their first 64 MiB, which must be UTF-8.
  std::expected<std::string, errors::AppError> utf8_text(std::size_t index) {
    auto bytes = archive_.read(index, PART_LIMIT);
    if (!bytes) return std::unexpected(read_error(std::move(bytes.error())));
    if (!encodings::is_valid_utf8(*bytes)) return std::unexpected(read_error("stream did not contain valid UTF-8"));
    return std::move(*bytes);
  }

  // Reads a part that must be complete: where utf8_text cuts at the limit, this fails. The
  // recorded size is tested first, so a part known to be too large is refused without unpacking
  // it.
  std::expected<std::string, errors::AppError> bounded(std::size_t index) {
    if (archive_.entries()[index].uncompressed_size > PART_LIMIT) return std::unexpected(native(std::string(expands_message)));
    // Asks for one byte more than allowed. With exactly PART_LIMIT bytes requested, a part that
    // was cut off would look the same as one that just fits.
    auto bytes = archive_.read(index, PART_LIMIT + 1);
    if (!bytes) return std::unexpected(read_error(std::move(bytes.error())));
    // The sum is tested before it is stored. Reaching either limit exactly is still accepted.
    if (bytes->size() > PART_LIMIT || total_ + bytes->size() > PACKAGE_TEXT_LIMIT)
      return std::unexpected(native(std::string(expands_message)));
    total_ += bytes->size();
    // Bytes that are not UTF-8 are replaced rather than refused, unlike in styles and Word
    // relationships.
    if (encodings::is_valid_utf8(*bytes)) return std::move(*bytes);
    return encodings::lossy_utf8(*bytes);
  }

  // Fills the map from relationship id to link target. Of a repeated attribute the first counts,
  // of a repeated id the last, and a relationship without type, id or target is passed over.
  void hyperlinks(std::string_view relationships) {
    for (const XmlAttributeList& list : xml_elements_attributes(relationships, "Relationship")) {
      const std::string* type = nullptr;
      const std::string* id = nullptr;
      const std::string* target = nullptr;
      for (const auto& [key, value] : list) {
        if (key == "Type" && type == nullptr) type = &value;
        if (key == "Id" && id == nullptr) id = &value;
        if (key == "Target" && target == nullptr) target = &value;
      }
      // Only the end of the type is compared, so the namespace in front of it may vary.
      if (type != nullptr && type->ends_with("/hyperlink") && id != nullptr && target != nullptr)
        package_.hyperlink_targets.insert_or_assign(*id, *target);
    }
  }

  const zip::Archive& archive_;
  OfficePackage& package_;
  std::optional<std::string> main_part_;
  const PartTable* table_;
  // Bytes accepted by bounded() so far, over all parts; pictures, styles and Word relationships
  // are not included.
  std::uint64_t total_ = 0;
  std::optional<word_caps::CapsStyles> caps_;
  std::optional<std::string> document_relationships_;
  std::optional<std::string> presentation_relationships_;
};

// The document's text, its non-empty pieces joined by line feeds as they come.
struct TextAssembly {
  std::string out;
  // Empty pieces leave no blank line: "a", "" and "b" give "a", a line feed and "b".
  void add(std::string_view piece) {
    if (piece.empty()) return;
    if (!out.empty()) out += '\n';
    out += piece;
  }
  void add(std::string&& piece) {
    if (piece.empty()) return;
    if (out.empty()) {
      // Takes over the first piece's buffer instead of copying it, which matters when that piece
      // is the text of a whole main part.
      out = std::move(piece);
      return;
    }
    out += '\n';
    out += piece;
  }
};

}  // namespace

bool has_tracked_changes(const PartList& parts) {
  // The Word markers end in a space or ">", so that longer element names do not match:
  // "<w:delText>" starts with "<w:del" but fits neither "<w:del " nor "<w:del>".
  constexpr std::array<std::string_view, 9> markers{"<w:del ",    "<w:del>",      "<w:ins ",    "<w:ins>",
                                                    "<w:moveFrom ", "<w:moveFrom>", "<w:moveTo ", "<w:moveTo>",
                                                    "<text:changed-region"};
  // One pass over each part: every marker starts with "<", so only those places are tested.
  return std::any_of(parts.begin(), parts.end(), [&](const auto& part) {
    const std::string_view text = part.second;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
      const std::string_view rest = text.substr(at);
      if (std::any_of(markers.begin(), markers.end(), [&](std::string_view marker) { return rest.starts_with(marker); }))
        return true;
    }
    return false;
  });
}

std::expected<OfficePackage, errors::AppError> read_office_package(const std::filesystem::path& path,
                                                                   std::string_view extension,
                                                                   const CancelCheck& cancelled) {
  OfficePackage package;
  package.format_label = upper_label(extension);
  package.format = std::string(document_format(lower(extension)));
  // Comes before the ZIP is opened, as such a file would otherwise only be reported as not a valid
  // ZIP.
  if (starts_as_compound_file(path)) return std::unexpected(native(std::string(old_format_message)));
  // Opened only to report a missing or locked file as an I/O error; zip::Archive::open would have
  // it reported as a bad ZIP.
  if (auto file = file_io::File::open_read(path); !file) return std::unexpected(errors::AppError::io(std::move(file.error())));
  auto archive = zip::Archive::open(path);
  if (!archive) return std::unexpected(native(fmt::format(fmt::runtime(not_zip_message), archive.error().text)));
  // The count the archive records and the number of entries actually listed may differ, so both
  // are held to the limit.
  if (archive->recorded_count() > PACKAGE_ENTRY_LIMIT || archive->entries().size() > PACKAGE_ENTRY_LIMIT)
    return std::unexpected(native(std::string(too_many_entries_message)));
  std::optional<std::string> main_part;
  if (package.format == "docx") {
    auto found = office_main_part(*archive);
    if (!found) return std::unexpected(std::move(found.error()));
    main_part = std::move(*found);
  }
  PackageReading reading(*archive, package, std::move(main_part));
  for (std::size_t index = 0; index < archive->entries().size(); ++index) {
    // Asked between entries only, so an entry already being read is finished first. An empty
    // callback means the reading cannot be cancelled.
    if (cancelled && cancelled()) return std::unexpected(errors::cancelled_error());
    if (auto done = reading.entry(index); !done) return std::unexpected(std::move(done.error()));
  }
  const std::string_view format = package.format;
  if (std::none_of(package.parts.begin(), package.parts.end(), [&](const auto& p) { return is_content_part(format, p.first); }))
    return std::unexpected(
        native(fmt::format(fmt::runtime(no_content_message), package.format_label, lower(package.format_label))));
  // The first damaged part, in archive order, ends the reading. Every part is checked before
  // capitals are applied, so the checks see the text as it was stored.
  for (const auto& [name, text] : package.parts) {
    if (const auto reason = xml_error(text))
      return std::unexpected(native(fmt::format(fmt::runtime(damaged_message), package.format_label, name, *reason)));
    if (declares_entities(text))
      return std::unexpected(native(fmt::format(fmt::runtime(entities_message), package.format_label, name)));
  }
  // Only a docx with a styles part has these. The text is replaced in place, and comments keep
  // their own letters.
  if (reading.caps())
    for (auto& [name, text] : package.parts)
      if (name != "word/comments.xml") text = word_caps::in_capitals(text, *reading.caps());
  // Relies on the document's relationships, which are complete only after the loop over all
  // entries.
  if (format == "docx") retain_named_headers(package.parts, reading.document_relationships());
  // A stable sort, so parts with equal keys stay in archive order.
  std::stable_sort(package.parts.begin(), package.parts.end(), [&](const auto& a, const auto& b) {
    return office_part_sort_key(a.first, format) < office_part_sort_key(b.first, format);
  });
  // Has to follow the sort, which would otherwise undo the order of presentation.
  if (format == "pptx") order_slides_as_presented(package.parts, reading.presentation_relationships());
  // Until here the lines stand in archive order. Sorting them keeps two packages with the same
  // pictures from differing just by how they were packed.
  std::sort(package.image_lines.begin(), package.image_lines.end());
  return package;
}

namespace {

// Word and OpenDocument text: body parts, comment and link lines, pictures, Word links, alt texts.
// What needs the main part is read first, so that every part can be let go once it is text.
std::string word_processing_text(OfficePackage& package) {
  std::vector<std::string> links;
  AnchorMap anchors;
  const bool commented = std::any_of(package.parts.begin(), package.parts.end(),
                                     [](const auto& part) { return part.first == "word/comments.xml"; });
  for (const auto& [name, text] : package.parts) {
    if (name != "word/document.xml") continue;
    links = word_document_links(text, package.hyperlink_targets);
    // Anchors serve only the comments part, so without one the main part is not searched for them.
    if (commented) anchors = word_comment_anchors(text);
  }
  TextAssembly text;
  std::vector<std::string> alt_texts;
  for (auto& [name, part] : package.parts) {
    text.add(part_text(name, part, anchors, alt_texts));
    // Swapping with an empty string frees the buffer, which clear() need not do. content.xml is
    // kept because the two loops below read it again.
    if (name != "content.xml") std::string().swap(part);
  }
  for (const auto& [name, part] : package.parts)
    if (name == "content.xml") text.add(opendocument_comment_lines(part));
  for (const auto& [name, part] : package.parts)
    if (name == "content.xml") text.add(opendocument_link_lines(part));
  for (const std::string& line : package.image_lines) text.add(line);
  for (const std::string& line : links) text.add(line);
  for (const std::string& line : alt_texts) text.add(line);
  return std::move(text.out);
}

// Every piece, empty ones too, joined by line feeds.
std::string join_lines(const std::vector<std::string>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += pieces[i];
  }
  return out;
}

// Pictures no slide shows, then the slides in the order the presentation shows them.
std::string presentation_text(const OfficePackage& package) {
  std::unordered_set<std::string> placed;
  std::vector<std::string> slides;
  // Each call adds the pictures its slide shows to placed. All slides must therefore be done
  // before the unplaced pictures are listed, even though those come first in the text.
  for (const auto& [name, text] : package.parts)
    slides.push_back(powerpoint_slide_text(name, text, package.side_parts, package.image_lines, placed));
  std::vector<std::string> pieces = unplaced_picture_lines(package.image_lines, placed);
  pieces.insert(pieces.end(), std::make_move_iterator(slides.begin()), std::make_move_iterator(slides.end()));
  return join_lines(pieces);
}

std::string opendocument_presentation_text(const OfficePackage& package) {
  std::vector<std::string> pieces;
  for (const auto& [name, text] : package.parts) pieces.push_back(extract_opendocument_slides(text));
  return join_lines(pieces);
}

}  // namespace

std::expected<ExtractedDocument, errors::AppError> extract_office_cancellable(const std::filesystem::path& path,
                                                                            std::string_view extension,
                                                                            const CancelCheck& cancelled) {
  auto package = read_office_package(path, extension, cancelled);
  if (!package) return std::unexpected(std::move(package.error()));
  // A view into the package: only the label and the parts' text are taken out of it below, so the
  // format stays valid to the end.
  const std::string_view format = package->format;
  // Spreadsheets are finished here, before the reader check, and carry no notes; the note that
  // layout is not compared belongs to the text formats below.
  if (format == "xlsx") {
    ExtractedDocument document;
    document.text = extract_xlsx_parts(package->parts);
    document.format_label = std::move(package->format_label);
    return document;
  }
  const DocumentFormatRow* row = find_document_format(format);
  if (!row || row->reader != TextReader::OfficeText) return std::unexpected(errors::AppError::unsupported_mode("document"));

  // Must be asked before the text is built, because word_processing_text empties the parts it has
  // used, and the markers would be gone.
  const bool tracked = has_tracked_changes(package->parts);
  ExtractedDocument document;
  document.text = format == "pptx"  ? presentation_text(*package)
                  : format == "odp" ? opendocument_presentation_text(*package)
                                    : word_processing_text(*package);
  document.format_label = std::move(package->format_label);
  document.notes.emplace_back(extracted_text_note);
  if (tracked) document.notes.emplace_back(tracked_changes_note);
  // Notes from the reading, such as pictures hashed only in part, come after the general ones.
  document.notes.insert(document.notes.end(), package->notes.begin(), package->notes.end());
  return document;
}

}  // namespace quorvel::comparison::document
