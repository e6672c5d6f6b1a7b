/*
 * Exercises the source readers on real files, pipes and devices, with a scratch folder for each
 * test that writes something. Most tests go through read_plain, which uses a default request, or
 * through explicit_request, which names an encoding. Together they check the order of decisions in
 * the reader: devices and folders first, then kinds without text, the size limit, the mapping of
 * large JSON, and decoding.
 */
#include "detection/sources/read_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "formats/archive/zip/zip_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"
#include "detection/sources/fingerprint.hpp"

namespace quorvel::sources {
namespace {

using domain::SourceFormat;
using domain::SourceOrigin;
using namespace std::string_view_literals;
using namespace std::string_literals;

// A default request names no encoding and does not ask for mapping, so the payload comes from
// detection and a plain read.
std::expected<domain::SourcePayload, errors::AppError> read_plain(const std::filesystem::path& path,
                                                                  std::uint64_t maximum = command_line_read_limit) {
  return read_source_with_decoding(path, maximum, EncodingRequest{});
}

// Both fields matter: without is_explicit the reader would not force a binary name to text or
// report an unreadable kind as an error.
EncodingRequest explicit_request(std::string_view name) {
  EncodingRequest request;
  request.encoding = encodings::TextEncoding::from_name(name);
  request.is_explicit = true;
  return request;
}

TEST(ReadSource, DevNullIsAnEmptyText) {
  // The doubled slash checks that the path is compared by components and not as a string.
  for (const char* path : {"/dev/null", "/dev//null"}) {
    auto payload = read_plain(path);
    ASSERT_TRUE(payload) << payload.error().describe();
    EXPECT_EQ(payload->text, "");
    EXPECT_EQ(payload->encoding, "UTF-8");
    EXPECT_EQ(payload->size, 0u);
    EXPECT_EQ(payload->origin, SourceOrigin::File);
    // Empty content still has a fingerprint, that of zero bytes.
    EXPECT_EQ(payload->fingerprint, fingerprint_bytes(""));
  }
}

TEST(ReadSource, TextFile) {
  file_io::ScratchFolder folder;
  const auto path = folder.write("notes.py", "print('hi')\n");
  auto payload = read_plain(path);
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->name, "notes.py");
  EXPECT_EQ(payload->path, path.string());
  EXPECT_EQ(payload->text, "print('hi')\n");
  EXPECT_EQ(payload->language, "python");
  // Eleven characters and the line break.
  EXPECT_EQ(payload->size, 12u);
  // The fingerprint made while reading must equal the one made from the file itself.
  EXPECT_EQ(payload->fingerprint, fingerprint(path).value());
  EXPECT_FALSE(payload->encoding_requested);
}

TEST(ReadSource, MissingFileAndFolder) {
  file_io::ScratchFolder folder;
  auto missing = read_plain(folder / "gone.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), errors::AppError::Kind::Io);
  // The same failure through read_side, which adds the side and the path to the message.
  auto named = read_side(folder / "gone.txt", "left", EncodingRequest{});
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().message(),
            "The left source \"gone.txt\" was not found. It may have been moved, renamed, or deleted");

  // A folder is a successful result with no text and size 0, not an error.
  auto payload = read_plain(folder.path());
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->origin, SourceOrigin::Folder);
  EXPECT_EQ(payload->format, SourceFormat::Folder);
  EXPECT_FALSE(payload->text);
  EXPECT_EQ(payload->size, 0u);
}

TEST(ReadSource, DevicesAreRefused) {
  auto zero = read_plain("/dev/zero");
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message(), "zero is a device, not a file, so it cannot be compared");
  struct stat status {};
  // One device mode serves the checks below, so only the path decides which of them pass.
  ASSERT_EQ(::stat("/dev/zero", &status), 0);
  EXPECT_TRUE(refuse_device("/dev/stdin", status.st_mode));
  EXPECT_TRUE(refuse_device("/dev/fd/0", status.st_mode));
  EXPECT_TRUE(refuse_device("/proc/self/fd/3", status.st_mode));
  EXPECT_FALSE(refuse_device("/dev/zero", status.st_mode));
  // These modes are not devices, so they pass whatever the path.
  EXPECT_TRUE(refuse_device("/tmp", S_IFDIR | 0755));
  EXPECT_TRUE(refuse_device("/tmp/p", S_IFIFO | 0644));
}

