/*
 * Compares two files and reports how they differ, pixel by pixel when either path looks like an
 * image and its pixels can be compared, and byte by byte otherwise. The options are checked first,
 * then both files are inspected at once, warnings are gathered, and an image pair is decoded while
 * a second thread recognizes its text. Metadata, facts and the summary are then built from
 * whichever comparison took place. The two inspections are the shared state: the decoder borrows
 * their bytes and may give the memory back, so they are restored before later steps read them. The
 * byte comparison takes the bytes over for good, so previews and text checks come before it.
 */
#include "engines/binary/front.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "base/document/format_table.hpp"
#include "formats/archive/plain_reason.hpp"
#include "engines/binary/image_options.hpp"
#include "engines/binary/image_recognition.hpp"
#include "engines/binary/inspection.hpp"
#include "engines/binary/metadata_pairing.hpp"
#include "engines/binary/pixels.hpp"
#include "engines/binary/previews.hpp"
#include "engines/binary/text_property.hpp"
#include "formats/image/metadata/image_metadata.hpp"
#include "formats/macho/reader.hpp"
#include "engines/structured/comparison_entry.hpp"
#include "formats/archive/zip/archive.hpp"
#include "detection/recognition/document_sniff.hpp"
#include "detection/recognition/path_format.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/path_components.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::binary {

