/*
 * Exercises the RAR reader on archives built in memory, so no test here needs a file on disk. The
 * usual path is a list of items turned into volume bytes by the test writer, opened by open_all,
 * then listed, walked or extracted, with the names, bytes or error kinds compared to what went in.
 * Several tests run the same body for RAR 4 and RAR 5, since both are meant to give the same
 * members. Checksums and key derivations are instead pinned to fixed digests, because a writer and
 * a reader sharing one mistake would still agree with each other.
 */
#include "formats/archive/rar/reader.hpp"

#include <gtest/gtest.h>

#include "formats/archive/rar/checksums.hpp"
#include "formats/archive/rar/crypto.hpp"
#include "formats/archive/rar/libarchive_cursor.hpp"
#include "formats/archive/rar/rar_test_support.hpp"

namespace quorvel::comparison::rar {
namespace {

using testing::Item;
using testing::Options;

// Writes two lowercase digits per byte, high half first, so 0x2f becomes "2f" and leading zeros
// survive. The comma joins both appends into the one statement of the loop.
std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (auto b : bytes) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
  return out;
}

// Appends to a string it does not own, so the string must outlive the sink and stay at the same
// address while writes arrive. Appending, rather than assigning, lets a member's content come in
// several pieces.
class Collect final : public Sink {
 public:
  explicit Collect(std::string& out) : out_(out) {}
  std::expected<void, Error> write(std::span<const char> bytes) override {
    out_.append(bytes.data(), bytes.size());
    return {};
  }

