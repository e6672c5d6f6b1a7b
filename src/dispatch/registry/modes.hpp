#pragma once

#include <span>
#include <string_view>

#include "dispatch/registry/mode.hpp"
#include "formats/domain/source_format.hpp"

namespace quorvel::comparison::registry {

// The name a request uses to have the mode chosen from the sources; it names no mode.
inline constexpr std::string_view AUTO_MODE = "auto";

// Every mode, in the order of the detected kinds they are the modes of.
std::span<const Mode> modes() noexcept;

// The mode of a canonical name or an alias ("plainText" is text); names are matched byte for
// byte, so "auto" and "Text" give none.
const Mode* find_mode(std::string_view name) noexcept;

// The mode of a name reports give: its canonical name, or the name report files and the desktop
// app give it ("plainText"); none for any other text, an alias such as "environment" too.
const Mode* find_report_mode(std::string_view name) noexcept;

// The mode whose own detected kind this is (json for JSON files, binary for binary files).
const Mode& mode_of(domain::SourceFormat kind) noexcept;

}  // namespace quorvel::comparison::registry
