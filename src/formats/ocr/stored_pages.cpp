/*
 * Keeps the recognized text of PDF pages on disk, one JSON file for each content, named by a hash
 * of the PDF's bytes and the recognizer version. Loading hashes the PDF, reads the file of that
 * name and parses it strictly; a record that fails on the way counts as empty. Saving compares the
 * number of pages with the number loaded and either renews the file's time or writes a new file,
 * renames it into place and trims the folder by age. Files are reached through a descriptor of the
 * folder, so the folder that was checked is the one used.
 */
#include "formats/ocr/stored_pages.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "formats/json/document.hpp"
#include "formats/json/syntax.hpp"
#include "formats/ocr/cache.hpp"
#include "base/encodings/sha256.hpp"
#include "base/file_io/file.hpp"
#include "base/platform/file_system.hpp"
#include "base/platform/user_folders.hpp"

namespace quorvel::comparison::ocr {

namespace {

constexpr std::string_view RECORD_FOLDER = "recognized-pages";
// The PDF is hashed in pieces of this size, so a large one is not held in memory.
constexpr std::size_t DIGEST_BLOCK = 8'192;

// Over strict JSON that was checked already: the end of the string or value that starts at `at`.
std::size_t string_end(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i + 1;
  }
  return text.size();
}

std::size_t value_end(std::string_view text, std::size_t at) {
  if (text[at] == '"') return string_end(text, at);
  // A number, true, false or null ends at the next comma, closing bracket or white space, or with
  // the text.
  if (text[at] != '{' && text[at] != '[') return std::min(text.find_first_of(",}] \t\n\r", at), text.size());
  std::size_t depth = 0;
  for (std::size_t i = at; i < text.size();) {
    const char c = text[i];
    // Strings are jumped over whole, so brackets inside them do not change the depth.
    if (c == '"') {
      i = string_end(text, i);
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    // The depth goes down on closing brackets alone, since the && stops before it otherwise. For
    // [1,{"x":null}] it runs 1, 2, 1, 0, and the result is the place just after the last bracket.
    if ((c == '}' || c == ']') && --depth == 0) return i + 1;
    ++i;
  }
  return text.size();
}

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  return at;
}

// Walks the members of the object opening at `at`, handing each decoded name and the place of its
// value on; false when a name does not decode or `visit` refuses.
template <typename Visit>
bool for_each_member(std::string_view text, std::size_t at, Visit&& visit) {
  at = skip_space(text, at + 1);
  while (at < text.size() && text[at] != '}') {
    if (text[at] == ',') at = skip_space(text, at + 1);
    const std::size_t name_end = string_end(text, at);
    auto name = json::syntax::string_value(text.substr(at, name_end - at));
    if (!name) return false;
    // The inner call finds the colon, the + 1 steps over it and the outer call finds the value: in
    // "a" : 1 the name ends at 3, the colon is at 4 and the value at 6.
    const std::size_t value_at = skip_space(text, skip_space(text, name_end) + 1);
    const std::size_t end = value_end(text, value_at);
    if (!visit(*name, value_at, end)) return false;
    at = skip_space(text, end);
  }
  return true;
}

// A page index as written: decimal digits without a leading zero.
std::optional<std::uint64_t> page_index(std::string_view name) {
  // Leading zeros are refused so that a page has one spelling. UINT64_MAX has 20 digits, so a
  // longer name cannot fit.
  if (name.empty() || name.size() > 20 || (name.size() > 1 && name[0] == '0')) return std::nullopt;
  std::uint64_t page = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, which would wrap unnoticed. For twenty nines the first 19
    // pass, then 9999999999999999999 is above (UINT64_MAX - 9) / 10 = 1844674407370955160 and the
    // name is refused.
    if (page > (UINT64_MAX - digit) / 10) return std::nullopt;
    page = page * 10 + digit;
  }
  return page;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        // The cast matters where char is signed: bytes from 0x80 up would be negative and be taken
        // for control characters. They are passed on as they are, which keeps UTF-8 text
        // unchanged.
        if (static_cast<unsigned char>(c) < 0x20) out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        else out += c;
    }
  }
  out += '"';
}

// The folder, opened only when it is a real folder (not a link to one).
file_io::File open_folder(const std::filesystem::path& folder) {
  // O_NOFOLLOW concerns the last part of the path alone; links among the parents are still
  // followed. A failed open gives a File that callers test before use.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return file_io::File(fd);
}