namespace {

using domain::SourceFormat;

constexpr auto ALIGNMENT_REFUSED = "Image alignment must be topLeft or center";
constexpr auto CANCELED = "Comparison canceled";
constexpr auto EMPTY_DOCUMENT = "{} is named as a document or workbook but is empty, so its bytes are compared";
// The second placeholder takes what package_reason returns; with no reason to give,
// UNREAD_DOCUMENT is used instead.
constexpr auto UNREAD_DOCUMENT_BECAUSE =
    "{} is named as a document or workbook but could not be read as one, so its bytes are compared: {}";
constexpr auto UNREAD_DOCUMENT = "{} is named as a document or workbook but could not be read as one, so its bytes are compared";
constexpr auto NUL_IN_TEXT = "{} is named as text but holds bytes text does not, such as NUL, so its bytes are compared";
constexpr auto SIXTEEN_BITS =
    "The images have 16 bits a channel and are compared at 8, so changes smaller than 1/255 of a channel's range are "
    "not seen";
constexpr auto CUT_SHORT_IMAGE = "{} ends before its image data does, so the part that is missing is compared as blank pixels";
// Frame numbers in this sentence count from 1, while the options and the result count from 0, so
// callers add 1 first.
constexpr auto FRAME_ASKED = "Frame {} was asked for, and the images have {}; frame {} is compared";
constexpr auto DIFFERENT_PROFILES =
    "The images have different color profiles, {} and {}, so the same pixel values can look different; pixels are "
    "compared as stored";
constexpr auto ALL_IN_IGNORED = "Every pixel that differs lies in a region left out of the comparison";
constexpr auto STORED_ANOTHER_WAY =
    "The files' bytes differ, but no pixel does: the image is stored another way, such as compressed differently or "
    "with other colors under fully transparent pixels";
constexpr auto OTHER_FRAMES = "Frame {} matches, but the animations differ in other frames, which are not compared";
constexpr auto AFTER_FIRST_FRAME =
    "The first frames match, but the animations differ after the first frame, which is not compared";
constexpr auto OTHER_ICON_SIZES =
    "The largest images of the icons match, but the icons differ in their other sizes, which are not compared";
constexpr auto OTHER_PAGES = "The first pages match, but the files differ, and their other pages are not compared";
// Images larger than this are not given to text recognition.
constexpr std::uint64_t MOST_RECOGNIZED_PIXELS = 40'000'000;
// Matched against the start of the sentence plain_reason gives, so the two wordings have to stay
// in step. If they part, package_reason passes on the ZIP wording instead of CUT_SHORT.
constexpr std::string_view INCOMPLETE_ZIP = "it is not a complete ZIP archive";
constexpr auto CUT_SHORT = "the file is cut short or damaged";

// Used for every byte comparison started here and returned by binary_byte_limits, so callers see
// the same limits that are in force.
constexpr bytes::ByteLimits BINARY_BYTE_LIMITS{
    .max_ranges = 10'000,
    .anchor_lookups = 67'108'864,
    .gap_work = 268'435'456,
    .gap_size = 65'536,
    .gap_edits = 1'024,
    .index_blocks = 1'048'576,
    .min_block = 32,
    .in_memory_limit = 67'108'864,
};

// The last path component, invalid UTF-8 replaced, or the whole path.
std::string shown_name(const std::filesystem::path& path) {
  if (auto name = file_io::last_component(path)) return encodings::lossy_utf8(*name);
  return encodings::lossy_utf8(path.native());
}

// Documents and workbooks of the Office standards, Office Open XML and OpenDocument, are ZIP
// packages: the ZIP reader can say why one is no document. (Numbers documents get no reason.)
bool is_office_package(std::string_view extension) {
  // An extension the table does not know gives a null row and counts as no package.
  const document::DocumentFormatRow* row = document::document_format_of_extension(extension);
  return row && (row->package == document::Package::OfficeOpenXml || row->package == document::Package::OpenDocument);
}

// Why a file named as a ZIP-packaged document is none, when the ZIP reader says.
std::optional<std::string> package_reason(const std::filesystem::path& path, std::string_view extension) {
  if (!is_office_package(extension)) return std::nullopt;
  auto archive = zip::Archive::open(path);
  // An archive that opens is a sound ZIP, so the ZIP reader has nothing to blame, and one that is
  // Unreadable gets no reason either. In both cases the caller falls back to the sentence without
  // a reason.
  if (archive || archive.error().kind == zip::OpenFailure::Kind::Unreadable) return std::nullopt;
  std::string reason = archive::plain_reason(archive.error());
  if (reason.starts_with(INCOMPLETE_ZIP)) return std::string(CUT_SHORT);
  return reason;
}

// Warns when the extension promises a document but the content is not recognized as one. At most
// one sentence is added for each file, the most specific that applies: empty, unreadable with a
// reason, or just unreadable.
void add_document_warning(const std::filesystem::path& path, std::vector<std::string>& warnings) {
  const std::string extension = path_extension(path.native());
  if (detection::detect_extension(extension, path) != SourceFormat::Document ||
      detection::sniff_document_format(path))
    return;
  const std::string name = shown_name(path);
  struct stat status {};
  // Emptiness is tested before the ZIP reader is asked, so an empty file is called empty and not a
  // broken archive. When stat fails, the file falls through to the other two sentences.
  if (::stat(path.c_str(), &status) == 0 && status.st_size == 0) {
    warnings.push_back(fmt::format(EMPTY_DOCUMENT, name));
  } else if (auto reason = package_reason(path, extension)) {
    warnings.push_back(fmt::format(UNREAD_DOCUMENT_BECAUSE, name, *reason));
  } else {
    warnings.push_back(fmt::format(UNREAD_DOCUMENT, name));
  }
}

void add_text_warning(const std::filesystem::path& path, std::string_view inspected, std::vector<std::string>& warnings) {
  const auto kind = detection::detect_extension(path_extension(path.native()), path);
  // Kinds whose files may well hold NUL bytes are left out, as is an unknown extension; what
  // remains is a name that promises text.
  if (!kind || *kind == SourceFormat::Plist || *kind == SourceFormat::Sqlite || *kind == SourceFormat::Document ||
      *kind == SourceFormat::Archive || *kind == SourceFormat::Binary)
    return;
  // One NUL in the bytes handed in is enough. Other bytes that text does not use are not looked
  // for here.
  if (inspected.find('\0') != std::string_view::npos) warnings.push_back(fmt::format(NUL_IN_TEXT, shown_name(path)));
}

// What `work` makes of each side (false: left, true: right), at once with the right one on a
// thread of its own named `name` when `apart`.
template <typename Work>
std::pair<std::invoke_result_t<Work, bool>, std::invoke_result_t<Work, bool>> on_both_sides(std::string_view name,
                                                                                              Work work,
                                                                                              bool apart = true) {
  using Result = std::invoke_result_t<Work, bool>;
  // Declared before the thread that fills it, so it is destroyed after that thread. Being
  // optional, it also tells whether the right side has been worked out yet.
  std::optional<Result> right;
  // Starts as an empty thread, which is what gets joined when `apart` is false. That join has to
  // succeed, as a failed one becomes the right side's error.
  std::expected<threads::ScopedThread, errors::AppError> worker = threads::ScopedThread();
  // `work` is shared by reference and runs with true here while it runs with false on the calling
  // thread, so the two calls must not write to the same data.
  if (apart) worker = threads::ScopedThread::start({name}, [&] { right.emplace(work(true)); });
  Result left = work(false);
  if (worker) {
    // A thread that ended abnormally may have left no result or one not to rely on, so its error
    // replaces whatever is there. This is why the result of `work` must be an expected with an
    // AppError.
    if (auto joined = worker->join(); !joined) right.emplace(std::unexpected(std::move(joined.error())));
  }
  // Reached with nothing in `right` when no thread was asked for or none could be started; the
  // work is then done here, after the left side, so a lack of threads costs time but not the
  // result.
  if (!right) right.emplace(work(true));
  return {std::move(left), std::move(*right)};
}

// Both files inspected at once; the left one's error first. With `hash_whole` false the digests
// are left pending: only the byte comparison's cache needs them then, and it makes them when it
// does; and files read whole are mapped, as only the byte comparison reads them past the facts.
std::expected<std::pair<FileInspection, FileInspection>, errors::AppError> inspect_both(
    const std::filesystem::path& left, const std::filesystem::path& right, bool hash_whole) {
  auto [left_inspection, right_inspection] =
      on_both_sides("inspect-right",
                    [&](bool is_right) { return inspect(is_right ? right : left, hash_whole, !hash_whole); });
  // Checked in a fixed order after both are done, so when both files fail the error reported does
  // not depend on which thread finished first.
  if (!left_inspection) return std::unexpected(std::move(left_inspection.error()));
  if (!right_inspection) return std::unexpected(std::move(right_inspection.error()));
  return std::pair{std::move(*left_inspection), std::move(*right_inspection)};
}

// A digest that is missing or not a string gives an empty string, so two pending digests compare
// as equal and cannot look like a difference.
std::string sha256_of(const value::Value& facts) {
  const value::Value* digest = facts.get("sha256");
  return digest != nullptr && digest->is_string() ? digest->as_string() : std::string();
}

// The whole file as the inspection read it, for the decoder to take instead of reading it again,
// its memory given back as the decoder reads past it (restore_bytes makes it whole again); empty
// when only its head was kept.
image_decode::HeldFile whole_bytes(FileInspection& inspection, const std::filesystem::path& path,
                                   std::string_view side) {
  // Both tests are needed: a file over the limit has only its head kept, and a size that does not
  // match means the bytes held are not the whole file.
  if (inspection.identity.size > WHOLE_FILE_LIMIT || inspection.bytes.size() != inspection.identity.size) return {};
  return {{reinterpret_cast<const std::uint8_t*>(inspection.bytes.data()), inspection.bytes.size()},
          [&inspection](std::size_t count) { give_back_bytes(inspection, count); },
          [&inspection, &path, side] { return restore_bytes(inspection, path, side).has_value(); }};
}

// The content a byte comparison may take over: the whole file, as read by the inspection.
std::optional<bytes::ReadContent> whole_content(FileInspection& inspection) {
  // A mapping is preferred to the bytes held. Either way the content is moved out, so nothing may
  // read it from the inspection after this call.
  if (inspection.mapped) return bytes::ReadContent{std::string(), inspection.identity, std::move(inspection.mapped)};
  if (inspection.identity.size > WHOLE_FILE_LIMIT || inspection.bytes.size() != inspection.identity.size)
    return std::nullopt;
  return bytes::ReadContent{std::move(inspection.bytes), inspection.identity, nullptr};
}

// Tells what else a file may hold besides the image compared. Icons are kept apart because their
// images can be checked against each other, while for Pages a differing file is all there is to go
// by.
enum class PagesKind : std::uint8_t { None, Icon, Pages };

PagesKind pages_kind(const FileInspection& left, const FileInspection& right) {
  // The left file decides when it has more than one page, even if the right one has too; the right
  // file is looked at only when the left has one page or none.
  const FileInspection* deciding = left.pages > 1 ? &left : right.pages > 1 ? &right : nullptr;
  if (deciding == nullptr) return PagesKind::None;
  // The length 4 is spelled out because the signature starts with a NUL: without it the view would
  // be empty, and all content starts with an empty view. The bytes 0, 0, 1, 0 open an ICO file.
  return std::string_view(deciding->bytes).starts_with(std::string_view("\0\0\1\0", 4)) ? PagesKind::Icon
                                                                                         : PagesKind::Pages;
}

// A PNG has an 8-byte signature, then 4 bytes of chunk length, the chunk name at offset 12, width
// at 16, height at 20 and bit depth at 24. That is why 25 bytes are needed before byte 24 may be
// read.
bool sixteen_bit_png(std::string_view b) {
  return b.size() >= 25 && b.starts_with("\x89PNG\r\n\x1a\n") && b.substr(12, 4) == "IHDR" &&
         static_cast<unsigned char>(b[24]) == 16;
}

bool profile_unapplied(const image_decode::DecodedFacts& facts) {
  // True for a profile known by name but without profile data in the facts, unless the name
  // mentions sRGB.
  return !facts.icc_profile && facts.profile_name && facts.profile_name->find("sRGB") == std::string::npos;
}

// Reads the start of both files, so the bytes must have been restored first. It may add the same
// sentence twice, once for each side, and relies on the caller to remove repeats.
void pixel_warnings(const PixelDiff& diff, const std::filesystem::path& left, const std::filesystem::path& right,
                    const FileInspection& left_inspection, const FileInspection& right_inspection,
                    std::vector<std::string>& warnings) {
  if (sixteen_bit_png(left_inspection.bytes) || sixteen_bit_png(right_inspection.bytes))
    warnings.emplace_back(SIXTEEN_BITS);
  if (left_inspection.truncated) warnings.push_back(fmt::format(CUT_SHORT_IMAGE, shown_name(left)));
  if (right_inspection.truncated) warnings.push_back(fmt::format(CUT_SHORT_IMAGE, shown_name(right)));
  warnings.insert(warnings.end(), diff.notes.begin(), diff.notes.end());
  if (profile_unapplied(diff.left_facts)) warnings.emplace_back(ICC_PROFILE_WARNING);
  if (profile_unapplied(diff.right_facts)) warnings.emplace_back(ICC_PROFILE_WARNING);
}

// One image's metadata: its full size and decoded facts when its pixels were compared.
std::vector<domain::MetadataEntry> image_metadata_of(const FileInspection& inspection,
                                                     const image_decode::DecodedFacts* facts,
                                                     std::optional<PixelPair> full_size) {
  image_metadata::ImageMetadataInput input;
  // A view, not a copy: the inspection's bytes must be whole again and stay in place until the
  // read below returns.
  input.bytes = {reinterpret_cast<const std::uint8_t*>(inspection.bytes.data()), inspection.bytes.size()};
  input.format = inspection.format;
  input.dimensions = full_size ? full_size : inspection.dimensions;
  input.frames = inspection.frames;
  input.facts = facts;
  return image_metadata::read(input);
}

// The file itself as a preview, when the inspection kept its MIME type.
std::optional<std::string> file_preview(const FileInspection& inspection) {
  const std::string_view content = inspection.content();
  // A preview needs the whole file, since a data URL made from the head alone would show a broken
  // image. Base64 turns 3 bytes into 4 characters, so the preview is about a third larger than the
  // file.
  if (!inspection.mime_type || content.size() != inspection.identity.size) return std::nullopt;
  const auto* data = reinterpret_cast<const std::uint8_t*>(content.data());
  return fmt::format("data:{};base64,{}", *inspection.mime_type, base64({data, content.size()}));
}

// Both keys are set in the object returned; a size that is not known becomes a default value
// instead of a missing key.
value::Value dimensions_of(const value::Value& facts) {
  value::Value out = value::Value::object();
  for (const char* key : {"width", "height"}) {
    const value::Value* member = facts.get(key);
    out[key] = member != nullptr ? *member : value::Value();
  }
  return out;
}

bool recognizable(const FileInspection& inspection) {
  // An image whose size is not known is let through. The product is taken in 64 bits, as 100,000
  // by 100,000 would not fit in 32; 8,000 by 5,000 is exactly the limit and still passes.
  return !inspection.dimensions ||
         std::uint64_t{inspection.dimensions->first} * inspection.dimensions->second <= MOST_RECOGNIZED_PIXELS;
}

// The text of both images, recognized on a thread of its own while the pixels are compared.
struct TextRecognition {
  // Written by the thread, so it may be read only once that thread is joined, which finish sees
  // to.
  std::optional<domain::ImageMetadataProperty> property;
  // Declared after the property, so it is destroyed before it when compare_with_options returns
  // early with an error.
  threads::ScopedThread thread;

