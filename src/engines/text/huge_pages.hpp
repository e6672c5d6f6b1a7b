#pragma once

#include "base/file_io/huge_pages.hpp"

// file_io's huge-page helper, for the modules that use the line engine and not file_io.
namespace quorvel::comparison::text {

using file_io::reserve_on_huge_pages;

}  // namespace quorvel::comparison::text
