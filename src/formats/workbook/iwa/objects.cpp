/*
 * Reads a Numbers document's bytes and lists its sheets with the number of tables on them.
 * numbers_sheet_layout opens the ZIP archive and, for each ".iwa" entry, unpacks the chunks into a
 * stream and walks that stream's objects into one shared table; layout_from_objects then follows
 * the references from document to sheets to tables. The IwaWalk carries the limits from entry to
 * entry, and the caller must add a stream's size to it after reading that stream. A failure in any
 * entry gives no layout rather than a partial one.
 */
#include "formats/workbook/iwa/objects.hpp"

#include <snappy.h>

#include <algorithm>
#include <array>

#include "formats/archive/zip/archive.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::document {

namespace {

// IwaWalk holds just a span over these types, so the array has to outlive the walk.
constexpr std::array<std::uint32_t, 4> LAYOUT_TYPES{IWA_DOCUMENT, IWA_SHEET, IWA_TABLE_INFO, IWA_TABLE_MODEL};

// Snappy's length preamble: a varint of at most five bytes below 2^32.
std::optional<std::uint64_t> snappy_declared_size(std::string_view block) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 5 && i < block.size(); ++i) {
    const auto byte = static_cast<unsigned char>(block[i]);
    // The bytes E5 07 give 0x65 + (7 << 7) = 997. A fifth byte can carry bits up to position 34,
    // hence the bound of 2^32 on the next line.
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return value < (std::uint64_t{1} << 32) ? std::optional(value) : std::nullopt;
  }
  // Reached when the block ends, or five bytes have passed, without a byte that closes the number.
  return std::nullopt;
}

// Subtracting from the budget avoids sums that could overflow, and each test guards the
// subtraction in the next. With a budget of 1,000, 300 spent and 100 held, 600 more fit and 601 do
// not.
bool over_budget(const IwaWalk& walk, std::uint64_t held, std::uint64_t more) {
  return walk.decompressed > walk.budget || held > walk.budget - walk.decompressed ||
         more > walk.budget - walk.decompressed - held;
}

bool kept(const IwaWalk& walk, std::uint64_t type) {
  return std::find(walk.kept_types.begin(), walk.kept_types.end(), type) != walk.kept_types.end();
}

}  // namespace

// On failure the stream may keep what earlier chunks added, or an undecoded tail, so callers
// should drop it.
std::expected<void, IwaFailure> decode_iwa_chunks(std::string_view entry, std::string& stream, const IwaWalk& walk) {
  std::size_t at = 0;
  while (at < entry.size()) {
    if (entry.size() - at < 4) return std::unexpected(IwaFailure::Damaged);
    const auto type = static_cast<unsigned char>(entry[at]);
    const std::size_t length = static_cast<unsigned char>(entry[at + 1]) |
                               (static_cast<std::size_t>(static_cast<unsigned char>(entry[at + 2])) << 8) |
                               (static_cast<std::size_t>(static_cast<unsigned char>(entry[at + 3])) << 16);
    at += 4;
    // Comparing with what is left, not with a sum, keeps the position within the entry.
    if (length > entry.size() - at) return std::unexpected(IwaFailure::Damaged);
    const std::string_view data = entry.substr(at, length);
    at += length;
    if (type == 0) {
      const auto size = data.empty() ? std::nullopt : snappy_declared_size(data);
      if (!size) return std::unexpected(IwaFailure::Damaged);
      // This has to come before the resize: the size is the block's own claim and may be close to
      // 4 GiB.
      if (over_budget(walk, stream.size(), *size)) return std::unexpected(IwaFailure::Budget);
      const std::size_t start = stream.size();
      // RawUncompress writes as many bytes as the preamble declares and does no allocating, so the
      // room must exist first.
      stream.resize(start + static_cast<std::size_t>(*size));
      if (!snappy::RawUncompress(data.data(), data.size(), stream.data() + start))
        return std::unexpected(IwaFailure::Damaged);
    } else if (type == 1) {
      if (over_budget(walk, stream.size(), data.size())) return std::unexpected(IwaFailure::Budget);
      stream.append(data);
    } else {
      return std::unexpected(IwaFailure::Damaged);
    }
  }
  return {};
}

