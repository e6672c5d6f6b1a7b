/*
 * Turns a path into a source payload, with text when the content can be read as text and without
 * it for folders, snapshots and the other kinds. Content is either bytes in memory, for streams
 * and /dev/null, or a file left on disk until its kind and size are settled; the later steps
 * branch on which it is. The format is judged by name and leading bytes first, then the size limit
 * applies, and only then is the whole file mapped or read, fingerprinted, decoded and given its
 * final format and language. The smaller readers at the end share the handling of named pipes,
 * which are read through a copy, and the decoding of bytes already in memory.
 */
#include "detection/sources/read_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "formats/archive/zip/archive.hpp"
#include "formats/snapshot/reading.hpp"
#include "detection/recognition/archive_format.hpp"
#include "detection/recognition/database_file.hpp"
#include "detection/recognition/document_sniff.hpp"
#include "detection/recognition/language.hpp"
#include "detection/recognition/path_format.hpp"
#include "detection/recognition/snapshot_name.hpp"
#include "base/encodings/replaced_stretches.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/path_components.hpp"
#include "base/file_io/byte_tests.hpp"
#include "base/file_io/huge_pages.hpp"
#include "base/file_io/mapped_file.hpp"
#include "detection/sources/decode_detected.hpp"
#include "detection/sources/fingerprint.hpp"
#include "detection/sources/package_document.hpp"
#include "detection/sources/stream_copy.hpp"