 private:
  std::string& out_;
};

// Accepts the bytes and drops them, for tests that look only at how extraction ends.
class Discard final : public Sink {
 public:
  std::expected<void, Error> write(std::span<const char>) override { return {}; }
};

// Opens each blob as one volume of a set, in the order given. Since the function returns a value
// it cannot use ASSERT; a volume that fails to open is recorded as a test failure and left out, so
// callers check the size before indexing.
std::vector<Volume> open_all(const std::vector<std::string>& blobs, std::optional<std::string_view> password = std::nullopt) {
  std::vector<Volume> out;
  for (const auto& b : blobs) {
    auto v = Volume::open_bytes(b, password);
    EXPECT_TRUE(v) << v.error().describe();
    if (v) out.push_back(std::move(*v));
  }
  return out;
}

// Every member's name and bytes, folders marked with a trailing "/".
std::expected<std::vector<std::pair<std::string, std::string>>, Error> extract(const std::vector<Volume>& volumes,
                                                                              std::optional<std::string_view> password = std::nullopt) {
  std::vector<std::pair<std::string, std::string>> out;
  // Each sink writes straight into the newest pair's string. A later emplace_back may move the
  // pairs and leave older references dangling, which is harmless only because a member's sink is
  // finished with before the factory is asked for the next one.
  auto done = extract_all(volumes, password, [&](const Member& m) -> std::expected<std::unique_ptr<Sink>, Error> {
    out.emplace_back(m.name + (m.directory ? "/" : ""), "");
    return std::make_unique<Collect>(out.back().second);
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

// The order matters to the tests: the link sits at index 3, where the RAR 4 runs erase it, and one
// file follows it so that its effect on ordinals shows. The set also covers a folder, an empty
// file and a 70,000-byte file.
const std::vector<Item> sample = {{"dir", "docs", "", {}}, {"file", "docs/a.txt", "hello", {}}, {"file", "b.txt", "", {}},
                                  {"link", "l", "docs/a.txt", {}}, {"file", "c.bin", std::string(70'000, 'x'), {}}};

TEST(RarChecksums, KnownValues) {
  const std::string digits = "123456789";
  // The standard check value of CRC-32 for these nine digits.
  EXPECT_EQ(crc32(0, digits), 0xCBF43926u);
  // BLAKE2sp digests from a construction of the tree out of plain BLAKE2s.
  const auto of = [](std::string_view s) {
    // Pieces of 37 bytes do not line up with the 64-byte blocks, so the state must carry partial
    // blocks between updates. The empty input makes no update call at all.
    Blake2sp b;
    // Fed in uneven pieces: the leaves must see the same blocks as in one piece.
    for (std::size_t i = 0; i < s.size(); i += 37) b.update(s.substr(i, 37));
    return hex(b.finish());
  };
  EXPECT_EQ(of(""), "dd0e891776933f43c7d032b08a917e25741f8aa9a12c12e1cac8801500f2ca4f");
  EXPECT_EQ(of("abc"), "70f75b58f1fecab821db43c88ad84edde5a52600616cd22517b7bb14d440a7d5");
  // 7 × 256 = 1,792 bytes, which is three and a half rounds over the eight 64-byte leaves: the
  // first four leaves get four blocks and the others three, so the leaves end at uneven lengths.
  std::string pattern;
  for (int r = 0; r < 7; ++r)
    for (int i = 0; i < 256; ++i) pattern.push_back(char(i));
  EXPECT_EQ(of(pattern), "d18deb51346d6718dd22993fbe7e58ee65344329a9f6c6c053abbe01318e4963");
}

TEST(RarCrypto, KeyDerivations) {
  std::array<std::uint8_t, 16> salt{};
  for (int i = 0; i < 16; ++i) salt[i] = std::uint8_t(i);
  // The key is plain PBKDF2-HMAC-SHA256 with 8 rounds; the others carry on 16 and 32 rounds.
  const Rar5Keys keys = rar5_keys("pw", salt, 3);
  // The count is passed as a power of two: 3 means 2^3 = 8 rounds for this first value.
  EXPECT_EQ(hex(keys.key), "d20f976d83c318d6fc64ed51c1bf93a0526f42e970073250c591a984a8ae0733");
  EXPECT_EQ(hex(keys.hash_key), "c5677b0e9308d83b9f9477971cec528d76ff124570f5f111f5bc99a5d2f41941");
  EXPECT_EQ(hex(keys.check), "20af4354a0912771");
  // RAR 3 takes an 8-byte salt, here the first half of the same array: bytes 00 to 07.
  const Rar3Keys old = rar3_keys("pw", std::span(salt.data(), 8));
  EXPECT_EQ(hex(old.key), "2f0a6b0de7541f682a7229819604bf1e");
  EXPECT_EQ(hex(old.iv), "c964c7ad33590ff8a1e210d8f1a02cd8");
}

TEST(RarReader, ListsAndExtractsStoredMembersOfBothGenerations) {
  for (bool rar4 : {false, true}) {
    std::vector<Item> items = sample;
    if (rar4) items.erase(items.begin() + 3);  // no links before RAR 5
    const auto volumes = open_all(testing::write_rar(items, {.rar4 = rar4}));
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].family(), rar4 ? Family::Rar15 : Family::Rar5);
    auto members = list(volumes);
    ASSERT_TRUE(members);
    ASSERT_EQ(members->size(), 4u) << "links are not members";
    // Ordinals count links although the list leaves them out. In RAR 5 the link takes place 3, so
    // c.bin, at index 3 of the list, has ordinal 4; without the link both are 3.
    EXPECT_EQ((*members)[3].ordinal, rar4 ? 3u : 4u);
    auto got = extract(volumes);
    ASSERT_TRUE(got) << got.error().describe();
    const std::vector<std::pair<std::string, std::string>> want = {
        {"docs/", ""}, {"docs/a.txt", "hello"}, {"b.txt", ""}, {"c.bin", std::string(70'000, 'x')}};
    EXPECT_EQ(*got, want);
  }
}

TEST(RarReader, LibarchiveAgreesOnStoredMembers) {
  // libarchive is the oracle for our headers: it decodes the same members from the same bytes.
  for (bool rar4 : {false, true}) {
    std::vector<Item> items = sample;
    if (rar4) items.erase(items.begin() + 3);
    const auto volumes = open_all(testing::write_rar(items, {.rar4 = rar4}));
    auto members = list(volumes);
    ASSERT_TRUE(members);
    // One cursor serves the whole set, and members are asked for in list order.
    LibarchiveCursor cursor(volumes);
    for (const auto& m : *members) {
      if (m.directory) continue;
      std::string bytes;
      Collect sink(bytes);
      auto decoded = cursor.decode(m, sink);
      ASSERT_TRUE(decoded) << m.name << ": " << decoded.error().describe();
      // The size comes from our header parsing and the bytes from libarchive, so a match ties the
      // two readings together.
      EXPECT_EQ(bytes.size(), m.size);
    }
  }
}

TEST(RarReader, DamageIsReported) {
  auto blobs = testing::write_rar(sample, {.damage_crc = true});
  auto got = extract(open_all(blobs));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Error::Kind::Checksum);
  // The folder comes first but has no content to check, so the first file with bytes is the one
  // named.
  EXPECT_EQ(got.error().entry, "docs/a.txt");

  // The missing tail is noticed while opening, before anything is extracted.
  std::string cut = testing::write_rar(sample)[0];
  cut.resize(cut.size() - 100);
  auto opened = Volume::open_bytes(cut, std::nullopt);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, Error::Kind::Truncated);

  std::string flipped = testing::write_rar(sample)[0];
  flipped[20] ^= 1;  // inside the main header
  opened = Volume::open_bytes(flipped, std::nullopt);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, Error::Kind::HeaderChecksum);

  // A ZIP signature, turned away for want of a RAR one.
  opened = Volume::open_bytes("PK\3\4 not rar", std::nullopt);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, Error::Kind::NotRar);
  // A header claiming more bytes than there are.
  opened = Volume::open_bytes(std::string("Rar!\x1A\x07\x01\x00", 8) + testing::le32(0) + "\xFF\xFF\x7F", std::nullopt);
  // The size field FF FF 7F holds seven bits per byte, giving 2^21 - 1 = 2,097,151, and nothing
  // follows it. Only the refusal is asserted, not its kind.
  ASSERT_FALSE(opened);
}

TEST(RarReader, VolumeSetsJoinSplitMembers) {
  const std::vector<Item> items = {{"file", "a.txt", "hello world", {}}, {"file", "b.txt", "other text", {}}};
  for (bool rar4 : {false, true}) {
    const auto blobs = testing::write_rar(items, {.rar4 = rar4, .volumes = 2});
    ASSERT_EQ(blobs.size(), 2u);
    const auto volumes = open_all(blobs);
    auto got = extract(volumes);
    ASSERT_TRUE(got) << got.error().describe();
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0].second, "hello world");
    EXPECT_EQ((*got)[1].second, "other text");
    // The second volume alone, or first: a later part.
    const auto later = open_all({blobs[1]});
    auto listed = list(later);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, Error::Kind::LaterVolume);
    // The first alone: its last member runs into a volume that is not there.
    listed = list(open_all({blobs[0]}));
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, Error::Kind::EntryCutShort);
    // The split falls inside a.txt, so it is the member left unfinished when the second volume is
    // absent.
    EXPECT_EQ(listed.error().entry, "a.txt");
  }
  // Generations do not mix.
  std::vector<Volume> mixed = open_all({testing::write_rar(items)[0]});
  auto old = open_all({testing::write_rar(items, {.rar4 = true})[0]});
  // Each of the two archives is complete on its own, so the difference in generation is what the
  // listing has to object to.
  mixed.push_back(std::move(old[0]));
  auto listed = list(mixed);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind, Error::Kind::MixedVolumes);
}

