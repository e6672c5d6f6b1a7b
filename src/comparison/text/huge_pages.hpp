#pragma once

#include "file_io/huge_pages.hpp"

// The huge-page helpers of file_io, under the line engine's names.
namespace quorvel::comparison::text {

using file_io::prefer_huge_pages;
using file_io::reserve_on_huge_pages;
using file_io::ZeroedArray;

}  // namespace quorvel::comparison::text