namespace quorvel::sources {

namespace {

using domain::SourceFormat;
using encodings::TextEncoding;

// The part of a source that is tested for marks, control bytes and binary content before the whole
// is read.
constexpr std::size_t head_size = 8'192;
// A probe of exactly this length may have been cut from a longer file; a shorter one is the whole
// file.
constexpr std::size_t document_probe_size = 512;
// A UTF-8 character takes up to four bytes, so a cut probe may end inside one.
constexpr std::size_t cut_character_room = 4;
constexpr std::string_view binary_plist_mark = "bplist00";
constexpr auto device_message = "{} is a device, not a file, so it cannot be compared";
constexpr auto not_text_message = "{} is {} by its name or content, so it is not read as text in {}";

// Compared by components, so "/dev//null" matches as well.
bool is_dev_null(const std::filesystem::path& path) { return file_io::same_components(path, "/dev/null"); }

// Standard input and descriptor paths: streams whatever file they lead to.
bool is_stream_path(const std::filesystem::path& path) {
  return file_io::same_components(path, "/dev/stdin") || file_io::starts_with_components(path, "/dev/fd") ||
         file_io::starts_with_components(path, "/proc/self/fd");
}

// The last component when it is a plain UTF-8 name, else the whole path made valid.
std::string source_name(const std::filesystem::path& path) {
  if (auto name = file_io::last_component(path); name && encodings::is_valid_utf8(*name)) return *name;
  return encodings::lossy_utf8(path.native());
}

errors::AppError io_error_of(const errors::IoError& error) { return errors::AppError::io(error); }

// What a source holds before it is decoded: its bytes in memory, or a file still on disk.
struct Content {
  // Absent for a file on disk until its whole content is read; the content tests that open the
  // path run only while it is absent.
  std::optional<std::string> bytes;  // in memory (streams and /dev/null)
  // The count of bytes read for a stream, the size from stat for a file.
  std::uint64_t size = 0;
};

// Reads a stream to its end or to one byte past the limit, so that the caller can tell too much
// from just enough without holding all of it.
std::expected<std::string, errors::AppError> read_stream(const std::filesystem::path& path, bool named_pipe,
                                                         std::uint64_t maximum_size) {
  file_io::File file;
  if (named_pipe) {
    auto copy = open_stream_copy(path, false);
    if (!copy) return std::unexpected(copy.error());
    file = std::move(*copy);
  } else {
    auto opened = file_io::File::open_read(path);
    if (!opened) return std::unexpected(io_error_of(opened.error()));
    file = std::move(*opened);
  }
  // With a limit of 1,000 up to 1,001 bytes are read, and a size of 1,001 then fails the caller's
  // check. At the highest value adding one would wrap to zero, so that limit stays as it is.
  const std::uint64_t limit =
      maximum_size == std::numeric_limits<std::uint64_t>::max() ? maximum_size : maximum_size + 1;
  auto bytes = file.read_rest(limit);
  if (!bytes) return std::unexpected(io_error_of(bytes.error()));
  return std::move(*bytes);
}

bool archive_by_content(const std::filesystem::path& path) {
  return detection::has_leading_archive_signature(path) ||
         detection::detect_archive_format(path).has_value();
}

// Goes beyond the leading "PK": the archive has to open.
bool opens_as_zip(const std::filesystem::path& path) { return comparison::zip::Archive::open(path).has_value(); }

// Whether the probe of a file named as a ZIP-packaged document holds text rather than a package.
bool probe_keeps_document(std::string_view probe) {
  // Asked before the UTF-8 test, which the bytes of a UTF-16 mark would fail.
  if (starts_with_unicode_mark(probe)) return true;
  const std::size_t valid = encodings::valid_utf8_prefix(probe);
  if (valid == probe.size()) return true;
  // Forgives a bad tail only where the probe may have been cut: of 512 bytes, a valid prefix of
  // 510 passes (510 + 4 reaches 512) and one of 507 does not. In a shorter probe the invalid bytes
  // are the file's own.
  return probe.size() == document_probe_size && valid + cut_character_room >= probe.size();
}

// A file named as a document whose content the document sniffing did not recognise.
SourceFormat document_probe(const std::filesystem::path& path) {
  // A file that cannot be probed keeps the format its name gives.
  const auto probe = file_io::leading_bytes(path, document_probe_size);
  if (!probe) return SourceFormat::Document;
  if (is_image_signature(*probe) || is_program(*probe)) return SourceFormat::Binary;
  const bool package = is_package_document(path);
  const bool zip_start = probe->starts_with("PK");
  // Text under a package name, such as a plain note called report2.docx, stays a document. The
  // second argument of looks_binary says whether the probe is the whole file, which is certain
  // only when it is shorter than asked for.
  if (!probe->empty() && package && !zip_start && !looks_binary(*probe, probe->size() < document_probe_size) &&
      probe_keeps_document(*probe))
    return SourceFormat::Document;
  // For other document names the probe is not held against the format: only archive content
  // changes it.
  if (!package) return archive_by_content(path) ? SourceFormat::Archive : SourceFormat::Document;
  // A package has to start as a ZIP and open as one. An empty file or a damaged package therefore
  // counts as binary; the cheap tests come first so that the archive is opened only when it may
  // succeed.
  if (probe->size() < 2 || !zip_start || !opens_as_zip(path)) return SourceFormat::Binary;
  // A ZIP that opens but was not recognised as a document, such as one holding only readme.txt, is
  // reported as an archive.
  return archive_by_content(path) ? SourceFormat::Archive : SourceFormat::Document;
}

// The format by name, refined by the leading bytes of a file on disk.
std::optional<SourceFormat> format_by_name_and_content(const std::filesystem::path& path, bool on_disk) {
  std::optional<SourceFormat> format = detection::detect_path_format(path);
  // The tests below take the path and not the bytes, so a source already in memory is judged by
  // its name alone.
  if (!on_disk) return format;
  if (format == SourceFormat::Document) {
    // Document names are settled here and do not reach the archive and database tests below, since
    // a packaged document is itself a ZIP.
    if (detection::sniff_document_format(path)) return format;
    return document_probe(path);
  }
  // A leading signature overrides whatever other format the name gave.
  if (detection::has_leading_archive_signature(path)) return SourceFormat::Archive;
  // This further archive test is asked only when the name gives no format, an archive or a binary
  // file, so it cannot turn a name known as text into an archive.
  if ((!format || format == SourceFormat::Archive || format == SourceFormat::Binary) &&
      detection::detect_archive_format(path))
    return SourceFormat::Archive;
  // Content wins over the name here too: a database called store.txt is still a database.
  if (detection::is_database_file(path)) return SourceFormat::Sqlite;
  return format;
}

std::expected<std::string, errors::AppError> read_head(const std::filesystem::path& path, const Content& content) {
  // At most head_size bytes; substr accepts an empty string and gives an empty head.
  if (content.bytes) return content.bytes->substr(0, head_size);
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(io_error_of(file.error()));
  // Sized by the smaller of the head and the known size, so a 12-byte file gives a 12-byte head.
  // Callers compare the two sizes to learn whether the head is the whole content.
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(head_size, content.size)), '\0');
  auto n = file->read_up_to(head);
  if (!n) return std::unexpected(io_error_of(n.error()));
  // The file shrank after its size was taken. Without this check the unfilled zeros of the buffer
  // would pass for content.
  if (*n < head.size()) return std::unexpected(io_error_of(file_io::unexpected_end()));
  return head;
}