// Makes the folder and its missing parents, private to the user.
bool make_folder(const std::filesystem::path& folder) {
  std::filesystem::path made;
  for (const auto& part : folder) {
    made /= part;
    // A part that exists already counts as made and keeps its mode. It may even be a file or a
    // link; open_folder refuses those afterwards.
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The name depends on content, not path, so copies of a PDF share a record. The version is hashed
// after the bytes, so a new recognizer version looks for a different file.
std::optional<std::string> pdf_digest(const std::filesystem::path& pdf) {
  auto file = file_io::File::open_read(pdf);
  if (!file) return std::nullopt;
  encodings::Sha256 digest;
  std::array<char, DIGEST_BLOCK> block{};
  while (true) {
    auto read = file->read_some(block);
    if (!read) return std::nullopt;
    if (*read == 0) break;
    digest.update(std::string_view(block.data(), *read));
  }
  digest.update(recognizer_version());
  return encodings::hex(digest.finish());
}

std::optional<std::string> read_record_file(const std::filesystem::path& path) {
  file_io::File folder = open_folder(path.parent_path());
  if (!folder) return std::nullopt;
  const std::string name = path.filename().native();
  file_io::File file(::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file) return std::nullopt;
  struct stat status {};
  // Asks the open descriptor rather than the path, so the file examined is the one read.
  if (::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // Reading one byte more than allowed tells a file of exactly FOLDER_LIMIT bytes from a longer
  // one.
  auto text = file.read_rest(FOLDER_LIMIT + 1);
  if (!text || text->size() > FOLDER_LIMIT) return std::nullopt;
  return std::move(*text);
}

// A name no other writer picks: the record's, the process and random digits, ".partial".
std::string temporary_name(const std::filesystem::path& record) {
  std::uint64_t random = 0;
  // Without random bytes a counter mixed with the time stands in. A name that is taken all the
  // same is caught by O_EXCL in write_record.
  if (!quorvel::platform::random_bytes(&random, sizeof random)) {
    static std::atomic<std::uint64_t> counter{0};
    random = ++counter ^ static_cast<std::uint64_t>(::time(nullptr));
  }
  return fmt::format("{}.{}-{:016x}.partial", record.stem().native(), ::getpid(), random);
}

bool write_record(const file_io::File& folder, const std::filesystem::path& record, std::string_view text) {
  // O_EXCL fails on a name that exists, a link included, so nothing is written through another's
  // file. A taken name is tried again with a new one, four attempts in all; other errors give up
  // at once.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::string temporary = temporary_name(record);
    file_io::File file(
        ::openat(folder.fd(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
      if (errno == EEXIST) continue;
      return false;
    }
    // The close is checked before the rename because a write error may show only there. The rename
    // then replaces the old record in one step, so a reader finds the old text or the new one, not
    // a part.
    const bool written = file.write_all(text).has_value() && file.close().has_value();
    if (written && ::renameat(folder.fd(), temporary.c_str(), folder.fd(), record.filename().c_str()) == 0) return true;
    ::unlinkat(folder.fd(), temporary.c_str(), 0);
    return false;
  }
  return false;
}

}  // namespace

std::string record_text(const StoredRecord& record) {
  std::string out = "{\"version\":";
  append_json_string(out, record.version);
  out += ",\"pages\":{";
  bool first = true;
  // The map is ordered by number, so equal records give equal text, with page 2 before page 10.
  for (const auto& [page, text] : record.pages) {
    if (!first) out += ',';
    first = false;
    out += fmt::format("\"{}\":", page);
    append_json_string(out, text);
  }
  out += "}}";
  return out;
}

std::optional<StoredRecord> read_record(std::string_view text) {
  const std::size_t start = skip_space(text, 0);
  // The strict check has to come before the walk: the helpers index into the text and look for
  // quotes and brackets without checking the syntax themselves.
  if (start >= text.size() || text[start] != '{' || !json::is_strict(text)) return std::nullopt;
  StoredRecord record;
  bool version_seen = false;
  bool pages_seen = false;
  const bool read = for_each_member(text, start, [&](const std::string& name, std::size_t at, std::size_t end) {
    if (name == "version") {
      if (version_seen || text[at] != '"') return false;
      version_seen = true;
      auto version = json::syntax::string_value(text.substr(at, end - at));
      if (!version) return false;
      record.version = std::move(*version);
      return true;
    }
    // The walker has already found the end of an unknown member, so returning true is enough to
    // pass over it.
    if (name != "pages") return true;
    if (pages_seen || text[at] != '{') return false;
    pages_seen = true;
    return for_each_member(text, at, [&](const std::string& key, std::size_t value_at, std::size_t value_end_at) {
      const auto page = page_index(key);
      if (!page || text[value_at] != '"') return false;
      auto page_text = json::syntax::string_value(text.substr(value_at, value_end_at - value_at));
      // emplace reports false for a page already present, which makes the whole record invalid
      // instead of letting one of the two texts win.
      return page_text && record.pages.emplace(*page, std::move(*page_text)).second;
    });
  });
  if (!read || !version_seen || !pages_seen) return std::nullopt;
  return record;
}

std::optional<std::filesystem::path> record_folder() {
  auto cache = quorvel::platform::app_folder(quorvel::platform::UserFolder::cache);
  if (!cache) return std::nullopt;
  return *cache / RECORD_FOLDER;
}

std::optional<StoredPages> read_stored_pages(const std::filesystem::path& pdf) {
  auto folder = record_folder();
  if (!folder) return std::nullopt;
  auto digest = pdf_digest(pdf);
  if (!digest) return std::nullopt;
  StoredPages stored;
  stored.path = *folder / (*digest + ".json");
  if (auto text = read_record_file(stored.path)) {
    // The file name already depends on the version, but the content is checked too, since a file
    // can be copied to that name.
    if (auto record = read_record(*text); record && record->version == recognizer_version())
      stored.pages = std::move(record->pages);
  }
  stored.loaded = stored.pages.size();
  return stored;
}

void save_stored_pages(const StoredPages& stored) {
  const std::filesystem::path folder_path = stored.path.parent_path();
  // Equal counts are taken to mean that nothing was added. A caller that replaces the text of a
  // loaded page without adding one gets no write.
  if (stored.pages.size() == stored.loaded) {
    file_io::File folder = open_folder(folder_path);
    if (!folder) return;
    // Without O_CREAT a record that is gone stays gone. The new time moves an existing one to the
    // end of the order in which trim_stored_pages deletes.
    file_io::File record(::openat(folder.fd(), stored.path.filename().c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (record) ::futimens(record.fd(), nullptr);
    return;
  }
  const std::string text = record_text(StoredRecord{recognizer_version(), stored.pages});
  if (!make_folder(folder_path)) return;
  file_io::File folder = open_folder(folder_path);
  if (!folder) return;
  write_record(folder, stored.path, text);
  trim_stored_pages(folder_path);
}

void trim_stored_pages(const std::filesystem::path& folder_path) {
  file_io::File folder = open_folder(folder_path);
  if (!folder) return;
  // closedir closes the descriptor it was given, so the listing gets a copy and the folder's own
  // stays open for unlinkat below.
  const int listing_fd = ::dup(folder.fd());
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return;
  }
  struct Found {
    std::timespec modified;
    std::uint64_t size;
    std::string name;
  };
  std::vector<Found> found;
  std::uint64_t sum = 0;
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    // Links are measured themselves, not their targets. Leftover temporary files are counted and
    // can be deleted like records.
    if (::fstatat(folder.fd(), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    found.push_back({status.st_mtim, static_cast<std::uint64_t>(status.st_size), std::string(name)});
    sum += static_cast<std::uint64_t>(status.st_size);
  }
  ::closedir(listing);
  // Size and name settle equal times, so the order of deletion does not depend on the order of the
  // listing.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::tie(a.modified.tv_sec, a.modified.tv_nsec, a.size, a.name) <
           std::tie(b.modified.tv_sec, b.modified.tv_nsec, b.size, b.name);
  });
  for (const Found& entry : found) {
    if (sum <= FOLDER_LIMIT) break;
    // With flags 0 a subfolder cannot be removed; it then stays in the sum and the loop goes on to
    // the next entry.
    if (::unlinkat(folder.fd(), entry.name.c_str(), 0) == 0) sum -= std::min(sum, entry.size);
  }
}

}  // namespace quorvel::comparison::ocr
