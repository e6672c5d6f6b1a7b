/*
 * Checks that digests taken through the batching hasher equal those taken over each content whole,
 * and that a table filled with late digests matches one given finished digests. In-memory readers
 * supply the members: one caps the bytes of each read, the other fails at once. The sizes are
 * chosen to reach both the hashing done by the scan itself and the hand-over to the thread.
 */
#include "engines/archive/scan/member_hasher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvel::comparison::archive {
namespace {

// Bytes held in memory, handed out at most `step` at a time.
class TextReader final : public compression::ByteReader {
 public:
  TextReader(std::string text, std::size_t step) : text_(std::move(text)), step_(step) {}
  std::expected<std::size_t, compression::ReadError> read(std::span<char> buffer) override {
    // At the end of the text this gives 0, which `hash_member_into` takes as the end of the
    // member. With a step of 7, 64 bytes come as nine reads of 7 and one of 1.
    const std::size_t n = std::min({buffer.size(), step_, text_.size() - at_});
    std::copy_n(text_.data() + at_, n, buffer.data());
    at_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t step_;
  std::size_t at_ = 0;
};

class FailingReader final : public compression::ByteReader {
 public:
  std::expected<std::size_t, compression::ReadError> read(std::span<char>) override {
    return std::unexpected(compression::read_error(compression::Condition::ChecksumMismatch, "invalid checksum"));
  }
};

// Member 0 starts "ahovc" and member 1 is the same shifted by one letter, so digests given to a
// neighbouring member of equal size would show up as a mismatch.
std::string content(std::size_t n, std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + n) % 26);
  return text;
}

// Members of the sizes given, hashed through the hasher, against their digests taken whole.
void expect_digests(const std::vector<std::size_t>& sizes, std::size_t step) {
  MemberHasher hasher;
  std::uint64_t total = 0;
  std::vector<std::size_t> numbers;
  for (std::size_t n = 0; n < sizes.size(); ++n) {
    TextReader reader(content(n, sizes[n]), step);
    auto hashed = hash_member_into(hasher, reader, sizes[n], total, [] { return false; });
    ASSERT_TRUE(hashed.has_value());
    numbers.push_back(*hashed);
  }
  hasher.settle();
  for (std::size_t n = 0; n < sizes.size(); ++n) {
    EXPECT_EQ(numbers[n], n);
    EXPECT_EQ(encodings::hex(hasher.digest(numbers[n])), encodings::sha256_hex(content(n, sizes[n]))) << n;
  }
}

// These 1,070 bytes never fill a buffer, so no thread starts and settle hashes them. The empty
// members at both ends are closed by pieces of length 0.
TEST(MemberHasher, SmallMembersHashedAtTheEnd) { expect_digests({0, 1, 5, 64, 1000, 0}, 7); }

TEST(MemberHasher, ManyMembersAcrossBuffers) {
  std::vector<std::size_t> sizes;
  // Sizes run from 0 to 4,999 and sum to several megabytes, so members end in the middle of
  // buffers and many digests come back per batch.
  for (std::size_t n = 0; n < 3000; ++n) sizes.push_back(n * 37 % 5000);
  expect_digests(sizes, 65'536);
}

TEST(MemberHasher, LargeMembersSpanBuffers) {
  // The first member is 11 bytes longer than a whole buffer of 786,432, so its hash state must
  // carry over into the next one.
  expect_digests({3 * hash_read_bytes + 11, 0, hash_read_bytes, 2 * hash_read_bytes - 1, 5'000'000, 3}, hash_read_bytes);
}

TEST(MemberHasher, SettlesBetweenMembers) {
  MemberHasher hasher;
  std::uint64_t total = 0;
  for (std::size_t n = 0; n < 200; ++n) {
    TextReader reader(content(n, 20'000), 4096);
    // The declared size of 0 does no harm: it is only compared with the limit, while `total`
    // counts the bytes really read.
    auto hashed = hash_member_into(hasher, reader, 0, total, [] { return false; });
    ASSERT_TRUE(hashed.has_value());
    // Fifty members make 1,000,000 bytes, more than one buffer, so the thread is already running
    // at the first settle, and the next member has to start without a buffer in hand.
    if (n % 50 == 49) {
      hasher.settle();
      EXPECT_EQ(encodings::hex(hasher.digest(*hashed)), encodings::sha256_hex(content(n, 20'000)));
    }
  }
  EXPECT_EQ(total, 200u * 20'000u);
}

TEST(MemberHasher, LimitsAndFailuresAsTheWholeDigest) {
  MemberHasher hasher;
  std::uint64_t total = 0;
  ScanLimits limits;
  limits.entry_bytes = 100;
  TextReader big(content(0, 101), 1000);
  // All 101 bytes come in one read, one over the allowance of 100, so the failure comes from
  // counting and not from the declared size.
  auto over = hash_member_into(hasher, big, 0, total, [] { return false; }, limits);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().error.message(), archive_error(entry_limit_message).message());
  TextReader declared(content(0, 10), 1000);
  // Here only the declared 101 is too large; the reader holds 10 bytes and is never asked for
  // them.
  EXPECT_FALSE(hash_member_into(hasher, declared, 101, total, [] { return false; }, limits).has_value());
  FailingReader failing;
  auto failed = hash_member_into(hasher, failing, 0, total, [] { return false; });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().condition, compression::Condition::ChecksumMismatch);
  TextReader cancelled(content(0, 10), 1000);
  // Cancelling is asked about before the first read, so this fails with nothing read.
  EXPECT_FALSE(hash_member_into(hasher, cancelled, 0, total, [] { return true; }).has_value());
}

// The table fills as `insert_archive_entry` does, repeated paths and their warnings included.
TEST(HashedTable, AsTheTableOfWholeDigests) {
  // The second "a.txt" repeats a path before any thread runs. The 600,000 bytes of "c.txt" pass
  // the hand-over point and start it, so the second "c.txt" settles with the thread. The empty
  // path uses up a member number without getting an entry.
  const std::vector<std::pair<std::string, std::string>> members = {
      {"a.txt", "one"}, {"b/", ""}, {"a.txt", "two"}, {"c.txt", std::string(600'000, 'c')}, {"", "x"}, {"c.txt", "three"}, {"d.txt", ""}};
  ScanResult expected;
  ScanResult result;
  MemberHasher hasher;
  HashedTable table(result, hasher);
  std::uint64_t total = 0;
  for (const auto& [path, text] : members) {
    if (path.ends_with('/')) {
      insert_archive_entry(expected.entries, expected.warnings, path, directory_entry());
      table.insert(path, directory_entry(), std::nullopt);
      continue;
    }
    insert_archive_entry(expected.entries, expected.warnings, path, file_entry(encodings::sha256_hex(text), text.size()));
    TextReader reader(text, 100'000);
    auto hashed = hash_member_into(hasher, reader, text.size(), total, [] { return false; });
    ASSERT_TRUE(hashed.has_value());
    table.insert(path, file_entry_hashed_later(text.size()), *hashed);
  }
  table.complete();
  EXPECT_EQ(result.entries, expected.entries);
  ASSERT_EQ(result.warnings.size(), expected.warnings.size());
  for (std::size_t i = 0; i < result.warnings.size(); ++i) {
    EXPECT_EQ(result.warnings[i].message, expected.warnings[i].message);
    EXPECT_EQ(result.warnings[i].pairing_key(), expected.warnings[i].pairing_key());
  }
}

}  // namespace
}  // namespace quorvel::comparison::archive
