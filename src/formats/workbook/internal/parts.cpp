/*
 * Opens a workbook's ZIP package and hands its parts to the readers, either whole or as a stream,
 * and wraps the XML reader with the checks shared by workbook parts. Both ways of reading hold an
 * entry to its declared size by asking for one byte more and failing if that byte arrives.
 * XmlParts pulls its events from a string or from a PartStream. A stream that fails looks to the
 * XML reader like an early end, so failure_after_rest tells a damaged entry from badly formed XML.
 */
#include "formats/workbook/internal/parts.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "formats/xml/pull/attributes.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::workbook::internal {

namespace {

// The message in XmlParts::next spells this number out, so change both together.
constexpr std::size_t NESTING_LIMIT = 1'024;

}  // namespace

std::expected<std::string, Failure> read_part(const zip::Archive& archive, std::string_view name,
                                              std::string_view kind_prefix) {
  const auto index = archive.find(name);
  if (!index) return std::unexpected(Failure{std::string(kind_prefix) + "File not found '" + std::string(name) + "'"});
  const std::uint64_t declared = archive.entries()[*index].uncompressed_size;
  // Adding one to the largest value would wrap to a limit of zero, hence the exception.
  const std::uint64_t limit = declared == UINT64_MAX ? declared : declared + 1;
  auto content = archive.read(*index, limit);
  if (!content) return std::unexpected(Failure{content.error(), false, false, true});
  // With 10 bytes declared, up to 11 are requested; getting 11 proves that the entry runs on,
  // while 10 or fewer pass.
  if (content->size() > declared) return std::unexpected(Failure{oversized_entry_text(name, declared), false, false, true});
  return std::move(*content);
}

// The constructor is private, so a caller gets a stream only after the entry was found, checked
// and opened. A missing part is worded with the format's prefix; the other failures keep the
// archive's own words.
std::expected<PartStream, Failure> PartStream::open(const zip::Archive& archive, std::string_view name,
                                                   std::string_view kind_prefix) {
  const auto index = archive.find(name);
  if (!index) return std::unexpected(Failure{std::string(kind_prefix) + "File not found '" + std::string(name) + "'"});
  if (auto readable = archive.check_readable(*index); !readable) {
    return std::unexpected(Failure{std::move(readable.error()), false, false, true});
  }
  auto member = archive.open_member(*index);
  if (!member) return std::unexpected(Failure{std::move(member.error().detail), false, false, true});
  PartStream stream;
  stream.member_ = std::move(*member);
  stream.name_ = std::string(name);
  stream.declared_ = archive.entries()[*index].uncompressed_size;
  return stream;
}

// A return of 0 for a non-empty buffer is final, because ended_ is set on each path that gives it.
// It covers both a normal end and a failure, and failure_ tells them apart.
std::size_t PartStream::read(std::span<char> buffer) {
  if (ended_ || buffer.empty()) return 0;
  // One byte past the declared size is read, to tell an entry that runs on.
  const std::uint64_t limit = declared_ == UINT64_MAX ? declared_ : declared_ + 1;
  // size_ cannot exceed declared_ here, since the call that passed it also set ended_, so the
  // subtraction does not wrap. The minimum is taken in 64 bits before narrowing and fits because
  // the buffer's size bounds it.
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - size_));
  // Reached just when the declared size is the largest 64-bit value and that many bytes were read;
  // otherwise the extra byte leaves at least one to ask for.
  if (want == 0) {
    ended_ = true;
    return 0;
  }
  auto n = member_->read(buffer.first(want));
  if (!n) {
    failure_ = Failure{std::move(n.error().detail), false, false, true};
    ended_ = true;
    return 0;
  }
  size_ += *n;
  // The piece that crosses the limit is withheld, though its bytes are already in the buffer. With
  // 5 declared and a 4-byte buffer, the first call may return 4; the next asks for 2 and, if both
  // arrive, fails at 6.
  if (size_ > declared_) {
    failure_ = Failure{oversized_entry_text(name_, declared_), false, false, true};
    ended_ = true;
    return 0;
  }
  if (*n == 0) ended_ = true;
  return *n;
}

// This uses up the stream, so call it once parsing is over. On a stream that has ended the loop
// stops at once, and repeated calls give the same answer.
std::optional<Failure> PartStream::failure_after_rest() {
  std::array<char, 65'536> rest{};
  while (read(rest) > 0) {
  }
  return failure_;
}

std::expected<zip::Archive, Failure> open_package(const std::filesystem::path& path, std::string_view kind_prefix) {
  auto archive = zip::Archive::open(path);
  if (archive) return std::move(*archive);
  // A file that cannot be read is reported without the format's prefix, unlike one that is not a
  // usable ZIP.
  if (archive.error().kind == zip::OpenFailure::Kind::Unreadable) {
    return std::unexpected(Failure{"I/O error: " + archive.error().text});
  }
  return std::unexpected(Failure{std::string(kind_prefix) + "Zip error: " + archive.error().text});
}

std::string oversized_entry_text(std::string_view name, std::uint64_t declared) {
  return std::string(name) + " unpacks to more than the " + std::to_string(declared) + " bytes its header declares";
}