  // The thread keeps a pointer to this object, which therefore must stay where it is until the
  // thread is joined. The paths are copied, so they need not outlive the call.
  void start(const std::filesystem::path& left, const std::filesystem::path& right) {
    // A thread that cannot start is a recognition that failed: no property.
    auto started = threads::ScopedThread::start(
        {}, [this, left, right] { property = image_text_property(left, right); });
    if (started) thread = std::move(*started);
  }
  // The property, once the thread is joined; none when it ended abnormally.
  std::optional<domain::ImageMetadataProperty> finish() {
    // When start was never called, the property is still empty, so the caller gets none whichever
    // way this join turns out.
    if (!thread.join()) return std::nullopt;
    return std::move(property);
  }
};

// Mach-O metadata of two files, paired, when either is one.
std::vector<domain::ImageMetadataProperty> macho_properties(const std::filesystem::path& left,
                                                            const std::filesystem::path& right) {
  auto left_entries = macho_metadata::read(left);
  auto right_entries = macho_metadata::read(right);
  // One readable side is enough. The other then counts as an empty list, so an executable compared
  // with another kind of file still shows its metadata.
  if (!left_entries && !right_entries) return {};
  return compare_metadata(left_entries.value_or(std::vector<domain::MetadataEntry>{}),
                          right_entries.value_or(std::vector<domain::MetadataEntry>{}));
}

// Puts the full image size into the facts in place of what the inspection found; facts that are
// not an object are left as they are.
void set_size(value::Value& facts, PixelPair size) {
  if (!facts.is_object()) return;
  facts["width"] = value::Value(size.first);
  facts["height"] = value::Value(size.second);
}

}  // namespace

