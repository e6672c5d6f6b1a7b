#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/errors/app_error.hpp"

namespace quorvel::comparison::zip {
class Archive;
}

// Package-level steps of Office packages: the main document part, a part's relationships,
// relationship targets as part names, entries as text, the headers and footers a document uses,
// and the order in which parts become text.
namespace quorvel::comparison::document {

// The parts of a package that become text: (part name, part text), in the order the caller keeps.
using PartList = std::vector<std::pair<std::string, std::string>>;

// The most "_rels/.rels" is read of.
inline constexpr std::uint64_t PACKAGE_RELATIONSHIPS_LIMIT = 1'048'576;
// The most a part is read of.
inline constexpr std::uint64_t PART_LIMIT = 67'108'864;

// An entry's name as text: its bytes when they are UTF-8, else with invalid sequences replaced.
std::string entry_name(const zip::Archive& package, std::size_t index);

// The main document part "_rels/.rels" names, when an entry has that name (ASCII case aside),
// spelled as the target spells it. Fails only when reading "_rels/.rels" fails.
std::expected<std::optional<std::string>, errors::AppError> office_main_part(const zip::Archive& package);

// A part's relationships: identifier to (type, target); internal targets resolved to part names.
using Relationships = std::unordered_map<std::string, std::pair<std::string, std::string>>;
Relationships part_relationships(const zip::Archive& package, std::string_view part);

// A relationship target as a part name, relative to the base folder (or to the root after "/").
std::string resolve_part_path(std::string_view base, std::string_view target);

// An entry's text: none when it is missing, unreadable, declared above 64 MiB or not UTF-8.
std::optional<std::string> zip_text(const zip::Archive& package, std::string_view name);

// Drops the header and footer parts "word/document.xml" does not reference through the
// document's relationships; without those relationships the list is kept.
void retain_named_headers(PartList& parts, const std::optional<std::string>& relationships);

// (group, first number in the name, name): the order parts become text in.
using PartSortKey = std::tuple<std::uint8_t, std::uint32_t, std::string>;
PartSortKey office_part_sort_key(std::string_view part, std::string_view format);

// Puts slide parts in the order the presentation shows them and takes "ppt/presentation.xml"
// out of the list.
void order_slides_as_presented(PartList& parts, const std::optional<std::string>& relationships);

}  // namespace quorvel::comparison::document