// Segments are kept as a stack: "xl/worksheets" with "../media/a.png" drops "worksheets" and gives
// "xl/media/a.png". Empty and "." segments vanish.
std::optional<std::string> resolve_target(std::string_view base_folder, std::string_view target) {
  std::vector<std::string_view> parts;
  auto push_path = [&](std::string_view path) {
    while (!path.empty()) {
      const std::size_t slash = path.find('/');
      const std::string_view part = path.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        // Depth is checked at each "..", so a path that leaves the root and comes back in is
        // refused as well.
        if (parts.empty()) return false;
        parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }
    return true;
  };
  // A target with a leading slash starts from the package root, and the base folder is not looked
  // at.
  if (!target.starts_with('/') && !push_path(base_folder)) return std::nullopt;
  if (!push_path(target)) return std::nullopt;
  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// Cuts at the first colon, so a second one stays in the result. The view points into the caller's
// name.
std::string_view local_name(std::string_view name) noexcept {
  // Names are short: a plain walk beats a library search's call.
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == ':') return name.substr(i + 1);
  }
  return name;
}

// Copies the prefix and part name into the message. Both are held as views, so the caller's
// strings must live as long as this object.
Failure XmlParts::failure(std::string_view what) const {
  return Failure{std::string(prefix_) + "Xml error: " + std::string(what) + " in " + std::string(part_)};
}

std::expected<xml::pull::Event, Failure> XmlParts::next() {
  auto event = reader_.next();
  if (!event) return std::unexpected(failure(event.error().description()));
  if (event->kind == xml::pull::EventKind::doctype) return std::unexpected(failure("a document type declaration"));
  // A count of 1,024 open elements passes and 1,025 fails.
  if (event->kind == xml::pull::EventKind::start && reader_.open_elements().size() > NESTING_LIMIT) {
    return std::unexpected(failure("elements nested deeper than 1024 levels"));
  }
  if (event->kind == xml::pull::EventKind::reference) {
    const std::string_view name = event->content;
    // With doctypes refused, no entity can be declared, which leaves the predefined names and
    // numeric references. append_text relies on this check, as it drops a reference it cannot
    // resolve.
    if (!xml::pull::predefined_entity(name) && !(name.starts_with('#') && xml::pull::character_reference(name))) {
      return std::unexpected(failure("an unknown entity"));
    }
  }
  return *event;
}

namespace {

// One walk over the (short) value: a set search would look each byte up in the set.
bool plain_attribute(std::string_view raw) noexcept {
  // An ampersand starts a reference, and XML turns tabs and line ends in attribute values into
  // spaces; a value with none of these needs no rewriting.
  return std::none_of(raw.begin(), raw.end(), [](char c) { return c == '&' || c == '\t' || c == '\n' || c == '\r'; });
}

}  // namespace

// A value that cannot be normalized becomes an empty string here, whereas XmlParts::attribute
// returns none for it.
std::string attribute_value(std::string_view raw) {
  if (plain_attribute(raw)) return std::string(raw);
  auto value = xml::pull::normalize_attribute_value(raw);
  return value ? std::move(*value) : std::string();
}

// The result may point into scratch, so using the same scratch again can overwrite an earlier
// result. A plain value leaves scratch untouched.
std::string_view attribute_text(std::string_view raw, std::string& scratch) {
  if (plain_attribute(raw)) return raw;
  auto value = xml::pull::normalize_attribute_value(raw);
  if (value) scratch = std::move(*value);
  else scratch.clear();
  return scratch;
}

// None stands for an absent attribute and also for a malformed one met before the match or at it.
// Prefixes are ignored, so "r:id" and "id" both answer to "id", and the first one written wins.
std::optional<std::string> XmlParts::attribute(std::string_view tag, std::string_view local) {
  xml::pull::Attributes attributes(tag);
  while (auto next = attributes.next()) {
    if (!*next) return std::nullopt;
    if (local_name((*next)->name) != local) continue;
    auto value = xml::pull::normalize_attribute_value((*next)->value);
    if (!value) return std::nullopt;
    return std::move(*value);
  }
  return std::nullopt;
}

// Needed where two attributes share a local name: "r:id" does not match a plain "id". The prefix
// is compared as text and not resolved to a namespace.
std::optional<std::string> XmlParts::attribute_exact(std::string_view tag, std::string_view name) {
  xml::pull::Attributes attributes(tag);
  while (auto next = attributes.next()) {
    if (!*next) return std::nullopt;
    if ((*next)->name != name) continue;
    auto value = xml::pull::normalize_attribute_value((*next)->value);
    if (!value) return std::nullopt;
    return std::move(*value);
  }
  return std::nullopt;
}

// Adds to what out already holds, so a caller can gather text split over several events. Events of
// other kinds change nothing.
void XmlParts::append_text(std::string& out, const xml::pull::Event& event) {
  using xml::pull::EventKind;
  if (event.kind == EventKind::text || event.kind == EventKind::cdata) {
    // Line ends inside character data read as line feeds, as XML prescribes.
    for (std::size_t i = 0; i < event.content.size(); ++i) {
      const char c = event.content[i];
      // A carriage return with its line feed counts as one line end: "a", CR, LF, "b" gives "a",
      // LF, "b".
      if (c == '\r') {
        out.push_back('\n');
        if (i + 1 < event.content.size() && event.content[i + 1] == '\n') ++i;
      } else {
        out.push_back(c);
      }
    }
    return;
  }
  if (event.kind != EventKind::reference) return;
  if (const auto c = xml::pull::predefined_entity(event.content)) {
    out.push_back(*c);
  } else if (const auto code = xml::pull::character_reference(event.content)) {
    // A numeric reference such as #65 adds "A". One for a carriage return (#13) stays a carriage
    // return, since the line-end rule above covers just literal characters.
    encodings::append_utf8(out, *code);
  }
}

}  // namespace quorvel::comparison::workbook::internal