// Each case must succeed without text and report the full size. The .docx cases follow the
// branches of the document probe: a ZIP that is no document, plain text, an image signature, 600
// bytes that are not UTF-8, and 600 control bytes that are valid UTF-8.
TEST(ReadSource, KindsNeverReadAsText) {
  file_io::ScratchFolder folder;
  const std::string png = "\x89PNG\r\n\x1A\n"s + std::string(40, '\0');
  // The literal is split after \x7F because the E of "ELF" is a hex digit and would be read as
  // part of the escape.
  const std::string elf = "\x7F" "ELF\x02\x01\x01"s + std::string(100, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    SourceFormat format;
  };
  // The explicit length of 16 in the SQLite cases keeps the NUL after the 15 visible characters,
  // which a plain C string would lose.
  const Case cases[] = {
      {"report.docx", comparison::zip::zip_bytes({{"readme.txt", "plain"}}), SourceFormat::Archive},
      {"report2.docx", "Plain UTF-8 text, café, named as a document.\n", SourceFormat::Document},
      {"report3.docx", png, SourceFormat::Binary},
      {"report4.docx", std::string(600, '\xFF'), SourceFormat::Binary},
      {"report5.docx", std::string(600, '\x01'), SourceFormat::Document},
      {"letter.pdf", "%PDF-1.4\n...", SourceFormat::Document},
      {"data.bin", "\x1F\x8B\x08rest"s, SourceFormat::Archive},
      {"data", comparison::zip::zip_bytes({{"a", "b"}}), SourceFormat::Archive},
      {"store.db", std::string("SQLite format 3\0", 16) + "pages", SourceFormat::Sqlite},
      {"store.txt", std::string("SQLite format 3\0", 16) + "pages", SourceFormat::Sqlite},
      {"program", elf, SourceFormat::Binary},
      {"nul.txt", "text" + elf, SourceFormat::Binary},
      {"settings.plist", "bplist00" + std::string(20, '\x01'), SourceFormat::Plist},
  };
  for (const Case& c : cases) {
    const auto path = folder.write(c.name, c.bytes);
    auto payload = read_plain(path);
    ASSERT_TRUE(payload) << c.name << ": " << payload.error().describe();
    EXPECT_EQ(payload->format, c.format) << c.name;
    EXPECT_FALSE(payload->text) << c.name;
    EXPECT_EQ(payload->size, c.bytes.size()) << c.name;
  }
}