// The walk gives the members the list gives, and nothing before a listing failure.
TEST(RarReader, WalksTheMembersTheListGives) {
  std::vector<Item> items;
  // Sizes run from 0 to 95 bytes in steps of five, so the set has an empty file as well as files
  // of differing lengths to spread over three volumes.
  for (int n = 0; n < 20; ++n) items.push_back({"file", "f" + std::to_string(n) + ".txt", std::string(static_cast<std::size_t>(n * 5), 'x'), {}});
  items.push_back({"dir", "folder", "", {}});
  for (bool rar4 : {false, true}) {
    const auto blobs = testing::write_rar(items, {.rar4 = rar4, .volumes = 3});
    const auto volumes = open_all(blobs);
    auto listed = list(volumes);
    ASSERT_TRUE(listed) << listed.error().describe();
    std::vector<Member> walked;
    auto done = for_each_member(volumes, [&](const Member& m) -> std::expected<void, Error> {
      // Copied, because the visit is given only a reference and the walk keeps no list behind it.
      walked.push_back(m);
      return {};
    });
    ASSERT_TRUE(done);
    ASSERT_EQ(walked.size(), listed->size());
    for (std::size_t i = 0; i < walked.size(); ++i) {
      EXPECT_EQ(walked[i].name, (*listed)[i].name);
      EXPECT_EQ(walked[i].size, (*listed)[i].size);
      EXPECT_EQ(walked[i].parts.size(), (*listed)[i].parts.size());
      // Compares addresses, not contents: both calls must point at the same headers inside
      // `volumes`, which therefore has to stay alive and in place while the members are used.
      EXPECT_EQ(walked[i].first, (*listed)[i].first);
      EXPECT_EQ(walked[i].last, (*listed)[i].last);
      EXPECT_EQ(walked[i].ordinal, (*listed)[i].ordinal);
    }
    // A visit's failure ends the walk with it.
    std::size_t visits = 0;
    auto stopped = for_each_member(volumes, [&](const Member&) -> std::expected<void, Error> {
      if (++visits == 3) return std::unexpected(Error{Error::Kind::Stopped, "enough", {}});
      return {};
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, Error::Kind::Stopped);
    // Two visits succeed and the third fails; a count still at 3 shows that no further member was
    // offered.
    EXPECT_EQ(visits, 3u);
    // The first volume alone ends inside a member: no member is visited.
    visits = 0;
    // Two of the three volumes are passed. They are temporaries that live until the whole call
    // ends, so the walk can refer to them. Zero visits shows that the set is checked before the
    // first visit, not as the walk goes along.
    auto cut = for_each_member(open_all({blobs[0], blobs[1]}), [&](const Member&) -> std::expected<void, Error> {
      ++visits;
      return {};
    });
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, Error::Kind::EntryCutShort);
    EXPECT_EQ(visits, 0u);
  }
}

