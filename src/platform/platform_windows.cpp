#define _CRT_RAND_S  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C runtime's switch for rand_s
#include "platform/platform.h"
#include "platform/windows_calls.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>

namespace clipbundle::platform {

namespace windows {

const Calls& system_calls() {
    static const Calls system{CreateFileA,     ReplaceFileA,     MoveFileExA,
                              DeleteFileA,     GetFileAttributesA, WriteFile,
                              ReadFile,        FlushFileBuffers, SetFilePointerEx,
                              SetEndOfFile,    SetFileInformationByHandle, GetFileInformationByHandle,
                              LockFileEx,      CreateMutexA,     WaitForSingleObject,
                              ReleaseMutex,    GetConsoleMode,   GetConsoleOutputCP};
    return system;
}

Calls& calls() {
    static Calls in_use = system_calls();
    return in_use;
}

}  // namespace windows

namespace {

using windows::calls;

// The handle a File holds.
HANDLE handle(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }

// A File on handle, none for INVALID_HANDLE_VALUE (which is -1, as File::none).
File file_of(HANDLE handle) { return File(reinterpret_cast<std::intptr_t>(handle)); }

// True when all of bytes went to the file handle at its position.
bool write_fully(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!calls().write_file(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// True when all of bytes went to the file handle at offset.
bool write_fully_at(HANDLE file, std::string_view bytes, std::uint64_t offset) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    return calls().set_file_pointer(file, at, nullptr, FILE_BEGIN) && write_fully(file, bytes);
}

// The folder that holds path (with its separator), and the name it has there.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string name_in_folder(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What every temporary made beside a file is called after the file's own name.
constexpr char temporary_suffix[] = ".clipbundle-tmp-";

// Eight letters from the system's random numbers.
std::string unguessable_letters() {
    static unsigned count = 0;
    unsigned random = 0;
    if (rand_s(&random) != 0) random = GetTickCount() ^ (GetCurrentProcessId() << 12);
    unsigned long long seed = (static_cast<unsigned long long>(random) << 20) ^ ++count;
    std::string letters(8, 'a');
    for (char& c : letters) {
        c = "abcdefghijklmnopqrstuvwxyz234567"[seed & 31];
        seed = (seed >> 5) * 0x9E3779B97F4A7C15ull + random;
    }
    return letters;
}

// A minute, in the 100 ns units of file times.
constexpr unsigned long long minute = 600000000ull;

// Removes the temporaries beside path that killed runs left: exactly the names
// this code gives them, older than a minute (a live run holds its own open and
// unshared until the moment it renames it, and no run takes a minute).
void sweep_left_behind(const std::string& path) {
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA((path + temporary_suffix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FILETIME now_time{};
    GetSystemTimeAsFileTime(&now_time);
    const auto as_number = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    const unsigned long long now = as_number(now_time);
    do {
        const std::string name = found.cFileName;
        const bool ours = name.size() == name_in_folder(path).size() + sizeof temporary_suffix - 1 + 8;
        if (ours && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            as_number(found.ftLastWriteTime) + minute < now)
            (void)calls().delete_file((folder_of(path) + name).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// Attributes a new file can be given and a rename would otherwise lose.
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE;

// True when a file of these attributes and links stays the same file when
// another is put in its place by ReplaceFile, which keeps its security and the
// attributes above: one name, and nothing that a new file cannot be given.
bool rename_keeps_identity(const BY_HANDLE_FILE_INFORMATION& info) {
    const DWORD lost = FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_SPARSE_FILE |
                       FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
    return info.nNumberOfLinks == 1 && (info.dwFileAttributes & lost) == 0;
}

// A new temporary beside path with attributes, its name in name; none when the
// folder takes no new file.
File make_temporary(const std::string& path, DWORD attributes, std::string& name) {
    sweep_left_behind(path);
    for (int attempt = 0; attempt < 10; ++attempt) {
        name = path + temporary_suffix + unguessable_letters();
        // Unshared, so no other run can remove it while it is being written.
        const HANDLE file = calls().create_file(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                attributes, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file_of(file);
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    name.clear();
    return File();
}

// True when the file at path could be deleted now: no one holds it open without
// sharing deletion. Otherwise ReplaceFile fails.
bool deletable(const std::string& path) {
    const File file = file_of(calls().create_file(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

// The identity of the file open as file, or of the file at path (a link there
// not followed); false when it cannot be had.
bool identity_of(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
    return calls().file_information(file, &info) != 0;
}
bool identity_at(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    const File named = file_of(calls().create_file(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                   nullptr, OPEN_EXISTING,
                                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return named && identity_of(handle(named), info);
}

// True when the file open as file is the one at path. A volume of serial 0 is
// one not known (Wine gives it for a file open before it was renamed).
bool is_at(HANDLE file, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    if (!identity_of(file, a) || !identity_at(path, b)) return false;
    const bool same_volume = a.dwVolumeSerialNumber == b.dwVolumeSerialNumber || a.dwVolumeSerialNumber == 0 ||
                             b.dwVolumeSerialNumber == 0;
    return same_volume && a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// What became of putting the new file in the old one's place.
enum class Moved {
    done,      // the new file has the name, the old one is gone
    in_place,  // the old file keeps (or has again) the name: the contents go into it
    failed,    // neither: the old file, if any, keeps the name and nothing was left
};

// After ReplaceFile stopped half-way with the old file (open as old) under the
// backup's name: the old file is given its name back when that is free, and the
// backup's name, which this run made, is gone either way.
Moved put_back(HANDLE old, const std::string& backup, const std::string& path) {
    if (!is_at(old, backup)) return is_at(old, path) ? Moved::in_place : Moved::failed;
    if (calls().move_file(backup.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) return Moved::in_place;
    (void)calls().delete_file(backup.c_str());
    return Moved::failed;
}

// Moves the temporary from onto path. ReplaceFile keeps the old file's security
// and attributes; it moves the old file to the backup's name and then the new one
// to path, two steps that runs of this program never see apart (they take turns
// on a lock), and the backup is removed at once. When the old file (open as old)
// cannot be removed, being mapped by another program, it is put back in its
// place. A path with no file yet (old none) just takes the new one.
Moved move_into_place(const std::string& from, const std::string& path, HANDLE old) {
    if (old == INVALID_HANDLE_VALUE)
        return calls().move_file(from.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) ? Moved::done : Moved::failed;
    // Held by another program without delete sharing: ReplaceFile would fail.
    if (!deletable(path)) return Moved::in_place;
    const std::string backup = path + temporary_suffix + unguessable_letters();
    if (!calls().replace_file(path.c_str(), from.c_str(), backup.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                              nullptr))
        return put_back(old, backup, path);
    if (calls().delete_file(backup.c_str())) return Moved::done;
    // Mapped: the old file goes back over the new one, which this run made.
    if (calls().move_file(backup.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Moved::in_place;
    // The new file is held by a reader already: it stays, and so must the old one,
    // until the program that maps it lets it go and a later run removes it.
    return Moved::done;
}

// Writes bytes over the file at file, its length reserved first; with
// first_byte_last the first byte is 0 until the rest is flushed to disk, whatever
// the file held before (an empty file too), and nothing of the old file stays
// past the new end.
bool overwrite(HANDLE file, std::string_view bytes, bool first_byte_last) {
    FILE_ALLOCATION_INFO reserve{};
    reserve.AllocationSize.QuadPart = static_cast<LONGLONG>(bytes.size());
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return false;
    if (static_cast<std::uint64_t>(size.QuadPart) < bytes.size() &&
        !calls().set_file_information(file, FileAllocationInfo, &reserve, sizeof reserve) &&
        GetLastError() == ERROR_DISK_FULL)
        return false;
    const bool mark = first_byte_last && !bytes.empty();
    if (mark && !write_fully_at(file, std::string_view("\0", 1), 0)) return false;
    const std::size_t from = mark ? 1 : 0;
    if (!write_fully_at(file, bytes.substr(std::min(from, bytes.size())), from) || !calls().set_end_of_file(file))
        return false;
    if (mark && (!calls().flush_file_buffers(file) || !write_fully_at(file, bytes.substr(0, 1), 0))) return false;
    return calls().flush_file_buffers(file) != 0;
}

// Reads up to count bytes at offset of file; how many it read, -1 on failure.
std::int64_t read_from(HANDLE file, std::uint64_t offset, void* bytes, std::size_t count) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD got = 0;
    if (calls().read_file(file, bytes, chunk, &got, &at)) return got;
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

// True when the file at path holds exactly what expected says, or is absent as expected.
bool holds(const std::string& path, const Expected& expected) {
    std::string now;
    const Opened opened = read_whole(path, now);
    return expected.absent ? opened == Opened::missing : opened == Opened::ok && now == expected.bytes;
}

// Locks the file for the whole of a write in place, so runs take turns even from
// other machines on a shared folder: a lock on a byte far past any data, which no
// reader of the data ever meets.
bool lock_for_writing(HANDLE file) {
    OVERLAPPED beyond{};
    beyond.Offset = 0xFFFFFFFEu;
    beyond.OffsetHigh = 0x7FFFFFFFu;
    return calls().lock_file(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &beyond) != 0;
}

// The name of the lock that the runs replacing the file at path take turns on:
// from its full path, letters in either case alike (the file system ignores
// case), in the session's own namespace. A hash keeps it short and free of
// backslashes.
std::string lock_name(const std::string& path) {
    char full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    std::string name = length > 0 && length < sizeof full ? std::string(full, length) : path;
    unsigned long long hash = 0xCBF29CE484222325ull;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        hash = (hash ^ (byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte)) * 0x100000001B3ull;
    }
    char text[17];
    for (int i = 0; i < 16; ++i) text[i] = "0123456789abcdef"[(hash >> (60 - 4 * i)) & 15];
    text[16] = '\0';
    return std::string("Local\\clipbundle-replace-") + text;
}

// Takes the lock for path: waits while another run holds it. One that a killed
// run held (abandoned) counts as taken. None when the system gives no lock.
File take_lock(const std::string& path) {
    const HANDLE mutex = calls().create_mutex(nullptr, FALSE, lock_name(path).c_str());
    if (mutex == nullptr) return File();
    File lock = file_of(mutex);
    const DWORD waited = calls().wait_for(handle(lock), INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return File();
    return lock;
}

// Gives the lock up (closing it alone would keep it held to the thread's end).
void drop_lock(File& lock) {
    if (lock) (void)calls().release_mutex(handle(lock));
    lock = File();
}

// The Windows error of a failed open as what it means here.
Opened why_not_opened() {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Opened::missing : Opened::failed;
}

}  // namespace

std::string local_path(const char* file_name) { return std::string(".\\") + file_name; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (native_ != none) CloseHandle(handle(*this));
        native_ = other.release();
    }
    return *this;
}

File::~File() {
    if (native_ != none) CloseHandle(handle(*this));
}

Output standard_output() { return {reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE))}; }
Output standard_error() { return {reinterpret_cast<std::intptr_t>(GetStdHandle(STD_ERROR_HANDLE))}; }

bool write_all(Output out, std::string_view bytes) { return write_fully(reinterpret_cast<HANDLE>(out.native), bytes); }

std::string failure_reason() {
    const DWORD error = GetLastError();
    char text[512];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    std::string words(text, length);
    // The system's sentences end in a full stop and a line break, which a message here ends itself.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.' || words.back() == ' '))
        words.pop_back();
    return words.empty() ? "error " + std::to_string(error) : words;
}

File open_source(const std::string& path, std::int64_t& size, Opened* opened, std::string* reason) {
    // Shared for deleting too, so that a source named wav.bin does not keep the
    // new bundle from being renamed onto it.
    File file = file_of(calls().create_file(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const Opened why = file ? Opened::ok : why_not_opened();
    if (!file && reason != nullptr) *reason = failure_reason();
    LARGE_INTEGER length{};
    // Devices (NUL, CON) and pipes are no sources; folders do not open without backup semantics.
    if (file && GetFileType(handle(file)) != FILE_TYPE_DISK) {
        if (reason != nullptr) *reason = "not a regular file";
        file = File();
    } else if (file && !GetFileSizeEx(handle(file), &length)) {
        if (reason != nullptr) *reason = failure_reason();
        file = File();
    }
    if (opened != nullptr) *opened = file ? Opened::ok : why == Opened::ok ? Opened::failed : why;
    if (file) size = length.QuadPart;
    return file;
}

Opened read_whole(const std::string& path, std::string& text, File* keep) {
    File here;
    File& file = keep != nullptr ? *keep : here;
    file = file_of(calls().create_file(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return why_not_opened();
    LARGE_INTEGER size{};
    if (GetFileType(handle(file)) != FILE_TYPE_DISK || !GetFileSizeEx(handle(file), &size)) return Opened::failed;
    // One string sized from the file's length, with room to spare: it grows only
    // when the file grows under the read, and a key added later fits.
    constexpr std::size_t room = 65536;
    text.assign(static_cast<std::size_t>(size.QuadPart) + room, '\0');
    std::size_t held = 0;
    for (;;) {
        if (held == text.size()) text.resize(held + room);
        const std::int64_t got = read_from(handle(file), held, &text[held], text.size() - held);
        if (got < 0) return Opened::failed;
        if (got == 0) break;
        held += static_cast<std::size_t>(got);
    }
    text.resize(held);
    return Opened::ok;
}

std::int64_t read_at(const File& file, std::uint64_t offset, void* bytes, std::size_t count) {
    return read_from(handle(file), offset, bytes, count);
}

File standard_input_copy(std::uint64_t most, std::int64_t& size, std::string& reason) {
    // The handle's bytes are read as they are: no text mode comes between.
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    File copy;
    if (GetTempPathA(sizeof folder, folder) != 0 && GetTempFileNameA(folder, "cbi", 0, name) != 0)
        copy = file_of(CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!copy) {
        reason = "no temporary file to hold it: " + failure_reason();
        return File();
    }
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char block[16384];
    std::uint64_t held = 0;
    while (held < most) {
        const DWORD want = most - held < sizeof block ? static_cast<DWORD>(most - held) : DWORD{sizeof block};
        DWORD got = 0;
        if (!ReadFile(input, block, want, &got, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) break;  // a pipe's writer is done: its end
            reason = failure_reason();
            return File();
        }
        if (got == 0) break;
        if (!write_fully(handle(copy), std::string_view(block, got))) {
            reason = "cannot be held in a temporary file: " + failure_reason();
            return File();
        }
        held += got;
    }
    size = static_cast<std::int64_t>(held);
    return copy;
}

File duplicate(const File& file) {
    HANDLE second = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), handle(file), GetCurrentProcess(), &second, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return File();
    return file_of(second);
}

bool same_file(const File& file, const std::string& path) { return is_at(handle(file), path); }

Replacement::~Replacement() { abort(); }

bool Replacement::begin(const std::string& path, const ReplaceOptions& options) {
    abort();
    options_ = options;
    failed_ = false;
    target_ = path;
    // Held to the end of the commit or the abort: a second run opens the file only
    // once this one has put it in place, never while its name is moved aside.
    lock_ = take_lock(path);
    if (!lock_) return false;
    // Shared for deleting too, so that the new contents can be renamed onto it
    // while this handle stays open. A symlink that is not to be followed is opened
    // itself and replaced.
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (options.follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    target_file_ = file_of(calls().create_file(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               options.create ? OPEN_ALWAYS : OPEN_EXISTING, flags, nullptr));
    if (!target_file_ && (options.create || why_not_opened() != Opened::missing)) {
        abort();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (target_file_) {
        // A pipe or a device in the file's place would take the bytes and keep none.
        // A read-only file is refused as Windows refuses it, also where the system
        // lets it be opened for writing (Wine, for root).
        if (GetFileType(handle(target_file_)) != FILE_TYPE_DISK || !identity_of(handle(target_file_), info) ||
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
            abort();
            return false;
        }
    }
    const bool link_itself = target_file_ && !options.follow_links && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (link_itself) target_file_ = File();
    const DWORD attributes = target_file_ ? (info.dwFileAttributes & kept_attributes) | FILE_ATTRIBUTE_NORMAL
                                          : FILE_ATTRIBUTE_NORMAL;
    if (!target_file_ || rename_keeps_identity(info)) {
        temporary_file_ = make_temporary(path, attributes, temporary_);
        if (temporary_file_) {
            mode_ = Mode::rename;
            return true;
        }
    }
    if (!target_file_ || !lock_for_writing(handle(target_file_))) {
        abort();
        return false;
    }
    mode_ = Mode::in_place;
    return true;
}

bool Replacement::write(std::string_view bytes) {
    // The contents are held in memory on every way: a rename that fails is
    // followed by a write in place.
    held_.append(bytes);
    if (mode_ == Mode::rename) failed_ = failed_ || !write_fully(handle(temporary_file_), bytes);
    return !failed_;
}

std::int64_t Replacement::copy(const File& source, std::uint64_t offset, std::uint64_t count) {
    std::string block(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 20)), '\0');
    std::uint64_t copied = 0;
    while (copied < count) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count - copied, block.size()));
        const std::int64_t got = read_from(handle(source), offset + copied, block.data(), want);
        if (got <= 0) break;
        if (!write(std::string_view(block.data(), static_cast<std::size_t>(got)))) return -1;
        copied += static_cast<std::uint64_t>(got);
    }
    return static_cast<std::int64_t>(copied);
}

Replacement::Result Replacement::commit(const Expected* expected) {
    if (mode_ == Mode::idle || failed_) return Result::failed;
    const Result result = mode_ == Mode::rename ? commit_by_rename(expected) : commit_in_place(expected);
    if (result == Result::done) {
        target_file_ = File();
        held_.clear();
        mode_ = Mode::idle;
        drop_lock(lock_);
    }
    return result;
}

Replacement::Result Replacement::commit_by_rename(const Expected* expected) {
    const bool flushed = calls().flush_file_buffers(handle(temporary_file_)) != 0;
    temporary_file_ = File();  // closed, so that it can be moved
    if (!flushed) return Result::failed;
    if (expected != nullptr && !holds(target_, *expected)) return Result::changed;
    // The target stays open (it shares deletion): emptied or written in place
    // later through this handle, never by opening its name again.
    const Moved moved = move_into_place(temporary_, target_, target_file_ ? handle(target_file_) : INVALID_HANDLE_VALUE);
    if (moved == Moved::done) {
        temporary_.clear();
        return Result::done;
    }
    if (calls().delete_file(temporary_.c_str()) || calls().file_attributes(temporary_.c_str()) == INVALID_FILE_ATTRIBUTES)
        temporary_.clear();
    // Held open without delete sharing, or mapped: written in place instead, when
    // the file open here is still the one at the name.
    if (moved == Moved::failed || !target_file_ || !is_at(handle(target_file_), target_) ||
        !lock_for_writing(handle(target_file_)))
        return Result::failed;
    mode_ = Mode::in_place;
    return commit_in_place(nullptr);
}

Replacement::Result Replacement::commit_in_place(const Expected* expected) {
    if (expected != nullptr && !holds(target_, *expected)) return Result::changed;
    return overwrite(handle(target_file_), held_, options_.first_byte_last) ? Result::done : Result::failed;
}

void Replacement::abort(bool empty_target) {
    temporary_file_ = File();
    // Only names this run made are removed; the target is emptied through the
    // handle held on it, so a file another program put at its name is never touched.
    if (!temporary_.empty()) (void)calls().delete_file(temporary_.c_str());
    temporary_.clear();
    if (empty_target && target_file_) {
        LARGE_INTEGER zero{};
        (void)(calls().set_file_pointer(handle(target_file_), zero, nullptr, FILE_BEGIN) &&
               calls().set_end_of_file(handle(target_file_)));
    }
    target_file_ = File();
    folder_ = File();
    held_.clear();
    mode_ = Mode::idle;
    drop_lock(lock_);
}

void Replacement::release() {
    (void)target_file_.release();
    (void)temporary_file_.release();
    (void)lock_.release();
}

bool utf8_terminal(std::FILE* stream) {
    DWORD mode = 0;
    return calls().console_mode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) &&
           calls().console_output_code_page() == CP_UTF8;
}

void prepare_process() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace clipbundle::platform
