/*
 * Turns raw ZIP entry names into UTF-8 and opens members for reading, with failures given as
 * application errors. zip_name_encoding looks at all names of an archive together and settles on
 * at most one legacy encoding, which zip_entry_name then takes for the names that are not UTF-8.
 * open_zip_entry yields a stream that may still be LZMA-compressed, and zip_member_reader uses its
 * flag to add the decoder and a CheckedMember that verifies size and checksum.
 */
#include "formats/archive/zip_members.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

#include "formats/archive/plain_reason.hpp"
#include "formats/archive/zip/lzma_member.hpp"
#include "base/encodings/legacy_guess.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::archive {

namespace {

using encodings::WhatwgEncoding;

// The order matters: when the guess is not accepted, the first of these that fits every name wins.
constexpr std::array name_candidates = {WhatwgEncoding::ShiftJis, WhatwgEncoding::Gb18030, WhatwgEncoding::Big5,
                                        WhatwgEncoding::EucKr, WhatwgEncoding::EucJp};

// The code points of valid UTF-8 text.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length, and the shifted mask strips its marker bits. For E3 81 82
    // the length is 3, the lead leaves 3, and two steps of six bits give 0x3042.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

// The gap from 0xFF61 to 0xFF9F leaves out halfwidth katakana. Shift_JIS maps single high bytes to
// them, so nearly any bytes could otherwise pass as Japanese.
bool in_east_asian_ranges(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFA0 && c <= 0xFFEF);
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Every name decodes cleanly, into characters of the East Asian ranges beyond ASCII.
bool all_names_decode(const std::vector<std::string>& names, WhatwgEncoding encoding,
                      std::vector<std::vector<char32_t>>& decoded) {
  decoded.clear();
  for (const std::string& name : names) {
    const encodings::Counted counted = encodings::decode_counting(encoding, name);
    if (counted.replaced_bytes != 0) return false;
    decoded.push_back(code_points(counted.text));
    for (char32_t c : decoded.back())
      if (c > 0x7F && !in_east_asian_ranges(c)) return false;
  }
  return true;
}

// Two neighbouring characters beyond ASCII, and none of them beside an ASCII letter.
bool plausible(const std::vector<char32_t>& name) {
  // For example, 日本.txt passes, 日.txt has no pair, and 日本a.txt has a letter beside 本.
  if (name.size() < 2) return false;
  bool pair = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] <= 0x7F) continue;
    if (i + 1 < name.size() && name[i + 1] > 0x7F) pair = true;
    if ((i > 0 && is_ascii_letter(name[i - 1])) || (i + 1 < name.size() && is_ascii_letter(name[i + 1]))) return false;
  }
  return pair;
}

}  // namespace

std::expected<std::optional<WhatwgEncoding>, errors::AppError> zip_name_encoding(const zip::Archive& archive) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < archive.entries().size(); ++i) {
    // Every member is located first, even those with UTF-8 names, so one bad record fails the
    // whole call.
    if (auto located = archive.locate(i); !located) return std::unexpected(archive_error(located.error()));
    const std::string& name = archive.entries()[i].name;
    if (!encodings::is_valid_utf8(name)) names.push_back(name);
  }
  if (names.empty()) return std::nullopt;

  std::string fed;
  for (const std::string& name : names) (fed += name) += '\n';
  WhatwgEncoding guess = encodings::legacy_guess(fed);
  // GB18030 extends GBK and is the one of the two among the candidates; an unmapped GBK guess
  // would be ignored.
  if (guess == WhatwgEncoding::Gbk) guess = WhatwgEncoding::Gb18030;
  std::vector<std::vector<char32_t>> decoded;
  if (std::ranges::find(name_candidates, guess) != name_candidates.end() && all_names_decode(names, guess, decoded))
    return guess;
  // Without the guesser's support a clean decode is weak evidence, so here each name must also
  // look plausible.
  for (WhatwgEncoding candidate : name_candidates)
    if (all_names_decode(names, candidate, decoded) && std::ranges::all_of(decoded, plausible)) return candidate;
  return std::nullopt;
}

std::expected<std::string, errors::AppError> zip_entry_name(std::string_view raw_name, std::optional<WhatwgEncoding> encoding) {
  // Tested first, so a UTF-8 name is kept as it is even when other names in the archive use a
  // legacy encoding.
  if (encodings::is_valid_utf8(raw_name)) return std::string(raw_name);
  if (encoding) return encodings::decode_counting(*encoding, raw_name).text;
  return encodings::decode_cp437(raw_name);
}

std::expected<OpenedMember, errors::AppError> open_zip_entry(const zip::Archive& archive, std::size_t index,
                                                             std::optional<std::string_view> password, bool encrypted) {
  // Comes before the LZMA test, so an encrypted LZMA member goes through open_member with its
  // password and is never handed out raw.
  if (encrypted) {
    if (!password) return std::unexpected(errors::AppError::archive_password_required());
    auto stream = archive.open_member(index, password);
    if (!stream) return std::unexpected(errors::AppError::archive_password_incorrect(stream.error().detail));
    return OpenedMember{std::move(*stream), false};
  }
  if (archive.entries()[index].method == zip::method_lzma) {
    auto raw = archive.open_raw(index);
    if (!raw) return std::unexpected(archive_error(raw.error()));
    return OpenedMember{std::move(*raw), true};
  }
  // Opening the stream locates the member's data just as opening it raw would, with the same
  // failures.
  auto stream = archive.open_member(index);
  if (!stream) return std::unexpected(archive_error(stream.error()));
  return OpenedMember{std::move(*stream), false};
}

std::expected<std::unique_ptr<compression::ByteReader>, errors::AppError> zip_member_reader(OpenedMember member,
                                                                                           const zip::Entry& entry) {
  if (!member.raw_lzma) return std::move(member.stream);
  auto decoder = zip::lzma_member_decoder(std::move(member.stream), entry.uncompressed_size);
  if (!decoder) return std::unexpected(archive_error(decoder.error()));
  return std::make_unique<CheckedMember>(std::move(*decoder), entry.uncompressed_size, entry.crc32);
}

std::expected<std::size_t, compression::ReadError> CheckedMember::read(std::span<char> buffer) {
  using compression::Condition;
  // Never asks for more than the recorded size has left. With a size of 10 and a buffer of 8, the
  // calls want 8, then 2, then 0, and the last one goes straight to the end checks.
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size_ - delivered_));
  std::size_t n = 0;
  if (want > 0) {
    auto got = decoded_->read(buffer.first(want));
    if (!got) return got;
    n = *got;
  }
  // An empty buffer also yields zero bytes, so it must not be taken for the end.
  if (!buffer.empty() && n == 0) {
    if (expected_ > 0)
      return std::unexpected(compression::read_error(Condition::Other, "the archive entry ends before its recorded size"));
    // The checksum covers the whole content and can be judged only here. A caller must read until
    // 0 before relying on the bytes it already has.
    if (running_crc_ != crc_)
      return std::unexpected(compression::read_error(Condition::Other, "the archive entry does not match its checksum"));
    return 0;
  }
  delivered_ += n;
  running_crc_ = static_cast<std::uint32_t>(crc32(running_crc_, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n)));
  expected_ -= std::min<std::uint64_t>(expected_, n);
  return n;
}

}  // namespace quorvel::comparison::archive