// Bytes the forced-text test refuses: control characters other than tab, line breaks, form
// feeds and escape.
bool has_refused_control(std::string_view head) {
  return std::ranges::any_of(head, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Leaves out 0x09 to 0x0D and 0x1B, as well as NUL, which this test does not refuse.
    return (byte >= 0x01 && byte <= 0x08) || (byte >= 0x0E && byte <= 0x1A) || (byte >= 0x1C && byte <= 0x1F);
  });
}

bool starts_with_any_byte_order_mark(std::string_view head) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the zero bytes. As plain C strings the second mark would be empty and
  // match every head. The UTF-8 mark is not among those tested.
  return head.starts_with("\xFF\xFE\0\0"sv) || head.starts_with("\0\0\xFE\xFF"sv) || head.starts_with("\xFF\xFE"sv) ||
         head.starts_with("\xFE\xFF"sv);
}

// Phrases that fit the second gap of not_text_message; the default one ends in a comma because "by
// its name or content" follows it.
std::string_view kind_words(SourceFormat format) {
  switch (format) {
    case SourceFormat::Sqlite: return "a SQLite database";
    case SourceFormat::Document: return "a document";
    case SourceFormat::Archive: return "an archive";
    default: return "a binary file, such as an image or a program,";
  }
}

struct DecodedText {
  encodings::Decoded decoded;
  // False when detection or a mark chose the encoding, even if the request named one.
  bool with_requested = false;
};

// Takes the bytes, so that text already in UTF-8 is not copied.
std::expected<DecodedText, errors::AppError> decode_content(std::string&& bytes, const EncodingRequest& request,
                                                            bool forced) {
  // Forced implies that request.encoding is set, because the caller forces only for an explicit
  // encoding; the dereference below relies on it.
  if (forced) {
    const TextEncoding& requested = *request.encoding;
    const bool utf8_requested = requested.whatwg() == encodings::WhatwgEncoding::Utf8;
    // Bytes that contradict a forced UTF-8 request are detected instead, then decoded by their
    // mark if detection fails. Only when neither gives a result is UTF-8 applied as requested,
    // replacing what does not decode.
    if (utf8_requested && (unicode_mark(bytes) || has_nul_byte(bytes) || !encodings::is_valid_utf8(bytes))) {
      if (auto detected = decode_detected(bytes, request.fallback)) return DecodedText{std::move(*detected), false};
      if (auto mark = unicode_mark(bytes)) return DecodedText{mark->decode(bytes), false};
    }
    return DecodedText{requested.decode(bytes), true};
  }
  // Outside the forced case a named encoding is applied without detection, whatever the bytes look
  // like.
  if (request.encoding) return DecodedText{request.encoding->decode(bytes), true};
  auto detected = decode_detected_in_place(std::move(bytes), request.fallback);
  if (!detected) return std::unexpected(detected.error());
  return DecodedText{std::move(*detected), false};
}

// The mapping of a large open file whose bytes are their own text, as decoding detects it; none
// for a smaller file (reading it costs less than mapping it), one whose size is no longer the one
// checked against the limit, or one the system does not map.
std::shared_ptr<const file_io::MappedFile> mapped_text(const file_io::File& file, std::uint64_t size) {
  // The size is compared before any system call, so small files cost nothing here.
  if (size < file_io::huge_page_floor) return nullptr;
  if (auto now = file.size(); !now || *now != size) return nullptr;
  auto mapped = file_io::MappedFile::map(file.fd(), size);
  // The cut_short test comes last, after the bytes have been gone through, so a mapping found
  // short by then is dropped and the file is read instead.
  if (!mapped || !decodes_as_itself(mapped->bytes()) || mapped->cut_short()) return nullptr;
  return mapped;
}

// The common start of every payload. Text, language and encoding are left unset for the text paths
// to fill in; name and path are made valid UTF-8, so the path here may differ from the native one.
domain::SourcePayload payload_without_text(const std::filesystem::path& path, domain::SourceOrigin origin,
                                           SourceFormat format, std::uint64_t size) {
  domain::SourcePayload payload;
  payload.name = source_name(path);
  payload.path = encodings::lossy_utf8(path.native());
  payload.origin = origin;
  payload.format = format;
  payload.size = size;
  return payload;
}

