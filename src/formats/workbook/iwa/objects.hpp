#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/workbook/iwa/proto.hpp"

// The object archive of an iWork document: ZIP entries ending in ".iwa", each a run of chunks
// (raw Snappy blocks or stored bytes) holding objects, each an ArchiveInfo and its payloads.
namespace quorvel::comparison::document {

inline constexpr std::uint64_t LAYOUT_IWA_BUDGET = 268'435'456;

// The object types read: the document, its sheets, tables placed on them and table models.
inline constexpr std::uint32_t IWA_DOCUMENT = 1;
inline constexpr std::uint32_t IWA_SHEET = 2;
inline constexpr std::uint32_t IWA_TABLE_INFO = 6000;
inline constexpr std::uint32_t IWA_TABLE_MODEL = 6001;

// Every payload kept for one object, in the order met, with its type.
using StoredPayloads = std::vector<std::pair<std::uint32_t, std::string>>;
using ObjectTable = std::unordered_map<std::uint64_t, StoredPayloads>;

// Why a walk gave up; `budget` when the decompressed bytes would pass the budget.
enum class IwaFailure : std::uint8_t { Damaged, Merged, Budget, Steps };

struct IwaWalk {
  std::span<const std::uint32_t> kept_types;  // payloads of other types are skipped unread
  std::uint64_t budget = LAYOUT_IWA_BUDGET;   // decompressed bytes of all entries together
  std::uint64_t decompressed = 0;             // so far
  std::uint64_t step_limit = UINT64_MAX;      // archive fields and objects visited
  std::uint64_t steps = 0;
};

// Appends one entry's decompressed stream to `stream`; the budget counts what earlier entries
// and this stream hold, and is checked from each block's declared size before it is decoded.
std::expected<void, IwaFailure> decode_iwa_chunks(std::string_view entry, std::string& stream, const IwaWalk& walk);

// Walks the objects of one decompressed stream into the table.
std::expected<void, IwaFailure> read_iwa_objects(std::string_view stream, ObjectTable& objects, IwaWalk& walk);

// The last payload of `type` stored for the object a reference message names.
std::optional<std::string_view> resolve_reference(const ObjectTable& objects, std::string_view reference,
                                                  std::uint32_t type);
std::optional<std::string_view> last_payload(const ObjectTable& objects, std::uint64_t id, std::uint32_t type);

// A document's sheets in order, each with its name and how many tables it holds.
struct NumbersSheet {
  std::string name;
  std::uint64_t tables = 0;
  friend bool operator==(const NumbersSheet&, const NumbersSheet&) = default;
};
using NumbersLayout = std::vector<NumbersSheet>;

// The document's sheets from an object table; none when it holds no document.
std::optional<NumbersLayout> layout_from_objects(const ObjectTable& objects);

// The sheets of a document's bytes, or none when anything stands in the way.
std::optional<NumbersLayout> numbers_sheet_layout(std::string_view document);

}  // namespace quorvel::comparison::document
