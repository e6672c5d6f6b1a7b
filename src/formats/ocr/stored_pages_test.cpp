/*
 * Runs the record store, the PDF page lookup and the image text lookup against scratch home
 * folders, so the user's own cache is not touched. The record tests go from the JSON format
 * through loading and saving to links, concurrent writers and trimming. The last two use scripted
 * services and count openings, requests and cancellation checks to show whether a text came from
 * memory, from disk or from recognition. They call forget_everything() at the start and end
 * because the memory cache outlives a single test.
 */
#include "formats/ocr/stored_pages.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/ocr/cache.hpp"
#include "formats/ocr/image_text.hpp"
#include "formats/ocr/ocr_test_support.hpp"
#include "formats/ocr/pdf_pages.hpp"
#include "base/encodings/sha256.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::ocr {
namespace {

using testing::HomeAt;

// The path is spelled out instead of being asked of record_folder(), so a change of the place on
// disk makes these tests fail.
std::filesystem::path folder_under(const std::filesystem::path& home) {
  return home / ".cache/com.ostrane.quorvel/recognized-pages";
}

// Joins content and version in the order in which pdf_digest feeds them to the hash; the other
// order would give another name.
std::string record_name(std::string_view pdf) {
  return encodings::sha256_hex(std::string(pdf) + recognizer_version()) + ".json";
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat status {};
  // lstat reports a link's own mode, and a missing path gives 0, which matches none of the
  // expected modes.
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  // With the error code a missing folder gives an empty list instead of an exception. The names
  // are sorted because a folder is listed in no fixed order.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets the time of a link itself, not of its target, which the trimming test needs for its planted
// link.
void set_time(const std::filesystem::path& path, std::time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TEST(OcrStoredRecord, WritesCompactlyAndReadsStrictly) {
  // The pages are given as 10, 2, 0 and must come out as 0, 2, 10, by number and not as text. The
  // control character has to be escaped, while the two bytes of the accented letter pass
  // unchanged.
  const StoredRecord record{"vision-accurate-4:6.1", {{10, "ten"}, {2, "two \"q\" \\ \n\x01 caf\xc3\xa9"}, {0, ""}}};
  const std::string text = record_text(record);
  EXPECT_EQ(text, "{\"version\":\"vision-accurate-4:6.1\",\"pages\":{\"0\":\"\",\"2\":\"two \\\"q\\\" \\\\ \\n\\u0001 caf\xc3\xa9\","
                  "\"10\":\"ten\"}}");
  EXPECT_EQ(read_record(text), record);
  // Any order, unknown members passed over, white space around.
  EXPECT_EQ(read_record(" {\"pages\":{\"1\":\"a\"},\"extra\":[1,{\"x\":null}],\"version\":\"v\"}\n"),
            (StoredRecord{"v", {{1, "a"}}}));
  // These fail by syntax, by a missing or repeated member, by a wrong type or by a page name. The
  // last has 20 digits, an allowed length, but is above the largest 64-bit value,
  // 18446744073709551615.
  for (const char* invalid :
       {"[", "", "{}", "{\"version\":\"v\"}", "{\"pages\":{}}", "{\"version\":\"v\",\"pages\":{},\"version\":\"v\"}",
        "{\"version\":\"v\",\"pages\":{},\"pages\":{}}", "{\"version\":\"v\",\"pages\":{\"a\":\"x\"}}",
        "{\"version\":\"v\",\"pages\":{\"-1\":\"x\"}}", "{\"version\":\"v\",\"pages\":{\"01\":\"x\"}}",
        "{\"version\":\"v\",\"pages\":{\"1\":\"x\",\"1\":\"y\"}}", "{\"version\":\"v\",\"pages\":{\"1\":2}}",
        "{\"version\":1,\"pages\":{}}", "{\"version\":\"v\",\"pages\":[]}", "{\"version\":\"v\",\"pages\":{}} x",
        "{\"version\":\"v\",\"pages\":{},}", "{\"version\":\"v\",\"pages\":{\"99999999999999999999\":\"x\"}}"})
    EXPECT_FALSE(read_record(invalid)) << invalid;
}

TEST(OcrStoredPages, ReadsWritesAndTouchesTheRecordOfAPdfsContent) {
  file_io::ScratchFolder home;
  const HomeAt at(home.path());
  const auto pdf = home.write("a.pdf", "%PDF-1.4 scanned");
  auto stored = read_stored_pages(pdf);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->path, folder_under(home.path()) / record_name("%PDF-1.4 scanned"));
  EXPECT_TRUE(stored->pages.empty());
  save_stored_pages(*stored);  // nothing added: no record is made
  EXPECT_FALSE(std::filesystem::exists(folder_under(home.path())));

  // One page against 0 loaded makes the next save write a record.
  stored->pages[3] = "page four\n";
  save_stored_pages(*stored);
  EXPECT_EQ(mode_of(folder_under(home.path())), 0700U);
  EXPECT_EQ(mode_of(stored->path), 0600U);
  // The record stands alone, so the temporary file was renamed and not left behind.
  EXPECT_EQ(names_in(folder_under(home.path())), std::vector<std::string>{stored->path.filename()});

  // The same content under another path finds the same record.
  const auto copy = home.write("elsewhere/b.pdf", "%PDF-1.4 scanned");
  auto again = read_stored_pages(copy);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path, stored->path);
  EXPECT_EQ(again->pages, (std::map<std::uint64_t, std::string>{{3, "page four\n"}}));
  EXPECT_EQ(again->loaded, 1U);
  // An old time makes the touch visible: the record has one page and one was loaded, so saving
  // changes nothing but the time.
  set_time(stored->path, 1'000);
  save_stored_pages(*again);  // used unchanged: touched
  struct stat status {};
  ASSERT_EQ(::stat(stored->path.c_str(), &status), 0);
  EXPECT_GT(status.st_mtime, 1'000);

  // A record of another version, or a damaged one, counts as empty.
  file_io::ScratchFolder spare;
  // The file is put under the name that belongs to the current version, so the version inside it
  // is what gives it away.
  spare.write("r", record_text(StoredRecord{"vision-accurate-4:other", {{1, "old"}}}));
  std::filesystem::copy_file(spare / "r", stored->path, std::filesystem::copy_options::overwrite_existing);
  EXPECT_TRUE(read_stored_pages(pdf)->pages.empty());
  home.write(std::filesystem::relative(stored->path, home.path()).string(), "[");
  EXPECT_TRUE(read_stored_pages(pdf)->pages.empty());
  // A PDF that cannot be read gives none, unlike a damaged record, which gives an empty list of
  // pages.
  EXPECT_FALSE(read_stored_pages(home / "missing.pdf"));
}

TEST(OcrStoredPages, AFolderThatIsALinkIsNotUsed) {
  file_io::ScratchFolder home;
  file_io::ScratchFolder elsewhere;
  const HomeAt at(home.path());
  const auto pdf = home.write("a.pdf", "%PDF");
  std::filesystem::create_directories(folder_under(home.path()).parent_path());
  // The link stands exactly where the record folder belongs. Loading still succeeds with no pages,
  // and on saving mkdir finds the name taken and passes, so it is open_folder that has to refuse
  // the link.
  std::filesystem::create_directory_symlink(elsewhere.path(), folder_under(home.path()));
  auto stored = read_stored_pages(pdf);
  ASSERT_TRUE(stored);
  stored->pages[0] = "x";
  save_stored_pages(*stored);
  EXPECT_TRUE(names_in(elsewhere.path()).empty());
}

TEST(OcrStoredPages, WritesThroughATemporaryFileOfItsOwn) {
  file_io::ScratchFolder home;
  file_io::ScratchFolder outside;
  const HomeAt at(home.path());
  const auto pdf = home.write("a.pdf", "%PDF shared");
  auto stored = read_stored_pages(pdf);
  ASSERT_TRUE(stored);
  const auto folder = folder_under(home.path());
  std::filesystem::create_directories(folder);
  // A temporary file of the one shared name, left by another writer or planted as a link, is
  // neither written through nor renamed into place.
  const auto victim = outside.write("victim", "keep");
  auto shared = stored->path;
  // This turns the digest's .json name into digest.partial. The names of temporary_name carry the
  // process and 16 hex digits in between, so they cannot meet it.
  shared.replace_extension(".partial");
  std::filesystem::create_symlink(victim, shared);
  stored->pages[0] = "zero";
  save_stored_pages(*stored);
  EXPECT_EQ(file_io::file_content(victim), "keep");
  EXPECT_EQ(read_record(file_io::file_content(stored->path)), (StoredRecord{recognizer_version(), {{0, "zero"}}}));
  EXPECT_EQ(names_in(folder).size(), 2U);  // the record and the planted link
}

TEST(OcrStoredPages, ConcurrentWritersNeverPublishATornRecord) {
  file_io::ScratchFolder home;
  const HomeAt at(home.path());
  const auto pdf = home.write("a.pdf", "%PDF busy");
  auto first = read_stored_pages(pdf);
  ASSERT_TRUE(first);
  const auto record = first->path;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> seen{0};
  std::thread reader([&] {
    while (!done) {
      const std::string text = file_io::file_content(record);
      // An empty read is passed over and counts neither as seen nor as torn.
      if (text.empty()) continue;
      ++seen;
      if (!read_record(text)) ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int round = 0; round < 25; ++round) {
        // A loaded count of 0 against 64 pages makes each of the 100 saves write, where an equal
        // count would merely touch the file.
        StoredPages stored{record, {}, 0};
        for (std::uint64_t page = 0; page < 64; ++page)
          stored.pages[page] = std::string(2'000, static_cast<char>('a' + w));
        // Each save also trims the folder while other writers may have temporary files there. Five
        // files of about 128,000 bytes are far below the limit, so none is deleted under its
        // writer.
        save_stored_pages(stored);
      }
    });
  }
  // The reader must go on until the last writer has finished, so done is set between the two
  // joins; without it the reader would not end.
  for (auto& writer : writers) writer.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  // Without this the test could pass with a reader that had not met a single record.
  EXPECT_GT(seen, 0);
  auto last = read_record(file_io::file_content(record));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->pages.size(), 64U);
  // No temporary file is left over from the 100 writes.
  EXPECT_EQ(names_in(folder_under(home.path())), std::vector<std::string>{record.filename()});
}

TEST(OcrStoredPages, TrimmingDeletesTheOldestUntil64MiBRemain) {
  file_io::ScratchFolder home;
  const auto folder = folder_under(home.path());
  std::filesystem::create_directories(folder / "sub");
  const auto sized = [&](const char* name, std::uintmax_t size, std::time_t when) {
    const auto path = folder / name;
    { std::ofstream(path).put('x'); }
    // The stream is closed by the braces above before the size is set, and the time comes last
    // because resizing changes it.
    std::filesystem::resize_file(path, size);
    set_time(path, when);
  };
  sized("left.partial", 1'000'000, 100);
  sized("oldest.json", 1'000'000, 200);
  sized("older.json", 2'000'000, 300);
  sized("newest.json", 64'500'000, 400);
  file_io::ScratchFolder outside;
  const auto target = outside.write("target", "keep");
  std::filesystem::create_symlink(target, folder / "link");
  // The link and the subfolder get the oldest times, so trimming comes to them first and has to
  // deal with both before it reaches a record.
  set_time(folder / "link", 50);
  set_time(folder / "sub", 60);
  // The limit is 67,108,864 bytes. Without left.partial 67,500,000 remain, still too many; without
  // oldest.json it is 66,500,000 and the loop stops before older.json. The few bytes of the link
  // and the subfolder do not change this.
  trim_stored_pages(folder);
  // 68,500,000 bytes and the link's and folder's: the link, the leftover and the oldest record go;
  // the subfolder cannot be deleted as a file and stays.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"newest.json", "older.json", "sub"}));
  // Deleting the link must leave the file it points to.
  EXPECT_EQ(file_io::file_content(target), "keep");
}

TEST(OcrPdfPages, ComesFromMemoryOrRecordAndRecognizesTheRest) {
  forget_everything();
  file_io::ScratchFolder home;
  const HomeAt at(home.path());
  const auto pdf = home.write("scan.pdf", "%PDF pages");
  // Nothing asked: nothing read.
  EXPECT_EQ(pdf_pages(home / "missing.pdf", {}, nullptr), std::vector<std::optional<std::string>>{});
  // This system recognizes nothing and stores nothing.
  EXPECT_EQ(pdf_pages(pdf, {0, 2}, [] { return true; }), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  EXPECT_FALSE(std::filesystem::exists(folder_under(home.path())));

  testing::ScriptedRecognizer recognizer;
  testing::ScriptedDocument document;
  // The document is captured by reference and copied at each opening, so setting locked further
  // down takes effect on the next call.
  Services services{&recognizer, [&](const std::filesystem::path&) {
                      return std::make_unique<testing::ScriptedDocument>(document);
                    }, nullptr};
  // 600 characters are enough for the accurate pass to stand alone, so one answer a page suffices
  // and two requests mean two pages.
  for (int i = 0; i < 2; ++i)
    recognizer.answers.push_back(std::vector<quorvel::platform::Observation>(
        1, {std::string(600, 'a' + static_cast<char>(i)), 0.1, 0.5, 0.5, 0.1}));
  int checks = 0;
  // Counts the checks and would cancel after 100, which this test does not reach, so the calls
  // that use it run to their end.
  const auto count_checks = [&] { return ++checks > 100; };
  auto texts = pdf_pages(pdf, {0, 2, 7}, count_checks, services);
  ASSERT_TRUE(texts);
  EXPECT_EQ((*texts)[0], std::string(600, 'a') + "\n");
  EXPECT_EQ((*texts)[1], std::string(600, 'b') + "\n");
  EXPECT_FALSE((*texts)[2]);  // past the last page
  // Three pages were asked for and none was held, which gives three checks.
  EXPECT_EQ(checks, 3);
  EXPECT_EQ(recognizer.asked.size(), 2U);
  // The page was drawn at 3 pixels a point: 595 * 3 = 1785 and 842 * 3 = 2526.
  EXPECT_EQ(recognizer.asked[0].second, (std::pair<std::uint32_t, std::uint32_t>{1785, 2526}));

  // All remembered now: no check asked, nothing drawn.
  checks = 0;
  EXPECT_EQ(pdf_pages(pdf, {0, 2}, count_checks, services)->at(1), std::string(600, 'b') + "\n");
  EXPECT_EQ(checks, 0);
  // Out of memory, still on disk, even without a recognizer.
  forget_everything();
  // The call names no services, so the system's are used, which have no recognizer here; the text
  // can come from the record alone.
  EXPECT_EQ(pdf_pages(pdf, {2}, nullptr)->at(0), std::string(600, 'b') + "\n");

  // A cancellation before a later page is drawn gives no list and keeps nothing of this call.
  forget_everything();
  recognizer.answers.push_back(std::vector<quorvel::platform::Observation>(1, {std::string(600, 'c'), 0.1, 0.5, 0.5, 0.1}));
  int asked = 0;
  // The first check lets page 1 through and the second cancels before page 5.
  EXPECT_FALSE(pdf_pages(pdf, {1, 5}, [&] { return ++asked == 2; }, services));
  // The third request is page 1's: it was recognized, yet the checks below find it neither in the
  // record nor in memory.
  EXPECT_EQ(recognizer.asked.size(), 3U);
  auto stored = read_stored_pages(pdf);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->pages.count(1), 0U);
  EXPECT_FALSE(cached(*FileIdentity::of(pdf), 1));
  // A locked document gives none for every page no cache held.
  document.locked = true;
  // Page 2 comes from the record without the document, so a locked one costs just the page that
  // was not held.
  EXPECT_EQ(pdf_pages(pdf, {1, 2}, nullptr, services),
            (std::vector<std::optional<std::string>>{std::nullopt, std::string(600, 'b') + "\n"}));
  forget_everything();
}

TEST(OcrImageText, RecognizesOnceAndNeverWritesToDisk) {
  forget_everything();
  file_io::ScratchFolder home;
  const HomeAt at(home.path());
  const auto image = home.write("shot.png", "not decoded here");
  // No recognizer: none, and the image is not opened.
  int opened = 0;
  Services services{nullptr, nullptr, [&](const std::filesystem::path&) {
                      ++opened;
                      return std::optional(quorvel::platform::RecognitionImage{2, 2, 4, std::vector<std::uint8_t>(16)});
                    }};
  // First with services that lack a recognizer, then with the system's own; the count of openings
  // covers the first call.
  EXPECT_FALSE(image_text(image, services));
  EXPECT_FALSE(image_text(image));
  EXPECT_EQ(opened, 0);
  testing::ScriptedRecognizer recognizer;
  services.recognizer = &recognizer;
  // Two empty answers are needed because an accurate pass that finds nothing is followed by a fast
  // one. 0 is not above 2 * 0 + 100, so no split comes after.
  recognizer.answers.push_back(std::vector<quorvel::platform::Observation>{});
  recognizer.answers.push_back(std::vector<quorvel::platform::Observation>{});
  EXPECT_EQ(image_text(image, services), "");
  // An empty text is a result and is remembered like another: the second call opens no image and
  // makes no request, so the counts stay at 1 and 2.
  EXPECT_EQ(image_text(image, services), "");
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(recognizer.asked.size(), 2U);
  EXPECT_FALSE(std::filesystem::exists(home / "Library"));
  forget_everything();
}

}  // namespace
}  // namespace quorvel::comparison::ocr
