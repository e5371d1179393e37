// The calls of the system that the file replacement (replacement.cpp) is made
// of, answered once per platform (platform_posix.cpp, platform_windows.cpp). Each
// is one thing the system does, with no decision of the replacement's own: the
// ways, the order, the naming and the sweep are all in replacement.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/facts.h"
#include "platform/platform.h"

namespace clipbundle::platform::native {

// A folder the replacement works in: open (its handle locks it, lists it and, on
// POSIX, is what names in it are relative to), as spelt, and what it is.
struct Place {
    File folder;
    File lock;          // the lock, where the system keeps it apart from the folder
    std::string path;   // prefix that names a file in it: "" or "dir/" ("dir\\")
    FileId id;          // once identify has found it
    bool identified = false;
};

// Splits path into the folder prefix (as Place::path) and the name in it.
void split(const std::string& path, std::string& folder, std::string& name);

// Opens the folder of prefix folder into place; false when it cannot be opened.
bool open_place(const std::string& folder, Place& place);
// Finds what the folder of place is (its id); false when that cannot be had.
bool identify(Place& place);

// Waits until no other process holds the lock of place (with wait; else only
// takes it when it is free), then holds it until unlock_place or the process
// ends: a lock on the folder itself (not on its spelling), shared by every user
// and session. False when there is none to take.
bool lock_place(Place& place, bool wait);
void unlock_place(Place& place);

// Calls each with every name in place.
void each_name(const Place& place, const std::function<void(std::string_view)>& each);

// Removes name from place; false when it is not removed.
bool remove(const Place& place, const std::string& name);

// Opens name in place for writing (and reading, with read_too), a symlink there
// not followed (Kind::link, and no file); created empty with create. facts tells
// what it is (Kind::missing and no file when nothing is there). No file and
// Kind::other when it cannot be opened (no right, a folder there, a FIFO without
// a reader). Opened with read_too, it is held without write sharing where the
// system has it: so it is compared with what it should hold and kept so.
File open_target(const Place& place, const std::string& name, bool create, bool read_too, Facts& facts);

// The target as open_target opens it, from loaded, the file at name as it was
// read (open for reading), where the system lets a replacement go on with it:
// when name in place is a regular file, the facts are that one's (the commit
// finds out whether it is loaded) and loaded is the file given back. Otherwise,
// or where the system needs the target opened its own way, loaded is closed and
// the target opened by open_target.
File adopt_target(const Place& place, const std::string& name, File& loaded, bool create, bool read_too, Facts& facts);

// Where the symlink name in place leads in the end, links followed: a path.
std::string link_end(const Place& place, const std::string& name);

// Facts of an open file; false when they cannot be had.
bool facts_of(const File& file, Facts& facts);

// Keeps the target (name in place, open as target) from changing unnoticed from
// here to let_go: a write lease on target where there are leases (another
// program's open of the file breaks it; watched then set), or a second handle
// on it, in guard, that shares no writing (target then closed). The file to
// compare is guard where there is one, else target. False when it cannot be kept
// so now (another program has it open for writing).
bool hold_unchanged(const Place& place, const std::string& name, File& target, File& guard, bool& watched);
// False when the lease on target was broken (another program opened it since).
bool still_watched(const File& target);
void let_go(const File& target);

// What became of making a temporary.
enum class Made { made, name_taken, no_new_file, failed };

// A new file name in place, which must not exist, open for reading and writing
// with mode (POSIX bits; the umask applies).
File make_temporary(const Place& place, const std::string& name, std::uint32_t mode, Made& made);

// Random bits, new for each call, that no other user can guess.
std::uint64_t random_bits();

// True when all of bytes went to file at offset.
bool write_at(const File& file, std::string_view bytes, std::uint64_t offset);
// True when the count pieces, one after the other, all went to file at offset.
bool write_pieces_at(const File& file, const std::string_view* pieces, std::size_t count, std::uint64_t offset);

// Copies count bytes of from at offset to to at at (in the kernel where it can):
// the bytes copied, fewer when from ends early or cannot be read on; -1 when
// writing them failed.
std::int64_t copy_at(const File& from, std::uint64_t offset, const File& to, std::uint64_t at, std::uint64_t count);

// Data and size of file on the disk; false when they are not.
bool sync(const File& file);
// The folder's names on the disk, where the system can (the data are synced).
void sync_place(const Place& place);

enum class Reserved { claimed, unsupported, failed };
// Claims the blocks of file from offset on for length bytes, its size unchanged.
Reserved reserve(const File& file, std::uint64_t offset, std::uint64_t length);

// Cuts or extends file to size; false when it cannot.
bool truncate(const File& file, std::uint64_t size);

// Locks file for writing it in place, waiting for another holder.
bool lock_file(const File& file);

// Gives the temporary to exactly what makes the file from (of facts was) the
// file it is to its users (owner, group, mode with set-id bits, attributes, ACL,
// flags), no more and no fewer. False when one cannot be given or read.
bool give_identity(const File& from, const Facts& was, const File& to);

// What a write into a file may take from it and what it is given back after a
// write in place (set-id bits, a file capability).
struct Clearable {
    std::uint32_t mode = 0;
    std::string capability;
    bool has_capability = false;
};
Clearable clearable_of(const File& file);
void give_back(const File& file, const Clearable& kept);

// How a temporary is moved onto its target's name.
enum class Onto {
    replace,     // whatever is there goes
    no_replace,  // only where nothing is there (exists otherwise)
    exchange,    // the two swap names (no_swap, nothing done, where the system cannot swap)
};

enum class Moved { moved, exchanged, exists, no_swap, refused, failed };
// Moves temporary (named from) onto to, both in place. refused when the system
// will not put a new file at to (mounted over, a sticky folder, held or mapped).
// Where the system moves no file open for writing and puts none where one is
// open (Windows), temporary and target are closed first (reopen opens the
// temporary again to read; open_target, the target).
Moved move_onto(const Place& place, File& temporary, File& target, const std::string& from, const std::string& to,
                Onto how);

// A target the commit is done with: closed where an open handle keeps others
// from removing it or its folder (Windows), else left to the process's end.
void done_with(File& target);

// The file name in place, opened again for reading.
File reopen(const Place& place, const std::string& name);

// Swaps two names in place back; false when it cannot.
bool swap_back(const Place& place, const std::string& a, const std::string& b);

// Facts of the file at name in place, a symlink there not followed.
bool facts_at(const Place& place, const std::string& name, Facts& facts);

}  // namespace clipbundle::platform::native
