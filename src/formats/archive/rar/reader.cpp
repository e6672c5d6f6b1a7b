/*
 * Parses the headers of RAR volumes, joins split entries into members and decodes stored members,
 * with or without encryption. Opening a volume runs a parser that picks the format from the
 * signature and fills the volume's list of file headers without unpacking data. A walk over all
 * volumes then turns those headers into members that point back into the volumes, so the volumes
 * must outlive them. Extraction checks whether a member can be read, decrypts and checksums stored
 * data on its way to the sink, and passes compressed members to the libarchive cursor. Derived
 * keys are cached per thread.
 */
#include "formats/archive/rar/reader.hpp"

#include <algorithm>
#include <cstring>
#include <map>

#include "formats/archive/rar/checksums.hpp"
#include "formats/archive/rar/crypto.hpp"
#include "formats/archive/rar/libarchive_cursor.hpp"
#include "base/encodings/utf16_units.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::rar {

namespace {

// The lengths are given because the text holds a zero byte, where a plain literal would end.
constexpr std::string_view rar5_signature("Rar!\x1A\x07\x01\x00", 8);
constexpr std::string_view rar4_signature("Rar!\x1A\x07\x00", 7);
constexpr std::string_view rar14_signature("RE~^", 4);
// Bounds the memory taken for a header before its checksum has been verified.
constexpr std::uint64_t max_rar5_header = 2 * 1024 * 1024;
// The count is an exponent read from the archive; each step up doubles the work of deriving a key.
constexpr unsigned max_log2_count = 24;
// A multiple of 16, so a full chunk holds whole AES blocks.
constexpr std::size_t chunk_size = 262'144;
// More file headers than an archive scan takes: each costs far more in memory than on disk.
constexpr std::size_t max_file_headers = 1'000'001;

Error fail(Error::Kind kind, std::string text, std::string entry = {}) { return Error{kind, std::move(text), std::move(entry)}; }
Error truncated() { return fail(Error::Kind::Truncated, "unexpected end of archive"); }
Error damaged(std::string text) { return fail(Error::Kind::HeaderDamaged, std::move(text)); }

// Each byte goes through an unsigned type first, since a signed char of 0xFF would otherwise fill
// the upper bits. The caller makes sure four bytes are there.
std::uint32_t get32(const char* p) {
  return std::uint32_t(std::uint8_t(p[0])) | std::uint32_t(std::uint8_t(p[1])) << 8 | std::uint32_t(std::uint8_t(p[2])) << 16 |
         std::uint32_t(std::uint8_t(p[3])) << 24;
}
std::uint16_t get16(const char* p) { return std::uint16_t(std::uint8_t(p[0]) | std::uint8_t(p[1]) << 8); }

// A cursor over one header's bytes; reading past its end fails as a damaged header.
class Fields {
 public:
  // Keeps a view, so the header's bytes must outlive the cursor.
  explicit Fields(std::string_view bytes) : bytes_(bytes) {}
  // Reads seven bits per byte, lowest first: 0xAC 0x02 is 44 + 2 * 128 = 300. At most ten bytes
  // are taken.
  std::expected<std::uint64_t, Error> vint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      if (at_ >= bytes_.size()) return std::unexpected(damaged("a header field runs past its header"));
      const auto byte = static_cast<std::uint8_t>(bytes_[at_++]);
      // Nine bytes have filled 63 bits, so the tenth may add just one.
      if (shift == 63 && (byte & 0x7E)) return std::unexpected(fail(Error::Kind::SizeOverflow, "a header number overflows 64 bits"));
      value |= std::uint64_t(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return value;
    }
    return std::unexpected(damaged("a header number is too long"));
  }
  std::expected<std::string_view, Error> take(std::uint64_t n) {
    // Compared with what is left rather than by adding to the position, which a huge length could
    // make wrap around.
    if (n > bytes_.size() - at_) return std::unexpected(damaged("a header field runs past its header"));
    auto out = bytes_.substr(at_, n);
    at_ += n;
    return out;
  }
  std::expected<std::uint32_t, Error> u32() {
    auto b = take(4);
    if (!b) return std::unexpected(b.error());
    return get32(b->data());
  }
  std::expected<std::uint8_t, Error> u8() {
    auto b = take(1);
    if (!b) return std::unexpected(b.error());
    return static_cast<std::uint8_t>((*b)[0]);
  }
  std::size_t at() const { return at_; }
  std::size_t left() const { return bytes_.size() - at_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// Unwraps a result into a variable or returns its error. It expands to several statements, so it
// needs a braced block, and a name can be used once per scope.
#define QV_TRY(var, expr)                                     \
  auto var##_r = (expr);                                      \
  if (!var##_r) return std::unexpected(var##_r.error());      \
  auto var = std::move(*var##_r)

// A RAR 3-4 name with its Unicode form: the ASCII name, a zero byte, then the UTF-16 text packed
// against the ASCII name.
std::string rar4_unicode_name(std::string_view stored) {
  const std::size_t zero = stored.find('\0');
  if (zero == std::string_view::npos) return std::string(stored);  // already UTF-8
  const std::string_view ascii = stored.substr(0, zero);
  const std::string_view enc = stored.substr(zero + 1);
  std::u16string units;
  // Bounds the output, since a run of two or three packed bytes can produce up to 129 units.
  const std::size_t limit = 4096;
  std::size_t pos = 0;
  if (enc.empty()) return std::string(ascii);
  // The first packed byte is the upper half shared by the units that store just their lower half.
  const std::uint16_t high = std::uint8_t(enc[pos++]);
  unsigned flags = 0, bits = 0;
  // Past the end this gives zero, so a packed name that stops early decodes without reading
  // outside it.
  auto byte_at = [&](std::size_t i) -> std::uint16_t { return i < enc.size() ? std::uint8_t(enc[i]) : 0; };
  while (pos < enc.size() && units.size() < limit) {
    // One flag byte steers four steps, two bits each, from the top down.
    if (bits == 0) flags = byte_at(pos++), bits = 8;
    switch (flags >> 6) {
      case 0: units.push_back(byte_at(pos++)); break;
      case 1: units.push_back(std::uint16_t(byte_at(pos++) | high << 8)); break;
      // The position moves after both reads, because two increments in one expression would have
      // no fixed order.
      case 2: units.push_back(std::uint16_t(byte_at(pos) | byte_at(pos + 1) << 8)), pos += 2; break;
      default: {
        // A run copies from the ASCII name at the index the output has reached. Without the top
        // bit, a length byte of 3 copies 5 characters unchanged.
        unsigned length = byte_at(pos++);
        if (length & 0x80) {
          // The correction is added to each ASCII byte modulo 256 and the shared upper half is
          // set: 0x61 with correction 0x10 and upper half 0x04 gives 0x0471.
          const std::uint8_t correction = std::uint8_t(byte_at(pos++));
          for (length = (length & 0x7F) + 2; length > 0 && units.size() < limit; --length) {
            const std::size_t i = units.size();
            const std::uint8_t a = i < ascii.size() ? std::uint8_t(ascii[i]) : 0;
            units.push_back(std::uint16_t(std::uint8_t(a + correction) | high << 8));
          }
        } else {
          for (length += 2; length > 0 && units.size() < limit; --length) {
            const std::size_t i = units.size();
            units.push_back(i < ascii.size() ? std::uint8_t(ascii[i]) : 0);
          }
        }
      }
    }
    flags = (flags << 2) & 0xFF;
    bits -= 2;
  }
  return encodings::utf16_to_utf8(units, true);
}

// Key derivations are slow on purpose; members written together share their salt, so the keys of
// the last few salts are kept.
template <typename Keys>
const Keys& cached_keys(std::string_view password, std::span<const std::uint8_t> salt, unsigned count,
                        Keys (*derive)(std::string_view, std::span<const std::uint8_t>, unsigned)) {
  // One map per thread and per key type, so no lock is needed.
  thread_local std::map<std::string, Keys> cache;
  std::string key(password);
  // The salt and count are part of the key, as either one changes the derived result.
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(salt.data()), salt.size());
  key.push_back(char(count));
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  // Clearing ends the life of every reference handed out before. Callers use the result at once or
  // copy it before asking for another.
  if (cache.size() >= 16) cache.clear();
  return cache.emplace(std::move(key), derive(password, salt, count)).first->second;
}

Rar5Keys derive5(std::string_view password, std::span<const std::uint8_t> salt, unsigned count) {
  return rar5_keys(password, salt, count);
}
// Takes a count it ignores, so that both derivations fit the one function type cached_keys
// expects.
Rar3Keys derive3(std::string_view password, std::span<const std::uint8_t> salt, unsigned) { return rar3_keys(password, salt); }

// Whether the keys fit a stored check value; a check value whose own checksum fails is damaged and
// says nothing about the password.
bool password_fits(std::span<const std::uint8_t> stored, const Rar5Keys& keys) {
  // The stored value must hold 12 bytes: eight of check value, then four of its checksum.
  std::array<std::uint8_t, 8> check{};
  std::memcpy(check.data(), stored.data(), 8);
  const auto sum = rar5_check_sum(check);
  if (std::memcmp(sum.data(), stored.data() + 8, 4) != 0) return true;
  return check == keys.check;
}

// The reference points into the thread's cache and lasts until a later lookup clears it.
const Rar5Keys& file_keys(std::string_view password, const Encryption& e) {
  return cached_keys(password, std::span(e.salt.data(), e.salt_size), e.log2_count, &derive5);
}

}  // namespace

std::string Error::describe() const { return entry.empty() ? text : "'" + entry + "': " + text; }

// A view shorter than a signature does not match it, so short input needs no separate test.
bool has_signature(std::string_view bytes) {
  return bytes.starts_with(rar5_signature) || bytes.starts_with(rar4_signature) || bytes.starts_with(rar14_signature);
}

// The data behind a volume: an open file, or bytes in memory when the file is absent. The size is
// set in both cases, so range checks need not tell them apart.
struct Volume::Source {
  std::optional<file_io::File> file;
  std::string bytes;
  std::uint64_t size = 0;
};

// Gives the bytes just for a volume held in memory; the view depends on the volume's source
// staying alive.
std::optional<std::string_view> Volume::held_bytes() const {
  if (source_->file) return std::nullopt;
  return std::string_view(source_->bytes);
}

// Fills the whole buffer or fails; a partial read is not reported as success.
std::expected<void, Error> Volume::read_at(std::uint64_t offset, std::span<char> buffer) const {
  // The offset is tested first so that the subtraction cannot wrap.
  if (offset > source_->size || buffer.size() > source_->size - offset) return std::unexpected(truncated());
  if (!source_->file) {
    std::memcpy(buffer.data(), source_->bytes.data() + offset, buffer.size());
    return {};
  }
  auto got = source_->file->read_up_to_at(buffer, offset);
  if (!got) return std::unexpected(fail(Error::Kind::Io, got.error().text));
  // The range was checked against the size taken at opening, so a short read here means the file
  // no longer holds those bytes.
  if (*got != buffer.size()) return std::unexpected(truncated());
  return {};
}

// Reads one volume's headers.
class Parser {
 public:
  Parser(Volume& volume, std::optional<std::string_view> password) : v_(volume), password_(password) {}

  std::expected<void, Error> run() {
    std::string head(8, '\0');
    // A file may be shorter than the longest signature, so the read takes what there is and the
    // comparison decides.
    const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(8, v_.source_->size));
    if (auto r = v_.read_at(0, {head.data(), have}); !r) return r;
    head.resize(have);
    // The number passed on is the signature's length, where the first header begins.
    if (head.starts_with(rar5_signature)) return rar5(8);
    if (head.starts_with(rar4_signature)) return rar4(7);
    if (head.starts_with(rar14_signature)) return rar14();
    return std::unexpected(fail(Error::Kind::NotRar, "unsupported archive signature"));
  }

 private:
  std::uint64_t size() const { return v_.source_->size; }

  // The range is tested before the string is allocated, so a size claimed by a header cannot ask
  // for more memory than the volume has bytes.
  std::expected<std::string, Error> read(std::uint64_t offset, std::uint64_t n) {
    if (offset > size() || n > size() - offset) return std::unexpected(truncated());
    std::string out(static_cast<std::size_t>(n), '\0');
    if (auto r = v_.read_at(offset, out); !r) return std::unexpected(r.error());
    return out;
  }

  // ---- RAR 5

  std::expected<void, Error> rar5(std::uint64_t pos) {
    v_.family_ = Family::Rar5;
    while (pos < size()) {
      std::string header;
      std::uint64_t data_at = 0;
      // Keys exist once an encryption header has been read; from there on each header is
      // encrypted.
      if (keys5_) {
        QV_TRY(got, encrypted_rar5_header(pos));
        header = std::move(got.first);
        data_at = got.second;
      } else {
        QV_TRY(got, plain_rar5_header(pos));
        header = std::move(got.first);
        data_at = got.second;
      }
      Fields f(header);
      QV_TRY(type, f.vint());
      QV_TRY(flags, f.vint());
      std::uint64_t extra = 0, data = 0;
      if (flags & 0x0001) {
        QV_TRY(e, f.vint());
        extra = e;
      }
      if (flags & 0x0002) {
        QV_TRY(d, f.vint());
        data = d;
      }
      // Tested before the two areas are cut out, since the lengths below are found by subtraction.
      if (extra > f.left()) return std::unexpected(damaged("a header's extra area runs past its header"));
      const std::string_view extra_area = std::string_view(header).substr(header.size() - extra);
      // The body lies between the fields read so far and the extra area at the end. In a header of
      // 40 bytes with 5 read and 10 extra, it is the 25 bytes from offset 5.
      Fields body(std::string_view(header).substr(f.at(), f.left() - extra));
      if (type == 1) {
        if (auto r = rar5_main(body); !r) return r;
      } else if (type == 2) {
        if (auto r = rar5_file(body, extra_area, std::uint32_t(flags), data, data_at); !r) return r;
      } else if (type == 4) {
        if (auto r = rar5_crypt(body); !r) return r;
        // The next header starts right behind this one and is read with the new keys.
        pos = data_at;
        continue;
      } else if (type == 5) {
        // The end header stops the walk, so bytes after it are ignored. A volume without one ends
        // at its last byte.
        break;
      }
      // Types not handled above arrive here too and are skipped together with their data.
      if (data > size() - std::min(size(), data_at)) return std::unexpected(truncated());
      pos = data_at + data;
    }
    return {};
  }

  // The header's bytes after its CRC and size, and where its data begins.
  std::expected<std::pair<std::string, std::uint64_t>, Error> plain_rar5_header(std::uint64_t pos) {
    // Four checksum bytes and up to three of size. Fewer are read near the end, where at least one
    // size byte must remain.
    QV_TRY(lead, read(pos, std::min<std::uint64_t>(7, size() - pos)));
    if (lead.size() < 5) return std::unexpected(truncated());
    Fields f(std::string_view(lead).substr(4));
    auto header_size = f.vint();
    // A size cut off by the end of the volume is truncation; one that is still unfinished after
    // three bytes is a damaged header.
    if (!header_size) return std::unexpected(lead.size() < 7 ? truncated() : header_size.error());
    const std::uint64_t size_bytes = f.at();
    if (*header_size == 0 || *header_size > max_rar5_header) return std::unexpected(damaged("a header has an impossible size"));
    // Read again from the size field on, because the checksum covers that field as well.
    QV_TRY(all, read(pos + 4, size_bytes + *header_size));
    if (crc32(0, all) != get32(lead.data()))
      return std::unexpected(fail(Error::Kind::HeaderChecksum, "header checksum mismatch"));
    // With a one-byte size of 20 at position 8, the data begins at 8 + 4 + 1 + 20 = 33.
    return std::pair{all.substr(size_bytes), pos + 4 + size_bytes + *header_size};
  }

  // Layout is a plain IV of 16 bytes, then the header encrypted in whole blocks. The keys must
  // already be set.
  std::expected<std::pair<std::string, std::uint64_t>, Error> encrypted_rar5_header(std::uint64_t pos) {
    QV_TRY(iv_bytes, read(pos, 16));
    std::array<std::uint8_t, 16> iv{};
    std::memcpy(iv.data(), iv_bytes.data(), 16);
    // One decryptor serves both reads below, since the second continues the chain of the first.
    CbcDecryptor cipher(keys5_->key, iv);
    // The first block is enough to hold the checksum and the size, which tell how much more to
    // read.
    QV_TRY(first, read(pos + 16, 16));
    if (!cipher.decrypt(first)) return std::unexpected(fail(Error::Kind::Other, "decryption failed"));
    Fields f(std::string_view(first).substr(4));
    auto header_size = f.vint();
    // A wrong key turns the size into nonsense, so an impossible one is judged as a password
    // matter first.
    if (!header_size || *header_size == 0 || *header_size > max_rar5_header)
      return std::unexpected(wrong_header_password());
    const std::uint64_t whole = 4 + f.at() + *header_size;
    // With a one-byte size of 30 the header takes 35 bytes and is padded to 48, so 32 remain to be
    // read and the data starts 64 bytes after the IV.
    const std::uint64_t padded = (whole + 15) / 16 * 16;
    auto rest_r = read(pos + 32, padded - 16);
    if (!rest_r) return std::unexpected(header_check_ || keys5_verified_ ? rest_r.error() : wrong_header_password());
    std::string rest = std::move(*rest_r);
    if (!cipher.decrypt(rest)) return std::unexpected(fail(Error::Kind::Other, "decryption failed"));
    const std::string all = first + rest;
    // The padding is left out of the checksum.
    if (crc32(0, std::string_view(all).substr(4, whole - 4)) != get32(all.data())) return std::unexpected(wrong_header_password());
    keys5_verified_ = true;
    return std::pair{all.substr(4 + f.at(), *header_size), pos + 16 + padded};
  }

  Error wrong_header_password() const {
    // With a check value, or a header that decrypted well, the key is right: the header is damaged.
    if (header_check_ || keys5_verified_) return fail(Error::Kind::HeaderChecksum, "header checksum mismatch");
    return fail(Error::Kind::WrongPassword, "the password is incorrect");
  }

  // The volume number is present only when its flag is set; without it the volume counts as the
  // first.
  std::expected<void, Error> rar5_main(Fields& f) {
    QV_TRY(flags, f.vint());
    v_.solid_ = flags & 0x0004;
    if (flags & 0x0002) {
      QV_TRY(number, f.vint());
      v_.later_volume_ = number > 0;
    }
    return {};
  }

  std::expected<void, Error> rar5_crypt(Fields& f) {
    QV_TRY(version, f.vint());
    QV_TRY(flags, f.vint());
    if (version != 0) return std::unexpected(fail(Error::Kind::Unsupported, "unsupported encryption version"));
    QV_TRY(count, f.u8());
    QV_TRY(salt, f.take(16));
    // Tested before any key is derived, so that an extreme count costs no time.
    if (count > max_log2_count) return std::unexpected(fail(Error::Kind::Unsupported, "unsupported key derivation count"));
    v_.headers_encrypted_ = true;
    if (!password_) return std::unexpected(fail(Error::Kind::PasswordRequired, "a password is required"));
    const auto salt_bytes = std::span(reinterpret_cast<const std::uint8_t*>(salt.data()), 16);
    // Setting the keys is what switches the loop in rar5 to encrypted headers.
    keys5_ = rar5_keys(*password_, salt_bytes, count);
    if (flags & 0x0001) {
      QV_TRY(check, f.take(12));
      // From now on a header that fails its checksum is reported as damaged rather than as a wrong
      // password.
      header_check_ = true;
      if (!password_fits({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}, *keys5_)) return std::unexpected(fail(Error::Kind::WrongPassword, "the password is incorrect"));
    }
    return {};
  }

  // A password given is tried on every member that carries a check value, so that a password
  // that does not open them all is known when the archive is opened.
  std::expected<void, Error> check_file_password(const Encryption& e, const std::string& name) {
    // Without a password or a check value there is nothing to compare, and the archive still opens
    // for listing.
    if (!password_ || !e.check) return {};
    if (e.log2_count > max_log2_count) return std::unexpected(fail(Error::Kind::Unsupported, "unsupported key derivation count", name));
    if (!password_fits(*e.check, file_keys(*password_, e)))
      return std::unexpected(fail(Error::Kind::WrongPassword, "the password is incorrect", name));
    return {};
  }

  std::expected<void, Error> rar5_file(Fields& f, std::string_view extra, std::uint32_t block_flags, std::uint64_t data,
                                       std::uint64_t data_at) {
    // The fields have no markers of their own, so each must be read in order, even those not kept,
    // or the following ones would be misread.
    FileHeader h;
    h.flags = block_flags;
    h.split_before = block_flags & 0x0008;
    h.split_after = block_flags & 0x0010;
    QV_TRY(file_flags, f.vint());
    h.file_flags = file_flags;
    h.directory = file_flags & 0x0001;
    QV_TRY(unpacked, f.vint());
    h.unpacked_size = unpacked;
    QV_TRY(attributes, f.vint());
    (void)attributes;
    if (file_flags & 0x0002)
      if (auto t = f.u32(); !t) return std::unexpected(t.error());
    if (file_flags & 0x0004) {
      QV_TRY(crc, f.u32());
      h.crc = crc;
    }
    QV_TRY(compression, f.vint());
    QV_TRY(host, f.vint());
    (void)host;
    QV_TRY(name_length, f.vint());
    QV_TRY(name, f.take(name_length));
    h.name = std::string(name);
    // Bits 0 to 5 are the version, 6 is solid, 7 to 9 the method and 10 to 13 the dictionary. A
    // value of 0xCC0 means version 0, solid, method 1 and 0x20000 << 3, which is 1 MiB.
    h.unpack_version = std::uint8_t(compression & 0x3F);
    h.solid = compression & 0x0040;
    h.method = std::uint8_t((compression >> 7) & 0x07);
    const unsigned dictionary_bits = unsigned((compression >> 10) & 0x0F);
    h.dictionary = std::uint64_t{0x20000} << dictionary_bits;
    // Decoding relies on the unpacked size to know where a member ends, so an entry without one is
    // refused.
    if (file_flags & 0x0008) return std::unexpected(fail(Error::Kind::Unsupported, "unknown unpacked size", h.name));
    // Runs after the name is known, so that its errors can name the entry.
    if (auto r = rar5_file_extra(extra, h); !r) return r;
    h.packed_size = data;
    h.data_offset = data_at;
    if (v_.files_.size() >= max_file_headers) return std::unexpected(fail(Error::Kind::Other, "The archive contains too many entries"));
    v_.files_.push_back(std::move(h));
    return {};
  }

  std::expected<void, Error> rar5_file_extra(std::string_view extra, FileHeader& h) {
    Fields f(extra);
    while (f.left() > 0) {
      QV_TRY(record_size, f.vint());
      QV_TRY(record, f.take(record_size));
      // Each record gets a cursor of its own, so unknown types and unread trailing fields are
      // passed over without disturbing the next record.
      Fields r(record);
      QV_TRY(type, r.vint());
      if (type == 0x01) {
        QV_TRY(version, r.vint());
        QV_TRY(flags, r.vint());
        if (version != 0) return std::unexpected(fail(Error::Kind::Unsupported, "unsupported encryption version", h.name));
        Encryption e;
        QV_TRY(count, r.u8());
        QV_TRY(salt, r.take(16));
        QV_TRY(iv, r.take(16));
        e.log2_count = count;
        std::memcpy(e.salt.data(), salt.data(), 16);
        e.salt_size = 16;
        std::memcpy(e.iv.data(), iv.data(), 16);
        if (flags & 0x0001) {
          QV_TRY(check, r.take(12));
          std::array<std::uint8_t, 12> c{};
          std::memcpy(c.data(), check.data(), 12);
          e.check = c;
        }
        e.mac = flags & 0x0002;
        // A wrong password ends the opening of the volume here, before any data is read.
        if (auto checked = check_file_password(e, h.name); !checked) return checked;
        h.encrypted = true;
        h.encryption = e;
      } else if (type == 0x02) {
        QV_TRY(kind, r.vint());
        // Other digest kinds are skipped, which leaves the CRC, if there is one, to check the
        // data.
        if (kind == 0) {
          QV_TRY(digest, r.take(32));
          std::array<std::uint8_t, 32> d{};
          std::memcpy(d.data(), digest.data(), 32);
          h.blake2 = d;
        }
      } else if (type == 0x05) {
        QV_TRY(kind, r.vint());
        QV_TRY(flags, r.vint());
        (void)flags;
        QV_TRY(length, r.vint());
        QV_TRY(target, r.take(length));
        // An entry with a redirection keeps its header but is later left out of the members.
        h.redirection = Redirection{kind, std::string(target)};
      }
    }
    return {};
  }

  // ---- RAR 1.5 to 4

  std::expected<void, Error> rar4(std::uint64_t pos) {
    v_.family_ = Family::Rar15;
    while (pos < size()) {
      std::string header;
      std::uint64_t after = 0;
      // Set by the main header's flag, so this can hold only for the headers after it.
      if (keys3_ready_) {
        QV_TRY(got, encrypted_rar4_header(pos));
        header = std::move(got.first);
        after = got.second;
      } else {
        if (size() - pos < 7) break;  // trailing bytes shorter than any header
        QV_TRY(lead, read(pos, 7));
        const std::uint16_t header_size = get16(lead.data() + 5);
        if (header_size < 7) return std::unexpected(damaged("a header has an impossible size"));
        QV_TRY(all, read(pos, header_size));
        // The stored checksum is 16 bits and covers the header from byte 2 on. A main header, type
        // 0x73, is accepted even if it differs.
        if ((crc32(0, std::string_view(all).substr(2)) & 0xFFFF) != get16(all.data()) && std::uint8_t(all[2]) != 0x73)
          return std::unexpected(fail(Error::Kind::HeaderChecksum, "header checksum mismatch"));
        header = std::move(all);
        after = pos + header_size;
      }
      const std::uint8_t type = std::uint8_t(header[2]);
      const std::uint16_t flags = get16(header.data() + 3);
      std::uint64_t data = 0;
      if (type == 0x74 || type == 0x7A) {
        // These length tests also protect rar4_file, which reads the fixed offsets without testing
        // again.
        if (header.size() < 32) return std::unexpected(damaged("a file header is too short"));
        data = get32(header.data() + 7);
        if (flags & 0x0100) {
          if (header.size() < 40) return std::unexpected(damaged("a file header is too short"));
          // Large entries keep the upper 32 bits apart: a low part of 0x10 and a high part of 1
          // make 0x100000010.
          data |= std::uint64_t(get32(header.data() + 32)) << 32;
        }
        if (type == 0x74)
          if (auto r = rar4_file(header, flags, after); !r) return r;
      } else if (flags & 0x8000) {
        if (header.size() < 11) return std::unexpected(damaged("a header is too short"));
        data = get32(header.data() + 7);
      }
      if (type == 0x73) {
        v_.solid_ = flags & 0x0008;
        // A volume of the new naming that is not the first.
        v_.later_volume_ = (flags & 0x0001) && (flags & 0x0010) && !(flags & 0x0100);
        if (flags & 0x0080) {
          v_.headers_encrypted_ = true;
          if (!password_) return std::unexpected(fail(Error::Kind::PasswordRequired, "a password is required"));
          // Keys cannot be derived yet, because each encrypted header brings its own salt.
          keys3_ready_ = true;
        }
      } else if (type == 0x7B) {
        break;
      }
      // The start is capped at the volume's size so that the subtraction cannot wrap.
      if (data > size() - std::min(size(), after)) return std::unexpected(truncated());
      pos = after + data;
    }
    return {};
  }

  // Layout is a plain salt of 8 bytes, then the header encrypted in whole blocks. The password is
  // known to be present, as the main header was refused without one.
  std::expected<std::pair<std::string, std::uint64_t>, Error> encrypted_rar4_header(std::uint64_t pos) {
    QV_TRY(salt, read(pos, 8));
    // Headers sharing a salt share the keys, which saves repeating a slow derivation.
    auto found = keys3_.find(salt);
    if (found == keys3_.end())
      found = keys3_.emplace(salt, rar3_keys(*password_, std::span(reinterpret_cast<const std::uint8_t*>(salt.data()), 8))).first;
    const Rar3Keys& keys = found->second;
    CbcDecryptor cipher(keys.key, keys.iv);
    QV_TRY(first, read(pos + 8, 16));
    if (!cipher.decrypt(first)) return std::unexpected(fail(Error::Kind::Other, "decryption failed"));
    // Until one header has decrypted to its checksum, nonsense means the key is wrong.
    const auto bad = [&](Error damage) {
      return keys3_verified_ ? damage : fail(Error::Kind::WrongPassword, "the password is incorrect");
    };
    const std::uint16_t header_size = get16(first.data() + 5);
    if (header_size < 7) return std::unexpected(bad(damaged("a header has an impossible size")));
    // A header of 50 bytes is padded to 64, so 48 remain after the first block and the data starts
    // 72 bytes after the salt. One of 13 fits the first block and the second read is empty.
    const std::uint64_t padded = (header_size + 15u) / 16 * 16;
    auto rest = read(pos + 24, padded - 16);
    if (!rest) return std::unexpected(bad(rest.error()));
    if (!cipher.decrypt(*rest)) return std::unexpected(fail(Error::Kind::Other, "decryption failed"));
    // The padding is cut off before the checksum is taken and before any length test sees the
    // header.
    std::string all = (first + *rest).substr(0, header_size);
    if ((crc32(0, std::string_view(all).substr(2)) & 0xFFFF) != get16(all.data()))
      return std::unexpected(bad(fail(Error::Kind::HeaderChecksum, "header checksum mismatch")));
    keys3_verified_ = true;
    return std::pair{std::move(all), pos + 8 + padded};
  }

  // The caller has made sure of 32 header bytes, or 40 when the flag for large sizes is set.
  std::expected<void, Error> rar4_file(std::string_view header, std::uint16_t flags, std::uint64_t data_at) {
    FileHeader h;
    h.flags = flags;
    h.split_before = flags & 0x0001;
    h.split_after = flags & 0x0002;
    h.encrypted = flags & 0x0004;
    h.solid = flags & 0x0010;
    h.directory = (flags & 0x00E0) == 0x00E0;
    h.packed_size = get32(header.data() + 7);
    h.unpacked_size = get32(header.data() + 11);
    h.crc = get32(header.data() + 16);
    h.unpack_version = std::uint8_t(header[24]);
    const std::uint8_t method = std::uint8_t(header[25]);
    // Methods are stored counting from 0x30, so 0x30 is stored data. A lower byte becomes 0xFF,
    // which decodable refuses.
    h.method = method >= 0x30 ? std::uint8_t(method - 0x30) : 0xFF;
    const std::uint16_t name_size = get16(header.data() + 26);
    std::size_t at = 32;
    if (flags & 0x0100) {
      h.packed_size |= std::uint64_t(get32(header.data() + 32)) << 32;
      h.unpacked_size |= std::uint64_t(get32(header.data() + 36)) << 32;
      // The name follows the two upper halves, when they are there.
      at = 40;
    }
    if (name_size > header.size() - at) return std::unexpected(damaged("a file name runs past its header"));
    const std::string_view name = header.substr(at, name_size);
    h.name = (flags & 0x0200) ? rar4_unicode_name(name) : std::string(name);
    at += name_size;
    if (flags & 0x0400) {
      // The salt comes right after the name, so its position depends on the name's length.
      if (header.size() - at < 8) return std::unexpected(damaged("a salt runs past its header"));
      Encryption e;
      std::memcpy(e.salt.data(), header.data() + at, 8);
      e.salt_size = 8;
      h.encryption = e;
    } else if (h.encrypted) {
      // An encrypted entry gets an Encryption even without a salt, because decode_stored uses it
      // without testing.
      h.encryption = Encryption{};
    }
    // The same three bits mark a directory when all are set; 0 to 6 give 64 KiB up to 4 MiB.
    if (!h.directory) h.dictionary = std::uint64_t{0x10000} << ((flags >> 5) & 7);
    h.data_offset = data_at;
    if (v_.files_.size() >= max_file_headers) return std::unexpected(fail(Error::Kind::Other, "The archive contains too many entries"));
    v_.files_.push_back(std::move(h));
    return {};
  }

  // ---- RAR 1.3 and 1.4: listed, never decoded

  std::expected<void, Error> rar14() {
    v_.family_ = Family::Rar14;
    // The seven bytes are the signature, a 16-bit header size and the flags.
    QV_TRY(main, read(0, 7));
    const std::uint16_t main_size = get16(main.data() + 4);
    const std::uint8_t main_flags = std::uint8_t(main[6]);
    if (main_size < 7) return std::unexpected(damaged("a header has an impossible size"));
    v_.solid_ = main_flags & 0x08;
    std::uint64_t pos = main_size;
    while (pos < size()) {
      // A file header has 21 fixed bytes, so a shorter remainder holds none and ends the walk.
      if (size() - pos < 21) break;
      QV_TRY(lead, read(pos, 21));
      const std::uint16_t header_size = get16(lead.data() + 10);
      const std::uint8_t name_size = std::uint8_t(lead[19]);
      // This also keeps the loop moving, as each header advances by at least 21 bytes.
      if (header_size < 21u + name_size) return std::unexpected(damaged("a header has an impossible size"));
      QV_TRY(name, read(pos + 21, name_size));
      FileHeader h;
      h.flags = std::uint8_t(lead[17]);
      h.split_before = h.flags & 0x01;
      h.split_after = h.flags & 0x02;
      h.encrypted = h.flags & 0x04;
      h.packed_size = get32(lead.data());
      h.unpacked_size = get32(lead.data() + 4);
      h.directory = std::uint8_t(lead[16]) & 0x10;
      h.unpack_version = std::uint8_t(lead[18]);
      // No method is taken from the header; decodable turns these volumes away by their family.
      h.method = 0xFF;
      h.name = std::move(name);
      h.data_offset = pos + header_size;
      if (h.packed_size > size() - std::min(size(), h.data_offset)) return std::unexpected(truncated());
      pos = h.data_offset + h.packed_size;
      if (v_.files_.size() >= max_file_headers) return std::unexpected(fail(Error::Kind::Other, "The archive contains too many entries"));
      v_.files_.push_back(std::move(h));
    }
    return {};
  }

  // The volume is filled in place while its headers are read.
  Volume& v_;
  // A view, so the caller's password must outlive the parser.
  std::optional<std::string_view> password_;
  std::optional<Rar5Keys> keys5_;
  bool header_check_ = false;
  bool keys5_verified_ = false;
  bool keys3_ready_ = false;
  // Becomes true once one header has decrypted to its checksum; later failures then count as
  // damage.
  bool keys3_verified_ = false;
  std::map<std::string, Rar3Keys> keys3_;
};

std::expected<Volume, Error> Volume::open(const std::filesystem::path& path, std::optional<std::string_view> password) {
  Volume v;
  v.path_ = path;
  v.source_ = std::make_shared<Source>();
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(fail(Error::Kind::Io, file.error().text));
  auto length = file->size();
  if (!length) return std::unexpected(fail(Error::Kind::Io, length.error().text));
  // The size is stored before the parser starts, since its range checks depend on it.
  v.source_->size = *length;
  v.source_->file = std::move(*file);
  Parser parser(v, password);
  if (auto r = parser.run(); !r) return std::unexpected(r.error());
  return v;
}

std::expected<Volume, Error> Volume::open_bytes(std::string bytes, std::optional<std::string_view> password) {
  Volume v;
  v.source_ = std::make_shared<Source>();
  // Taken before the bytes are moved away, which would leave the string with an unspecified size.
  v.source_->size = bytes.size();
  v.source_->bytes = std::move(bytes);
  Parser parser(v, password);
  if (auto r = parser.run(); !r) return std::unexpected(r.error());
  return v;
}

// ---- members

namespace {

// The members of the set in order, each handed to `visit` as soon as its last header is read; one
// member object is reused, so the walk holds no list of them.
template <typename Visit>
std::expected<void, Error> walk_members(const std::vector<Volume>& volumes, Visit&& visit) {
  if (volumes.empty()) return {};
  // Members can be joined only from the beginning, so a set starting with a later volume, or with
  // the tail of an entry, is refused.
  if (volumes.front().later_volume() ||
      (!volumes.front().files().empty() && volumes.front().files().front().split_before))
    return std::unexpected(fail(Error::Kind::LaterVolume, "the first volume continues an earlier one"));
  Member m;
  bool pending = false;  // m continues into the next volume
  bool pending_is_link = false;
  std::size_t ordinal = 0;
  for (std::size_t vi = 0; vi < volumes.size(); ++vi) {
    const Volume& volume = volumes[vi];
    if (volume.family() != volumes.front().family())
      return std::unexpected(fail(Error::Kind::MixedVolumes, "the volumes belong to different RAR format generations"));
    const auto& files = volume.files();
    for (std::size_t fi = 0; fi < files.size(); ++fi) {
      const FileHeader& h = files[fi];
      if (pending) {
        // A continuation must be the first header of its volume and bear the same name; otherwise
        // the entry in progress is missing its rest.
        if (!h.split_before || h.name != m.name || fi != 0)
          return std::unexpected(fail(Error::Kind::EntryCutShort, "unexpected end of archive", m.name));
        m.parts.push_back({vi, h.data_offset, h.packed_size});
        // The last header holds the checksum of the whole member, while the first keeps its method
        // and encryption.
        m.last = &h;
        if (!h.split_after) {
          pending = false;
          if (!pending_is_link)
            if (auto visited = visit(m); !visited) return visited;
        }
        continue;
      }
      if (h.split_before) return std::unexpected(fail(Error::Kind::MixedVolumes, "a continued entry has no beginning", h.name));
      // The member object is reused, so every field is set again here and the parts are cleared.
      m.name.assign(h.name);
      m.size = h.unpacked_size;
      m.directory = h.directory;
      m.encrypted = h.encrypted;
      m.volume = vi;
      m.header = fi;
      m.parts.clear();
      m.parts.push_back({vi, h.data_offset, h.packed_size});
      // These point into the volume's own header list, so a member is usable only while the
      // volumes stay in place unchanged.
      m.first = m.last = &h;
      // Links take a number although they are not visited: a file, a link and a file give the
      // visitor 0 and 2. The cursor finds members by this position.
      m.ordinal = ordinal++;
      const bool link = h.redirection.has_value();
      if (h.split_after) {
        pending = true;
        pending_is_link = link;
      } else if (!link) {
        if (auto visited = visit(m); !visited) return visited;
      }
    }
    // No volume is left to bring the rest.
    if (pending && vi + 1 == volumes.size())
      return std::unexpected(fail(Error::Kind::EntryCutShort, "unexpected end of archive", m.name));
  }
  return {};
}

}  // namespace

std::expected<std::vector<Member>, Error> list(const std::vector<Volume>& volumes) {
  std::vector<Member> out;
  std::size_t headers = 0;
  for (const Volume& volume : volumes) headers += volume.files().size();
  // An upper bound, since a split member has several headers and links are left out.
  out.reserve(headers);
  if (auto walked = walk_members(volumes, [&](const Member& m) -> std::expected<void, Error> {
        // A copy is needed, as the walk overwrites its member for the next entry.
        out.push_back(m);
        return {};
      });
      !walked)
    return std::unexpected(walked.error());
  return out;
}

// The member passed to the visitor is reused afterwards; a visitor that wants to keep it must copy
// it.
std::expected<void, Error> for_each_member(const std::vector<Volume>& volumes, const MemberVisitor& visit) {
  // The whole set is checked first, so that a visit never precedes a failure of the listing.
  if (auto checked = walk_members(volumes, [](const Member&) -> std::expected<void, Error> { return {}; }); !checked)
    return checked;
  return walk_members(volumes, visit);
}

// ---- decoding

namespace {

// Checks a member's bytes against the checksum of its last header.
class Check {
 public:
  // Holds references to both arguments, so they must outlive the check.
  Check(const Member& member, const std::optional<Rar5Keys>& keys) : member_(member), keys_(keys) {}
  void update(std::span<const char> bytes) {
    // A stored BLAKE2 digest takes the place of the CRC; the two are not both computed.
    if (member_.last->blake2) blake_.update(bytes);
    else crc_ = crc32(crc_, bytes);
  }
  bool matches() {
    const FileHeader& h = *member_.last;
    // Keyed checksums are compared in their keyed form, so the computed value goes through the
    // same step first.
    const bool mac = member_.first->encryption && member_.first->encryption->mac && keys_;
    if (h.blake2) {
      auto digest = blake_.finish();
      if (mac) digest = rar5_mac_digest(keys_->hash_key, digest);
      return digest == *h.blake2;
    }
    // Without any stored checksum there is nothing to contradict the data.
    if (!h.crc) return true;
    return (mac ? rar5_mac_crc(keys_->hash_key, crc_) : crc_) == *h.crc;
  }

