/*
 * Turns a path into an open 7z archive, and the reader's errors into errors for the user. The
 * file's bytes come from a seekable source, wrapped so that the reader can ask for any offset, and
 * the password is re-encoded from UTF-8 on its way in. Seek failures are put into the reader's own
 * error type, so callers translate one type for opening and for later decoding.
 */
#include "formats/archive/seven_zip_open.hpp"

#include "formats/archive/plain_reason.hpp"
#include "formats/archive/split_reader.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::archive {
namespace {

// Offset reads over a source with a single position: each read moves it, so reads on one object
// must not overlap.
class SourceOverSeek final : public seven_zip::Source {
 public:
  explicit SourceOverSeek(SeekSource source) : source_(std::move(source)) {}
  std::expected<void, errors::IoError> read_exact_at(std::uint64_t offset, std::span<char> buffer) override {
    if (auto moved = source_.seek(offset); !moved) return std::unexpected(moved.error());
    return source_.read_exact(buffer);
  }

 private:
  SeekSource source_;
};

// UTF-16 code units, low byte first: the form the format's key derivation hashes.
std::string utf16le(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A byte that starts no sequence, or a lead byte too near the end for its sequence, becomes
    // U+FFFD and is skipped alone.
    std::uint32_t cp = 0xFFFD;
    std::size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 && i + 1 < text.size()) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
      n = 2;
    } else if ((c >> 4) == 14 && i + 2 < text.size()) {
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
      n = 3;
    } else if ((c >> 3) == 30 && i + 3 < text.size()) {
      cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12) |
           ((static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
      n = 4;
    }
    i += n;
    const auto put = [&](std::uint32_t unit) {
      out += static_cast<char>(unit & 0xFF);
      out += static_cast<char>(unit >> 8);
    };
    if (cp >= 0x10000) {
      // Above U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, giving D83D and DE00,
      // stored as 3D D8 00 DE.
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

}  // namespace

std::expected<seven_zip::Archive, seven_zip::Error> open_seven_zip(const std::filesystem::path& path,
                                                                   std::optional<std::string_view> password) {
  const auto io = [](errors::IoError e) { return seven_zip::Error{seven_zip::Error::Kind::Io, {}, 0, 0, std::move(e)}; };
  auto source = SeekSource::open(path);
  if (!source) return std::unexpected(io(source.error()));
  auto length = source->seek_end();
  if (!length) return std::unexpected(io(length.error()));
  if (auto back = source->seek(0); !back) return std::unexpected(io(back.error()));
  // No password and an empty one both reach the reader as an empty string, so the caller has to
  // remember which it was for seven_zip_error.
  return seven_zip::Archive::open(std::make_unique<SourceOverSeek>(std::move(*source)), *length,
                                  password ? utf16le(*password) : std::string());
}

errors::AppError seven_zip_error(const seven_zip::Error& error, bool password_given) {
  using Kind = seven_zip::Error::Kind;
  switch (error.kind) {
    case Kind::BadSignature:
      return archive_error(compression::read_error(compression::Condition::DataDamaged, "it is not a 7z archive"));
    case Kind::UnsupportedVersion:
      return archive_error("its 7z format version " + std::to_string(error.major) + "." + std::to_string(error.minor) + " is not supported");
    case Kind::ChecksumMismatch: return archive_error("its checksum does not match, so it is damaged");
    case Kind::Io:
      // Running out of bytes arrives as an ordinary I/O error; it is picked out here so that the
      // user hears of a cut-short archive.
      if (error.io == file_io::unexpected_end())
        return archive_error(compression::read_error(compression::Condition::UnexpectedEnd, error.io.text));
      return archive_error(error.io);
    case Kind::Other: return archive_error(error.text);
    case Kind::HeaderDamaged: return archive_error("its header is damaged");
    case Kind::ExternalHeader: return archive_error("it keeps its header in another file, which is not supported");
    case Kind::UnsupportedMethod:
      // A leading bracket means the method has no name, only a hex id such as "[0401FF]", which
      // would tell the user nothing.
      if (error.text.starts_with('[')) return archive_error("an entry is compressed in a way this app does not read");
      return archive_error("it is compressed with " + error.text + ", which is not supported");
    case Kind::MemoryLimit: return archive_error("unpacking it would need more memory than is allowed");
    case Kind::MissingEntry: return archive_error("an entry it lists is missing");
    case Kind::PasswordRequired:
      // With no password given the user is asked for one; otherwise the one given counts as
      // refused, with a fixed reason when the reader supplies none.
      if (!password_given) return errors::AppError::archive_password_required();
      return errors::AppError::archive_password_incorrect(error.text.empty() ? "a password is required" : error.text);
    case Kind::WrongPassword: return errors::AppError::archive_password_incorrect(error.text);
  }
  return archive_error(error.text);
}

}  // namespace quorvel::comparison::archive
