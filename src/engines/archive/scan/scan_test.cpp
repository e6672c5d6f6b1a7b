/*
 * Tests the archive scanners from small parts up to whole files: name checks, the hashing loop and
 * its limits, the entry table, the TAR and ZIP scanners, and the full scan with its warnings.
 * Readers that make their bytes in memory serve the tests that need only a stream, so large sizes
 * cost no disk space. Tests that go through scan or members write an archive into a scratch folder
 * first. Many messages are compared as whole text, so a changed wording in the scanners fails
 * here.
 */
#include "engines/archive/scan/scan.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "formats/archive/member_names.hpp"
#include "engines/archive/scan/members.hpp"
#include "formats/archive/compression/byte_readers.hpp"
#include "formats/archive/compression/compression_test_support.hpp"
#include "formats/archive/zip/zip_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::archive {
namespace {

using compression::TarHeader;
using compression::tar_end;
using compression::tar_member;

// A cancel check that never asks to stop, for the tests that are not about cancellation.
const CancelCheck scan_never = [] { return false; };
// The digest expected for content of no bytes, both from an empty reader and from a TAR member of
// size zero.
constexpr std::string_view scan_empty_sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Bytes in memory as a reader.
class ScanBytes final : public compression::ByteReader {
 public:
  explicit ScanBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  // Once everything is handed out the minimum is zero, and that zero is the end of the input.
  std::expected<std::size_t, compression::ReadError> read(std::span<char> buffer) override {
    const std::size_t n = std::min(buffer.size(), bytes_.size() - at_);
    std::copy_n(bytes_.data() + at_, n, buffer.data());
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// Zero bytes without end, or `size` of them.
class ScanZeros final : public compression::ByteReader {
 public:
  explicit ScanZeros(std::uint64_t size) : left_(size) {}
  std::expected<std::size_t, compression::ReadError> read(std::span<char> buffer) override {
    // The minimum is taken in 64 bits and is never above the buffer's size, so the cast loses
    // nothing even with UINT64_MAX bytes left.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_));
    std::fill_n(buffer.data(), n, '\0');
    left_ -= n;
    return n;
  }

 private:
  std::uint64_t left_;
};

std::string scan_message(const errors::AppError& error) { return error.message(); }

// The path is followed component by component: a/../b returns to the top and stays inside, while
// a/../../b goes one above it. Backslashes separate as well, and ..a or a.. are ordinary names.
TEST(ClimbsOut, OnlyWholeDotDotComponentsAboveTheTopCount) {
  const std::pair<std::string_view, bool> cases[] = {
      {"a/../b", false}, {"a/../../b", true}, {"../x", true}, {"a\\..\\..\\b", true}, {"./../x", true},
      {"..a/b", false},  {"a../b", false},    {"", false},    {"a//./b", false},      {"a/b/../../..", true},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(climbs_out(path), expected) << path;
}

TEST(HashReader, ByteLimitsAreCheckedOnTheBytesProduced) {
  // The second number is the limit for one entry and the third the limit for the whole archive,
  // small enough to reach both with a few bytes.
  const ScanLimits limits{10, 1000, 1500, 8};
  std::uint64_t total = 0;
  ScanZeros exact(1000);
  // Exactly 1,000 bytes pass, so the entry limit is inclusive.
  EXPECT_TRUE(hash_reader(exact, 1000, total, scan_never, limits).has_value());
  ScanZeros over(1001);
  // Only 5 bytes are declared but 1,001 arrive, so the refusal has to come from counting what is
  // read.
  auto refused = hash_reader(over, 5, total, scan_never, limits);
  ASSERT_FALSE(refused);
  EXPECT_EQ(scan_message(refused.error()), "Archive could not be read safely: An archive entry exceeds the 500 GiB safety limit");
  ScanZeros declared(0);
  // The opposite case: the stream is empty, and the declared 1,001 bytes alone are enough to
  // refuse.
  EXPECT_FALSE(hash_reader(declared, 1001, total, scan_never, limits).has_value());
  // Set by hand as if 1,000 bytes were already hashed. Another 501 stay within the entry limit but
  // bring the total to 1,501, one above the archive's 1,500.
  total = 1000;
  ScanZeros rest(501);
  auto archive = hash_reader(rest, 501, total, scan_never, limits);
  ASSERT_FALSE(archive);
  EXPECT_EQ(scan_message(archive.error()), "Archive could not be read safely: The archive expands beyond the 10 TiB safety limit");
  // Adding 2 to this total wraps to 0 in 64 bits, which a plain comparison with the limit would
  // accept, so the overflow needs its own check and message.
  total = UINT64_MAX - 1;
  ScanZeros wraps(2);
  auto overflow = hash_reader(wraps, 2, total, scan_never, ScanLimits{});
  ASSERT_FALSE(overflow);
  EXPECT_EQ(scan_message(overflow.error()), "The archive expands beyond the safe total size limit");
}

TEST(HashReader, EmptyContentAndCancellationWithinOneRead) {
  std::uint64_t total = 0;
  ScanZeros none(0);
  EXPECT_EQ(hash_reader(none, 0, total, scan_never).value(), scan_empty_sha256);
  int asked = 0;
  ScanZeros endless(UINT64_MAX);
  // The check answers no twice and yes the third time. The stream has practically no end, so
  // cancellation must be what stops the loop, with exactly two reads counted in the total.
  auto stopped = hash_reader(endless, 0, total, [&] { return ++asked > 2; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(scan_message(stopped.error()), "Comparison canceled");
  EXPECT_EQ(total, 2 * hash_read_bytes);
}

TEST(ReadSmallString, LinkTargetLimits) {
  const ScanLimits limits{};
  // The limit itself, 32,768 bytes, is accepted; one byte more is refused.
  ScanBytes exact(std::string(32'768, 'a'));
  EXPECT_EQ(read_small_string(exact, limits).value().size(), 32'768u);
  ScanBytes longer(std::string(32'769, 'a'));
  EXPECT_EQ(scan_message(read_small_string(longer, limits).error()), "The archive link target is too long");
  // The byte 0xff cannot occur anywhere in UTF-8.
  ScanBytes bad(std::string("\xff"));
  EXPECT_EQ(scan_message(read_small_string(bad, limits).error()), "The archive link target is not UTF-8");
}

TEST(InsertArchiveEntry, LastOneWinsWithAKeyedOrPlainWarning) {
  EntryTable table;
  std::vector<warnings::SourceWarning> found;
  // An empty name is dropped: it leaves neither an entry nor a warning.
  insert_archive_entry(table, found, "", file_entry("x", 1));
  EXPECT_TRUE(table.empty());
  insert_archive_entry(table, found, "a", file_entry("x", 1));
  // The second entry replaces the first, and the warning is about the one that was replaced.
  insert_archive_entry(table, found, "a", file_entry("y", 1));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(table.at("a").sha256, "y");
  EXPECT_EQ(found[0].message, "Archive contains duplicate entry name a; the final occurrence was compared");
  // The key holds zero bytes between its parts, so the length of 18 is given; without it the
  // string would end after the a. The digest in it is x, from the replaced entry.
  EXPECT_EQ(found[0].key, std::string("a\0file\0\"x\"\0-\0false", 18));
  insert_archive_entry(table, found, "d", directory_entry());
  // Repeated folders also warn, but with a plain warning instead of a keyed one.
  insert_archive_entry(table, found, "d", directory_entry());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].kind, warnings::SourceWarning::Kind::Plain);
}

// Five records give four entries, because ./ is the root itself. A leading ./ and a folder's
// closing slash are removed from the names, while a backslash in a TAR name stays part of the
// name.
TEST(ScanTar, EntriesOfEveryKindAndTheRecordLimit) {
  std::string bytes = tar_member(TarHeader{"./", '5'}, "") + tar_member(TarHeader{"./a.txt", '0', 3}, "one") +
                      tar_member(TarHeader{"./sub/", '5'}, "") + tar_member(TarHeader{"b", '1', 0, "a.txt"}, "") +
                      tar_member(TarHeader{"a\\b.txt", '0', 0}, "") + tar_end();
  ScanBytes reader(bytes);
  auto scanned = scan_tar(reader, scan_never);
  ASSERT_TRUE(scanned) << scanned.error().message();
  ASSERT_EQ(scanned->entries.size(), 4u);
  EXPECT_EQ(scanned->entries.at("a.txt").kind, "file");
  EXPECT_EQ(scanned->entries.at("a.txt").size, 3u);
  EXPECT_EQ(scanned->entries.at("sub").kind, "directory");
  EXPECT_EQ(scanned->entries.at("b"), link_entry("a.txt"));
  EXPECT_EQ(scanned->entries.at("a\\b.txt").sha256, std::string(scan_empty_sha256));
}

// Each folder header is one block of 512 bytes, so a million of them come to about 512 MB. Making
// them during the read keeps only one block in memory.
TEST(ScanTar, AMillionRecordsAndOneMore) {
  // Folder headers only, made on the fly: no member data to hash.
  class Records final : public compression::ByteReader {
   public:
    explicit Records(std::uint64_t count) : left_(count) {}
    // Fills the whole buffer across block borders and returns less only when the records and the
    // end marker are used up.
    std::expected<std::size_t, compression::ReadError> read(std::span<char> buffer) override {
      std::size_t written = 0;
      while (written < buffer.size()) {
        // Also true before the first block, when both the position and the block's size are zero.
        if (at_ == block_.size()) {
          if (left_ == 0) {
            // The end marker is given out once; after that the read returns what it has, and zero
            // from then on.
            if (ended_) break;
            block_ = tar_end();
            ended_ = true;
          } else {
            // The number counts down from the total to 1, so no name repeats and the table grows
            // by one entry per record.
            block_ = header(left_--);
          }
          at_ = 0;
        }
        const std::size_t n = std::min(buffer.size() - written, block_.size() - at_);
        std::copy_n(block_.data() + at_, n, buffer.data() + written);
        at_ += n;
        written += n;
      }
      return written;
    }

   private:
    // A folder header named by the number: the template's checksum moved by the name's bytes.
    std::string header(std::uint64_t number) {
      // Built on the first call only. The checksum field, 8 bytes at offset 148, counts as spaces
      // in a TAR checksum, so it is filled with them before summing.
      if (template_.empty()) {
        template_ = compression::tar_header(TarHeader{"d0000000", '5'});
        std::fill_n(template_.begin() + 148, 8, ' ');
        for (std::size_t i = 0; i < template_.size(); ++i) base_sum_ += static_cast<unsigned char>(template_[i]);
      }
      std::string block = template_;
      char name[9];
      // The letter and seven digits take 8 bytes, and the ninth is for the closing zero. The
      // largest number used, 1,000,001, just fits in seven digits.
      std::snprintf(name, sizeof name, "d%07llu", static_cast<unsigned long long>(number));
      unsigned sum = base_sum_;
      // Only the name differs from the template, so adding the differences saves summing the whole
      // block again. For d0000012 the sum rises by 1 + 2 = 3. No digit is below the template's
      // zero, so no difference is negative.
      for (std::size_t i = 0; i < 8; ++i) sum += static_cast<unsigned char>(name[i]) - static_cast<unsigned char>(template_[i]);
      std::memcpy(block.data(), name, 8);
      char field[8];
      std::snprintf(field, sizeof field, "%06o", sum);
      // Six octal digits and the closing zero fill 7 bytes; the eighth keeps the space from the
      // template.
      std::memcpy(block.data() + 148, field, 7);
      return block;
    }

    unsigned base_sum_ = 0;
    std::uint64_t left_;
    std::string template_;
    std::string block_;
    std::size_t at_ = 0;
    bool ended_ = false;
  };
  // The boundary under a small limit, then the real one: refused only at the record after a million.
  ScanLimits small;
  small.entries = 1000;
  Records exact(1000);
  auto accepted = scan_tar(exact, scan_never, small);
  ASSERT_TRUE(accepted) << accepted.error().message();
  EXPECT_EQ(accepted->entries.size(), 1000u);
  Records beyond(1001);
  EXPECT_FALSE(scan_tar(beyond, scan_never, small));
  // Uses the default limits, so this is the run that pins the real boundary.
  Records more(1'000'001);
  auto refused = scan_tar(more, scan_never);
  ASSERT_FALSE(refused);
  EXPECT_EQ(scan_message(refused.error()), "The archive contains too many entries");
}

// Four members give two warnings. The target of dir/l1 stays inside the archive, and C:\x has no
// leading slash or backslash and does not climb, so only /etc/hosts and dir/l2 are named.
TEST(Scan, OutsideEntriesAndLinks) {
  file_io::ScratchFolder folder;
  const auto path = folder.write(
      "a.tar", tar_member(TarHeader{"/etc/hosts", '0', 1}, "x") + tar_member(TarHeader{"dir/l1", '2', 0, "../x"}, "") +
                   tar_member(TarHeader{"dir/l2", '2', 0, "../../x"}, "") + tar_member(TarHeader{"l3", '2', 0, "C:\\x"}, "") +
                   tar_end());
  auto scanned = scan(path, std::nullopt, scan_never);
  ASSERT_TRUE(scanned) << scanned.error().message();
  ASSERT_EQ(scanned->warnings.size(), 2u);
  EXPECT_EQ(scanned->warnings[0].message,
            "Entry /etc/hosts points outside the archive, as archives made to overwrite files elsewhere do; it is compared "
            "by its name and never extracted there");
  EXPECT_EQ(scanned->warnings[1].message,
            "Link dir/l2 points outside the archive, to ../../x; it is compared by where it points, which is never read");
  // The scan has to leave the shared map empty for the next one.
  EXPECT_TRUE(ABSOLUTE_NAMES.empty());
}

TEST(Scan, CompressedTarToleratesTrailingBytesSingleFilesDoNot) {
  file_io::ScratchFolder folder;
  const std::string tar = tar_member(TarHeader{"a.txt", '0', 3}, "one") + tar_end();
  const std::string padding(1024, '\0');
  EXPECT_TRUE(scan(folder.write("a.tar.gz", compression::gzip_of(tar) + padding), std::nullopt, scan_never));
  EXPECT_TRUE(scan(folder.write("b.tar.bz2", compression::bzip2_of(tar) + "trailing text"), std::nullopt, scan_never));
  EXPECT_TRUE(scan(folder.write("c.tar.zst", compression::zstd_of(tar) + "trailing"), std::nullopt, scan_never));
  const std::string gz = compression::gzip_of(tar);
  // The rest begins with gzip's own signature, so it counts as a stream cut in half and not as
  // trailing bytes.
  EXPECT_FALSE(scan(folder.write("d.tar.gz", gz + gz.substr(0, gz.size() / 2)), std::nullopt, scan_never));
  EXPECT_FALSE(scan(folder.write("e.tar.xz", compression::xz_of(tar) + "garbage!"), std::nullopt, scan_never));
  // The same zero padding that the TAR in gzip accepted is refused after a single compressed file.
  auto single = scan(folder.write("Notes.TXT.GZ", compression::gzip_of("text") + padding), std::nullopt, scan_never);
  ASSERT_FALSE(single);
  auto whole = scan(folder.write("data.bin.gz", compression::gzip_of("text")), std::nullopt, scan_never);
  ASSERT_TRUE(whole);
  // The member is named after the file without .gz, and its size is that of the unpacked text.
  EXPECT_EQ(whole->entries.begin()->first, "data.bin");
  EXPECT_EQ(whole->entries.begin()->second.size, 4u);
}

// The Unix mode sits in the upper 16 bits of the last number: 0100755 is a regular file with
// permissions 0755, and 0120777 is a symbolic link whose content is its target. The dos member
// carries no mode, so it has no permissions, and its backslash becomes a slash. The folder's
// content is ignored.
TEST(ScanZip, MembersPermissionsLinksAndFolders) {
  file_io::ScratchFolder folder;
  const auto path = folder.write(
      "a.zip", zip::zip_bytes({{"run.sh", "#!", false, std::nullopt, std::nullopt, 0x0314, 0100755u << 16},
                               {"dos\\f.txt", "w", false, std::nullopt, std::nullopt, 0x0014, 0},
                               {"link", "../../up", false, std::nullopt, std::nullopt, 0x0314, 0120777u << 16},
                               {"d/", "not read", true}}));
  auto scanned = scan(path, std::nullopt, scan_never);
  ASSERT_TRUE(scanned) << scanned.error().message();
  EXPECT_EQ(scanned->entries.at("run.sh").permissions, 0755u);
  EXPECT_EQ(scanned->entries.at("dos/f.txt").permissions, std::nullopt);
  EXPECT_EQ(scanned->entries.at("link"), link_entry("../../up"));
  EXPECT_EQ(scanned->entries.at("d"), directory_entry());
  ASSERT_EQ(scanned->warnings.size(), 1u);
  EXPECT_EQ(scanned->warnings[0].message,
            "Link link points outside the archive, to ../../up; it is compared by where it points, which is never read");
}

TEST(ScanZip, RepeatedNamesInTheCentralDirectory) {
  const std::string directory = [] {
    const std::string bytes = zip::zip_bytes({{"a.txt", "1"}, {"a.txt", "22"}, {"a.txt", "333"}, {"b", ""}});
    const std::size_t start = bytes.find("PK\x01\x02");
    // The slice runs to the end of the file, so the end record follows the directory's headers and
    // must not be read as a member.
    return bytes.substr(start);
  }();
  const auto repeated = zip_repeated_names(directory);
  ASSERT_EQ(repeated.size(), 1u);
  EXPECT_EQ(repeated[0].first, "a.txt");
  // The checksums and sizes of the first two occurrences; the third is the last and is left out,
  // and b occurs only once.
  EXPECT_EQ(repeated[0].second, "83dcefb7:1,647e170e:2");
  EXPECT_TRUE(zip_repeated_names("").empty());
}

TEST(ScanZip, EncryptedMemberWithoutPasswordIsRefused) {
  file_io::ScratchFolder folder;
  const auto path = zip::seven_zip(folder.path(), "secret.zip", {{"a.txt", "x"}}, "-psecret");
  // The three scans below all need the archive, so the test stops when none was made.
  ASSERT_FALSE(path.empty());
  auto refused = scan(path, std::nullopt, scan_never);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), errors::AppError::Kind::ArchivePasswordRequired);
  // A wrong password has a different kind from a missing one, so a caller can tell the two apart.
  auto wrong = scan(path, "nope", scan_never);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), errors::AppError::Kind::ArchivePasswordIncorrect);
  EXPECT_TRUE(scan(path, "secret", scan_never));
}

// Reads the facts through members, which gives a list with the path inside each item instead of a
// table keyed by it.
TEST(Members, CarryTheFactsWithoutPermissions) {
  file_io::ScratchFolder folder;
  const auto path = folder.write("a.tar", tar_member(TarHeader{"x", '0', 1}, "x") + tar_end());
  auto listed = members(path, std::nullopt, scan_never);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->members.size(), 1u);
  EXPECT_EQ(listed->members[0].path, "x");
  EXPECT_EQ(listed->members[0].kind, "file");
  EXPECT_EQ(listed->members[0].size, 1u);
}

}  // namespace
}  // namespace quorvel::comparison::archive