 private:
  const Member& member_;
  const std::optional<Rar5Keys>& keys_;
  std::uint32_t crc_ = 0;
  Blake2sp blake_;
};

std::expected<void, Error> decode_stored(const std::vector<Volume>& volumes, const Member& m,
                                         std::optional<std::string_view> password, Sink& sink) {
  const FileHeader& h = *m.first;
  std::optional<CbcDecryptor> cipher;
  std::optional<Rar5Keys> keys5;
  if (h.encrypted) {
    if (!password) return std::unexpected(fail(Error::Kind::PasswordRequired, "a password is required", m.name));
    const Encryption& e = *h.encryption;
    if (volumes[m.volume].family() == Family::Rar5) {
      if (e.log2_count > max_log2_count) return std::unexpected(fail(Error::Kind::Unsupported, "unsupported key derivation count", m.name));
      // Copied out of the cache, because the check uses these keys until the end and a later
      // lookup could clear them.
      keys5 = file_keys(*password, e);
      // Tested before the sink receives anything, unlike the checksum at the end.
      if (e.check && !password_fits(*e.check, *keys5))
        return std::unexpected(fail(Error::Kind::WrongPassword, "the password is incorrect", m.name));
      cipher.emplace(keys5->key, e.iv);
    } else {
      if (h.unpack_version < 29) return std::unexpected(fail(Error::Kind::Unsupported, "unsupported encryption", m.name));
      // No count exists for this derivation, so a fixed 0 goes into the cache key.
      const Rar3Keys keys = cached_keys(*password, std::span(e.salt.data(), e.salt_size), 0, &derive3);
      cipher.emplace(keys.key, keys.iv);
    }
  }
  std::uint64_t packed = 0;
  // The parts are summed because the encrypted data forms one chain through all volumes.
  for (const auto& part : m.parts) packed += part.size;
  if (cipher && packed % 16 != 0) return std::unexpected(fail(Error::Kind::HeaderDamaged, "encrypted data is not whole blocks", m.name));
  // More packed than unpacked bytes are fine, as encryption pads: 20 bytes are stored as 32.
  if (packed < m.size) return std::unexpected(fail(Error::Kind::HeaderDamaged, "stored data is shorter than the entry", m.name));
  Check check(m, keys5);
  std::uint64_t left = m.size;
  std::string buffer;
  for (const auto& part : m.parts) {
    for (std::uint64_t done = 0; done < part.size && left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, part.size - done));
      buffer.resize(n);
      if (auto r = volumes[part.volume].read_at(part.offset + done, buffer); !r) {
        Error e = r.error();
        // The volume knows no members, so the name is added here.
        e.entry = m.name;
        return std::unexpected(e);
      }
      done += n;
      // The same decryptor goes on from part to part, so the order of the parts must be kept.
      if (cipher && !cipher->decrypt(buffer)) return std::unexpected(fail(Error::Kind::Other, "decryption failed", m.name));
      // Drops the padding: with 20 bytes left and 32 decrypted, 20 are used.
      const std::size_t use = static_cast<std::size_t>(std::min<std::uint64_t>(n, left));
      left -= use;
      const std::span<const char> bytes(buffer.data(), use);
      check.update(bytes);
      // Data reaches the sink before the checksum is known, so output is valid only once the whole
      // call has succeeded.
      if (auto w = sink.write(bytes); !w) return w;
    }
  }
  if (!check.matches()) {
    // RAR 3 and 4 data brings no check value, so a wrong password shows first as a failed
    // checksum.
    if (h.encrypted) return std::unexpected(fail(Error::Kind::WrongPassword, "the password is incorrect", m.name));
    return std::unexpected(fail(Error::Kind::Checksum, "invalid checksum", m.name));
  }
  return {};
}