// A snapshot stands for a folder: its summary is what a source shows of it. The snapshot read is
// kept for the folder comparison that reads it next.
std::expected<domain::SourcePayload, errors::AppError> snapshot_source(const std::filesystem::path& path) {
  auto summary = comparison::folder::snapshot::read_summary(path);
  if (!summary) return std::unexpected(std::move(summary.error()));
  domain::SourcePayload payload =
      payload_without_text(path, domain::SourceOrigin::FolderSnapshot, SourceFormat::Folder, 0);
  payload.snapshot = std::move(*summary);
  return payload;
}

}  // namespace

std::expected<void, errors::AppError> refuse_device(const std::filesystem::path& path, mode_t mode) {
  // Leaves out the one bit in which character and block devices differ: 0x2000 and 0x6000 both
  // become 0x2000 under this mask. A folder (0x4000) gives 0, a pipe 0x1000 and a regular file
  // 0x8000, so none of them match.
  constexpr mode_t device_mask = 0xB000;
  constexpr mode_t device_bits = 0x2000;
  if ((mode & device_mask) != device_bits) return {};
  // Standard input may well be a terminal, which is a character device, so these paths pass by
  // name.
  if (is_dev_null(path) || is_stream_path(path)) return {};
  return std::unexpected(errors::AppError::native(fmt::format(device_message, source_name(path))));
}