// Each object is a length, a header of that length, and then the payloads the header describes.
// Objects are added to what the table already holds, so several streams can be read into it in
// turn.
std::expected<void, IwaFailure> read_iwa_objects(std::string_view stream, ObjectTable& objects, IwaWalk& walk) {
  struct Info {
    std::uint32_t type = 0;
    std::uint64_t length = 0;
    // An index into the same object's payload list, not an object id.
    std::optional<std::uint64_t> referenced;
  };
  std::vector<Info> infos;
  std::size_t at = 0;
  while (at < stream.size()) {
    // An object costs one step, and so does each field of its header and payload descriptions.
    if (++walk.steps > walk.step_limit) return std::unexpected(IwaFailure::Steps);
    const auto length = read_proto_varint(stream, at);
    if (!length || *length > stream.size() - at) return std::unexpected(IwaFailure::Damaged);
    const auto archive = proto_fields(stream.substr(at, static_cast<std::size_t>(*length)));
    at += static_cast<std::size_t>(*length);
    if (!archive) return std::unexpected(IwaFailure::Damaged);
    walk.steps += archive->size();
    if (walk.steps > walk.step_limit) return std::unexpected(IwaFailure::Steps);
    const auto id = first_varint(*archive, 1);
    if (!id) return std::unexpected(IwaFailure::Damaged);
    const auto merge = first_varint(*archive, 3);
    const bool merging = merge && *merge != 0;
    infos.clear();
    // All descriptions are collected before any payload is handled, because a change may point at
    // an entry further down the list.
    for (const std::string_view bytes : proto_bytes(*archive, 2)) {
      const auto message = proto_fields(bytes);
      if (!message) return std::unexpected(IwaFailure::Damaged);
      walk.steps += message->size();
      const auto type = first_varint(*message, 1);
      const auto payload = first_varint(*message, 3);
      // The type is narrowed to 32 bits below; without this bound 2^32 + 1 would pass for type 1.
      if (!type || *type >= (std::uint64_t{1} << 32) || !payload) return std::unexpected(IwaFailure::Damaged);
      infos.push_back({static_cast<std::uint32_t>(*type), *payload, first_varint(*message, 7)});
    }
    if (walk.steps > walk.step_limit) return std::unexpected(IwaFailure::Steps);
    for (const Info& info : infos) {
      if (info.length > stream.size() - at) return std::unexpected(IwaFailure::Damaged);
      const std::string_view payload = stream.substr(at, static_cast<std::size_t>(info.length));
      // The position moves on even for payloads that are not kept, or the next one would be read
      // from the wrong place.
      at += static_cast<std::size_t>(info.length);
      // A change whose target is missing, out of range or of a type not kept has no effect on the
      // result and is passed over.
      if (merging && info.type == 0) {
        // A change to be merged into an object we read cannot be applied by this reader.
        if (info.referenced && *info.referenced < infos.size() && kept(walk, infos[*info.referenced].type))
          return std::unexpected(IwaFailure::Merged);
        continue;
      }
      // The payload is copied because the stream may be gone when the table is used. An object
      // with no kept payload gets no table entry.
      if (kept(walk, info.type)) objects[*id].emplace_back(info.type, std::string(payload));
    }
  }
  return {};
}

// Searching from the back lets a later stored payload replace an earlier one of its type. The view
// points into the table and lasts only as long as that payload stays there unchanged.
std::optional<std::string_view> last_payload(const ObjectTable& objects, std::uint64_t id, std::uint32_t type) {
  const auto found = objects.find(id);
  if (found == objects.end()) return std::nullopt;
  for (auto it = found->second.rbegin(); it != found->second.rend(); ++it)
    if (it->first == type) return std::string_view(it->second);
  return std::nullopt;
}

std::optional<std::string_view> resolve_reference(const ObjectTable& objects, std::string_view reference,
                                                  std::uint32_t type) {
  // A damaged reference, an unknown id and an object without the wanted type all give the same
  // empty result.
  const auto fields = proto_fields(reference);
  if (!fields) return std::nullopt;
  const auto id = first_varint(*fields, 1);
  if (!id) return std::nullopt;
  return last_payload(objects, *id, type);
}

