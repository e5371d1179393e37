// The few things the tools need from the operating system, one source file per
// platform behind this header, so the run, the bundle writer, the profile code and
// the inspector stay free of platform conditionals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/facts.h"
#include "platform/text.h"

namespace clipbundle::platform {

namespace native {
struct Place;
}

// Path of a file in the current working directory, spelled the platform's way.
std::string local_path(const char* file_name);

// An open file of the platform's own (a descriptor, a handle), closed with the
// object unless released.
class File {
public:
    File() noexcept = default;
    explicit File(std::intptr_t native) noexcept : native_(native) {}
    File(File&& other) noexcept : native_(other.release()) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    explicit operator bool() const { return native_ != none; }
    std::intptr_t native() const { return native_; }
    // Gives the file up without closing it, to the process's end, which closes it
    // at no cost to the program.
    std::intptr_t release() noexcept {
        const std::intptr_t native = native_;
        native_ = none;
        return native;
    }

    static constexpr std::intptr_t none = -1;

private:
    std::intptr_t native_ = none;
};

// Where lines go: a descriptor or handle that the caller keeps open.
struct Output {
    std::intptr_t native;
};
Output standard_output();
Output standard_error();

// True when all of bytes went to out.
bool write_all(Output out, std::string_view bytes);

// What became of opening a file to read.
enum class Opened { ok, missing, failed };

// The file at path for reading when it is a regular file, with its size; never
// blocks on FIFOs or devices. opened tells why there is none: missing when nothing
// is there, failed for anything else (no right, no regular file, ...); reason
// gives the system's words for it ("No such file or directory").
File open_source(const std::string& path, std::int64_t& size, Opened* opened = nullptr, std::string* reason = nullptr);

// The system's words for why the call here that just failed did ("Permission
// denied", "No space left on device"): errno's, or GetLastError's on Windows.
std::string failure_reason();

// Reads the whole file at path into text: missing when nothing is there, failed
// when it cannot be read to its end. With keep, the file stays open there.
Opened read_whole(const std::string& path, Text& text, File* keep = nullptr);

// Reads up to count bytes at offset of file into bytes; how many it read (0 at
// the end), -1 on failure.
std::int64_t read_at(const File& file, std::uint64_t offset, void* bytes, std::size_t count);

// Standard input, byte for byte, read to its end or to most bytes, whichever comes
// first, into an unnamed temporary file that is read at any offset as a file opened
// by name is, and goes with its last handle; size tells how many bytes it holds.
// None, reason set, when it cannot be read or kept.
File standard_input_copy(std::uint64_t most, std::int64_t& size, std::string& reason);

// A second handle on file, closed on its own; none when the system gives none.
File duplicate(const File& file);

// True when the name path (a symlink there not followed) is the file open as file.
bool same_file(const File& file, const std::string& path);

// How a replacement goes about the file it replaces.
struct ReplaceOptions {
    // Create the file, empty, when beginning finds none (wav.bin, as a run's first
    // claim on it); otherwise the file only comes to be at commit.
    bool create = false;
    // Replace the file a symlink at the path points to, and keep it the file it is
    // to its users (a second name, an owner); otherwise the name is replaced, a
    // link there included, by a file of this user's.
    bool follow_links = true;
    // Write a FIFO or a device straight through instead of refusing it.
    bool allow_devices = false;
    // The file may be written in place where a rename would not keep it the same
    // file: its first byte stays 0 until everything after it is on disk, so a kill
    // never leaves a header that describes bytes not there. Without it such a file
    // is not replaced at all (begin or commit fails, the file as it was).
    bool first_byte_last = false;
};

// What a commit must find in place before it puts the new contents there: the
// size bytes at bytes that were read when planning them, or no file at all.
// The commit reads the file back into those bytes' own memory (a large file
// takes no second copy of it): they are as they were unless the commit tells
// changed; then they hold what the file holds, or a part of it, and their owner
// reads the file again.
struct Expected {
    bool absent = false;
    char* bytes = nullptr;
    std::size_t size = 0;
};

// New contents for a file, put in its place in one step, so readers, a second run
// and a killed run see the old file or the new one whole, never a part.
//
// Calling sequence:
//
//   begin(path, options, loaded)  idle -> rename, in place or stream; false: idle
//   write(bytes) / copy(...)      any number, in the way begun; refused when idle
//   commit(expected)              -> idle (done or changed) or spent (failed)
//   abort(empty_target)           any state -> idle, the lock given up; the destructor aborts
//   release()                     leaves what is open to the process's end
//
// Runs in one folder take turns: begin waits for a lock on the target's folder
// (the folder itself, whatever its spelling), held until the object is aborted
// or destroyed (after a commit too, so that the run's other files are written
// under it) or, released, to the process's end; one thread's replacements in one
// folder share it, and one in a second folder while another is held takes that
// folder's lock only if it is free (else it goes on without, sweeping nothing).
// So a temporary found in the folder is always a dead run's. The first temporary
// a process has in a folder it holds is named .clipbundle-tmp; one made while
// that is in use (setup.ini's while wav.bin's is written), or in a folder not
// held, target.clipbundle-tmp-XXXXXXXX. A killed run thus always leaves
// .clipbundle-tmp behind, and the next begin there that finds it taken removes
// it and sweeps the folder, as every second temporary's begin does too (and a
// begin in place, which makes none, finding it there), once while held: every
// temporary of those names there goes, the live one excepted.
// A .clipbundle-tmp of the user's own that cannot be removed (a folder that only
// grows) makes no temporary at all, so such a folder keeps what its first run
// left (that one, and a write-back's made beside it) and no more; one that
// is not a file, or in a sticky folder (another user's), is gone round by a
// temporary of a name of its own, and the sweep. A folder held as a second one
// (a setup.ini linked from another) is swept once while held, for what a run
// killed there left while it could not hold it.
//
// The ways, decided by begin:
//
//   rename    a regular file or none. The bytes go to a temporary beside the
//             target, which at commit takes the target's identity (owner,
//             group, mode; its attributes, ACL and flags, where it has any of
//             them: one with none keeps what its folder gives a new file), is synced, compared against
//             expected, renamed onto the target (swapped with it where
//             expected is given and the system can swap, and swapped back when
//             what it swapped out was changed meanwhile) and the folder synced.
//             Where the identity cannot be given or the rename is refused,
//             commit goes on in place with first_byte_last and fails without.
//   in place  first_byte_last and a file a rename would not keep (a second
//             name, a folder that takes no new file): the bytes are held; at
//             commit, under an exclusive lock on the file, its new length is
//             reserved, byte 0 is 0 until all else is synced, it is cut to the
//             new length, and set-id bits and a file capability are given back.
//   stream    a FIFO or a device, with allow_devices: the bytes are held, then
//             written through in one pass at commit.
//
// A file that lost its name between being opened and being looked at (renamed
// over) is opened again, never written.
//
// After commit: done, the new contents are in place; changed, nothing was
// written and the object is idle, ready for a new begin; failed, the old contents
// are as they were (in place with first_byte_last, they may start with 0) and
// the object is spent: only abort (which may empty the target) or release.
class Replacement {
public:
    enum class Result { done, changed, failed };

