// The few things the tool needs from the operating system, one source file per
// platform behind this header, so the run, the bundle writer and the profile code
// stay free of platform conditionals.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace clipbundle::platform {

// Path of a file in the current working directory, spelled the platform's way.
std::string local_path(const char* file_name);

// A binary read stream on path when it names a regular file, with its size in
// size; nullptr for anything else (errno is ENOENT when nothing is there). Never
// blocks on FIFOs or devices. The stream is unbuffered: callers read in blocks.
std::FILE* open_regular_file(const std::string& path, std::int64_t& size);

// A binary write stream on path, created when absent but not truncated; nullptr
// when it cannot be opened or is no file to write a bundle into (a FIFO, say).
// Never blocks.
std::FILE* open_for_writing(const std::string& path);

// Cuts the file under an open write stream to zero bytes. False on failure.
bool empty_file(std::FILE* file);

// Copies count bytes from offset of the file under from to the current end of
// what was written to to (flushed first). The bytes copied: fewer than count when
// from ends early; -1 when writing failed.
std::int64_t copy_range(std::FILE* from, std::uint64_t offset, std::FILE* to, std::uint64_t count);

// A new version of a file, written beside it and put in its place in one step,
// so that readers, a second run and a killed run see the old file or the new one
// whole, never a part.
struct Staged {
    std::FILE* stream = nullptr;  // nullptr when no temporary file could be made
    std::string name;             // its name in the folder; empty while it has none
};

// A temporary file in the folder of path's target (a symlink is followed), with
// the mode and, where the user may set it, the owner of the file open as current.
// Its stream is null when current is no regular file or no temporary can be made.
Staged stage_beside(const std::string& path, std::FILE* current);

// Flushes and syncs the staged file, closes it and renames it onto path's target.
// False when any step fails; nothing of the staged file is then left behind.
bool put_in_place(Staged& staged, const std::string& path);

// Closes and removes the staged file, if there is one.
void discard(Staged& staged);

// Replaces the file at path (for a symlink: the file it points to) with bytes,
// keeping its identity: permission bits, owner, links and attributes. False, with
// the file unchanged, when it cannot be written.
bool replace_file(const std::string& path, std::string_view bytes);

// True when stream is a terminal that shows UTF-8 (block characters and all).
bool utf8_terminal(std::FILE* stream);

// Makes the standard streams safe to use for the whole run: descriptors that are
// closed are opened on the null device, so that no file the program opens takes
// their place; writing to a pipe whose reader has gone fails instead of killing
// the process; standard output passes every byte unchanged.
void prepare_standard_streams();

}  // namespace clipbundle::platform
