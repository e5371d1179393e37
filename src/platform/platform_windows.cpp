#include "platform/platform.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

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

}  // namespace

std::string local_path(const char* file_name) { return std::string(".\\") + file_name; }

std::FILE* open_regular_file(const std::string& path) {
    std::FILE* file = _fsopen(path.c_str(), "rb", _SH_DENYNO);
    if (file == nullptr) return nullptr;
    struct _stat64 status {};
    if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
        (void)std::fclose(file);  // opened for reading only: nothing to lose
        errno = EINVAL;
        return nullptr;
    }
    return file;
}

std::FILE* open_for_writing(const std::string& path) { return _fsopen(path.c_str(), "wb", _SH_DENYNO); }

std::int64_t file_size(std::FILE* file) {
    struct _stat64 status {};
    if (_fstat64(_fileno(file), &status) != 0) return -1;
    return status.st_size;
}

bool replace_file(const std::string& path, std::string_view bytes) {
    const std::string temporary = path + ".tmp" + std::to_string(GetCurrentProcessId());
    if (!write_new_file(temporary, bytes)) return false;
    // ReplaceFile keeps the old file's attributes and security; a new file is just moved in.
    const bool exists = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    const bool ok = exists ? ReplaceFileA(path.c_str(), temporary.c_str(), nullptr,
                                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                           : MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) DeleteFileA(temporary.c_str());
    return ok;
}

void use_binary_stdout() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace clipbundle::platform
