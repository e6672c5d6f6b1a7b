#pragma once

#include <cstdint>

namespace quorvel::platform {

// Copies the bytes of an open regular file into a fresh, empty one: a copy-on-write clone when the
// volume allows it, else the kernel's in-place copy, else reads and writes. Both offsets end past
// what was copied. Returns 0, or the error number of the call that failed.
int copy_file_data(int from, int to);

// Copies a file's extended attributes (access-control lists among them) from one open file to
// another. Never copied: the security namespace, which the system sets itself, and the two
// names of the desktop platform's own bookkeeping. Attributes the target's volume cannot hold are
// left out. Returns 0 or an error number.
int copy_file_attributes(int from, int to);

// Whether an attribute name is one a copy never carries nor removes.
bool attribute_never_copied(const char* name);

// Clears the immutable and append-only flags of an open file, so that a copy can be replaced and
// rolled back; a volume without such flags needs nothing. Returns 0 or an error number.
int unlock_file(int fd);

}  // namespace quorvel::platform
