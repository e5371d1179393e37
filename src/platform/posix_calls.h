// What the POSIX platform layer needs beyond the calls every POSIX system has.
// posix_linux.cpp answers with Linux's own calls; posix_portable.cpp, the
// portable build (macOS, the BSDs), with plain POSIX ones, taking the slower or
// plainer way each time.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace clipbundle::platform::posix {

// openat that never hands out a standard descriptor and closes on exec (shared).
int open_at(int folder, const char* path, int flags, mode_t mode = 0);

// An unnamed temporary in folder, open for reading and writing with mode: nothing
// is left of it when the run is killed. -1 where there is none to be had.
int make_unnamed(int folder, mode_t mode);

// True when a failed make_unnamed says the file system has no unnamed files,
// rather than that the folder takes no new file at all.
bool no_unnamed_files();

// True when the unnamed temporary fd can be given a name later (link_unnamed):
// not in a sandbox without /proc, say.
bool can_link_unnamed(int fd);

// Gives the unnamed temporary fd the name name in folder; false, with errno set,
// when no link can be made (EEXIST: a file of that name is there).
bool link_unnamed(int fd, int folder, const char* name);

// Marks the named temporary fd, just made, as held by this live run.
bool hold_temporary(int fd);

// True when no live run holds the temporary open at fd (see hold_temporary):
// it was left by a run that was killed.
bool unheld(int fd);

// Bits that no other user can guess, new for each process.
std::uint64_t unguessable_seed();

// Copies up to count bytes of in from *at on to out in the kernel, moving *at:
// the bytes copied, or -1 with errno set (ENOSYS where there is no such copy).
ssize_t copy_in_kernel(int in, off_t* at, int out, std::size_t count);

// Claims the blocks of length bytes of fd from offset on, the size unchanged:
// 0, or -1 with errno set (EOPNOTSUPP where only writing them claims them).
int claim_blocks(int fd, off_t offset, off_t length);

// Gives the temporary to exactly what the file from has beyond owner and mode
// (extended attributes, ACLs, inode flags): what from has is copied, what to has
// besides (inherited from the folder) is removed. False when one of them cannot
// be read, given or removed.
bool mirror_extras(int from, int to);

// Adds to blocked what the calls above may signal (a lease breaking, SIGIO).
void add_own_signals(sigset_t& blocked);

}  // namespace clipbundle::platform::posix