TEST(RarReader, EncryptedMembers) {
  for (bool rar4 : {false, true}) {
    const std::vector<Item> items = {{"file", "plain.txt", "open", {}}, {"file", "secret.txt", "hidden text", "right"}};
    const auto volumes = open_all(testing::write_rar(items, {.rar4 = rar4}));
    // The password is given for the whole set; the unencrypted member must still come out
    // unchanged beside the encrypted one.
    auto got = extract(volumes, "right");
    ASSERT_TRUE(got) << got.error().describe();
    EXPECT_EQ((*got)[1].second, "hidden text");
    got = extract(volumes, "wrong");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, Error::Kind::WrongPassword);
    // plain.txt comes first and does not need the password, so the error has to name the second
    // member.
    EXPECT_EQ(got.error().entry, "secret.txt");
    got = extract(volumes);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, Error::Kind::PasswordRequired);
  }
}

TEST(RarReader, EncryptedHeaders) {
  const std::vector<Item> items = {{"dir", "d", "", {}}, {"file", "d/a.txt", "hello", {}}, {"file", "b.txt", "two", {}}};
  for (bool rar4 : {false, true}) {
    const auto blob = testing::write_rar(items, {.rar4 = rar4, .header_password = "key"})[0];
    EXPECT_EQ(blob.find("a.txt"), std::string::npos) << "names are hidden";
    // With encrypted headers the password is already needed to open the volume, unlike encrypted
    // members, which open without one and fail at extraction.
    auto opened = Volume::open_bytes(blob, std::nullopt);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, Error::Kind::PasswordRequired);
    opened = Volume::open_bytes(blob, "nope");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, Error::Kind::WrongPassword);
    const auto volumes = open_all({blob}, "key");
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_TRUE(volumes[0].headers_encrypted());
    // The password is passed a second time because extraction takes its own, separate from the one
    // used to open.
    auto got = extract(volumes, "key");
    ASSERT_TRUE(got) << got.error().describe();
    const std::vector<std::pair<std::string, std::string>> want = {{"d/", ""}, {"d/a.txt", "hello"}, {"b.txt", "two"}};
    EXPECT_EQ(*got, want);
  }
}

TEST(RarReader, MembersNothingHereDecodes) {
  const std::vector<Item> items = {{"file", "a.txt", std::string(64, 'a'), {}}};
  // Compressed members go to libarchive, which fails on bytes that are no compressed stream.
  for (bool rar4 : {false, true}) {
    auto got = extract(open_all(testing::write_rar(items, {.rar4 = rar4, .method = 3})));
    ASSERT_FALSE(got);
    // The exact kind is left open since it depends on how libarchive fails. The two checks rule
    // out a stop by the sink and a failure to match the member before decoding began.
    EXPECT_NE(got.error().kind, Error::Kind::Stopped);
    EXPECT_NE(got.error().text, "RAR extraction metadata did not match its member table") << "libarchive met the member";
  }
  // RAR 1.5 to 2.x packing, and compressed members behind a password.
  auto got = extract(open_all(testing::write_rar(items, {.rar4 = true, .method = 3, .rar4_version = 20})));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Error::Kind::Unsupported);
  // The password is the right one, so the refusal comes from compression and encryption together
  // and not from a failed password check.
  got = extract(open_all(testing::write_rar({{"file", "a.txt", "abc", "pw"}}, {.method = 3})), "pw");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Error::Kind::Unsupported);
  // RAR 1.3 and 1.4: listed, never decoded.
  std::string old = "RE~^" + testing::le16(7) + std::string(1, '\0');
  // The fixed fields add up to 21 bytes and the name adds 5, which is the header length of 26
  // stored here. Both sizes are 3, for "abc". Zero bytes are built with std::string(1, '\0')
  // because a plain literal would end at the zero.
  old += testing::le32(3) + testing::le32(3) + testing::le16(0) + testing::le16(21 + 5) + testing::le32(0) + std::string(1, '\x20') +
         std::string(1, '\0') + std::string(1, char(2)) + std::string(1, char(5)) + std::string(1, '\0') + "a.txt" + "abc";
  const auto volumes = open_all({old});
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].family(), Family::Rar14);
  auto listed = list(volumes);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "a.txt");
  got = extract(volumes);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Error::Kind::Unsupported);
}

TEST(RarReader, SinksAndFactoriesStopTheExtraction) {
  const auto volumes = open_all(testing::write_rar(sample));
  int asked = 0;
  auto done = extract_all(volumes, std::nullopt, [&](const Member&) -> std::expected<std::unique_ptr<Sink>, Error> {
    // The first request is for the folder, as folders ask for a sink too, and the second for
    // docs/a.txt is refused. The factory's own error must come back, and the count staying at 2
    // shows that no later member was asked for.
    if (++asked == 2) return std::unexpected(Error{Error::Kind::Stopped, "no", {}});
    return std::make_unique<Discard>();
  });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, Error::Kind::Stopped);
  EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace quorvel::comparison::rar
