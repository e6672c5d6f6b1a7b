/*
 * Checks opening, decoding and error wording against archives that the 7z command-line tool packs
 * in a scratch folder, so that tool must be on the path. Apart from the table of hand-built
 * errors, the tests write the same input tree, pack it and open the result. Decoded data is
 * gathered into a map by member name, while failures are compared by their message or kind.
 */
#include "formats/archive/seven_zip_open.hpp"

#include <cstdlib>
#include <map>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::archive {
namespace {

using file_io::ScratchFolder;

// Runs the 7z tool in the folder; the fixtures are made at test time.
void seven_zip_tool(const std::filesystem::path& folder, const std::string& arguments) {
  // The quotes keep a folder with spaces in one piece, and && stops 7z from running elsewhere if
  // cd fails. The arguments reach the shell as they are, so callers quote their own wildcards.
  const std::string command = "cd '" + folder.string() + "' && 7z " + arguments + " >/dev/null 2>&1";
  // A fatal assertion leaves only this helper; the calling test runs on and fails again at its
  // next step.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Every member with data, by name, decoded block by block.
std::map<std::string, std::string> contents(seven_zip::Archive& archive) {
  std::map<std::string, std::string> out;
  for (std::size_t folder = 0; folder < archive.folder_count(); ++folder) {
    auto decoded = archive.decode_folder(folder, [&](std::size_t index, std::span<const char> bytes) -> std::expected<void, seven_zip::Error> {
      // Data comes in pieces, so each is appended; the first one creates the map entry.
      out[archive.entries()[index].name].append(bytes.data(), bytes.size());
      return {};
    });
    // A failure drops what was decoded so far and leaves a single "error" item holding the
    // message.
    if (!decoded) return {{"error", seven_zip_error(decoded.error(), false).message()}};
  }
  return out;
}

// Gives "ok" or the user's message, so a failed comparison prints something readable. Only the
// header is read, so damage in the packed data goes unnoticed here.
std::string open_error(const std::filesystem::path& path, std::optional<std::string_view> password = std::nullopt) {
  auto archive = open_seven_zip(path, password);
  if (archive) return "ok";
  const auto error = seven_zip_error(archive.error(), password.has_value());
  return error.message();
}

void write_inputs(const ScratchFolder& folder) {
  std::string big;
  // Comes to 208,890 bytes, enough to fill several 20k volumes when stored uncompressed.
  for (int i = 0; i < 20'000; ++i) big += "line " + std::to_string(i) + "\n";
  folder.write("in/big.txt", big);
  folder.write("in/a.txt", "alpha\n");
  folder.write("in/sub/b.txt", "beta\n");
  folder.write("in/empty.txt", "");
}

TEST(SevenZip, DecodesTheCodersLiblzmaReads) {
  ScratchFolder folder;
  write_inputs(folder);
  // The -mf cases put a filter in front of the compressor, -ms=off gives each file its own block,
  // and -mhc=off leaves the header uncompressed.
  for (const std::string method : {"-m0=Copy", "-m0=LZMA", "-m0=LZMA2", "-mf=BCJ -m0=LZMA2", "-mf=Delta:4 -m0=LZMA", "-m0=LZMA2 -ms=off",
                                   "-mf=ARM -m0=LZMA2", "-mf=PPC -m0=LZMA", "-mf=SPARC -m0=LZMA2", "-mf=IA64 -m0=LZMA2", "-mf=ARMT -m0=LZMA2",
                                   "-mhc=off -m0=LZMA2"}) {
    SCOPED_TRACE(method);
    // The "a" command would update an archive already there, so members packed by the previous
    // method could stay in it.
    std::filesystem::remove(folder / "t.7z");
    seven_zip_tool(folder.path(), "a -t7z " + method + " t.7z ./in/*");
    auto archive = open_seven_zip(folder / "t.7z", std::nullopt);
    ASSERT_TRUE(archive) << open_error(folder / "t.7z");
    std::map<std::string, bool> directories;
    for (const auto& entry : archive->entries()) directories[entry.name] = entry.directory;
    // The empty file and the folder are listed here but have no data, which is why only three
    // members are decoded below.
    EXPECT_EQ(directories, (std::map<std::string, bool>{{"a.txt", false}, {"big.txt", false}, {"empty.txt", false}, {"sub", true}, {"sub/b.txt", false}}));
    const auto data = contents(*archive);
    EXPECT_EQ(data.size(), 3u) << (data.contains("error") ? data.at("error") : "");
    EXPECT_EQ(data.at("a.txt"), "alpha\n");
    EXPECT_EQ(data.at("sub/b.txt"), "beta\n");
    EXPECT_EQ(data.at("big.txt").size(), std::filesystem::file_size(folder / "in/big.txt"));
  }
}

TEST(SevenZip, OpensSplitSetsFromAnyVolume) {
  ScratchFolder folder;
  write_inputs(folder);
  // Copy keeps the size up: compressed, the repetitive lines could fit in fewer than the three
  // volumes needed below.
  seven_zip_tool(folder.path(), "a -t7z -m0=Copy -v20k set.7z ./in/*");
  ASSERT_TRUE(std::filesystem::exists(folder / "set.7z.003"));
  for (const char* name : {"set.7z.001", "set.7z.003"}) {
    auto archive = open_seven_zip(folder / name, std::nullopt);
    ASSERT_TRUE(archive) << open_error(folder / name);
    EXPECT_EQ(contents(*archive).at("a.txt"), "alpha\n");
  }
  // The later volumes still exist, but without the first one they do not count as a set.
  std::filesystem::remove(folder / "set.7z.001");
  EXPECT_EQ(open_error(folder / "set.7z.002"), "Archive could not be read safely: No split 7z volumes were found");
}

TEST(SevenZip, WordsItsFailures) {
  ScratchFolder folder;
  write_inputs(folder);
  const std::string prefix = "Archive could not be read safely: ";
  EXPECT_EQ(open_error(folder.write("x.7z", "not a 7z archive at all")), prefix + "its compressed data is damaged");
  // Signature and version only, so reading the rest of the start header runs out. The explicit
  // length keeps the zero byte inside the literal.
  EXPECT_EQ(open_error(folder.write("short.7z", std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8))),
            prefix + "the file ends before the archive does, so it is cut short or damaged");
  seven_zip_tool(folder.path(), "a -t7z -m0=LZMA2 good.7z ./in/a.txt");
  std::string bytes;
  {
    std::ifstream in(folder / "good.7z", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string version = bytes;
  // Bytes 6 and 7 are the major and minor version; they lie outside the start header's checksum,
  // so no CRC has to be redone.
  version[6] = 1;
  version[7] = 2;
  EXPECT_EQ(open_error(folder.write("version.7z", version)), prefix + "its 7z format version 1.2 is not supported");
  std::string start = bytes;
  // Byte 13 is in the 20 bytes from offset 12 that the start header's CRC covers.
  start[13] ^= 1;
  EXPECT_EQ(open_error(folder.write("start.7z", start)), prefix + "its checksum does not match, so it is damaged");
  std::string next = bytes;
  // The next header sits at the end of the file, so this bit breaks its CRC and leaves the start
  // header intact.
  next[next.size() - 3] ^= 1;
  EXPECT_EQ(open_error(folder.write("next.7z", next)), prefix + "its checksum does not match, so it is damaged");
  // The start header is whole but now points past the end of the file, so this is a short read and
  // not a checksum mismatch.
  EXPECT_EQ(open_error(folder.write("cut.7z", bytes.substr(0, bytes.size() - 5))),
            prefix + "the file ends before the archive does, so it is cut short or damaged");

  seven_zip_tool(folder.path(), "a -t7z -mf=RISCV -m0=LZMA2 riscv.7z ./in/a.txt");
  // Opening works because the data's coders are not needed to list the entries; the filter is
  // refused once the block is decoded.
  auto riscv = open_seven_zip(folder / "riscv.7z", std::nullopt);
  ASSERT_TRUE(riscv);
  EXPECT_EQ(contents(*riscv).at("error"), prefix + "it is compressed with RISCV, which is not supported");
}

TEST(SevenZip, ErrorRows) {
  using Kind = seven_zip::Error::Kind;
  const std::string prefix = "Archive could not be read safely: ";
  struct Case {
    seven_zip::Error error;
    bool password;
    errors::AppError::Kind kind;
    std::string message;
  };
  // The two PasswordRequired rows differ only in the password flag, yet give different kinds. The
  // WrongPassword row shows that its kind is "incorrect" even with the flag off. An empty message
  // means that only the kind is checked.
  const Case cases[] = {
      {{Kind::HeaderDamaged, {}, 0, 0, {}}, false, errors::AppError::Kind::NativeTaskFailed, prefix + "its header is damaged"},
      {{Kind::ExternalHeader, {}, 0, 0, {}}, false, errors::AppError::Kind::NativeTaskFailed,
       prefix + "it keeps its header in another file, which is not supported"},
      {{Kind::UnsupportedMethod, "[0401FF]", 0, 0, {}}, false, errors::AppError::Kind::NativeTaskFailed,
       prefix + "an entry is compressed in a way this app does not read"},
      {{Kind::MemoryLimit, {}, 0, 0, {}}, false, errors::AppError::Kind::NativeTaskFailed,
       prefix + "unpacking it would need more memory than is allowed"},
      {{Kind::MissingEntry, {}, 0, 0, {}}, false, errors::AppError::Kind::NativeTaskFailed, prefix + "an entry it lists is missing"},
      {{Kind::Other, "it says so", 0, 0, {}}, false, errors::AppError::Kind::NativeTaskFailed, prefix + "it says so"},
      {{Kind::PasswordRequired, {}, 0, 0, {}}, false, errors::AppError::Kind::ArchivePasswordRequired, ""},
      {{Kind::PasswordRequired, {}, 0, 0, {}}, true, errors::AppError::Kind::ArchivePasswordIncorrect, ""},
      {{Kind::WrongPassword, "data error", 0, 0, {}}, false, errors::AppError::Kind::ArchivePasswordIncorrect, ""},
  };
  for (const Case& c : cases) {
    const auto error = seven_zip_error(c.error, c.password);
    EXPECT_EQ(error.kind(), c.kind) << c.message;
    if (!c.message.empty()) {
      EXPECT_EQ(error.message(), c.message);
    }
  }
}

TEST(SevenZip, EncryptedHeadersNeedAPassword) {
  ScratchFolder folder;
  write_inputs(folder);
  // With -mhe=on the header is encrypted too, so even the names are out of reach and opening
  // itself fails.
  seven_zip_tool(folder.path(), "a -t7z -psecret -mhe=on hidden.7z ./in/a.txt");
  auto archive = open_seven_zip(folder / "hidden.7z", std::nullopt);
  ASSERT_FALSE(archive);
  EXPECT_EQ(seven_zip_error(archive.error(), false).kind(), errors::AppError::Kind::ArchivePasswordRequired);
  // Here only the data is encrypted: the entry can be listed without a password, and the failure
  // moves to decode_folder.
  seven_zip_tool(folder.path(), "a -t7z -psecret visible.7z ./in/a.txt");
  auto visible = open_seven_zip(folder / "visible.7z", std::nullopt);
  ASSERT_TRUE(visible);
  ASSERT_EQ(visible->entries().size(), 1u);
  auto decoded = visible->decode_folder(0, [](std::size_t, std::span<const char>) -> std::expected<void, seven_zip::Error> { return {}; });
  ASSERT_FALSE(decoded);
  EXPECT_EQ(seven_zip_error(decoded.error(), false).kind(), errors::AppError::Kind::ArchivePasswordRequired);
}

TEST(SevenZip, AntiItemsAreMarked) {
  ScratchFolder folder;
  write_inputs(folder);
  // Run inside "in" with the wildcard quoted, so 7z expands it and stores names relative to that
  // folder.
  seven_zip_tool(folder / "in", "a -t7z ../base.7z '*'");
  std::filesystem::remove(folder / "in/a.txt");
  folder.write("in/new.txt", "new\n");
  // The first -u- leaves base.7z untouched and the second sends the changes to diff.7z. There q3
  // makes an anti-item for a file gone from disk, r2 packs a new one, and z0 skips unchanged ones.
  seven_zip_tool(folder / "in", "u ../base.7z -u- '-up0q3r2x2y2z0w2!../diff.7z' '*'");
  auto archive = open_seven_zip(folder / "diff.7z", std::nullopt);
  ASSERT_TRUE(archive) << open_error(folder / "diff.7z");
  std::map<std::string, bool> anti;
  for (const auto& entry : archive->entries()) anti[entry.name] = entry.anti;
  EXPECT_TRUE(anti.at("a.txt"));
  EXPECT_FALSE(anti.at("new.txt"));
  EXPECT_EQ(contents(*archive).at("new.txt"), "new\n");
}

}  // namespace
}  // namespace quorvel::comparison::archive
