#include "platform/platform.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>

namespace clipbundle::platform {
namespace {

// True when all of bytes went to the file handle.
bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// Writes bytes to a new file at path, flushed to disk; false (and no file) on failure.
bool write_new_file(const std::string& path, std::string_view bytes) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = write_all(file, bytes) && FlushFileBuffers(file);
    ok = CloseHandle(file) && ok;
    if (!ok) DeleteFileA(path.c_str());
    return ok;
}

// A name beside path that no other file has yet, for a temporary.
std::string temporary_name(const std::string& path, int attempt) {
    return path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
}

// True when the file at path could be deleted now: no one holds it open without
// sharing deletion. Otherwise ReplaceFile fails, and may leave a temporary behind.
bool deletable(const std::string& path) {
    const HANDLE file = CreateFileA(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// Moves the file at from onto path in one step. ReplaceFile keeps the old file's
// attributes and security; a path with no file yet just takes the new one. Never
// moves anything onto a folder.
bool move_into_place(const std::string& from, const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return MoveFileExA(from.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !deletable(path)) return false;
    return ReplaceFileA(path.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
}

// The handle under a stdio stream.
HANDLE handle_of(std::FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

}  // namespace

std::string local_path(const char* file_name) { return std::string(".\\") + file_name; }

std::FILE* open_regular_file(const std::string& path, std::int64_t& size) {
    // Shared for deleting too, so that a source named wav.bin does not keep the
    // new bundle from being renamed onto it.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
        return nullptr;
    }
    LARGE_INTEGER length{};
    // Devices (NUL, CON) and pipes are no sources; folders do not open without backup semantics.
    const int fd = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &length)
                       ? _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY)
                       : -1;
    std::FILE* stream = fd < 0 ? nullptr : _fdopen(fd, "rb");
    if (stream == nullptr) {
        if (fd < 0) CloseHandle(file);
        else _close(fd);
        errno = EINVAL;
        return nullptr;
    }
    size = length.QuadPart;
    (void)std::setvbuf(stream, nullptr, _IONBF, 0);  // cannot fail before any I/O
    return stream;
}

std::FILE* open_for_writing(const std::string& path) {
    // Shared for deleting too, so that the finished bundle can be renamed onto it.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    // A pipe or a device in the bundle's place would take the bytes and keep none.
    const int fd = GetFileType(file) == FILE_TYPE_DISK
                       ? _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY)
                       : -1;
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr) _close(fd);
    return stream;
}

bool empty_file(std::FILE* file) {
    return std::fflush(file) == 0 && _chsize_s(_fileno(file), 0) == 0 && _fseeki64(file, 0, SEEK_SET) == 0;
}

std::int64_t copy_range(std::FILE* from, std::uint64_t offset, std::FILE* to, std::uint64_t count) {
    if (_fseeki64(from, static_cast<__int64>(offset), SEEK_SET) != 0) return 0;
    std::uint64_t copied = 0;
    char block[16384];
    while (copied < count) {
        const std::size_t want = count - copied < sizeof block ? static_cast<std::size_t>(count - copied) : sizeof block;
        const std::size_t got = std::fread(block, 1, want, from);
        if (std::fwrite(block, 1, got, to) != got) return -1;
        copied += got;
        if (got < want) break;
    }
    return std::fflush(to) == 0 ? static_cast<std::int64_t>(copied) : -1;
}

Staged stage_beside(const std::string& path, std::FILE* current) {
    if (GetFileType(handle_of(current)) != FILE_TYPE_DISK) return {};
    for (int attempt = 0; attempt < 100; ++attempt) {
        Staged staged{nullptr, temporary_name(path, attempt)};
        const HANDLE file = CreateFileA(staged.name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return {};
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
        staged.stream = fd < 0 ? nullptr : _fdopen(fd, "wb");
        if (staged.stream == nullptr) {
            if (fd < 0) CloseHandle(file);
            else _close(fd);
            DeleteFileA(staged.name.c_str());
            return {};
        }
        return staged;
    }
    return {};
}

bool put_in_place(Staged& staged, const std::string& path) {
    bool ok = std::fflush(staged.stream) == 0 && FlushFileBuffers(handle_of(staged.stream));
    ok = std::fclose(staged.stream) == 0 && ok;
    staged.stream = nullptr;
    ok = ok && move_into_place(staged.name, path);
    if (!ok) DeleteFileA(staged.name.c_str());
    staged.name.clear();
    return ok;
}

void discard(Staged& staged) {
    if (staged.stream != nullptr) (void)std::fclose(staged.stream);  // its bytes are given up
    if (!staged.name.empty()) DeleteFileA(staged.name.c_str());
    staged = {};
}

bool replace_file(const std::string& path, std::string_view bytes) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = temporary_name(path, attempt);
        if (!write_new_file(temporary, bytes)) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return false;
        }
        const bool ok = move_into_place(temporary, path);
        if (!ok) DeleteFileA(temporary.c_str());
        return ok;
    }
    return false;
}

bool utf8_terminal(std::FILE* stream) {
    DWORD mode = 0;
    return GetConsoleMode(handle_of(stream), &mode) && GetConsoleOutputCP() == CP_UTF8;
}

void prepare_standard_streams() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace clipbundle::platform
