// What the POSIX platform layer needs beyond the calls every POSIX system has.
// posix_linux.cpp answers with Linux's own calls; posix_portable.cpp, the
// portable build (macOS, the BSDs), with plain POSIX ones, taking the slower or
// plainer way each time.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace clipbundle::platform::posix {

// openat that never hands out a standard descriptor and closes on exec (shared).
int open_at(int folder, const char* path, int flags, mode_t mode = 0);

// Bits that no other user can guess, new for each process.
std::uint64_t unguessable_seed();

// Calls each with the name of every entry of folder, listed from its offset (a
// folder just opened: from the start) on, which it moves.
void list_names(int folder, const std::function<void(const char*)>& each);

// Copies up to count bytes of in from *at on to out at *to in the kernel, moving
// both: the bytes copied, or -1 with errno set (ENOSYS where there is no such copy).
ssize_t copy_in_kernel(int in, off_t* at, int out, off_t* to, std::size_t count);

// Writes the count pieces of vec, one after the other, to fd at offset, as
// pwritev does (in one call of the system where it has one): the bytes written,
// or -1 with errno set.
ssize_t write_pieces(int fd, const iovec* vec, int count, off_t offset);

// Claims the blocks of length bytes of fd from offset on, the size unchanged:
// 0, or -1 with errno set (EOPNOTSUPP where only writing them claims them).
int claim_blocks(int fd, off_t offset, off_t length);

// Gives the temporary to exactly what the file from has beyond owner and mode
// (extended attributes, ACLs, inode flags): what from has is copied, what to has
// besides (inherited from the folder) is removed; where from has none of them,
// to is left as the folder made it. False when one of them cannot be read,
// given or removed; changed tells whether to was changed at all.
bool mirror_extras(int from, int to, bool& changed);

// The file capability of fd (in has); put back after a write in place cleared it.
bool capability_of(int fd, std::string& value);
void set_capability(int fd, const std::string& value);

// Renames from onto to in folder, both swapping names: 0, or -1 with errno set
// (EINVAL or ENOSYS where the file system or system cannot swap).
int rename_exchange(int folder, const char* from, const char* to);
// Renames from to to in folder only where nothing is at to: 0, or -1 with errno
// set (EEXIST when something is).
int rename_no_replace(int folder, const char* from, const char* to);

// A write lease on fd, which another program's open of the file breaks: taken,
// still unbroken, given up. False where there are none.
bool take_lease(int fd);
bool lease_held(int fd);
void drop_lease(int fd);

// Adds to blocked what the calls above may signal (a lease breaking, SIGIO).
void add_own_signals(sigset_t& blocked);

}  // namespace clipbundle::platform::posix
