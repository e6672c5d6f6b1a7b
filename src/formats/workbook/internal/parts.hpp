#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/workbook/workbook.hpp"
#include "formats/xml/pull/attributes.hpp"
#include "formats/xml/pull/reader.hpp"
#include "formats/archive/zip/archive.hpp"

namespace quorvel::comparison::workbook::internal {

// The whole of a package part, never more than the size the directory declares: a header that
// under-declares must not let the inflation run on without bound.
std::expected<std::string, Failure> read_part(const zip::Archive& archive, std::string_view name,
                                              std::string_view kind_prefix);
// A package part read a piece at a time, never past the size the directory declares. A failure
// of the entry itself (damaged data, more bytes than declared) ends the bytes and is kept, so that
// the reader reports it before anything the bytes read so far led to.
class PartStream {
 public:
  static std::expected<PartStream, Failure> open(const zip::Archive& archive, std::string_view name,
                                                 std::string_view kind_prefix);
  // Up to buffer.size() bytes; 0 at the end, and once the entry failed.
  std::size_t read(std::span<char> buffer);
  // The entry's failure, the rest of it read through first: a damaged entry is reported as
  // such whatever the reading of its first bytes ran into.
  std::optional<Failure> failure_after_rest();

 private:
  PartStream() = default;
  std::unique_ptr<compression::ByteReader> member_;
  std::string name_;
  std::uint64_t declared_ = 0;
  std::uint64_t size_ = 0;
  bool ended_ = false;
  std::optional<Failure> failure_;
};

// A workbook's ZIP package opened, its failure worded as the format words it (`kind_prefix`).
std::expected<zip::Archive, Failure> open_package(const std::filesystem::path& path, std::string_view kind_prefix);
// The words for an entry that unpacks to more than its directory declares.
std::string oversized_entry_text(std::string_view name, std::uint64_t declared);

// A relationship target resolved against the folder of the part that names it; none when it
// would climb out of the package.
std::optional<std::string> resolve_target(std::string_view base_folder, std::string_view target);

// The local name of a tag or attribute name ("x:c" gives "c").
std::string_view local_name(std::string_view name) noexcept;

// Whether a name is this literal, compared in place: a cell's names and types are a byte or a
// few, and a library comparison a name costs more than the bytes.
template <std::size_t N>
constexpr bool is_name(std::string_view name, const char (&literal)[N]) noexcept {
  if (name.size() != N - 1) return false;
  for (std::size_t i = 0; i + 1 < N; ++i)
    if (name[i] != literal[i]) return false;
  return true;
}

// XML events of one part, with the limits every workbook part gets: no DTD, at most 1,024 open
// elements, and failures worded with "Xml error".
class XmlParts {
 public:
  XmlParts(std::string_view text, std::string_view kind_prefix, std::string_view part)
      : reader_(text), prefix_(kind_prefix), part_(part) {}
  // Over a part's stream, which must outlive the reading; views last until the next event.
  XmlParts(PartStream& stream, std::string_view kind_prefix, std::string_view part)
      : reader_([&stream](std::span<char> buffer) { return stream.read(buffer); }), prefix_(kind_prefix), part_(part) {}
  std::expected<xml::pull::Event, Failure> next();
  // The unescaped value of the first attribute with this local name.
  static std::optional<std::string> attribute(std::string_view tag, std::string_view local);
  // The unescaped value of the first attribute with this exact written name.
  static std::optional<std::string> attribute_exact(std::string_view tag, std::string_view name);
  // Each attribute's local name and value, in one walk; values are unescaped only when they
  // hold a reference. Stops at the first attribute that does not read.
  template <class Visit>
  static void each_attribute(std::string_view tag, Visit&& visit);
  // The text of character data or of a reference event.
  static void append_text(std::string& out, const xml::pull::Event& event);
  Failure failure(std::string_view what) const;

 private:
  xml::pull::Reader reader_;
  std::string_view prefix_;
  std::string_view part_;
};

std::string attribute_value(std::string_view raw);
// The same value as a view: the raw bytes when they need no rewriting, else `scratch` rewritten.
std::string_view attribute_text(std::string_view raw, std::string& scratch);

template <class Visit>
void XmlParts::each_attribute(std::string_view tag, Visit&& visit) {
  xml::pull::Attributes attributes(tag);
  while (auto next = attributes.next()) {
    if (!*next) return;
    visit(local_name((*next)->name), (*next)->value);
  }
}

}  // namespace quorvel::comparison::workbook::internal