std::expected<domain::SourcePayload, errors::AppError> read_source_with_decoding(const std::filesystem::path& path,
                                                                               std::uint64_t maximum_size,
                                                                               const EncodingRequest& request) {
  Content content;
  // Taken as empty bytes without a stat or an open, it follows the in-memory path and comes out as
  // empty text.
  if (is_dev_null(path)) {
    content.bytes = std::string();
  } else {
    struct stat status {};
    // Follows links, so a link is treated as whatever it leads to.
    if (::stat(path.c_str(), &status) != 0) return std::unexpected(io_error_of(errors::IoError::from_errno(errno)));
    // Refused before anything is opened or read.
    if (auto refused = refuse_device(path, status.st_mode); !refused) return std::unexpected(refused.error());
    if (S_ISDIR(status.st_mode))
      return payload_without_text(path, domain::SourceOrigin::Folder, SourceFormat::Folder, 0);
    // Only a regular file counts as a snapshot by its name; a pipe of the same name is read as a
    // stream.
    if (S_ISREG(status.st_mode) && detection::is_snapshot_name(path)) return snapshot_source(path);
    // A stream path goes this way even when it leads to a regular file, as with redirected input.
    if (!S_ISREG(status.st_mode) || is_stream_path(path)) {
      auto bytes = read_stream(path, S_ISFIFO(status.st_mode), maximum_size);
      if (!bytes) return std::unexpected(bytes.error());
      // Taken before the bytes are moved on the next line. The size from stat would not do, since
      // a pipe's says nothing of what will arrive.
      content.size = bytes->size();
      content.bytes = std::move(*bytes);
    } else {
      content.size = static_cast<std::uint64_t>(status.st_size);
    }
  }

  std::optional<SourceFormat> format = format_by_name_and_content(path, !content.bytes);
  // An encoding that was set but not explicitly asked for neither forces a binary file to text nor
  // turns an unreadable kind into an error.
  const bool explicit_encoding = request.encoding && request.is_explicit;

  bool forced = false;
  // A name that says binary is not final when an encoding is asked for: the head decides whether
  // the bytes may be read as text after all.
  if (format == SourceFormat::Binary && explicit_encoding) {
    auto head = read_head(path, content);
    if (!head) return std::unexpected(head.error());
    // The mark is tested first because UTF-16 text is full of zero bytes, which could pass for
    // binary content. A photo.png that starts with FF FE and holds "hi" in UTF-16 is therefore
    // forced.
    forced = starts_with_any_byte_order_mark(*head) ||
             (!looks_binary(*head, head->size() == content.size) && !has_refused_control(*head));
  }
  // Forcing lifts only the binary kind, since it is set for no other; databases, documents and
  // archives always end here.
  if (!forced && (format == SourceFormat::Sqlite || format == SourceFormat::Document ||
                  format == SourceFormat::Archive || format == SourceFormat::Binary)) {
    // Asking for text explicitly makes these kinds an error; otherwise they are a normal result
    // without text.
    if (explicit_encoding)
      return std::unexpected(errors::AppError::native(
          fmt::format(not_text_message, source_name(path), kind_words(*format), request.encoding->base_name())));
    return payload_without_text(path, domain::SourceOrigin::File, *format, content.size);
  }

  auto head = read_head(path, content);
  if (!head) return std::unexpected(head.error());
  // Any named encoding skips both tests, so "bplist00abc" read as UTF-8 is text, while without an
  // encoding it is a property list.
  if (!request.encoding) {
    // Tested before looks_binary so that a property list keeps its own kind.
    if (head->starts_with(binary_plist_mark))
      return payload_without_text(path, domain::SourceOrigin::File, SourceFormat::Plist, content.size);
    if (looks_binary(*head, head->size() == content.size))
      return payload_without_text(path, domain::SourceOrigin::File, SourceFormat::Binary, content.size);
  }

  // Checked only now, so the limit does not apply to kinds that are returned without text, and
  // before the whole of a file on disk is read.
  if (content.size > maximum_size) {
    // The limit reported, not the one applied. With a maximum of 20,971,520, a source of
    // 30,000,000 bytes reports that maximum, while one of 200,000,000 reports 104,857,600, since
    // raising the limit to its highest would not help either.
    const std::uint64_t limit =
        content.size > highest_automatic_text_limit ? std::max(maximum_size, highest_automatic_text_limit) : maximum_size;
    return std::unexpected(errors::AppError::file_too_large(std::nullopt, limit, true));
  }
  std::optional<domain::SourceText> mapped;
  if (!content.bytes) {
    auto file = file_io::File::open_read(path);
    if (!file) return std::unexpected(io_error_of(file.error()));
    // Only what its name says is JSON (see EncodingRequest::map_large_json).
    if (request.map_large_json && !forced && !request.encoding &&
        detection::detect_path_format(path) == SourceFormat::Json) {
      if (auto mapping = mapped_text(*file, content.size)) mapped.emplace(std::move(mapping));
    }
  }
  std::optional<std::pair<SourceFormat, detection::Language>> detected;
  // Language detection sees the mapped bytes directly, without a copy.
  if (mapped) {
    detected = detection::detect_path_and_language(path, mapped->view());
    // Its content may say otherwise: then it is read as any other text.
    if (detected->first != SourceFormat::Json) mapped.reset();
  }
  if (mapped) {
    // The bytes are the text as decoding would have made it: UTF-8, nothing replaced.
    auto [final_format, language] = *detected;
    domain::SourcePayload payload = payload_without_text(path, domain::SourceOrigin::File, final_format, content.size);
    if (language) payload.language = std::string(*language);
    payload.encoding = TextEncoding::utf8().name();
    // Taken before the mapping is moved into the payload below.
    if (request.fingerprint) payload.fingerprint = fingerprint_bytes(mapped->view());
    payload.text = std::move(*mapped);
    return payload;
  }
  if (!content.bytes) {
    auto file = file_io::File::open_read(path);
    if (!file) return std::unexpected(io_error_of(file.error()));
    // A file that grew past the limit since its size was taken is refused as too large.
    auto bytes = file->read_rest(maximum_size == std::numeric_limits<std::uint64_t>::max() ? maximum_size : maximum_size + 1);
    if (!bytes) return std::unexpected(io_error_of(bytes.error()));
    if (bytes->size() > maximum_size) return std::unexpected(errors::AppError::file_too_large(std::nullopt, maximum_size, true));
    content.bytes = std::move(*bytes);
  }

  std::optional<std::string> fingerprint;
  // Computed from the raw bytes, and before decode_content, which may take them over.
  if (request.fingerprint) fingerprint = fingerprint_bytes(*content.bytes);
  auto decoded = decode_content(std::move(*content.bytes), request, forced);
  if (!decoded) return std::unexpected(decoded.error());
  // The final format is judged by path and decoded text together, and may differ from the one
  // found earlier.
  auto [final_format, language] = detection::detect_path_and_language(path, decoded->decoded.text);
  // The name still says binary for forced text, so the format is set to text and the language
  // dropped.
  if (forced && final_format == SourceFormat::Binary) {
    final_format = SourceFormat::Text;
    language = std::nullopt;
  }

  domain::SourcePayload payload = payload_without_text(path, domain::SourceOrigin::File, final_format, content.size);
  if (language) payload.language = std::string(*language);
  payload.encoding = decoded->decoded.encoding.name();
  payload.fingerprint = std::move(fingerprint);
  payload.replaced_bytes = decoded->decoded.replaced_bytes;
  // Bytes that did not decode were never taken over by the text, so they are still at hand.
  if (payload.replaced_bytes > 0 && content.bytes) {
    payload.replaced_stretches =
        encodings::replaced_stretches(decoded->decoded.encoding, *content.bytes, decoded->decoded.text);
  }
  // True only when the encoding was explicitly asked for and really used, not when detection
  // replaced it.
  payload.encoding_requested = request.is_explicit && request.encoding && decoded->with_requested;
  payload.text = std::move(decoded->decoded.text);
  return payload;
}

