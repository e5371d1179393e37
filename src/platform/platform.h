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

// A binary read stream on path when it names a regular file; nullptr for anything
// else (errno is ENOENT when nothing is there). Never blocks on FIFOs or devices.
std::FILE* open_regular_file(const std::string& path);

// A binary write stream on path, created or truncated; nullptr when it cannot be
// opened. Never blocks (a FIFO without a reader is refused).
std::FILE* open_for_writing(const std::string& path);

// Size in bytes of the file under an open stream; -1 when it cannot be told.
std::int64_t file_size(std::FILE* file);

// Replaces the file at path (for a symlink: the file it points to) with bytes in
// one step, keeping its permission bits. False, with the file unchanged, on failure.
bool replace_file(const std::string& path, std::string_view bytes);

// Makes standard output pass every byte unchanged (no LF to CR LF translation).
void use_binary_stdout();

}  // namespace clipbundle::platform
