/*
 * Builds byte strings that stand for whole files, so tests can run the reader without sample
 * binaries. The command helpers return finished load commands for Image::commands; image puts a
 * header before them and the signature after them, and universal packs several images behind one
 * table. Headers and commands follow the `little` flag, while signatures and the universal table
 * are big-endian. A command keeps the byte order it was built with, so its flag has to match that
 * of the image that holds it.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Tiny Mach-O files for tests: headers, load commands and code signatures, in either byte order.
namespace quorvel::comparison::macho_metadata::testing {

// The shift picks which byte goes out first: 0x01020304 is written 04 03 02 01 when little, 01 02
// 03 04 otherwise.
inline void put32(std::string& out, std::uint32_t value, bool little) {
  for (int i = 0; i < 4; ++i) {
    const int shift = little ? 8 * i : 8 * (3 - i);
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

// The order of the two halves has to follow the byte order too: low half first when little, high
// half first when big.
inline void put64(std::string& out, std::uint64_t value, bool little) {
  if (little) {
    put32(out, static_cast<std::uint32_t>(value), true);
    put32(out, static_cast<std::uint32_t>(value >> 32), true);
  } else {
    put32(out, static_cast<std::uint32_t>(value >> 32), false);
    put32(out, static_cast<std::uint32_t>(value), false);
  }
}

// One load command: its number, its size (the body padded to 8 bytes) and the body.
inline std::string command(std::uint32_t number, std::string body, bool little = true) {
  while ((body.size() + 8) % 8 != 0) body += '\0';
  // The body is already padded here, so the size below counts the padding: a 4-byte body grows to
  // 8 and the command says 16.
  std::string out;
  put32(out, number, little);
  put32(out, static_cast<std::uint32_t>(body.size() + 8), little);
  return out + body;
}

// A command whose text starts right after `fixed` bytes of numbers (its offset comes first).
inline std::string text_command(std::uint32_t number, std::string_view text, std::vector<std::uint32_t> numbers,
                                bool little = true) {
  std::string body;
  // The offset counts from the start of the command: 8 bytes of number and size, 4 of the offset
  // itself, then the numbers. Three numbers put the text at 24, none at 12.
  put32(body, static_cast<std::uint32_t>(8 + 4 + 4 * numbers.size()), little);
  for (const auto n : numbers) put32(body, n, little);
  body += text;
  body += '\0';
  return command(number, std::move(body), little);
}

// The inverse of the reader's version_text: 14, 2, 1 packs to 0x000E0201. y and z must stay below
// 256 or they spill into the part above.
inline std::uint32_t version(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x << 16 | y << 8 | z; }

// `current` is the second number, which puts it at byte 16, where the reader takes a library's
// version from.
inline std::string library(std::uint32_t number, std::string_view name, std::uint32_t current, bool little = true) {
  return text_command(number, name, {2, current, version(1, 0, 0)}, little);
}
inline std::string install_name(std::string_view name, bool little = true) {
  return text_command(0x0D, name, {2, version(1, 0, 0), version(1, 0, 0)}, little);
}
inline std::string run_path(std::string_view path, bool little = true) { return text_command(0x8000001C, path, {}, little); }

// With sixteen bytes the command is 24 long, the least the reader accepts for a UUID.
inline std::string uuid(std::string_view sixteen, bool little = true) { return command(0x1B, std::string(sixteen), little); }

inline std::string minimum(std::uint32_t number, std::uint32_t min, std::uint32_t sdk, bool little = true) {
  std::string body;
  put32(body, min, little);
  put32(body, sdk, little);
  return command(number, body, little);
}

inline std::string build_version(std::uint32_t platform, std::uint32_t min, std::uint32_t sdk, bool little = true) {
  std::string body;
  put32(body, platform, little);
  put32(body, min, little);
  put32(body, sdk, little);
  put32(body, 0, little);
  return command(0x32, body, little);
}

inline std::string source_version(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d, std::uint64_t e,
                                  bool little = true) {
  std::string body;
  // b to e have 10 bits each, so they must stay below 1024 to keep out of their neighbours.
  put64(body, a << 40 | b << 30 | c << 20 | d << 10 | e, little);
  return command(0x2A, body, little);
}

// An embedded code signature (big-endian, as the format has it).
struct Signature {
  // When empty, signature_bytes leaves the code directory out; code_directory itself needs a
  // value.
  std::optional<std::uint32_t> directory_version = 0x20400;
  std::uint32_t flags = 0;
  std::string identifier = "com.example.tool";
  std::string team;
  std::optional<std::string> entitlements;
  // Bytes of the certificate wrapper's content; none: no wrapper.
  std::optional<std::string> wrapper;
  std::uint32_t directory_type = 0;
};

inline std::string blob(std::uint32_t magic, std::string_view content) {
  std::string out;
  put32(out, magic, false);
  put32(out, static_cast<std::uint32_t>(content.size() + 8), false);
  return out + std::string(content);
}

inline std::string code_directory(const Signature& s) {
  // magic, length, version, flags, hash offset, identifier offset, ... team offset at 48.
  std::string body;
  put32(body, *s.directory_version, false);
  put32(body, s.flags, false);
  put32(body, 0, false);  // hash offset
  // The 8 bytes blob puts in front plus 44 bytes of body: zeros up to 40, then the 4-byte team
  // offset.
  const std::uint32_t fixed = 52;
  put32(body, fixed, false);  // identifier offset
  while (body.size() < 40) body += '\0';
  // Offsets count from the start of the blob. The default identifier has 16 characters, so a team
  // would start at 52 + 16 + 1 = 69; 0 stands for no team.
  const std::uint32_t team_at = s.team.empty() ? 0 : fixed + static_cast<std::uint32_t>(s.identifier.size()) + 1;
  put32(body, team_at, false);
  std::string text = s.identifier + '\0';
  if (!s.team.empty()) text += s.team + '\0';
  return blob(0xFADE0C02, body + text);
}

inline std::string signature_bytes(const Signature& s) {
  std::vector<std::pair<std::uint32_t, std::string>> blobs;
  if (s.directory_version) blobs.emplace_back(s.directory_type, code_directory(s));
  if (s.entitlements) blobs.emplace_back(5, blob(0xFADE7171, *s.entitlements));
  if (s.wrapper) blobs.emplace_back(0x10000, blob(0xFADE0B01, *s.wrapper));
  std::string index;
  std::string content;
  // Offsets in the index count from the start of the signature, so the length of the index must be
  // known first: 28 bytes for two blobs.
  const std::size_t header = 12 + 8 * blobs.size();
  for (const auto& [type, bytes] : blobs) {
    put32(index, type, false);
    // Taken before this blob is added to the content, so it points at the blob's first byte.
    put32(index, static_cast<std::uint32_t>(header + content.size()), false);
    content += bytes;
  }
  std::string out;
  put32(out, 0xFADE0CC0, false);
  put32(out, static_cast<std::uint32_t>(header + content.size()), false);
  put32(out, static_cast<std::uint32_t>(blobs.size()), false);
  return out + index + content;
}

// The defaults describe a 64-bit little-endian arm64 program without commands or signature.
struct Image {
  std::uint32_t cpu_type = 0x0100000C;
  std::uint32_t cpu_subtype = 0;
  std::uint32_t file_type = 2;
  bool wide = true;
  bool little = true;
  std::vector<std::string> commands;
  // Appended after the commands, with a code-signature command pointing at it.
  std::optional<std::string> signature;
};

inline std::string image(const Image& image) {
  const std::uint32_t header = image.wide ? 32 : 28;
  std::string commands;
  for (const auto& c : image.commands) commands += c;
  std::uint32_t count = static_cast<std::uint32_t>(image.commands.size());
  if (image.signature) {
    // The 16 is the signature command itself, which is still to be added: with no other commands
    // in a 64-bit image the signature starts at 32 + 0 + 16 = 48.
    const std::uint32_t at = header + static_cast<std::uint32_t>(commands.size()) + 16;
    std::string body;
    put32(body, at, image.little);
    put32(body, static_cast<std::uint32_t>(image.signature->size()), image.little);
    commands += command(0x1D, body, image.little);
    ++count;
  }
  std::string out;
  const std::uint32_t magic = image.wide ? 0xFEEDFACF : 0xFEEDFACE;
  put32(out, magic, image.little);
  put32(out, image.cpu_type, image.little);
  put32(out, image.cpu_subtype, image.little);
  put32(out, image.file_type, image.little);
  put32(out, count, image.little);
  put32(out, static_cast<std::uint32_t>(commands.size()), image.little);
  put32(out, 0, image.little);
  if (image.wide) put32(out, 0, image.little);
  out += commands;
  if (image.signature) out += *image.signature;
  return out;
}

// A universal file of the images, each at a 4,096-byte boundary; `wide` for the 64-bit table.
inline std::string universal(const std::vector<Image>& images, bool wide = false) {
  std::string out;
  put32(out, wide ? 0xCAFEBABF : 0xCAFEBABE, false);
  put32(out, static_cast<std::uint32_t>(images.size()), false);
  std::vector<std::string> bodies;
  std::uint64_t at = 4096;
  for (const auto& i : images) {
    bodies.push_back(image(i));
    put32(out, i.cpu_type, false);
    put32(out, i.cpu_subtype, false);
    if (wide) put64(out, at, false); else put32(out, static_cast<std::uint32_t>(at), false);
    if (wide) put64(out, bodies.back().size(), false); else put32(out, static_cast<std::uint32_t>(bodies.back().size()), false);
    // The alignment as a power of two: 2 to the 12th is 4,096.
    put32(out, 12, false);
    if (wide) put32(out, 0, false);
    // Rounds up to whole 4,096-byte steps, so a body of 5,000 bytes moves the next one on by
    // 8,192.
    at += (bodies.back().size() + 4095) / 4096 * 4096;
  }
  for (const auto& body : bodies) {
    // The same rounding as above, so each body lands at the offset its table entry gives.
    out.resize((out.size() + 4095) / 4096 * 4096, '\0');
    out += body;
  }
  return out;
}

}  // namespace quorvel::comparison::macho_metadata::testing
