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

// Each call returns what its system call returns, with errno set on failure.
// write: every write of bytes, and every creation of a file or a symbolic link.
ssize_t write_some(int fd, const void* bytes, std::size_t size);
int create_file(const char* path, int flags, mode_t mode);
int make_symlink(const char* target, const char* path);
// rename: an entry renamed only when nothing stands at the new name.
int rename_noreplace(const char* from, const char* to);
// A file of our own (a journal) renamed over its earlier version.
int rename_replace(const char* from, const char* to);
int flush(int fd);
int make_folder(const char* path, mode_t mode);
// unlink: a file, a link or an empty folder removed.
int remove_file(const char* path);
int remove_folder(const char* path);
int clone(int to, int from);
ssize_t copy_range(int from, int to, std::size_t size);
int set_attribute(const char* path, const char* name, const void* value, std::size_t size);
int set_attribute_fd(int fd, const char* name, const void* value, std::size_t size);
int remove_attribute(const char* path, const char* name);
// chmod also counts the change of a file's flags.
int change_mode(const char* path, mode_t mode);
int change_mode_fd(int fd, mode_t mode);
int change_flags_fd(int fd, int flags);
int set_modified_time(const char* path, const struct timespec& modified);
int set_modified_time_fd(int fd, const struct timespec& modified);

}  // namespace quorvel::platform::sync_calls