TEST(ReadSource, UnicodeByMarksAndShapes) {
  file_io::ScratchFolder folder;
  // The UTF-8 mark stays in the text and does not change the format.
  auto bom8 = read_plain(folder.write("bom8.txt", "\xEF\xBB\xBFhello"));
  ASSERT_TRUE(bom8);
  EXPECT_EQ(bom8->text, "\xEF\xBB\xBFhello");
  EXPECT_EQ(bom8->format, SourceFormat::Text);

  // The UTF-16 mark is decoded like any character and so appears in the text as its three UTF-8
  // bytes. The sv suffix keeps the zero bytes in the file.
  auto bom16 = read_plain(folder.write("bom16.txt", "\xFF\xFEh\0i\0"sv));
  ASSERT_TRUE(bom16);
  EXPECT_EQ(bom16->encoding, "UTF-16LE");
  EXPECT_EQ(bom16->text, "\xEF\xBB\xBFhi");

  // Puts a zero after each ASCII character, which is little-endian UTF-16 without a mark, so only
  // the shape of the bytes can reveal it.
  std::string utf16;
  for (char c : std::string_view("plain text without a byte-order mark\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  auto bare16 = read_plain(folder.write("bare16.txt", utf16));
  ASSERT_TRUE(bare16);
  EXPECT_EQ(bare16->encoding, "UTF-16LE without BOM");
  EXPECT_EQ(bare16->text, "plain text without a byte-order mark\n");
}

TEST(ReadSource, ExplicitEncodings) {
  file_io::ScratchFolder folder;
  // A document is refused whatever its bytes, since only binary names can be forced to text.
  auto refused = read_source_with_decoding(folder.write("report.pdf", "%PDF-1.4 body"), command_line_read_limit,
                                           explicit_request("UTF-16LE"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "report.pdf is a document by its name or content, so it is not read as text in UTF-16LE");
  // Here the head decides: there is no byte order mark, and 0x1A in the signature is a refused
  // control character.
  auto binary = read_source_with_decoding(folder.write("image.png", "\x89PNG\r\n\x1A\n\0\0"sv), command_line_read_limit,
                                          explicit_request("windows-1252"));
  ASSERT_FALSE(binary);
  EXPECT_EQ(binary.error().message(),
            "image.png is a binary file, such as an image or a program, by its name or content, so it is not read as "
            "text in windows-1252");

  // The name says binary but the mark lets it be forced; the result is then plain text without a
  // language.
  auto forced = read_source_with_decoding(folder.write("photo.png", "\xFF\xFEh\0i\0"sv), command_line_read_limit,
                                          explicit_request("UTF-16LE"));
  ASSERT_TRUE(forced) << forced.error().describe();
  EXPECT_EQ(forced->format, SourceFormat::Text);
  EXPECT_FALSE(forced->language);
  EXPECT_TRUE(forced->encoding_requested);

  // Naming an encoding skips the property list test, so the mark itself is read as text.
  auto plist = read_source_with_decoding(folder.write("prefs.plist", "bplist00abc"), command_line_read_limit,
                                         explicit_request("UTF-8"));
  ASSERT_TRUE(plist);
  EXPECT_EQ(plist->text, "bplist00abc");
  EXPECT_TRUE(plist->encoding_requested);

  // The byte E9 alone is not valid UTF-8 but is "é" in windows-1252.
  auto latin = read_source_with_decoding(folder.write("latin.txt", "caf\xE9"), command_line_read_limit,
                                         explicit_request("windows-1252"));
  ASSERT_TRUE(latin);
  EXPECT_EQ(latin->text, "café");
  EXPECT_EQ(latin->encoding, "windows-1252");
}

TEST(ReadSource, SizeLimits) {
  file_io::ScratchFolder folder;
  const auto exact = folder.write("exact.txt", std::string(1'000, 'a'));
  // The limit is inclusive: 1,000 bytes pass and 1,001 do not.
  EXPECT_TRUE(read_plain(exact, 1'000));
  auto over = read_plain(folder.write("over.txt", std::string(1'001, 'a')), 1'000);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind(), errors::AppError::Kind::FileTooLarge);
  EXPECT_EQ(over.error().limit(), 1'000u);
  EXPECT_TRUE(over.error().automatic());

  // Sparse files: only the text head is real, and nothing past the head is read.
  auto sparse = [&](const char* name, off_t size) {
    // As long as the head the reader tests, so the zeros that truncate adds after it are not seen
    // and the file still counts as text.
    const auto path = folder.write(name, std::string(8'192, 't'));
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
  };
  // Below the highest automatic limit, so the error reports the caller's own.
  auto medium = read_plain(sparse("thirty.txt", 30'000'000), batch_read_limit);
  ASSERT_FALSE(medium);
  EXPECT_EQ(medium.error().limit(), 20'971'520u);
  // Above the highest automatic limit, so that one is reported in place of the caller's
  // 20,971,520.
  auto huge = read_plain(sparse("huge.txt", 200'000'000), batch_read_limit);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().limit(), 104'857'600u);
  // 104,857,600 bytes is 100 times 1,048,576, the 100 MB of the message.
  auto named = read_side(sparse("big.txt", 200'000'000), "right", EncodingRequest{});
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().message(),
            "The right source \"big.txt\" is larger than the 100 MB limit for loading text automatically, which is the "
            "highest that Settings allows. Compare it as binary to see its bytes");
}

TEST(ReadSource, LargeUtf8JsonMayBeItsMapping) {
  file_io::ScratchFolder folder;
  EncodingRequest mapping;
  mapping.map_large_json = true;
  // The "é" makes the file UTF-8 beyond ASCII, so the mapping is shown to work for more than plain
  // ASCII.
  std::string json = "{\"name\": \"caf\xC3\xA9\", \"items\": [";
  while (json.size() < 2'000'000) json += "12345678, ";
  json += "0]}\n";
  // Read as its mapping, the payload is the one the read makes.
  const auto large = folder.write("large.json", json);
  auto mapped = read_source_with_decoding(large, command_line_read_limit, mapping);
  ASSERT_TRUE(mapped) << mapped.error().describe();
  ASSERT_TRUE(mapped->text);
  EXPECT_TRUE(mapped->text->is_mapped());
  auto read = read_plain(large);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->text->is_mapped());
  // Equality covers the payloads as a whole, although one text is mapped and the other is not;
  // is_mapped is what tells them apart.
  EXPECT_EQ(*mapped, *read);
  EXPECT_EQ(mapped->format, SourceFormat::Json);
  EXPECT_EQ(mapped->encoding, "UTF-8");

  // Bytes that decoding changes, a small file, a named encoding and the limit are as read.
  const auto latin = folder.write("latin.txt", std::string(2'000'000, 'a') + "caf\xE9\n");
  // Marked UTF-16, whose bytes are not their own UTF-8 text.
  std::string utf16 = "\xFF\xFE";
  while (utf16.size() < 2'000'000) utf16 += "b"s + '\0';
  const auto wide = folder.write("wide.txt", utf16);
  const auto small = folder.write("small.json", "{\"a\": 1}");
  for (const auto& path : {latin, wide, small}) {
    SCOPED_TRACE(path.string());
    auto as_mapping = read_source_with_decoding(path, command_line_read_limit, mapping);
    ASSERT_TRUE(as_mapping) << as_mapping.error().describe();
    EXPECT_FALSE(as_mapping->text->is_mapped());
    // Asking for a mapping must change nothing in the result when none is made.
    EXPECT_EQ(*as_mapping, *read_plain(path));
  }
  // Only JSON: a large text of another kind gets a copy of its own.
  const auto text = folder.write("large.txt", std::string(2'000'000, 'c') + "\n");
  auto as_read = read_source_with_decoding(text, command_line_read_limit, mapping);
  ASSERT_TRUE(as_read) << as_read.error().describe();
  EXPECT_FALSE(as_read->text->is_mapped());
  EXPECT_EQ(*as_read, *read_plain(text));
  // A UTF-8 byte order mark stays in the text, as the read keeps it.
  const auto marked = folder.write("marked.txt", "\xEF\xBB\xBF" + std::string(2'000'000, 'b'));
  auto marked_mapping = read_source_with_decoding(marked, command_line_read_limit, mapping);
  ASSERT_TRUE(marked_mapping);
  EXPECT_EQ(*marked_mapping, *read_plain(marked));

  // A named encoding turns mapping off, even UTF-8 on a file that was mapped above.
  EncodingRequest named = explicit_request("UTF-8");
  named.map_large_json = true;
  auto with_name = read_source_with_decoding(large, command_line_read_limit, named);
  ASSERT_TRUE(with_name);
  EXPECT_FALSE(with_name->text->is_mapped());
  // The limit is checked before any mapping, so a mapping is no way around it.
  auto over = read_source_with_decoding(large, 1'000'000, mapping);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind(), errors::AppError::Kind::FileTooLarge);
}

TEST(ReadSource, NamedPipeIsCopiedFirst) {
  file_io::ScratchFolder folder;
  const auto fifo = folder / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The writer needs its own thread: opening a pipe for writing blocks until the reader opens the
  // other end.
  std::jthread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    const std::string_view text = "sent through a pipe\n";
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  });
  auto payload = read_plain(fifo);
  writer.join();
  ASSERT_TRUE(payload) << payload.error().describe();
  EXPECT_EQ(payload->text, "sent through a pipe\n");
  // Counted from the bytes that arrived, as the pipe itself has no useful size.
  EXPECT_EQ(payload->size, 20u);
  EXPECT_EQ(payload->origin, SourceOrigin::File);
  // The writer is gone by now, so the content can come only from the copy made by the read above.
  auto copy = readable_path(fifo);
  ASSERT_TRUE(copy);
  EXPECT_NE(*copy, fifo);
  EXPECT_EQ(file_io::file_content(*copy), "sent through a pipe\n");
}

TEST(ReadSource, ReadersOfWholeFiles) {
  file_io::ScratchFolder folder;
  const auto path = folder.write("a.txt", "bytes");
  EXPECT_EQ(read_bytes(path), "bytes");
  EXPECT_EQ(readable_path(path), path);
  // A missing path comes back unchanged; the failure shows when it is read, as in the next check.
  EXPECT_EQ(readable_path(folder / "missing"), folder / "missing");
  EXPECT_FALSE(read_bytes(folder / "missing"));
}

TEST(ReadSource, DecodeTextBytes) {
  auto text = decode_text_bytes("caf\xC3\xA9");
  ASSERT_TRUE(text);
  ASSERT_TRUE(*text);
  EXPECT_EQ((*text)->first, "café");
  EXPECT_EQ((*text)->second, "UTF-8");
  // The outer result holds a value and the inner one is empty: not being text is no error.
  auto binary = decode_text_bytes("a\0\x01\x02\x03"sv);
  ASSERT_TRUE(binary);
  EXPECT_FALSE(*binary);
  // Zero bytes alone do not refuse the input when a mark and the shape of UTF-16 explain them.
  auto utf16 = decode_text_bytes("\xFE\xFF\0h\0i"sv);
  ASSERT_TRUE(utf16 && *utf16);
  EXPECT_EQ((*utf16)->second, "UTF-16BE");
}

}  // namespace
}  // namespace quorvel::sources
