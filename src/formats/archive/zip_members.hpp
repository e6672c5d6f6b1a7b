#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formats/archive/compression/read_error.hpp"
#include "formats/archive/zip/archive.hpp"
#include "base/encodings/text_encoding.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::archive {

// The one legacy encoding of an archive's member names that are not UTF-8 (Shift_JIS, GB18030,
// Big5, EUC-KR or EUC-JP), or none. Every member's local header is visited once.
std::expected<std::optional<encodings::WhatwgEncoding>, errors::AppError> zip_name_encoding(const zip::Archive& archive);

// A member's name as text: UTF-8 as it is, else in the archive's encoding, else code page 437.
std::expected<std::string, errors::AppError> zip_entry_name(std::string_view raw_name,
                                                            std::optional<encodings::WhatwgEncoding> encoding);

// An opened member: the reader's decrypting and decompressing stream, or the stored data of an
// unencrypted LZMA member, which zip_member_reader decodes.
struct OpenedMember {
  std::unique_ptr<compression::ByteReader> stream;
  bool raw_lzma = false;
};

// Opens member `index`. Encrypted without a password: ArchivePasswordRequired; a password the
// reader refuses: ArchivePasswordIncorrect with the reader's words; other failures archive_error.
std::expected<OpenedMember, errors::AppError> open_zip_entry(const zip::Archive& archive, std::size_t index,
                                                             std::optional<std::string_view> password, bool encrypted);

// The member's content as a reader; raw LZMA data is decoded here, behind a CheckedMember.
std::expected<std::unique_ptr<compression::ByteReader>, errors::AppError> zip_member_reader(OpenedMember member,
                                                                                           const zip::Entry& entry);

// The decoded content of an LZMA member, never past its recorded size, and at its end checked
// against that size and its CRC-32.
class CheckedMember final : public compression::ByteReader {
 public:
  CheckedMember(std::unique_ptr<compression::ByteReader> decoded, std::uint64_t size, std::uint32_t crc)
      : decoded_(std::move(decoded)), size_(size), expected_(size), crc_(crc) {}
  std::expected<std::size_t, compression::ReadError> read(std::span<char> buffer) override;

 private:
  std::unique_ptr<compression::ByteReader> decoded_;
  std::uint64_t size_;
  std::uint64_t expected_;
  std::uint32_t running_crc_ = 0;
  std::uint64_t delivered_ = 0;
  std::uint32_t crc_;
};

}  // namespace quorvel::comparison::archive