std::expected<void, Error> decodable(const std::vector<Volume>& volumes, const Member& m,
                                     std::optional<std::string_view> password) {
  const Volume& volume = volumes[m.volume];
  if (volume.family() == Family::Rar14) return std::unexpected(fail(Error::Kind::Unsupported, "unsupported compression method", m.name));
  // Comes before the method test, so an encrypted member asks for its password even if its method
  // would then be refused.
  if (m.encrypted && !password) return std::unexpected(fail(Error::Kind::PasswordRequired, "a password is required", m.name));
  if (m.first->method == 0) return {};
  // Compressed members go to the stop-gap decoder, which reads neither encryption nor
  // encrypted headers.
  if (m.first->method > 5 || m.encrypted || volume.headers_encrypted() || (volume.family() == Family::Rar15 && m.first->unpack_version < 29))
    return std::unexpected(fail(Error::Kind::Unsupported, "unsupported compression method", m.name));
  return {};
}

}  // namespace

std::expected<void, Error> extract_all(const std::vector<Volume>& volumes, std::optional<std::string_view> password,
                                       const SinkFactory& factory) {
  // One cursor serves the whole walk: members arrive in ascending order, so it can move forward
  // instead of starting over for each.
  LibarchiveCursor cursor(volumes);
  return for_each_member(volumes, [&](const Member& m) -> std::expected<void, Error> {
    // The factory is called for directories as well, and before it is known whether the member can
    // be decoded.
    QV_TRY(sink, factory(m));
    if (m.directory) return {};
    if (auto ok = decodable(volumes, m, password); !ok) return ok;
    if (m.first->method == 0) return decode_stored(volumes, m, password, *sink);
    return cursor.decode(m, *sink);
  });
}

// The member must come from these same volumes, since its parts refer to them by index.
std::expected<void, Error> extract_one(const std::vector<Volume>& volumes, const Member& member,
                                       std::optional<std::string_view> password, Sink& sink) {
  if (member.directory) return {};
  if (auto ok = decodable(volumes, member, password); !ok) return ok;
  if (member.first->method == 0) return decode_stored(volumes, member, password, sink);
  // A fresh cursor has to pass over all earlier members, so for many members extract_all saves
  // work.
  LibarchiveCursor cursor(volumes);
  return cursor.decode(member, sink);
}

}  // namespace quorvel::comparison::rar
