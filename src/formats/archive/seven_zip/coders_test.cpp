/*
 * These tests decode 7z archives and compare each member with the bytes that went in. The first
 * two tests run the 7z command line tool over a folder of sample files, and the third builds
 * archives by hand around frames made with the zstd, brotli and lz4 libraries. Everything goes
 * through open_seven_zip and then decode_folder for each folder. One helper gathers the data under
 * the members' names and another reports only the kind of failure, so a test can check either the
 * content or the reason it could not be read.
 */
#include <brotli/encode.h>
#include <lz4frame.h>
#include <zstd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "formats/archive/seven_zip_open.hpp"
#include "formats/archive/seven_zip/seven_zip_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::archive {
namespace {

using file_io::ScratchFolder;

// A file that cannot be opened gives an empty string rather than a failure.
std::string coder_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every member with data, by name; a failure is under "error" as the user reads it.
std::map<std::string, std::string> coder_decoded(const std::filesystem::path& path, std::optional<std::string_view> password) {
  auto archive = open_seven_zip(path, password);
  if (!archive) return {{"error", seven_zip_error(archive.error(), password.has_value()).message()}};
  std::map<std::string, std::string> out;
  for (std::size_t folder = 0; folder < archive->folder_count(); ++folder) {
    // Pieces are appended under the entry's name, so an entry delivered in several calls still
    // ends up whole.
    auto done = archive->decode_folder(folder, [&](std::size_t index, std::span<const char> bytes) -> std::expected<void, seven_zip::Error> {
      out[archive->entries()[index].name].append(bytes.data(), bytes.size());
      return {};
    });
    // A failing folder discards what earlier folders gave, so a result with "error" holds nothing
    // else.
    if (!done) return {{"error", seven_zip_error(done.error(), password.has_value()).message()}};
  }
  return out;
}

// Opening and decoding are both checked, because a password problem can show up at either step.
// When nothing fails the result is NativeTaskFailed, which differs from both password kinds and so
// fails the tests that expect one of them.
errors::AppError::Kind coder_failure_kind(const std::filesystem::path& path, std::optional<std::string_view> password) {
  auto archive = open_seven_zip(path, password);
  if (!archive) return seven_zip_error(archive.error(), password.has_value()).kind();
  for (std::size_t folder = 0; folder < archive->folder_count(); ++folder) {
    // The bytes are dropped; the call is made only to force the whole folder through its coders.
    auto done = archive->decode_folder(folder, [](std::size_t, std::span<const char>) -> std::expected<void, seven_zip::Error> { return {}; });
    if (!done) return seven_zip_error(done.error(), password.has_value()).kind();
  }
  return errors::AppError::Kind::NativeTaskFailed;
}

// Text, a program (the branch converters act on executables) and a file of one repeated byte.
std::map<std::string, std::string> coder_inputs(const ScratchFolder& folder) {
  std::string text;
  // The numbers repeat every 1000 lines (i = 143 gives 1001 % 1000 = 1), so there are long matches
  // at a distance as well as short ones.
  for (int i = 0; i < 30'000; ++i) text += "line " + std::to_string(i * 7 % 1000) + " of the text\n";
  std::map<std::string, std::string> files{
      {"text.txt", text}, {"a.txt", "alpha\n"}, {"sub/b.txt", "beta\n"}, {"same.bin", std::string(100'000, 'z')},
      {"program", coder_file_bytes("/proc/self/exe").substr(0, 400'000)}};
  // The files sit in a subfolder, so an archive written to "../" is not picked up by the '*' that
  // collects them.
  for (const auto& [name, bytes] : files) folder.write("in/" + name, bytes);
  return files;
}

TEST(SevenZipCoders, DecodeWhatTheToolWrites) {
  ScratchFolder folder;
  const auto files = coder_inputs(folder);
  for (const std::string method : {"-m0=Deflate", "-m0=Deflate64", "-m0=BZip2", "-m0=BZip2 -mmt=2", "-mf=BCJ2 -m0=LZMA",
                                   "-m0=Deflate -mf=BCJ", "-mf=Delta:4 -m0=BZip2", "-ms=off -m0=Deflate", "-m0=PPMd",
                                   "-m0=PPMd:o=16:mem=64k", "-m0=PPMd:o=2 -ms=off", "-mf=SWAP4 -m0=LZMA",
                                   "-mf=SWAP2 -m0=Deflate", "-mf=ARM64 -m0=LZMA2"}) {
    SCOPED_TRACE(method);
    // The tool's "a" command adds to an archive that already exists, so the one from the previous
    // method has to go first.
    std::filesystem::remove(folder / "t.7z");
    seven_zip_command(folder / "in", "a -t7z " + method + " ../t.7z '*'");
    const auto data = coder_decoded(folder / "t.7z", std::nullopt);
    // ASSERT ends the test here; going on would make data.at(name) throw for the members that are
    // not there.
    ASSERT_FALSE(data.contains("error")) << data.at("error");
    for (const auto& [name, bytes] : files) EXPECT_EQ(data.at(name), bytes) << name;
  }
}

TEST(SevenZipCoders, EncryptedBlocksAndHeaders) {
  ScratchFolder folder;
  const auto files = coder_inputs(folder);
  seven_zip_command(folder / "in", "a -t7z -psecret ../data.7z '*'");
  // With -mhe=on the header is encrypted too, so even the names need the password, while data.7z
  // can be listed without it.
  seven_zip_command(folder / "in", "a -t7z -psecret -mhe=on -m0=Deflate ../hidden.7z '*'");
  for (const char* name : {"data.7z", "hidden.7z"}) {
    SCOPED_TRACE(name);
    const auto data = coder_decoded(folder / name, "secret");
    ASSERT_FALSE(data.contains("error")) << data.at("error");
    for (const auto& [member, bytes] : files) EXPECT_EQ(data.at(member), bytes) << member;
    // A missing password and a wrong one are told apart; an empty one counts as given.
    EXPECT_EQ(coder_failure_kind(folder / name, std::nullopt), errors::AppError::Kind::ArchivePasswordRequired);
    EXPECT_EQ(coder_failure_kind(folder / name, "wrong"), errors::AppError::Kind::ArchivePasswordIncorrect);
    EXPECT_EQ(coder_failure_kind(folder / name, ""), errors::AppError::Kind::ArchivePasswordIncorrect);
  }
}

std::string coder_zstd_frame(std::string_view data) {
  // The buffer starts at the worst-case size, and the compressor's return value then trims it to
  // the real one.
  std::string out(ZSTD_compressBound(data.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
  return out;
}

std::string coder_brotli_stream(std::string_view data) {
  // size is used both ways: it goes in as the room available and comes back as the length written,
  // which the final resize relies on.
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  std::string out(size, '\0');
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

std::string coder_lz4_frame(std::string_view data) {
  std::string out(LZ4F_compressFrameBound(data.size(), nullptr), '\0');
  out.resize(LZ4F_compressFrame(out.data(), out.size(), data.data(), data.size(), nullptr));
  return out;
}

// The frame header the multi-threaded writers put before each frame, in a coder_skippable frame.
std::string coder_skippable(std::string_view frame, std::string_view magic) {
  // The length is given explicitly because the literal contains zero bytes. The first four bytes
  // are the skippable frame's magic number and the next four its content length, 8, low byte
  // first: four for the size, two for the magic and two more.
  std::string out("\x50\x2A\x4D\x18\x08\x00\x00\x00", 8);
  // The frame's size goes low byte first: 1000 is 0x03E8 and becomes E8 03 00 00.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((frame.size() >> (8 * i)) & 0xFF);
  out += magic;
  out += std::string("\x01\x00", 2);
  return out + std::string(frame);
}

TEST(SevenZipCoders, ZstandardBrotliAndLz4Blocks) {
  ScratchFolder folder;
  std::string text;
  for (int i = 0; i < 50'000; ++i) text += std::to_string(i % 977) + " text\n";
  // The cut may fall inside a line, which does not matter since the decoded halves are joined
  // again.
  const std::string half = text.substr(0, text.size() / 2);
  const std::string rest = text.substr(text.size() / 2);
  struct Case {
    std::string name;
    std::string_view id;
    std::string packed;
  };
  // The zstd and lz4 "frames" cases put the extra header before the first frame only, so a decoder
  // must accept both forms in one stream; the brotli case has it before both.
  const Case cases[] = {
      {"zstd", std::string_view("\x04\xF7\x11\x01", 4), coder_zstd_frame(text)},
      {"zstd frames", std::string_view("\x04\xF7\x11\x01", 4), coder_skippable(coder_zstd_frame(half), "ZS") + coder_zstd_frame(rest)},
      {"brotli", std::string_view("\x04\xF7\x11\x02", 4), coder_brotli_stream(text)},
      {"brotli frames", std::string_view("\x04\xF7\x11\x02", 4),
       coder_skippable(coder_brotli_stream(half), "BR") + coder_skippable(coder_brotli_stream(rest), "BR")},
      {"lz4", std::string_view("\x04\xF7\x11\x04", 4), coder_lz4_frame(text)},
      {"lz4 frames", std::string_view("\x04\xF7\x11\x04", 4), coder_skippable(coder_lz4_frame(half), "L4") + coder_lz4_frame(rest)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = folder.write(c.name + ".7z", SevenZipTestWriter::one_coder("t.txt", text, c.id, std::string("\x01\x05\x03", 3), c.packed));
    const auto data = coder_decoded(path, std::nullopt);
    ASSERT_FALSE(data.contains("error")) << data.at("error");
    EXPECT_EQ(data.at("t.txt"), text);
    // Cut short, the stream is damaged rather than read as far as it goes.
    const auto cut = folder.write(c.name + "-cut.7z", SevenZipTestWriter::one_coder("t.txt", text, c.id, {}, c.packed.substr(0, c.packed.size() / 2)));
    // The writer still receives the whole text, so half of the packed bytes cannot produce it.
    // Only the presence of an error is checked, not its wording.
    EXPECT_TRUE(coder_decoded(cut, std::nullopt).contains("error"));
  }
  // The id shares its first three bytes with the known ones, so the last byte alone must be enough
  // to refuse it.
  const auto unknown = folder.write("unknown.7z", SevenZipTestWriter::one_coder("t.txt", "x", std::string_view("\x04\xF7\x11\x7F", 4), {}, "x"));
  EXPECT_EQ(coder_decoded(unknown, std::nullopt).at("error"), "Archive could not be read safely: an entry is compressed in a way this app does not read");
}

}  // namespace
}  // namespace quorvel::comparison::archive
