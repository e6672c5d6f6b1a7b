#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::comparison::zip {

// A member for a test archive; deflated members are compressed with zlib.
struct TestMember {
  std::string name;
  std::string content;
  bool deflate = false;
  // Another method, with the data as stored (already compressed by the test).
  std::optional<std::uint16_t> method = std::nullopt;
  std::optional<std::string> stored = std::nullopt;
  std::uint16_t made_by = 0x0314;  // Unix, version 2.0
  std::uint32_t external_attributes = 0100644u << 16;
  std::optional<std::uint32_t> recorded_size = std::nullopt;  // in place of the content's size
  std::optional<std::uint16_t> local_method = std::nullopt;   // a local header that disagrees
};

inline void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Deflated bytes: raw by default, gzip with a window of 16 + MAX_WBITS.
inline std::string deflated(std::string_view content, int window_bits = -MAX_WBITS) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(content.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The bytes of a ZIP archive holding the members, after `prefix` (offsets count from the end of
// the prefix, as in a self-extracting file whose stub was put in front afterwards).
inline std::string zip_bytes(const std::vector<TestMember>& members, std::string_view prefix = {}) {
  std::string body;
  std::string directory;
  for (const TestMember& member : members) {
    const std::string data = member.stored ? *member.stored : member.deflate ? deflated(member.content) : member.content;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(member.content.data()), static_cast<uInt>(member.content.size())));
    const std::uint16_t method = member.method ? *member.method : member.deflate ? 8 : 0;
    const std::uint64_t size = member.recorded_size ? *member.recorded_size : member.content.size();
    const std::size_t offset = body.size();
    put_le(body, 0x04034b50, 4);
    put_le(body, 20, 2);
    put_le(body, 0, 2);
    put_le(body, member.local_method.value_or(method), 2);
    put_le(body, 0, 4);
    put_le(body, crc, 4);
    put_le(body, data.size(), 4);
    put_le(body, size, 4);
    put_le(body, member.name.size(), 2);
    put_le(body, 0, 2);
    body += member.name;
    body += data;
    put_le(directory, 0x02014b50, 4);
    put_le(directory, member.made_by, 2);
    put_le(directory, 20, 2);
    put_le(directory, 0, 2);
    put_le(directory, method, 2);
    put_le(directory, 0, 4);
    put_le(directory, crc, 4);
    put_le(directory, data.size(), 4);
    put_le(directory, size, 4);
    put_le(directory, member.name.size(), 2);
    put_le(directory, 0, 6);
    put_le(directory, 0, 2);
    put_le(directory, member.external_attributes, 4);
    put_le(directory, offset, 4);
    directory += member.name;
  }
  std::string out(prefix);
  out += body;
  out += directory;
  put_le(out, 0x06054b50, 4);
  put_le(out, 0, 4);
  put_le(out, members.size(), 2);
  put_le(out, members.size(), 2);
  put_le(out, directory.size(), 4);
  put_le(out, body.size(), 4);
  put_le(out, 0, 2);
  return out;
}

// An archive made by the 7z program from the files (name, content) in `folder`, with its options
// ("-mm=Deflate64", "-pSECRET -mem=AES256"); empty when the program failed.
inline std::filesystem::path seven_zip(const std::filesystem::path& folder, const std::string& archive,
                                       const std::vector<std::pair<std::string, std::string>>& files,
                                       const std::string& options) {
  const std::filesystem::path source = folder / (archive + ".files");
  std::filesystem::create_directories(source);
  std::string names;
  for (const auto& [name, content] : files) {
    std::filesystem::create_directories((source / name).parent_path());
    std::FILE* out = std::fopen((source / name).c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
    names += " '" + name + "'";
  }
  const std::filesystem::path target = folder / archive;
  const std::string command = "cd '" + source.string() + "' && 7z a -bd -bso0 -bsp0 -tzip " + options + " '" +
                              target.string() + "'" + names + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  return target;
}

}  // namespace quorvel::comparison::zip
