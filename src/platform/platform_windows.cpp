#define _CRT_RAND_S  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C runtime's switch for rand_s
#include "platform/platform.h"
#include "platform/native.h"
#include "platform/windows_calls.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <fcntl.h>
#include <io.h>

namespace clipbundle::platform {

namespace windows {

const Calls& system_calls() {
    static const Calls system{CreateFileA,     MoveFileExA,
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

// Locks the file for the whole of a write in place, so runs take turns even from
// other machines on a shared folder: a lock on a byte far past any data, which no
// reader of the data ever meets.
bool lock_for_writing(HANDLE file) {
    OVERLAPPED beyond{};
    beyond.Offset = 0xFFFFFFFEu;
    beyond.OffsetHigh = 0x7FFFFFFFu;
    return calls().lock_file(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &beyond) != 0;
}

// The file at path opened for reading by path as UTF-8 (Notepad saves setup.ini
// so, without a mark), where it is valid UTF-8 beyond ASCII; none otherwise, the
// error of the first open kept.
File open_as_utf8(const std::string& path) {
    const DWORD first_error = GetLastError();
    const bool beyond_ascii = std::any_of(path.begin(), path.end(), [](char c) { return (c & 0x80) != 0; });
    const int wide_length = beyond_ascii ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                                                 static_cast<int>(path.size()), nullptr, 0)
                                         : 0;
    File file;
    if (wide_length > 0) {
        std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
        (void)MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(),
                                  wide_length);
        file = file_of(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (!file) SetLastError(first_error);
    return file;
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
    Opened why = file ? Opened::ok : why_not_opened();
    if (why == Opened::missing) {
        file = open_as_utf8(path);
        if (file) why = Opened::ok;
    }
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

Opened read_whole(const std::string& path, Text& text, File* keep) {
    File here;
    File& file = keep != nullptr ? *keep : here;
    file = file_of(calls().create_file(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return why_not_opened();
    LARGE_INTEGER size{};
    if (GetFileType(handle(file)) != FILE_TYPE_DISK || !GetFileSizeEx(handle(file), &size)) return Opened::failed;
    // One block sized from the file's length, with room to spare: it grows only
    // when the file grows under the read, and a key added later fits.
    constexpr std::size_t room = 65536;
    text.clear();
    text.reserve(static_cast<std::size_t>(size.QuadPart) + room);
    for (;;) {
        if (text.size() == text.capacity()) text.reserve(text.size() + room);
        const std::int64_t got =
            read_from(handle(file), text.size(), text.data() + text.size(), text.capacity() - text.size());
        if (got < 0) return Opened::failed;
        if (got == 0) break;
        text.filled(static_cast<std::size_t>(got));
    }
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

bool same_file(const File& file, const std::string& path) {
    native::Facts open_one;
    native::Facts named;
    native::Place place;
    std::string folder;
    std::string name;
    native::split(path, folder, name);
    place.path = folder;
    // A volume of serial 0 is one not known (Wine gives it for a file open before it was renamed).
    if (!native::facts_of(file, open_one) || !native::facts_at(place, name, named)) return false;
    const bool same_volume = open_one.id.volume == named.id.volume || open_one.id.volume == 0 || named.id.volume == 0;
    return same_volume && open_one.id.index == named.id.index;
}

namespace native {
namespace {

// Attributes a new file can be given and a rename would otherwise lose.
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE;
// Attributes a new file made by this program cannot be given: the old one is written in place.
constexpr DWORD lost_attributes =
    FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_REPARSE_POINT;

void facts_from(const BY_HANDLE_FILE_INFORMATION& info, Facts& facts) {
    facts.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Kind::link : Kind::regular;
    facts.id = {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.names = info.nNumberOfLinks;
    facts.mode = 0;
}

// The owner and DACL of file, self-relative, in bytes; false when they cannot be had.
bool security_of(HANDLE file, std::string& bytes) {
    DWORD needed = 0;
    const SECURITY_INFORMATION asked = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    (void)GetKernelObjectSecurity(file, asked, nullptr, 0, &needed);
    if (needed == 0) return false;
    bytes.assign(needed, '\0');
    return GetKernelObjectSecurity(file, asked, bytes.data(), needed, &needed) != 0;
}

// The mutex that the runs in the folder of id take turns on, named by what the
// folder is, in the namespace every session shares (a session's own where that
// one is refused).
HANDLE folder_mutex(const FileId& id) {
    char text[64];
    (void)std::snprintf(text, sizeof text, "clipbundle-folder-%016llx-%016llx", static_cast<unsigned long long>(id.volume),
                  static_cast<unsigned long long>(id.index));
    HANDLE mutex = calls().create_mutex(nullptr, FALSE, (std::string("Global\\") + text).c_str());
    if (mutex == nullptr) mutex = calls().create_mutex(nullptr, FALSE, (std::string("Local\\") + text).c_str());
    return mutex;
}

}  // namespace

void split(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.find_last_of("\\/");
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool open_place(const std::string& folder, Place& place) {
    place.path = folder;
    place.folder = file_of(calls().create_file(folder.empty() ? "." : folder.c_str(), 0,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return static_cast<bool>(place.folder);
}

bool identify(Place& place) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!place.identified && calls().file_information(handle(place.folder), &info)) {
        place.id = {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
        place.identified = true;
    }
    return place.identified;
}

bool lock_place(Place& place, bool wait) {
    if (!identify(place)) return false;
    const HANDLE mutex = folder_mutex(place.id);
    if (mutex == nullptr) return false;
    place.lock = file_of(mutex);
    // One that a killed run held (abandoned) counts as taken.
    const DWORD waited = calls().wait_for(mutex, wait ? INFINITE : 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return true;
    place.lock = File();
    return false;
}

void unlock_place(Place& place) {
    // Closing alone would keep it held to the thread's end.
    if (place.lock) (void)calls().release_mutex(handle(place.lock));
    place.lock = File();
    place.folder = File();
}

void each_name(const Place& place, const std::function<void(std::string_view)>& each) {
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA((place.path + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) each(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

bool remove(const Place& place, const std::string& name) { return calls().delete_file((place.path + name).c_str()) != 0; }

File open_target(const Place& place, const std::string& name, bool create, bool read_too, Facts& facts) {
    // Shared for deleting too, so that the new contents can be renamed onto it
    // while this handle stays open. Opened for reading alone with read_too, so
    // that it can be held without write sharing at the check (the handle then
    // closed). A symlink is opened itself.
    const std::string path = place.path + name;
    const DWORD access = (read_too ? GENERIC_READ : FILE_READ_ATTRIBUTES) | GENERIC_WRITE | READ_CONTROL;
    File file = file_of(calls().create_file(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    facts = Facts();
    if (!file) {
        if (create || why_not_opened() != Opened::missing) facts.kind = Kind::other;
        return File();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // A pipe or a device in the file's place would take the bytes and keep none.
    if (GetFileType(handle(file)) != FILE_TYPE_DISK) {
        facts.kind = Kind::other;
        return File();
    }
    // A read-only file is refused as Windows refuses it, also where the system
    // lets it be opened for writing (Wine, for root).
    if (!calls().file_information(handle(file), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        facts.kind = Kind::other;
        return File();
    }
    facts_from(info, facts);
    // Of the reparse points only a symlink is a link; others (a cloud file's
    // placeholder) are files a new file cannot be.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (facts.kind == Kind::link &&
        (!GetFileInformationByHandleEx(handle(file), FileAttributeTagInfo, &tag, sizeof tag) ||
         tag.ReparseTag != IO_REPARSE_TAG_SYMLINK))
        facts.kind = Kind::regular;
    if (facts.kind == Kind::link) return File();
    return file;
}

File adopt_target(const Place& place, const std::string& name, File& loaded, bool create, bool read_too, Facts& facts) {
    // The file as read shares writing, which the check must not, and nothing is
    // renamed onto a file open: it is closed, and the target opened again.
    loaded = File();
    return open_target(place, name, create, read_too, facts);
}

std::string link_end(const Place& place, const std::string& name) {
    const File file = file_of(calls().create_file((place.path + name).c_str(), 0,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    char final_path[MAX_PATH * 4];
    const DWORD length = file ? GetFinalPathNameByHandleA(handle(file), final_path, sizeof final_path,
                                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)
                              : 0;
    if (length == 0 || length >= sizeof final_path) return place.path + name;
    return std::string(final_path, length);
}

bool facts_of(const File& file, Facts& facts) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!calls().file_information(handle(file), &info)) return false;
    facts_from(info, facts);
    return true;
}

bool facts_at(const Place& place, const std::string& name, Facts& facts) {
    const File file = file_of(calls().create_file((place.path + name).c_str(), 0,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                                  nullptr));
    return file && facts_of(file, facts);
}

bool hold_unchanged(const Place& place, const std::string& name, File& target, File& guard, bool& watched) {
    // Held without write sharing from the check to the rename: no program writes
    // it meanwhile (one that renames its own file onto it still can). The handle
    // that shares writing goes, as the rename needs no other open.
    watched = false;
    target = File();
    guard = file_of(calls().create_file((place.path + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
    return static_cast<bool>(guard);
}
bool still_watched(const File&) { return true; }
void let_go(const File&) {}

File make_temporary(const Place& place, const std::string& name, std::uint32_t, Made& made) {
    // Shared for deleting, so that it can be renamed while it is open.
    File file = file_of(calls().create_file((place.path + name).c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC,
                                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    made = file ? Made::made : GetLastError() == ERROR_FILE_EXISTS ? Made::name_taken : Made::no_new_file;
    return file;
}

std::uint64_t random_bits() {
    unsigned high = 0;
    unsigned low = 0;
    if (rand_s(&high) != 0 || rand_s(&low) != 0) {
        static unsigned count = 0;
        high = GetTickCount() ^ (GetCurrentProcessId() << 12);
        low = ++count * 0x9E3779B9u;
    }
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

bool write_at(const File& file, std::string_view bytes, std::uint64_t offset) {
    return write_fully_at(handle(file), bytes, offset);
}

bool write_pieces_at(const File& file, const std::string_view* pieces, std::size_t count, std::uint64_t offset) {
    for (std::size_t i = 0; i < count; offset += pieces[i].size(), ++i)
        if (!write_fully_at(handle(file), pieces[i], offset)) return false;
    return true;
}

std::int64_t copy_at(const File& from, std::uint64_t offset, const File& to, std::uint64_t at, std::uint64_t count) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 20));
    const std::unique_ptr<char[]> block(new char[size + 1]);
    std::uint64_t copied = 0;
    while (copied < count) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count - copied, size));
        const std::int64_t got = read_from(handle(from), offset + copied, block.get(), want);
        if (got <= 0) break;
        if (!write_fully_at(handle(to), std::string_view(block.get(), static_cast<std::size_t>(got)), at + copied))
            return -1;
        copied += static_cast<std::uint64_t>(got);
    }
    return static_cast<std::int64_t>(copied);
}

bool sync(const File& file) { return calls().flush_file_buffers(handle(file)) != 0; }

void sync_place(const Place&) {}  // a rename with MOVEFILE_WRITE_THROUGH is on the disk when it returns

Reserved reserve(const File& file, std::uint64_t offset, std::uint64_t length) {
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(offset + length);
    if (calls().set_file_information(handle(file), FileAllocationInfo, &allocation, sizeof allocation)) return Reserved::claimed;
    return GetLastError() == ERROR_DISK_FULL ? Reserved::failed : Reserved::claimed;
}

bool truncate(const File& file, std::uint64_t size) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    return calls().set_file_pointer(handle(file), at, nullptr, FILE_BEGIN) && calls().set_end_of_file(handle(file));
}

bool lock_file(const File& file) { return lock_for_writing(handle(file)); }

bool give_identity(const File& from, const Facts&, const File& to) {
    BY_HANDLE_FILE_INFORMATION old{};
    BY_HANDLE_FILE_INFORMATION made{};
    if (!calls().file_information(handle(from), &old) || !calls().file_information(handle(to), &made)) return false;
    if ((old.dwFileAttributes & lost_attributes) != 0) return false;
    const DWORD wanted = old.dwFileAttributes & kept_attributes;
    if ((made.dwFileAttributes & kept_attributes) != wanted) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL;
        if (!calls().set_file_information(handle(to), FileBasicInfo, &basic, sizeof basic)) return false;
    }
    // Owner and DACL as the old file's: the same, or given; a file of another
    // owner cannot be given that owner, and is written in place.
    std::string theirs;
    std::string ours;
    if (!security_of(handle(from), theirs)) return true;  // none to be had (a file system without)
    if (!security_of(handle(to), ours)) return false;
    if (theirs == ours) return true;
    PSID their_owner = nullptr;
    PSID our_owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(theirs.data(), &their_owner, &defaulted) ||
        !GetSecurityDescriptorOwner(ours.data(), &our_owner, &defaulted) || their_owner == nullptr ||
        our_owner == nullptr || !EqualSid(their_owner, our_owner))
        return false;
    return SetKernelObjectSecurity(handle(to), DACL_SECURITY_INFORMATION, theirs.data()) != 0;
}

Clearable clearable_of(const File&) { return {}; }
void give_back(const File&, const Clearable&) {}

Moved move_onto(const Place& place, File& temporary, File& target, const std::string& from, const std::string& to,
                Onto how) {
    if (how == Onto::exchange) return Moved::no_swap;  // before anything is closed
    // No file open for writing is moved, and none is put where a file is open.
    temporary = File();
    target = File();
    const std::string source = place.path + from;
    const std::string destination = place.path + to;
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (how == Onto::no_replace ? 0 : MOVEFILE_REPLACE_EXISTING);
    if (calls().move_file(source.c_str(), destination.c_str(), flags)) return Moved::moved;
    const DWORD error = GetLastError();
    if (how == Onto::no_replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) return Moved::exists;
    // Mapped, or held by a program that shares no deletion: written another way.
    return Moved::refused;
}

bool swap_back(const Place&, const std::string&, const std::string&) { return false; }  // never swapped here

void done_with(File& target) { target = File(); }

File reopen(const Place& place, const std::string& name) {
    return file_of(calls().create_file((place.path + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace native

bool utf8_terminal(std::FILE* stream) {
    DWORD mode = 0;
    return calls().console_mode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) &&
           calls().console_output_code_page() == CP_UTF8;
}

void prepare_process() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace clipbundle::platform