bytes::ByteLimits binary_byte_limits() noexcept { return BINARY_BYTE_LIMITS; }

std::expected<BinaryComparisonResult, errors::AppError> compare_with_options(const std::filesystem::path& left,
                                                                             const std::filesystem::path& right,
                                                                             const BinaryCompareOptions& options) {
  // Both checks on the options come before any file is opened, so a refused request costs no
  // reading.
  if (options.alignment != ALIGN_CENTER && options.alignment != ALIGN_TOP_LEFT)
    return std::unexpected(errors::AppError::native(ALIGNMENT_REFUSED));
  if (auto refused = validate_image_options(options.ignore_regions, options.offset_x, options.offset_y))
    return std::unexpected(errors::AppError::native(std::move(*refused)));

  // Judged by path, and one side is enough: an image against another kind of file is still offered
  // to the pixel comparison and falls back to bytes if that yields no result.
  const bool image_pair = looks_like_image(left.native()) || looks_like_image(right.native());
  // Only images may be compared by other means than their bytes, and only those ways read the
  // digests: of other pairs they reach no result.
  auto inspections = inspect_both(left, right, image_pair);
  if (!inspections) return std::unexpected(std::move(inspections.error()));
  auto& [left_inspection, right_inspection] = *inspections;
  // One pending side is enough to withhold both digests from the byte comparison later, as it
  // takes them as a pair.
  const bool digests_pending = left_inspection.digest_pending || right_inspection.digest_pending;
  std::vector<std::string> warnings = std::move(left_inspection.warnings);
  warnings.insert(warnings.end(), right_inspection.warnings.begin(), right_inspection.warnings.end());
  add_document_warning(left, warnings);
  add_document_warning(right, warnings);
  // Done while the content is still held, before the decoder can give memory back or the byte
  // comparison takes it.
  add_text_warning(left, left_inspection.content(), warnings);
  add_text_warning(right, right_inspection.content(), warnings);

  const std::uint32_t most_frames = std::max(left_inspection.frames, right_inspection.frames);
  // The frame asked for is held to the last one of the longer animation: with 3 and 5 frames,
  // asking for index 7 compares index 4. Zero frames are handled apart, since 0 - 1 would wrap to
  // the largest unsigned value.
  const std::uint32_t compared_frame = most_frames == 0 ? 0 : std::min(options.frame, most_frames - 1);
  PagesKind pages = PagesKind::None;
  bool icons_equal = false;
  std::optional<PixelDiff> pixel;
  TextRecognition recognition;
  // Started before the pixel comparison so the two run side by side; the result is collected
  // further down, once the other metadata is in place.
  if (image_pair && recognizable(left_inspection) && recognizable(right_inspection)) recognition.start(left, right);
  if (image_pair) {
    // This and the icon check below read the files' bytes directly, so they come before the
    // decoder, which may give that memory back.
    pages = pages_kind(left_inspection, right_inspection);
    const auto left_icons = icon_images(left_inspection.bytes);
    const auto right_icons = icon_images(right_inspection.bytes);
    // True only when both files yield icon images and these match; two files that are not icons
    // count as not equal.
    icons_equal = left_icons && right_icons && *left_icons == *right_icons;
    PixelOutcome outcome = compare_pixels(left, right, options, left_inspection.frames, right_inspection.frames,
                                          options.previews, whole_bytes(left_inspection, left, "left"),
                                          whole_bytes(right_inspection, right, "right"));
    // The decoded images are gone by now, so the bytes come back without adding to the peak, both
    // sides at once when both were given back.
    auto [left_restored, right_restored] = on_both_sides(
        "restore-right",
        [&](bool is_right) {
          return is_right ? restore_bytes(right_inspection, right, "right") : restore_bytes(left_inspection, left, "left");
        },
        left_inspection.given_back.first != left_inspection.given_back.second &&
            right_inspection.given_back.first != right_inspection.given_back.second);
    if (!left_restored) return std::unexpected(std::move(left_restored.error()));
    if (!right_restored) return std::unexpected(std::move(right_restored.error()));
    if (outcome.kind == PixelOutcome::Kind::Canceled) return std::unexpected(errors::AppError::native(CANCELED));
    // Any other outcome leaves `pixel` empty, and that alone sends the pair to the byte comparison
    // below. The outcome's sentences are added either way.
    if (outcome.kind == PixelOutcome::Kind::Compared && outcome.diff) pixel = std::move(outcome.diff);
    warnings.insert(warnings.end(), outcome.sentences.begin(), outcome.sentences.end());
    if (pixel) pixel_warnings(*pixel, left, right, left_inspection, right_inspection, warnings);
    if (most_frames >= 2) {
      warnings.push_back(animation_warning(compared_frame, left_inspection.frames, right_inspection.frames,
                                           left_inspection.more_frames, right_inspection.more_frames));
      // Said only when the frame was out of reach: index 9 asked of images with 4 frames reads as
      // frame 10 asked for and frame 4 compared. Widening to 64 bits before adding 1 keeps the
      // largest index from wrapping to 0.
      if (options.frame > compared_frame)
        warnings.push_back(fmt::format(FRAME_ASKED, std::uint64_t{options.frame} + 1,
                                       frames_held(most_frames, left_inspection.more_frames || right_inspection.more_frames),
                                       std::uint64_t{compared_frame} + 1));
    }
  }
  if (warnings.size() >= 2) {
    // Sorting brings repeats together, as std::unique drops only neighbors. Two files with the
    // same name in different folders can give the same sentence, which is then shown once.
    std::sort(warnings.begin(), warnings.end());
    warnings.erase(std::unique(warnings.begin(), warnings.end()), warnings.end());
  }

  BinaryComparisonResult result;
  if (image_pair) {
    result.metadata = compare_metadata(
        image_metadata_of(left_inspection, pixel ? &pixel->left_facts : nullptr,
                          pixel ? std::optional(pixel->left_full_size) : std::nullopt),
        image_metadata_of(right_inspection, pixel ? &pixel->right_facts : nullptr,
                          pixel ? std::optional(pixel->right_full_size) : std::nullopt));
  }
  // When metadata is counted, a changed profile already adds to the differences, so the warning is
  // left out. It also needs a profile on both sides, as the sentence names the two.
  if (pixel && !options.count_metadata) {
    for (const auto& property : result.metadata) {
      if (property.key != "image.colorProfile" || !property.changed || !property.left || !property.right) continue;
      warnings.push_back(fmt::format(DIFFERENT_PROFILES, *property.left, *property.right));
      break;
    }
  }
  if (!image_pair) {
    result.metadata = macho_properties(left, right);
    // Settled before recognized text can join the list, so it speaks for Mach-O metadata alone.
    result.executable_metadata = !result.metadata.empty();
  }
  // Waits for the recognition to end. The property is added before metadata is searched for
  // changes below, so differing text also counts as a change there.
  if (auto text = recognition.finish()) result.metadata.push_back(std::move(*text));
  if (pixel) {
    // Has to come before the dimensions and the structured result are made, as both are taken from
    // these facts.
    set_size(left_inspection.facts, pixel->left_full_size);
    set_size(right_inspection.facts, pixel->right_full_size);
  }
  result.left_dimensions = dimensions_of(left_inspection.facts);
  result.right_dimensions = dimensions_of(right_inspection.facts);
  std::pair<std::string, std::string> digests{sha256_of(left_inspection.facts), sha256_of(right_inspection.facts)};
  // Left out for animations and files with several pages, where frames or pages that were not
  // compared could be why the bytes differ.
  if (pixel && most_frames < 2 && pages == PagesKind::None) {
    const bool metadata_changed = std::any_of(result.metadata.begin(), result.metadata.end(),
                                              [](const auto& property) { return property.changed; });
    if (pixel->changed_pixels == 0 && pixel->ignored_changed_pixels != 0) {
      warnings.emplace_back(ALL_IN_IGNORED);
    } else if (pixel->changed_pixels == 0 && pixel->maximum_channel_delta == 0 && !pixel->full_sizes_differ &&
               digests.first != digests.second && !metadata_changed) {
      warnings.emplace_back(STORED_ANOTHER_WAY);
    }
  }

  // Pairs compared by pixels never count as text. The content is read here because the byte
  // comparison may take it away.
  result.both_read_as_text =
      !pixel && reads_as_text(left_inspection.content()) && reads_as_text(right_inspection.content());
  // The warnings must be complete by now: from here on the summary counts those in the structured
  // result, and later ones are added there.
  auto facts = structured::result_from_values(left_inspection.facts, right_inspection.facts, warnings);
  if (!facts) return std::unexpected(std::move(facts.error()));
  result.structured = std::move(*facts);
  domain::StructuredComparisonResult& structured = result.structured;
  // Only asked-for previews fall back to the files themselves; taken before the byte road moves the bytes.
  std::optional<std::string> left_file;
  std::optional<std::string> right_file;
  if (options.previews) {
    left_file = file_preview(left_inspection);
    right_file = file_preview(right_inspection);
  }

  if (pixel) {
    const PixelDiff& diff = *pixel;
    std::uint64_t pixel_count = diff.changed_regions.size();
    // Regions are counted, not pixels: 500 changed pixels in 3 regions count as 3. Images that
    // differ only in full size have no region to count, so they are raised to 1 and do not pass as
    // equal.
    if (diff.changed_pixels != 0 || diff.full_sizes_differ) pixel_count = std::max<std::uint64_t>(pixel_count, 1);
    std::uint64_t sha256_flag = 0;
    const bool animated = most_frames >= 2;
    // The pixels compared match, but other frames, pages or icon sizes were not looked at. The
    // digest difference is then the only sign that something else changed, so it is kept and
    // reworded, and other fact differences are dropped.
    if (pixel_count == 0 && (animated || (pages != PagesKind::None && !icons_equal))) {
      std::vector<domain::StructuredDifference> kept;
      for (auto& difference : structured.differences) {
        if (difference.path != "$.sha256") continue;
        if (animated) {
          difference.description = compared_frame != 0
                                        ? fmt::format(OTHER_FRAMES, std::uint64_t{compared_frame} + 1)
                                        : std::string(AFTER_FIRST_FRAME);
        } else {
          difference.description = pages == PagesKind::Icon ? OTHER_ICON_SIZES : OTHER_PAGES;
        }
        kept.push_back(std::move(difference));
      }
      sha256_flag = kept.empty() ? 0 : 1;
      structured.differences = std::move(kept);
    } else {
      // Here the pixels give the verdict, so differing facts such as the digest are no longer
      // listed as differences.
      structured.differences.clear();
    }
    domain::ComparisonSummary summary;
    summary.changed = sha256_flag + pixel_count +
                      (options.count_metadata ? counted_metadata_differences(result.metadata) : 0);
    summary.warnings = structured.warnings.size();
    // A match that was not checked at full size is no proof of equality.
    summary.unverified_warnings = diff.unverified_match ? 1 : 0;
    // The unverified match adds 1 only if there is a warning to explain it. With 3 regions, 2
    // counted metadata differences, 1 warning and an unverified match, the total is 5 + 1 = 6.
    summary.total = summary.changed + std::min(summary.warnings, summary.unverified_warnings);
    structured.summary = summary;

    result.changed_ratio = diff.changed_ratio;
    result.changed_pixels = diff.changed_pixels;
    result.total_pixels = diff.compared_pixels;
    result.mean_absolute_error = diff.mean_absolute_error;
    result.root_mean_square_error = diff.root_mean_square_error;
    result.similarity = diff.similarity;
    result.maximum_channel_delta = diff.maximum_channel_delta;
    // Left unset when no region was ignored, so a reader can tell that from regions that covered
    // no pixels.
    if (!options.ignore_regions.empty()) {
      result.ignored_pixels = diff.ignored_pixels;
      result.ignored_changed_pixels = diff.ignored_changed_pixels;
    }
    result.changed_bounds = diff.changed_bounds;
    result.changed_regions = diff.changed_regions;
    result.comparison_canvas = PixelPair{diff.canvas_width, diff.canvas_height};
    result.applied_offset = {diff.offset_x, diff.offset_y};
    result.offset_limit = diff.offset_limit;
    result.dimensions_mismatch = diff.full_sizes_differ;
    result.metadata_counted = options.count_metadata;
    if (auto scale = diff.region_scale()) result.region_scale = {scale->first, scale->second};
    result.placements =
        BinaryComparisonResult::Placements{diff.left_origin, diff.left_size, diff.right_origin, diff.right_size};
    // An image that was not rendered comes as an empty URL; turning it into no value lets the file
    // itself stand in at the end.
    auto preview = [](const std::string& url) {
      return url.empty() ? std::optional<std::string>() : std::optional<std::string>(url);
    };
    result.previews = {preview(diff.left_preview), preview(diff.right_preview), preview(diff.changed_preview),
                       preview(diff.overlay_preview)};
  } else {
    // Content and digests are moved into the options, so from here on the inspections are good for
    // little more than their frame counts.
    bytes::ByteCompareOptions byte_options{options.byte_range_limit,
                                           digests_pending ? std::nullopt : std::optional(std::move(digests)),
                                           BINARY_BYTE_LIMITS, whole_content(left_inspection),
                                           whole_content(right_inspection)};
    auto compared = bytes::compare_files(left, right, std::move(byte_options));
    if (!compared) return std::unexpected(std::move(compared.error()));
    // Differences between the facts give way to the byte ranges found; the facts' warnings stay,
    // and those of the byte comparison are put after them.
    structured.differences.clear();
    structured.warnings.insert(structured.warnings.end(), compared->warnings.begin(), compared->warnings.end());
    domain::ComparisonSummary summary;
    summary.added = compared->summary.added;
    summary.removed = compared->summary.removed;
    summary.changed = compared->summary.changed;
    // Executables' metadata counts as images' does; images compared by bytes keep theirs uncounted.
    if (result.executable_metadata) {
      result.metadata_counted = options.count_metadata;
      if (options.count_metadata) summary.changed += counted_metadata_differences(result.metadata);
    }
    summary.warnings = structured.warnings.size();
    // Only warnings that came from the byte comparison put its result in doubt, and they are told
    // apart by their text. With 3 warnings of which 1 is such, the total grows by 1.
    summary.unverified_warnings = static_cast<std::uint64_t>(
        std::count_if(structured.warnings.begin(), structured.warnings.end(), [&](const std::string& warning) {
          return std::find(compared->warnings.begin(), compared->warnings.end(), warning) != compared->warnings.end();
        }));
    summary.total =
        summary.added + summary.removed + summary.changed + std::min(summary.warnings, summary.unverified_warnings);
    structured.summary = summary;
    result.byte_comparison = std::move(*compared);
    // No pixels were placed, so the offset asked for is reported, where the pixel comparison
    // reports the one it used.
    result.applied_offset = {options.offset_x, options.offset_y};
  }
  // Each side falls back on its own, so one rendered preview can stand next to a file shown as it
  // is.
  if (!result.previews[0]) result.previews[0] = std::move(left_file);
  if (!result.previews[1]) result.previews[1] = std::move(right_file);

  result.alignment = options.alignment;
  result.ignore_regions = options.ignore_regions;
  // Left unset for still images; the compared frame is given as an index from 0, unlike in the
  // warnings.
  if (most_frames >= 2) {
    result.compared_frame = compared_frame;
    result.frame_counts = std::pair{left_inspection.frames, right_inspection.frames};
  }
  return result;
}

}  // namespace quorvel::comparison::binary
