/*
 * Builds RAR 4 and RAR 5 archives in memory, and optionally on disk, from a list of items. The
 * items are first spread over volumes, then each piece becomes a file block, and the blocks are
 * joined behind a signature with a main block in front and an end block behind. With a header
 * password the finished blocks are encrypted in a last step, which finds the header's end from the
 * size stored in the block. Salts and IVs come from simple arithmetic, so equal input gives equal
 * bytes.
 */
#pragma once

// A small RAR writer for tests: stored members, optionally encrypted, in one file or split over
// volumes. No free tool writes RAR, so the fixtures come from here.

#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "formats/archive/rar/checksums.hpp"
#include "formats/archive/rar/crypto.hpp"

namespace quorvel::comparison::rar::testing {

struct Item {
  std::string kind = "file";  // file, dir, link
  std::string name;
  std::string data;  // a link's target
  std::optional<std::string> password;
};

// The header password covers headers and no file data; an item's bytes are encrypted only when the
// item has a password of its own.
struct Options {
  bool rar4 = false;
  bool solid = false;
  int volumes = 1;
  bool damage_crc = false;  // every file's CRC is off by one
  std::optional<std::string> header_password;  // headers encrypted with it
  std::uint8_t method = 0;  // the method files claim (their bytes stay stored)
  std::uint8_t rar4_version = 29;
};

// Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
// 0x02. The do loop makes zero one byte rather than none.
inline std::string vint(std::uint64_t n) {
  std::string out;
  do {
    std::uint8_t byte = n & 0x7F;
    n >>= 7;
    out.push_back(char(byte | (n ? 0x80 : 0)));
  } while (n);
  return out;
}

inline std::string le32(std::uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = char(v >> (8 * i));
  return out;
}
inline std::string le16(std::uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
inline std::uint32_t crc(std::string_view s) { return crc32(0, s); }

// Zero padding is added here and the cipher's own padding is turned off, so 20 bytes give 32 and a
// multiple of 16 keeps its length. The reader cuts the padding off by the plain size in the
// header. The key's length picks AES-256 or AES-128.
inline std::string aes_cbc(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv, std::string data) {
  data.resize((data.size() + 15) / 16 * 16, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, key.size() == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::string out(data.size() + 16, '\0');
  int n = 0;
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n, reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// One item's share of a volume. The item pointer refers to the caller's list, which must outlive
// the groups.
struct Placed {
  const Item* item;
  std::string data;
  bool before = false;
  bool after = false;
};

inline std::vector<std::vector<Placed>> split_groups(const std::vector<Item>& items, int volumes) {
  std::vector<std::vector<Placed>> groups(static_cast<std::size_t>(std::max(volumes, 1)));
  // Rounded up, so three items over two volumes give two and one.
  const std::size_t per = std::max<std::size_t>(1, (items.size() + groups.size() - 1) / groups.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    groups[std::min(i / per, groups.size() - 1)].push_back({&items[i], items[i].data});
  for (std::size_t v = 0; v + 1 < groups.size(); ++v) {
    if (groups[v].empty()) continue;
    Placed& last = groups[v].back();
    // Pieces of encrypted items would each need their place in one cipher chain, so those stay
    // whole, as do items too short to halve.
    if (last.item->kind != "file" || last.item->data.size() < 2 || last.item->password) continue;
    const std::size_t half = last.item->data.size() / 2;
    last.data = last.item->data.substr(0, half);
    last.after = true;
    // The tail goes to the front of the next volume, because the reader accepts a continuation
    // only as that volume's first header.
    groups[v + 1].insert(groups[v + 1].begin(), Placed{last.item, last.item->data.substr(half), true, false});
  }
  return groups;
}

inline std::string rar5_block(std::uint64_t type, std::uint64_t flags, const std::string& body, const std::string& extra = {},
                              const std::optional<std::string>& data = std::nullopt) {
  // The flags announce the optional size fields, so they are set before the header is put
  // together. Data that is present but empty still gets its flag and a size of 0.
  if (!extra.empty()) flags |= 0x0001;
  if (data) flags |= 0x0002;
  std::string header = vint(type) + vint(flags);
  if (!extra.empty()) header += vint(extra.size());
  if (data) header += vint(data->size());
  header += body + extra;
  const std::string size = vint(header.size());
  // The checksum covers the size field and the header with its extra area, but not the data behind
  // them.
  return le32(crc(size + header)) + size + header + data.value_or("");
}

// The size counts the type and the body but not itself, which lets a reader step over a record it
// does not know.
inline std::string rar5_record(std::uint64_t type, const std::string& body) {
  const std::string inner = vint(type) + body;
  return vint(inner.size()) + inner;
}

inline std::string rar5_file(const Placed& p, bool solid, bool damage, std::uint8_t method = 0) {
  const Item& item = *p.item;
  std::string data = p.data;
  std::string extra;
  // A piece that continues carries the checksum of its own bytes; the last piece carries that of
  // the whole item, which is the one the reader compares.
  std::uint32_t sum = crc(p.after ? p.data : item.data) + (damage ? 1 : 0);
  // A link's target lives in the extra record, so its data area is emptied.
  if (item.kind == "link") extra += rar5_record(5, vint(1) + vint(0) + vint(item.data.size()) + item.data), data.clear();
  if (item.password) {
    std::array<std::uint8_t, 16> salt{}, iv{};
    // The salt depends on the name's length alone: for a name of 5 characters it starts 5, 12, 19.
    for (int i = 0; i < 16; ++i) salt[i] = std::uint8_t(i * 7 + item.name.size()), iv[i] = std::uint8_t(i * 13 + 1);
    const Rar5Keys keys = rar5_keys(*item.password, salt, 1);
    const auto sum4 = rar5_check_sum(keys.check);
    std::string check(reinterpret_cast<const char*>(keys.check.data()), 8);
    check.append(reinterpret_cast<const char*>(sum4.data()), 4);
    // Flags 3 announce both a check value and keyed checksums. The count byte must equal the 1
    // given to rar5_keys, or the reader derives other keys.
    extra = rar5_record(1, vint(0) + vint(3) + std::string(1, '\1') + std::string(reinterpret_cast<const char*>(salt.data()), 16) +
                               std::string(reinterpret_cast<const char*>(iv.data()), 16) + check) +
            extra;
    data = aes_cbc(keys.key, iv, data);
    // The plain checksum, damaged or not, is turned into its keyed form, since the record above
    // says checksums are keyed.
    sum = rar5_mac_crc(keys.hash_key, sum);
  }
  const bool dir = item.kind == "dir";
  // A directory has no checksum, so its flag stays clear and the field is left out below; the two
  // must agree.
  const std::uint64_t file_flags = dir ? 0x0001 : 0x0004;
  const std::uint64_t mode = dir ? 040755 : item.kind == "link" ? 0120777 : 0100644;
  std::string body = vint(file_flags) + vint(dir ? 0 : item.data.size()) + vint(mode);
  if (!dir) body += le32(sum);
  // Bit 6 is solid and the method starts at bit 7: solid with method 1 gives 0xC0.
  body += vint((solid ? 0x40 : 0) | std::uint64_t{method} << 7) + vint(1) + vint(item.name.size()) + item.name;
  return rar5_block(2, (p.before ? 0x0008 : 0) | (p.after ? 0x0010 : 0), body, extra, data);
}

inline std::string rar4_block(std::uint8_t type, std::uint16_t flags, const std::string& body) {
  // The size counts the seven fixed bytes as well, so a body of 6 is written as 13.
  const std::string header = std::string(1, char(type)) + le16(flags) + le16(std::uint16_t(7 + body.size())) + body;
  // The low half of a CRC-32, taken from the type byte on; the checksum field is not part of its
  // own input.
  return le16(std::uint16_t(crc(header) & 0xFFFF)) + header;
}

inline std::string rar4_file(const Placed& p, bool solid, bool damage, std::uint8_t method = 0, std::uint8_t version = 29) {
  const Item& item = *p.item;
  std::uint16_t flags = 0x8000 | (p.before ? 1 : 0) | (p.after ? 2 : 0) | (solid ? 0x10 : 0);
  const bool dir = item.kind == "dir";
  // All three dictionary bits set together mark a directory.
  if (dir) flags |= 0x00E0;
  std::string data = p.data, salt;
  if (item.password) {
    // One bit says the data is encrypted, the other that an 8-byte salt follows the name.
    flags |= 0x0004 | 0x0400;
    std::array<std::uint8_t, 8> s{};
    for (int i = 0; i < 8; ++i) s[i] = std::uint8_t(i * 5 + item.name.size());
    salt.assign(reinterpret_cast<const char*>(s.data()), 8);
    const Rar3Keys keys = rar3_keys(*item.password, s);
    data = aes_cbc(keys.key, keys.iv, data);
  }
  const std::uint32_t sum = dir ? 0 : crc(p.after ? p.data : item.data) + (damage ? 1 : 0);
  // The body starts at header offset 7, which puts the checksum at 16, the version at 24, the
  // method at 25, the name's length at 26 and the name at 32, where the reader looks for them.
  std::string body = le32(std::uint32_t(data.size())) + le32(std::uint32_t(item.data.size())) + std::string(1, '\2') + le32(sum) +
                     le32(0x50210000) + std::string(1, char(version)) + std::string(1, char(0x30 + method)) + le16(std::uint16_t(item.name.size())) +
                     le32(dir ? 0x10 : 0x20) + item.name + salt;
  return rar4_block(0x74, flags, body) + data;
}

// RAR 5 blocks with encrypted headers: each header behind its IV, its data left as it is.
inline std::string rar5_encrypt_block(const std::string& block, const Rar5Keys& keys, int serial) {
  // A block is CRC, size, header, then data: the header's end comes from its size field.
  std::uint64_t size = 0;
  // Starts behind the four checksum bytes, at the size field.
  std::size_t at = 4;
  for (int shift = 0;; shift += 7) {
    const auto b = static_cast<std::uint8_t>(block[at++]);
    size |= std::uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  const std::string header = block.substr(0, at + size);
  std::array<std::uint8_t, 16> iv{};
  for (int i = 0; i < 16; ++i) iv[i] = std::uint8_t(serial * 31 + i);
  // A header of 20 bytes is padded to 32, so its data begins 48 bytes after the IV's start. The
  // data is appended unpadded.
  return std::string(reinterpret_cast<const char*>(iv.data()), 16) + aes_cbc(keys.key, iv, header) + block.substr(at + size);
}

// The salt in front of the header gives each serial its own keys, and the IV is derived with them
// rather than stored.
inline std::string rar4_encrypt_block(const std::string& block, std::string_view password, int serial) {
  const std::size_t header_size = std::uint8_t(block[5]) | std::uint8_t(block[6]) << 8;
  std::array<std::uint8_t, 8> salt{};
  for (int i = 0; i < 8; ++i) salt[i] = std::uint8_t(serial + i);
  const Rar3Keys keys = rar3_keys(password, salt);
  return std::string(reinterpret_cast<const char*>(salt.data()), 8) + aes_cbc(keys.key, keys.iv, block.substr(0, header_size)) +
         block.substr(header_size);
}

// The archive's bytes, one string per volume.
inline std::vector<std::string> write_rar(const std::vector<Item>& items, const Options& options = {}) {
  const auto groups = split_groups(items, options.volumes);
  std::vector<std::string> out;
  for (std::size_t n = 0; n < groups.size(); ++n) {
    const bool more = n + 1 < groups.size();
    std::string blob;
    if (options.rar4) {
      // Volumes get the volume and new-naming bits, and the first one also 0x0100; without that
      // bit the reader takes a volume for a later one.
      std::uint16_t flags = (options.solid ? 0x0008 : 0) | (options.volumes > 1 ? 0x0011 : 0) | (n == 0 && options.volumes > 1 ? 0x0100 : 0);
      if (options.header_password) flags |= 0x0080;
      // The main block stays readable even with a header password, because its flag is what tells
      // the reader that the following headers are encrypted.
      blob = std::string("Rar!\x1A\x07\x00", 7) + rar4_block(0x73, flags, std::string(6, '\0'));
      std::vector<std::string> blocks;
      for (const auto& p : groups[n]) blocks.push_back(rar4_file(p, options.solid, options.damage_crc, options.method, options.rar4_version));
      blocks.push_back(rar4_block(0x7B, more ? 1 : 0, ""));
      // Starts again for each volume, so volumes repeat the same salts.
      int serial = 0;
      for (const auto& b : blocks) blob += options.header_password ? rar4_encrypt_block(b, *options.header_password, ++serial) : b;
    } else {
      // Bit 2 announces a volume number, which the first volume leaves out.
      const std::uint64_t flags = (options.solid ? 4 : 0) | (options.volumes > 1 ? 1 : 0) | (n ? 2 : 0);
      blob = std::string("Rar!\x1A\x07\x01\x00", 8);
      std::vector<std::string> blocks = {rar5_block(1, 0, vint(flags) + (n ? vint(n) : ""))};
      for (const auto& p : groups[n]) blocks.push_back(rar5_file(p, options.solid, options.damage_crc, options.method));
      blocks.push_back(rar5_block(5, 0, vint(more ? 1 : 0)));
      std::optional<Rar5Keys> keys;
      if (options.header_password) {
        std::array<std::uint8_t, 16> salt{};
        for (int i = 0; i < 16; ++i) salt[i] = std::uint8_t(100 + i);
        keys = rar5_keys(*options.header_password, salt, 1);
        const auto sum4 = rar5_check_sum(keys->check);
        std::string check(reinterpret_cast<const char*>(keys->check.data()), 8);
        check.append(reinterpret_cast<const char*>(sum4.data()), 4);
        // The encryption block goes out in plain form ahead of the main block, unlike RAR 4, so
        // here the main block is encrypted too.
        blob += rar5_block(4, 0, vint(0) + vint(1) + std::string(1, '\1') + std::string(reinterpret_cast<const char*>(salt.data()), 16) + check);
      }
      int serial = 0;
      for (const auto& b : blocks) blob += keys ? rar5_encrypt_block(b, *keys, ++serial) : b;
    }
    out.push_back(std::move(blob));
  }
  return out;
}

// Writes the archive into the folder: NAME.rar, or NAME.partN.rar for volumes; the first path.
inline std::filesystem::path write_rar_files(const std::filesystem::path& folder, const std::string& name,
                                             const std::vector<Item>& items, const Options& options = {}) {
  const auto blobs = write_rar(items, options);
  std::filesystem::path first;
  for (std::size_t n = 0; n < blobs.size(); ++n) {
    const auto path = folder / (blobs.size() == 1 ? name + ".rar" : name + ".part" + std::to_string(n + 1) + ".rar");
    // The stream is a temporary, so the file is closed before the next one is written or the path
    // is returned.
    std::ofstream(path, std::ios::binary) << blobs[n];
    if (n == 0) first = path;
  }
  return first;
}

}  // namespace quorvel::comparison::rar::testing
