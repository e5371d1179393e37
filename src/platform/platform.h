// The few things the tools need from the operating system, one source file per
// platform behind this header, so the run, the bundle writer, the profile code and
// the inspector stay free of platform conditionals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace clipbundle::platform {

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
Opened read_whole(const std::string& path, std::string& text, File* keep = nullptr);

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
    // Replace the file a symlink at the path points to, not the link.
    bool follow_links = true;
    // Write a FIFO or a device straight through instead of refusing it.
    bool allow_devices = false;
    // Written in place, the file's first byte stays 0 until everything after it is
    // on disk, so a kill never leaves a header that describes bytes not there.
    bool first_byte_last = false;
};

// What a commit must find in place before it puts the new contents there: the
// bytes read when planning them, or no file at all.
struct Expected {
    bool absent = false;
    std::string_view bytes;
};

// New contents for a file, put in its place in one step, so readers, a second run
// and a killed run see the old file or the new one whole, never a part.
//
// begin decides the way, once; commit may only move from renaming to in place:
//
//   stream    a FIFO or a device (allowed): the bytes are held, then written
//             through in one pass at commit.
//   rename    the bytes go to a temporary beside the target, made in one place
//             and held by this run from the moment it has a name (a killed run's
//             is one no run holds, which the next run removes). Unnamed where the
//             system allows it (named at commit, just before the rename), else
//             named at once. At commit the temporary takes the target's identity
//             (owner and group, extended attributes, ACL and inode flags exactly,
//             mode with set-id bits), is synced, checked against expected, and
//             renamed onto the target while its name is still this run's; the
//             folder is synced. Where the identity cannot be given (another
//             user's file, an attribute that cannot be set) or the rename is
//             refused (a mount point, a sticky folder), the temporary's bytes are
//             read back and commit goes on in place.
//   in place  a second name, or a folder that takes no new file: the bytes are
//             held; at commit, under an exclusive lock taken at begin (or when
//             moving from rename) and held to the end, the new length is reserved,
//             the first byte is 0 (with first_byte_last) until all else is
//             synced, and the file is cut to the new length.
//
// abort removes the temporary (by name only while the name is still this run's)
// and, asked to, empties the target through the file it holds open, never by name.
class Replacement {
public:
    enum class Result { done, changed, failed };

    Replacement() = default;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement();  // aborts what was not committed

    // Begins replacing path. False, with nothing changed, when the file cannot be
    // written: no right, a folder in its place, a FIFO or device not allowed.
    bool begin(const std::string& path, const ReplaceOptions& options);
    // Appends bytes; false when they cannot be kept.
    bool write(std::string_view bytes);
    // Appends count bytes of source from offset: the bytes copied, fewer when the
    // source ends early; -1 when they cannot be kept.
    std::int64_t copy(const File& source, std::uint64_t offset, std::uint64_t count);
    // Puts the new contents in place. changed (and nothing written) when expected
    // is given and the target no longer holds it; failed when they cannot be put
    // there, the old contents then left as they were, except that a file written
    // in place with first_byte_last may be left starting with 0.
    Result commit(const Expected* expected = nullptr);
    // Gives the new contents up and, with empty_target, cuts the target to nothing.
    void abort(bool empty_target = false);
    // Leaves what is still open to the process's end.
    void release();

private:
    enum class Mode { idle, rename, in_place, stream };

    Result commit_in_place(const Expected* expected);
    Result commit_by_rename(const Expected* expected);
    Result commit_in_place_instead(const Expected* expected);
    bool enter_in_place();
    void drop_temporary();

    ReplaceOptions options_;
    Mode mode_ = Mode::idle;
    bool failed_ = false;       // a write or copy was lost: commit must fail
    std::string target_;        // the file replaced, links followed as asked
    std::string temporary_;     // the temporary's name in the folder, while it has one
    File target_file_;          // the target, open for writing; none for a new file
    File folder_;               // the target's folder, where the temporary is made
    File temporary_file_;       // the temporary, open for reading and writing
    std::string held_;          // the contents, for a write in place or straight through

    // Windows only: the named lock that the runs replacing one file take turns on,
    // held from begin to the end of the commit or the abort.
    File lock_;
};

// True when stream is a terminal that shows UTF-8 (block characters and all).
bool utf8_terminal(std::FILE* stream);

// Makes the process safe to write files from: standard descriptors that are closed
// are taken by the null device (never by a file the program opens), writing to a
// pipe whose reader has gone or past a file-size limit fails instead of killing
// the process, and standard output passes every byte unchanged.
void prepare_process();

}  // namespace clipbundle::platform