// The error is wrapped with the native path, not the lossy one of the payload.
std::expected<domain::SourcePayload, errors::AppError> read_side(const std::filesystem::path& path, std::string_view side,
                                                                 const EncodingRequest& request) {
  auto payload = read_source_with_decoding(path, command_line_read_limit, request);
  if (!payload) return std::unexpected(errors::AppError::for_source(payload.error(), path.native(), side));
  return payload;
}

std::expected<file_io::File, errors::AppError> open_to_read(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::unexpected(io_error_of(errors::IoError::from_errno(errno)));
  // Tested before opening, as a named pipe can be emptied only once and so is read through its
  // copy.
  if (S_ISFIFO(status.st_mode)) return open_stream_copy(path, true);
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(io_error_of(file.error()));
  return std::move(*file);
}

std::expected<std::string, errors::AppError> read_bytes(const std::filesystem::path& path) {
  auto file = open_to_read(path);
  if (!file) return std::unexpected(file.error());
  // Reads with no size limit, unlike the source readers above.
  auto bytes = file->read_rest();
  if (!bytes) return std::unexpected(io_error_of(bytes.error()));
  return std::move(*bytes);
}

std::expected<std::filesystem::path, errors::AppError> readable_path(const std::filesystem::path& path) {
  struct stat status {};
  // A path that cannot be examined is returned as it is, leaving the error to whoever opens it.
  if (::stat(path.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) return path;
  // Called to make sure a copy exists. It yields an open file and not a path, so the file is
  // closed and the path looked up among the entries.
  auto copy = open_stream_copy(path, true);
  if (!copy) return std::unexpected(copy.error());
  (void)copy->close();
  StreamCopies& copies = stream_copies();
  // Held for the whole search, as the entries are shared.
  std::lock_guard lock(copies.mutex);
  for (const StreamCopy& entry : copies.entries)
    if (file_io::same_components(entry.source, path)) return entry.copy;
  return path;
}

namespace {

// Bytes that are not text by their first bytes: a NUL byte or a Unicode mark, with no Unicode shape.
bool refused_as_text(std::string_view bytes) {
  // Only the head is tested, so a NUL byte further on does not refuse the bytes.
  const std::string_view head = bytes.substr(0, head_size);
  // "a", NUL, 1, 2, 3 is refused, while FE FF followed by "hi" in UTF-16 has a NUL and a mark but
  // also a Unicode shape, and passes. The last argument says whether the head is all there is.
  return (has_nul_byte(head) || starts_with_unicode_mark(head)) &&
         !encodings::detect_unicode(head, bytes.size() <= head_size);
}

}  // namespace

// An empty optional means the bytes are not text; an error means that decoding them failed.
std::expected<std::optional<std::pair<std::string, std::string>>, errors::AppError> decode_text_bytes(
    std::string_view bytes) {
  if (refused_as_text(bytes)) return std::nullopt;
  auto decoded = decode_detected(bytes);
  if (!decoded) return std::unexpected(decoded.error());
  return std::pair{std::move(decoded->text), decoded->encoding.name()};
}

std::expected<std::optional<std::pair<std::string, std::string>>, errors::AppError> decode_text_bytes_in_place(
    std::string&& bytes) {
  // Runs before the move, so refused bytes are still whole in the caller's string.
  if (refused_as_text(bytes)) return std::nullopt;
  auto decoded = decode_detected_in_place(std::move(bytes));
  if (!decoded) return std::unexpected(decoded.error());
  return std::pair{std::move(decoded->text), decoded->encoding.name()};
}

}  // namespace quorvel::sources
