#pragma once

#include <cstddef>

namespace quorvel::file_io {

// Asks for huge pages for the whole 2 MiB pages inside a block of at least 8 MiB: a block filled
// once then costs a few page faults instead of thousands. A refusal leaves normal pages.
void prefer_huge_pages(void* block, std::size_t bytes) noexcept;

}  // namespace quorvel::file_io
