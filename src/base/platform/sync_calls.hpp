#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::platform::sync_calls {

// The calls through which a folder synchronization changes the disk. Each one can be made to
// fail or to end the process by QUORVEL_SYNC_FAULT, so that tests can stop a synchronization at
// any write:
//   fail:CALL:N[:ERRNO]  the Nth CALL fails with ERRNO (a name such as ENOSPC, or a number; EIO)
//   kill:CALL:N          the process is killed just before the Nth CALL
//   kill-after:CALL:N    the process is killed just after the Nth CALL
//   count                the counts of every call are printed on standard error when the run ends
// CALL is one of the names below. The variable is read once, when a run begins.
enum class Call { write, rename, fsync, mkdir, unlink, clone, copy, xattr, chmod, utimens };
inline constexpr std::size_t CALL_KINDS = 10;
inline constexpr const char* FAULT_VARIABLE = "QUORVEL_SYNC_FAULT";

// Starts counting from zero and reads the variable.
void begin_run();
// Prints the counts when the variable asks for them.
void end_run();
// The count of a call since the run began.
std::uint64_t count_of(Call call);
const char* name_of(Call call);

// Each call returns what its system call returns, with errno set on failure. Paths are names in
// the folder `dir` (a descriptor, or AT_FDCWD); a last part that is a link is never followed.
// write: every write of bytes, and every creation of a file or a symbolic link.
ssize_t write_some(int fd, const void* bytes, std::size_t size);
int create_file(int dir, const char* name, int flags, mode_t mode);
int make_symlink(const char* target, int dir, const char* name);
// rename: an entry renamed only when nothing stands at the new name.
int rename_noreplace(int from_dir, const char* from, int to_dir, const char* to);
// A file of our own (a journal) renamed over its earlier version.
int rename_replace(int from_dir, const char* from, int to_dir, const char* to);
int flush(int fd);
int make_folder(int dir, const char* name, mode_t mode);
// unlink: a file, a link or an empty folder removed.
int remove_file(int dir, const char* name);
int remove_folder(int dir, const char* name);
int clone(int to, int from);
ssize_t copy_range(int from, int to, std::size_t size);
int set_attribute_fd(int fd, const char* name, const void* value, std::size_t size);
int remove_attribute_fd(int fd, const char* name);
// chmod also counts the change of a file's flags.
int change_mode(int dir, const char* name, mode_t mode);
int change_mode_fd(int fd, mode_t mode);
int change_flags_fd(int fd, int flags);
int set_modified_time(int dir, const char* name, const struct timespec& modified);
int set_modified_time_fd(int fd, const struct timespec& modified);

// Opens `relative` below the folder `root` (with O_CLOEXEC added to `flags`) without following
// any link on the way, the last part included, and without leaving `root`: openat2 with
// RESOLVE_BENEATH, RESOLVE_NO_SYMLINKS and RESOLVE_NO_MAGICLINKS, or, where the kernel lacks it,
// a walk part by part with O_NOFOLLOW. A link met fails with ELOOP, a way out of `root` with
// EXDEV. An empty path opens `root` itself. Not counted: it changes nothing.
int open_beneath(int root, const char* relative, int flags);
// Tests: walk part by part even where openat2 exists.
void walk_parts_for_tests(bool walk);
// Tests: called before every counted call, with the call and its count, whatever the variable.
void set_hook_for_tests(void (*hook)(Call call, std::uint64_t count, void* context), void* context);

}  // namespace quorvel::platform::sync_calls
