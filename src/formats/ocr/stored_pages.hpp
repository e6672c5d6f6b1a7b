#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// What text recognition keeps on disk: the recognized pages of each PDF content, one JSON record a
// file in a private folder under the user's home, kept to 64 MiB.
namespace quorvel::comparison::ocr {

// The record folder is trimmed to this many bytes after every write.
inline constexpr std::uint64_t FOLDER_LIMIT = 67'108'864;

// A record's content: the recognizer version that made it and the text of each page (from 0).
struct StoredRecord {
  std::string version;
  std::map<std::uint64_t, std::string> pages;
  friend bool operator==(const StoredRecord&, const StoredRecord&) = default;
};

// Compact JSON, "version" first, pages in ascending order.
std::string record_text(const StoredRecord& record);
// A record read strictly: none for anything but one object with exactly one "version" string and
// one "pages" object of strings named by page indices (other members are passed over).
std::optional<StoredRecord> read_record(std::string_view text);

// The record of one PDF, as loaded for one recognition.
struct StoredPages {
  std::filesystem::path path;
  std::map<std::uint64_t, std::string> pages;
  // How many pages the record held when loaded.
  std::size_t loaded = 0;
};

// The folder of the records in the user's cache folder (platform::app_folder); none without one.
std::optional<std::filesystem::path> record_folder();

// The record of the PDF's content under the current recognizer version (empty when there is none
// or it is not valid); none without a record folder or when the PDF cannot be read.
std::optional<StoredPages> read_stored_pages(const std::filesystem::path& pdf);

// Writes the record when pages were added, through a temporary file of its own renamed into place,
// then trims the folder; else only marks the record as recently used. Failures are ignored.
void save_stored_pages(const StoredPages& stored);

// Deletes the oldest entries of the folder until it holds at most FOLDER_LIMIT bytes.
void trim_stored_pages(const std::filesystem::path& folder);

}  // namespace quorvel::comparison::ocr