std::optional<NumbersLayout> layout_from_objects(const ObjectTable& objects) {
  std::optional<std::string_view> document;
  // The document is recognized by its payload type, not by a fixed id; the first found in the
  // map's own order is taken.
  for (const auto& [id, payloads] : objects) {
    if ((document = last_payload(objects, id, IWA_DOCUMENT))) break;
  }
  if (!document) return std::nullopt;
  const auto fields = proto_fields(*document);
  if (!fields) return std::nullopt;
  // An object referenced again is read once: repeated references cost no more than their bytes.
  std::unordered_map<std::uint64_t, std::optional<NumbersSheet>> sheets;
  std::unordered_map<std::uint64_t, std::optional<bool>> tables;  // counted, or unreadable
  const auto reference_id = [](std::string_view reference) -> std::optional<std::uint64_t> {
    const auto fields = proto_fields(reference);
    return fields ? first_varint(*fields, 1) : std::nullopt;
  };
  // Whether the object on a sheet counts as a table; none when a payload it reads is damaged.
  const auto counts = [&](std::uint64_t id) -> std::optional<bool> {
    // False means the object is no countable table, such as a chart or a reference that leads
    // nowhere. None means a payload is there but cannot be parsed, and that voids the whole
    // layout.
    const auto info_payload = last_payload(objects, id, IWA_TABLE_INFO);
    if (!info_payload) return false;
    const auto info = proto_fields(*info_payload);
    if (!info) return std::nullopt;
    const auto model_reference = first_bytes(*info, 2);
    if (!model_reference) return false;
    const auto model_payload = resolve_reference(objects, *model_reference, IWA_TABLE_MODEL);
    if (!model_payload) return false;
    const auto model = proto_fields(*model_payload);
    if (!model) return std::nullopt;
    const auto rows = first_varint(*model, 6);
    const auto columns = first_varint(*model, 7);
    return rows && *rows != 0 && columns && *columns != 0 && first_bytes(*model, 4).has_value();
  };
  NumbersLayout layout;
  for (const std::string_view reference : proto_bytes(*fields, 1)) {
    const auto sheet_id = reference_id(reference);
    if (!sheet_id) continue;
    auto [known, added] = sheets.try_emplace(*sheet_id);
    if (added) {
      const auto sheet_payload = last_payload(objects, *sheet_id, IWA_SHEET);
      if (!sheet_payload) continue;  // stays absent: passed over
      const auto sheet = proto_fields(*sheet_payload);
      if (!sheet) return std::nullopt;
      // This name remains when the sheet's own is absent, not valid UTF-8 or nothing but white
      // space.
      NumbersSheet entry{"Sheet", 0};
      if (const auto name = first_bytes(*sheet, 1); name && encodings::is_valid_utf8(*name)) {
        const std::string_view trimmed = encodings::trim_unicode_white_space(*name);
        if (!trimmed.empty()) entry.name = trimmed;
      }
      for (const std::string_view drawable : proto_bytes(*sheet, 2)) {
        const auto table_id = reference_id(drawable);
        if (!table_id) continue;
        auto [table, first] = tables.try_emplace(*table_id);
        // The verdict is stored for reuse, yet a table placed twice still adds two to the count.
        if (first) table->second = counts(*table_id);
        if (!table->second) return std::nullopt;
        if (*table->second) ++entry.tables;
      }
      known->second = std::move(entry);
    }
    // Sheets without tables are left out, so a document of charts alone gives an empty list, which
    // is not the same as none.
    if (known->second && known->second->tables > 0) layout.push_back(*known->second);
  }
  return layout;
}

std::optional<NumbersLayout> numbers_sheet_layout(std::string_view document) {
  auto archive = zip::Archive::open_bytes(document);
  if (!archive) return std::nullopt;
  ObjectTable objects;
  IwaWalk walk{LAYOUT_TYPES};
  for (std::size_t index = 0; index < archive->entries().size(); ++index) {
    // The check comes before the name test, so an unreadable entry of any kind ends the reading.
    if (!archive->check_readable(index)) return std::nullopt;
    const std::string& name = archive->entries()[index].name;
    if (!name.ends_with(".iwa")) continue;
    auto data = archive->read(index, LAYOUT_IWA_BUDGET + 1);
    if (!data) return std::nullopt;
    if (walk.decompressed > walk.budget) return std::nullopt;
    std::string stream;
    if (!decode_iwa_chunks(*data, stream, walk)) return std::nullopt;
    if (!read_iwa_objects(stream, objects, walk)) return std::nullopt;
    // Added only after decoding, since the budget check already counts the current stream as held;
    // adding it earlier would count it twice.
    walk.decompressed += stream.size();
  }
  if (objects.empty()) return std::nullopt;
  return layout_from_objects(objects);
}

}  // namespace quorvel::comparison::document