    Replacement() = default;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement();  // aborts what was not committed

    // Begins replacing path. False, with nothing changed, when the file cannot be
    // written: no right, a folder in its place, a FIFO or device not allowed, a
    // file that only a write in place would keep without first_byte_last.
    // loaded, when given, is the file path named when it was read (read_whole's
    // keep): where the system allows (and not with first_byte_last), it is the
    // target itself, not opened again, if path still names a file of its own (a
    // link there is followed as without it); a commit with expected then finds
    // whether path named it all along. Otherwise it is closed.
    bool begin(const std::string& path, const ReplaceOptions& options, File loaded = File());
    // Appends bytes; false when they cannot be kept (then commit fails).
    bool write(std::string_view bytes);
    // Appends pieces one after the other, as that many writes would, in one call
    // of the system where it has one.
    bool write(std::initializer_list<std::string_view> pieces);
    // Appends count bytes of source from offset: the bytes copied, fewer when the
    // source ends early; -1 when they cannot be kept.
    std::int64_t copy(const File& source, std::uint64_t offset, std::uint64_t count);
    // Puts the new contents in place, as told above.
    Result commit(const Expected* expected = nullptr);
    // Gives the new contents up and, with empty_target, cuts the target to nothing
    // through the file held open on it, never by name.
    void abort(bool empty_target = false);
    // Leaves what is still open (the lock too) to the process's end.
    void release();

private:
    enum class Mode { idle, rename, in_place, stream, spent };
    struct Way;

    bool open_target(const std::string& path);
    bool make_temporary(std::uint32_t mode);
    void forget_temporary();
    bool enter_in_place();
    Result commit_by_rename(const Expected* expected);
    Result commit_in_place();
    Result rename_into_place(const Expected* expected);
    Result in_place_instead();
    bool reopen_target(const native::Place& place);
    Result fail();
    void drop_temporary();
    void unlock();

    ReplaceOptions options_;
    Mode mode_ = Mode::idle;
    bool failed_ = false;         // a write or copy was lost: commit must fail
    int place_ = -1;              // the folder held, in the process's list of them
    std::string name_;            // the target's name in that folder
    File loaded_;                 // the file read, until begin takes it as the target or closes it
    File target_file_;            // the target, open for writing (or as read); none for a new file
    native::Facts target_facts_;  // what the target was when begun
    File temporary_file_;         // the temporary, open for reading and writing
    std::string temporary_;       // its name in the folder
    bool owns_name_ = false;      // that name is the folder's first (see make_temporary)
    std::uint64_t written_ = 0;   // bytes in the temporary
    std::string held_;            // the contents, for a write in place or straight through
};

// True when stream is a terminal that shows UTF-8 (block characters and all).
bool utf8_terminal(std::FILE* stream);

// Makes the process safe to write files from: standard descriptors that are closed
// are taken by the null device (never by a file the program opens), writing to a
// pipe whose reader has gone or past a file-size limit fails instead of killing
// the process, and standard output passes every byte unchanged.
void prepare_process();

}  // namespace clipbundle::platform
