// Replacing wav.bin on Windows, one table per behaviour, each row a way a user's
// system gets there: what the file is and who holds it, what a call of the
// system does wrong (played through the table of calls, for what Wine does not
// do itself), two runs at once. Whatever the way, the file ends up whole, old
// or new, or marked, or empty after a failure, and no temporary is left.
#include "platform/platform.h"
#include "platform/windows_calls.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.h"

namespace clipbundle {
namespace {

namespace fs = std::filesystem;
namespace windows = platform::windows;
using platform::Replacement;
using testing::entries;
using testing::read_file;
using testing::Scratch;
using testing::write_file;

// As the run replaces wav.bin: created when missing, its count byte last in place.
constexpr platform::ReplaceOptions bundle_options{true, true, true, true};

const std::string old_bytes = "\x02\x00\x05\x00\x03" "abcdefgh" + std::string(200, 'o');
const std::string new_bytes = std::string("\x01\x00\x04", 3) + "wxyz";

// The system's own calls again when a test ends, whatever it changed.
struct SystemCallsAfterwards {
    SystemCallsAfterwards() = default;
    SystemCallsAfterwards(const SystemCallsAfterwards&) = delete;
    SystemCallsAfterwards& operator=(const SystemCallsAfterwards&) = delete;
    ~SystemCallsAfterwards() { windows::calls() = windows::system_calls(); }
};

// A file opened by another program for the length of a test.
struct Held {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    const void* view = nullptr;
    Held(const char* path, DWORD access, DWORD share, bool mapped = false) {
        file = CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
        if (!mapped) return;
        mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        view = mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
        EXPECT_NE(view, nullptr);
    }
    ~Held() {
        if (view != nullptr) UnmapViewOfFile(view);
        if (mapping != nullptr) CloseHandle(mapping);
        CloseHandle(file);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

// Replaces wav.bin with bytes as the run does; the commit's result.
Replacement::Result replace_bundle(const std::string& bytes) {
    Replacement bundle;
    if (!bundle.begin(platform::local_path("wav.bin"), bundle_options)) return Replacement::Result::failed;
    const Replacement::Result result = bundle.write(bytes) ? bundle.commit() : Replacement::Result::failed;
    if (result == Replacement::Result::done) {
        bundle.release();  // as the run leaves the rest to the process's end
    } else {
        bundle.abort(true);  // as a failed run leaves it: empty
    }
    return result;
}

DWORD attributes_of(const char* path) { return GetFileAttributesA(path); }

// A way a user's wav.bin comes to be written, and what must come of it.
struct Way {
    const char* name;
    std::function<void()> prepare;  // makes the folder, before anything is held
    DWORD held_access = 0;          // held by another program while the run writes
    DWORD held_share = 0;
    bool mapped = false;
    std::string expected = new_bytes;
    std::vector<std::string> names{"wav.bin"};
    std::function<void()> check = [] {};
    std::optional<std::string> holder_sees{};  // what the holder reads afterwards: the old file when renamed
    void (*play)(windows::Calls&) = nullptr;    // what the system does that Wine does not
};

// A file of an attribute that a new file cannot be given (Wine makes none).
DWORD shown_attribute = 0;
BOOL WINAPI with_attribute(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
    if (!GetFileInformationByHandle(file, info)) return FALSE;
    info->dwFileAttributes |= shown_attribute;
    return TRUE;
}

// The file index of the file at path (0 when it cannot be had): written in
// place, a file keeps it.
unsigned long long file_index_of(const char* path) {
    const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return known ? (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}
unsigned long long index_before = 0;

TEST(WindowsReplaceTest, EveryWayOfWritingLeavesTheNewBundleAndNothingElse) {
    const auto old_file = [] { write_file("wav.bin", old_bytes); };
    const auto old_file_noting_its_index = [] {
        write_file("wav.bin", old_bytes);
        index_before = file_index_of("wav.bin");
    };
    const auto still_the_same_file = [] { EXPECT_EQ(file_index_of("wav.bin"), index_before) << "renamed onto"; };
    const auto second_name_of = [](const std::string& old) {
        return [old] {
            write_file("wav.bin", old);
            ASSERT_TRUE(CreateHardLinkA("other.bin", "wav.bin", nullptr));
        };
    };
    const auto second_name = second_name_of(old_bytes);
    const Way ways[] = {
        {"no wav.bin yet", [] {}},
        {"an old wav.bin: renamed", old_file},
        {"an empty wav.bin (what a failed run leaves)", [] { write_file("wav.bin", ""); }},
        {"a second name: written in place, both names hold it", second_name_of("\x01\x00\x01z"), 0, 0, false, new_bytes,
         {"other.bin", "wav.bin"}, [] { EXPECT_EQ(read_file("other.bin"), new_bytes); }},
        {"a second name and a longer old bundle: no old tail", second_name, 0, 0, false, new_bytes,
         {"other.bin", "wav.bin"}, [] { EXPECT_EQ(read_file("other.bin"), new_bytes); }},
        {"held, reading shared with delete: in place (no file is renamed onto an open one)", old_file, GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false, new_bytes, {"wav.bin"}, [] {}, new_bytes},
        {"compressed: in place, as a rename would lose it", old_file_noting_its_index, 0, 0, false, new_bytes,
         {"wav.bin"}, still_the_same_file, std::nullopt,
         [](windows::Calls& c) {
             c.file_information = with_attribute;
             shown_attribute = FILE_ATTRIBUTE_COMPRESSED;
         }},
        {"a cloud file's placeholder (a reparse point): in place", old_file_noting_its_index, 0, 0, false, new_bytes,
         {"wav.bin"}, still_the_same_file, std::nullopt,
         [](windows::Calls& c) {
             c.file_information = with_attribute;
             shown_attribute = FILE_ATTRIBUTE_REPARSE_POINT;
         }},
        {"held, reading shared without delete: in place", old_file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
         false, new_bytes, {"wav.bin"}, [] {}, new_bytes},
        {"held for writing, shared without delete: in place", old_file, GENERIC_WRITE,
         FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"mapped by another program: the new bundle, or a failure that leaves it marked", old_file, GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true, std::string(1, '\0') + new_bytes.substr(1) +
         old_bytes.substr(new_bytes.size())},
        {"hidden and system", [] {
             write_file("wav.bin", old_bytes);
             ASSERT_TRUE(SetFileAttributesA("wav.bin", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
         }, 0, 0, false, new_bytes, {"wav.bin"}, [] {
             EXPECT_EQ(attributes_of("wav.bin") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
                       static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
         }},
        {"a killed run's temporaries beside it (and a name of another pattern)", [] {
             write_file("wav.bin", old_bytes);
             for (const char* name : {".clipbundle-tmp", "wav.bin.clipbundle-tmp-abcdefgh", "wav.bin.clipbundle-tmp-notmine"}) {
                 write_file(name, "half a bundle");
                 const HANDLE left = CreateFileA(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                                 nullptr);
                 FILETIME now{};
                 GetSystemTimeAsFileTime(&now);
                 ULARGE_INTEGER then{{now.dwLowDateTime, now.dwHighDateTime}};
                 then.QuadPart -= 10ull * 600000000ull;  // ten minutes ago
                 const FILETIME written{then.LowPart, then.HighPart};
                 EXPECT_TRUE(SetFileTime(left, nullptr, nullptr, &written));
                 CloseHandle(left);
             }
         }, 0, 0, false, new_bytes, {"wav.bin", "wav.bin.clipbundle-tmp-notmine"}},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Scratch scratch;
        way.prepare();
        {
            std::unique_ptr<Held> held;
            if (way.held_access != 0) held = std::make_unique<Held>("wav.bin", way.held_access, way.held_share, way.mapped);
            SystemCallsAfterwards afterwards;
            if (way.play != nullptr) way.play(windows::calls());
            const Replacement::Result result = replace_bundle(new_bytes);
            // A mapped file cannot be cut shorter: the write in place fails with it marked.
            EXPECT_TRUE(result == Replacement::Result::done || (way.mapped && result == Replacement::Result::failed));
            if (way.holder_sees) {
                std::string seen(1024, '\0');
                DWORD got = 0;
                OVERLAPPED from_start{};
                EXPECT_TRUE(ReadFile(held->file, seen.data(), static_cast<DWORD>(seen.size()), &got, &from_start));
                seen.resize(got);
                EXPECT_EQ(seen, way.holder_sees);
            }
        }
        // A mapped file cannot be cut shorter while it is mapped: the rest of the
        // old bytes stays past the new bundle, behind a count byte of 0.
        const std::optional<std::string> now = read_file("wav.bin");
        EXPECT_TRUE(now == way.expected || now == new_bytes);
        EXPECT_EQ(entries(), way.names);
        way.check();
    }
}

// What the user's wav.bin is, when no run may write it.
struct Refusal {
    const char* name;
    std::function<void()> prepare;
    DWORD held_share;  // held for reading with this sharing; ~0 when not held
};

TEST(WindowsReplaceTest, AFileThatMayNotBeWrittenIsLeftAsItIs) {
    const Refusal refusals[] = {
        {"the read-only attribute", [] {
             write_file("wav.bin", old_bytes);
             ASSERT_TRUE(SetFileAttributesA("wav.bin", FILE_ATTRIBUTE_READONLY));
         }, ~0u},
        {"held with no sharing", [] { write_file("wav.bin", old_bytes); }, 0},
        {"held with only reading shared", [] { write_file("wav.bin", old_bytes); }, FILE_SHARE_READ},
        {"a folder of that name", [] {
             fs::create_directory("wav.bin");
             write_file("wav.bin/inside", old_bytes);
         }, ~0u},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        Scratch scratch;
        refusal.prepare();
        {
            std::unique_ptr<Held> held;
            if (refusal.held_share != ~0u) held = std::make_unique<Held>("wav.bin", GENERIC_READ, refusal.held_share);
            Replacement bundle;
            EXPECT_FALSE(bundle.begin(platform::local_path("wav.bin"), bundle_options));
            // Nor as a settings file, which is not created when missing.
            Replacement settings;
            EXPECT_FALSE(settings.begin(platform::local_path("wav.bin"), {}));
        }
        if (fs::is_directory("wav.bin")) {
            EXPECT_EQ(read_file("wav.bin/inside"), old_bytes);
        } else {
            (void)SetFileAttributesA("wav.bin", FILE_ATTRIBUTE_NORMAL);
            EXPECT_EQ(read_file("wav.bin"), old_bytes);
        }
        EXPECT_EQ(entries(), std::vector<std::string>{"wav.bin"});
    }
}

TEST(WindowsReplaceTest, ADeviceIsNoBundle) {
    Scratch scratch;
    Replacement bundle;
    EXPECT_FALSE(bundle.begin("NUL", bundle_options));
    EXPECT_EQ(entries(), std::vector<std::string>{});
}

// The calls a fault played below stands in for, and how often it struck.
std::atomic<int> faults{0};

// A folder that takes no new file (its rights, a full directory).
HANDLE WINAPI create_refusing_temporaries(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                          DWORD disposition, DWORD flags, HANDLE from) {
    if (std::string(path).find(".clipbundle-tmp") != std::string::npos && disposition == CREATE_NEW) {
        ++faults;
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(path, access, share, security, disposition, flags, from);
}
// A rename onto a file that another program holds open or maps.
BOOL WINAPI move_refusing_to_replace(LPCSTR from, LPCSTR to, DWORD flags) {
    if ((flags & MOVEFILE_REPLACE_EXISTING) != 0) {
        ++faults;
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return MoveFileExA(from, to, flags);
}
BOOL WINAPI flush_failing(HANDLE) {
    ++faults;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}
std::atomic<int> flushes{0};
BOOL WINAPI second_flush_failing(HANDLE file) {
    if (++flushes < 2) return FlushFileBuffers(file);
    return flush_failing(file);
}
BOOL WINAPI no_room(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD) {
    ++faults;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}
BOOL WINAPI write_failing(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) {
    ++faults;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}
BOOL WINAPI end_of_file_failing(HANDLE) {
    ++faults;
    SetLastError(ERROR_USER_MAPPED_FILE);
    return FALSE;
}
BOOL WINAPI lock_failing(HANDLE, DWORD, DWORD, DWORD, DWORD, LPOVERLAPPED) {
    ++faults;
    SetLastError(ERROR_LOCK_VIOLATION);
    return FALSE;
}
// Where another machine's run waits on the file lock, this one is told at once.
BOOL WINAPI lock_not_waiting(HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED at) {
    ++faults;
    return LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, reserved, low, high, at);
}
HANDLE WINAPI no_mutex(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR) {
    ++faults;
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

// A program that holds wav.bin while a fault is played, for the length of one row.
std::unique_ptr<Held> reader;

// What a fault does to a replacement, and what must come of it.
struct Fault {
    const char* name;
    bool second_name;                   // wav.bin has another name: written in place
    std::function<void(windows::Calls&)> play;
    Replacement::Result result;         // of the commit; failed for a failed begin too
    std::optional<std::string> after;   // wav.bin afterwards; nullopt: empty or marked
    std::vector<std::string> names{"wav.bin"};
    std::string old = old_bytes;        // wav.bin before
};

TEST(WindowsReplaceTest, EveryFaultOfTheSystemLeavesAWholeFileAndNoTemporary) {
    const Fault table[] = {
        {"the rename onto the old file is refused (held or mapped): written in place", false,
         [](windows::Calls& c) { c.move_file = move_refusing_to_replace; }, Replacement::Result::done, new_bytes},
        {"the folder takes no new file: written in place", false,
         [](windows::Calls& c) { c.create_file = create_refusing_temporaries; }, Replacement::Result::done, new_bytes},
        {"the temporary cannot be flushed", false, [](windows::Calls& c) { c.flush_file_buffers = flush_failing; },
         Replacement::Result::failed, ""},
        {"the temporary cannot be written", false, [](windows::Calls& c) { c.write_file = write_failing; },
         Replacement::Result::failed, ""},
        {"in place, the end cannot be set", true, [](windows::Calls& c) { c.set_end_of_file = end_of_file_failing; },
         Replacement::Result::failed, std::nullopt, {"other.bin", "wav.bin"}},
        {"in place, the file cannot be flushed", true, [](windows::Calls& c) { c.flush_file_buffers = flush_failing; },
         Replacement::Result::failed, "", {"other.bin", "wav.bin"}},
        {"in place, the last flush fails", true, [](windows::Calls& c) { c.flush_file_buffers = second_flush_failing; },
         Replacement::Result::failed, "", {"other.bin", "wav.bin"}},
        {"in place, no room for a longer bundle", true, [](windows::Calls& c) { c.set_file_information = no_room; },
         Replacement::Result::failed, "", {"other.bin", "wav.bin"}, "\x01\x00\x01z"},
        {"in place, the file cannot be locked", true, [](windows::Calls& c) { c.lock_file = lock_failing; },
         Replacement::Result::failed, old_bytes, {"other.bin", "wav.bin"}},
        {"in place, a program on another machine holds the file lock shared", true,
         [](windows::Calls& c) {
             c.lock_file = lock_not_waiting;
             reader = std::make_unique<Held>("wav.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
             OVERLAPPED beyond{};
             beyond.Offset = 0xFFFFFFFEu;
             beyond.OffsetHigh = 0x7FFFFFFFu;
             EXPECT_TRUE(LockFileEx(reader->file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &beyond));
         },
         Replacement::Result::failed, old_bytes, {"other.bin", "wav.bin"}},
        {"the system gives no lock for runs to take turns on: the run goes on alone", false,
         [](windows::Calls& c) { c.create_mutex = no_mutex; }, Replacement::Result::done, new_bytes},
    };
    for (const Fault& fault : table) {
        SCOPED_TRACE(fault.name);
        Scratch scratch;
        write_file("wav.bin", fault.old);
        if (fault.second_name) {
            ASSERT_TRUE(CreateHardLinkA("other.bin", "wav.bin", nullptr));
        }
        faults = 0;
        flushes = 0;
        {
            SystemCallsAfterwards afterwards;
            fault.play(windows::calls());
            EXPECT_EQ(replace_bundle(new_bytes), fault.result);
        }
        reader.reset();
        EXPECT_GT(faults, 0);
        const std::optional<std::string> now = read_file("wav.bin");
        if (fault.after) {
            EXPECT_EQ(now, fault.after);
        } else {
            ASSERT_TRUE(now.has_value());
            EXPECT_TRUE(now->empty() || (*now)[0] == 0) << "a header that may describe bytes not there";
        }
        std::vector<std::string> names = entries();
        // A backup that a mapping keeps can only go when the mapping does.
        for (std::string& name : names)
            if (name == ".clipbundle-tmp") name = "wav.bin.clipbundle-tmp-*";
        EXPECT_EQ(names, fault.names);
    }
}

// The file's bytes the moment the first flush is asked for.
std::optional<std::string> at_first_flush;
BOOL WINAPI flush_noting_the_bytes(HANDLE file) {
    if (!at_first_flush) at_first_flush = read_file("wav.bin");
    return FlushFileBuffers(file);
}

TEST(WindowsReplaceTest, InPlaceTheCountByteComesLastWhateverTheOldSize) {
    for (const std::string& old : {std::string(), std::string("\x01\x00\x01z", 4), old_bytes}) {
        SCOPED_TRACE(old.size());
        Scratch scratch;
        write_file("wav.bin", old);
        ASSERT_TRUE(CreateHardLinkA("other.bin", "wav.bin", nullptr));
        at_first_flush.reset();
        {
            SystemCallsAfterwards afterwards;
            windows::calls().flush_file_buffers = flush_noting_the_bytes;
            EXPECT_EQ(replace_bundle(new_bytes), Replacement::Result::done);
        }
        EXPECT_EQ(at_first_flush, std::string(1, '\0') + new_bytes.substr(1));
        EXPECT_EQ(read_file("wav.bin"), new_bytes);
    }
}

// What a commit finds where a settings file was read, and what it must do.
struct Found {
    const char* name;
    std::string now;  // the file when committing
    Replacement::Result result;
};

// Whether an editor could open setup.ini for writing while the commit compared it.
std::optional<bool> editor_could_write;
BOOL WINAPI read_while_an_editor_tries(HANDLE file, LPVOID bytes, DWORD count, LPDWORD got, LPOVERLAPPED at) {
    if (!editor_could_write) {
        const HANDLE editor = CreateFileA("setup.ini", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        editor_could_write = editor != INVALID_HANDLE_VALUE;
        if (editor != INVALID_HANDLE_VALUE) CloseHandle(editor);
    }
    return ReadFile(file, bytes, count, got, at);
}

TEST(WindowsReplaceTest, NoProgramWritesSetupIniWhileTheCommitComparesIt) {
    Scratch scratch;
    const std::string read = "[wavfiles]\r\nfile1=a.wav\r\n";
    write_file("setup.ini", read);
    Replacement settings;
    ASSERT_TRUE(settings.begin(platform::local_path("setup.ini"), {}));
    ASSERT_TRUE(settings.write(read + "file2=\r\n"));
    editor_could_write.reset();
    std::string compared = read;  // the commit reads the file back into it
    const platform::Expected expected{false, compared.data(), compared.size()};
    {
        SystemCallsAfterwards afterwards;
        windows::calls().read_file = read_while_an_editor_tries;
        EXPECT_EQ(settings.commit(&expected), Replacement::Result::done);
    }
    EXPECT_EQ(editor_could_write, std::optional<bool>(false));
    EXPECT_EQ(read_file("setup.ini"), read + "file2=\r\n");
}

TEST(WindowsReplaceTest, ACommitPutsNothingOverAFileThatChanged) {
    const std::string read = "[wavfiles]\r\nfile1=a.wav\r\n";
    const Found table[] = {
        {"as it was read", read, Replacement::Result::done},
        {"saved meanwhile, its size the same", "[wavfiles]\r\nfile1=b.wav\r\n", Replacement::Result::changed},
        {"saved meanwhile, longer", read + "file2=c.wav\r\n", Replacement::Result::changed},
        {"saved meanwhile, shorter", "[wavfiles]\r\n", Replacement::Result::changed},
    };
    for (const Found& found : table) {
        SCOPED_TRACE(found.name);
        Scratch scratch;
        write_file("setup.ini", read);
        Replacement settings;
        ASSERT_TRUE(settings.begin(platform::local_path("setup.ini"), {}));
        ASSERT_TRUE(settings.write(read + "file2=\r\n"));
        write_file("setup.ini", found.now);
        std::string compared = read;  // the commit reads the file back into it
        const platform::Expected expected{false, compared.data(), compared.size()};
        EXPECT_EQ(settings.commit(&expected), found.result);
        settings.abort();
        EXPECT_EQ(read_file("setup.ini"), found.result == Replacement::Result::done ? read + "file2=\r\n" : found.now);
        EXPECT_EQ(entries(), std::vector<std::string>{"setup.ini"});
    }
}

TEST(WindowsReplaceTest, ACommitPutsNothingOverAFileMadeMeanwhile) {
    Scratch scratch;
    Replacement settings;
    ASSERT_TRUE(settings.begin(platform::local_path("setup.ini"), {}));
    ASSERT_TRUE(settings.write("[wavfiles]\r\nfile1=\r\n"));
    write_file("setup.ini", "[wavfiles]\r\nfile1=a.wav\r\n");  // an editor's first save
    const platform::Expected absent{true};
    EXPECT_EQ(settings.commit(&absent), Replacement::Result::changed);
    settings.abort();
    EXPECT_EQ(read_file("setup.ini"), "[wavfiles]\r\nfile1=a.wav\r\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"setup.ini"});
}

// A rename that takes its time, as on a slow disk: a run let in meanwhile would
// meet the commit half-way.
BOOL WINAPI slow_move(LPCSTR from, LPCSTR to, DWORD flags) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return MoveFileExA(from, to, flags);
}

TEST(WindowsReplaceTest, TwoReplacementsOfOneFileTakeTurns) {
    Scratch scratch;
    SystemCallsAfterwards afterwards;
    windows::calls().move_file = slow_move;
    write_file("wav.bin", old_bytes);
    Replacement first;
    ASSERT_TRUE(first.begin(platform::local_path("wav.bin"), bundle_options));
    ASSERT_TRUE(first.write(new_bytes));
    std::atomic<bool> second_began{false};
    std::optional<std::string> seen_by_second;
    std::thread second([&] {
        Replacement other;
        // By another name of the same file, as another run in another folder sees it.
        const bool began = other.begin((fs::current_path() / "WAV.BIN").string(), bundle_options);
        seen_by_second = read_file("wav.bin");
        second_began = began;
        if (began && other.write(old_bytes)) (void)other.commit();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(second_began) << "a second run began while the first was replacing the file";
    EXPECT_EQ(first.commit(), Replacement::Result::done);
    first.abort();  // as the first run ends: its lock goes, its file stays
    second.join();
    EXPECT_TRUE(second_began);
    EXPECT_EQ(seen_by_second, new_bytes);
    EXPECT_EQ(read_file("wav.bin"), old_bytes);
    std::vector<std::string> names = entries();
    for (std::string& name : names) std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    EXPECT_EQ(names, std::vector<std::string>{"wav.bin"});
}

// The name of the last lock asked for.
std::string lock_name;
HANDLE WINAPI mutex_noting_its_name(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name) {
    lock_name = name != nullptr ? name : "";
    return CreateMutexA(security, owned, name);
}

TEST(WindowsReplaceTest, ALockThatAKilledRunHeldIsTaken) {
    Scratch scratch;
    {
        SystemCallsAfterwards afterwards;
        windows::calls().create_mutex = mutex_noting_its_name;
        // Committed and ended (not released to the process's end): its lock goes.
        Replacement bundle;
        ASSERT_TRUE(bundle.begin(platform::local_path("wav.bin"), bundle_options));
        ASSERT_TRUE(bundle.write(old_bytes));
        EXPECT_EQ(bundle.commit(), Replacement::Result::done);
    }
    // Named by the folder itself, the same in every session.
    ASSERT_EQ(lock_name.rfind("Global\\clipbundle-folder-", 0), 0u) << lock_name;
    std::thread killed([] {
        // Taken and never given up, as by a run killed before its commit.
        const HANDLE lock = CreateMutexA(nullptr, FALSE, lock_name.c_str());
        EXPECT_EQ(WaitForSingleObject(lock, 0), WAIT_OBJECT_0);
    });
    killed.join();
    // Taken by the next run: held while it replaces the file, as another run sees.
    Replacement bundle;
    ASSERT_TRUE(bundle.begin(platform::local_path("wav.bin"), bundle_options));
    DWORD seen_by_another = WAIT_FAILED;
    std::thread another([&] {
        const HANDLE lock = CreateMutexA(nullptr, FALSE, lock_name.c_str());
        seen_by_another = WaitForSingleObject(lock, 0);
        if (seen_by_another == WAIT_OBJECT_0 || seen_by_another == WAIT_ABANDONED) ReleaseMutex(lock);
        CloseHandle(lock);
    });
    another.join();
    EXPECT_EQ(seen_by_another, static_cast<DWORD>(WAIT_TIMEOUT)) << "the lock was not taken";
    ASSERT_TRUE(bundle.write(new_bytes));
    EXPECT_EQ(bundle.commit(), Replacement::Result::done);
    EXPECT_EQ(read_file("wav.bin"), new_bytes);
    // Given up as the run ends: the next one takes it at once.
    bundle.abort();
    std::thread next([&] {
        const HANDLE lock = CreateMutexA(nullptr, FALSE, lock_name.c_str());
        seen_by_another = WaitForSingleObject(lock, 0);
        if (seen_by_another == WAIT_OBJECT_0 || seen_by_another == WAIT_ABANDONED) ReleaseMutex(lock);
        CloseHandle(lock);
    });
    next.join();
    EXPECT_EQ(seen_by_another, static_cast<DWORD>(WAIT_OBJECT_0)) << "the lock was never given up";
}

TEST(WindowsReplaceTest, ReadsPastFourGigabytes) {
    Scratch scratch;
    const std::uint64_t past_4g = (1ull << 32) + 5;
    {
        const HANDLE file = CreateFileA("big.wav", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD unused = 0;
        // Sparse where the file system allows it, so that it takes no room.
        (void)DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(past_4g);
        DWORD written = 0;
        const bool made = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && WriteFile(file, "end", 3, &written, nullptr);
        CloseHandle(file);
        if (!made) GTEST_SKIP() << "no room for a file past 4 GiB here";
    }
    std::int64_t size = 0;
    const platform::File source = platform::open_source("big.wav", size);
    ASSERT_TRUE(source);
    EXPECT_EQ(size, static_cast<std::int64_t>(past_4g + 3));
    char bytes[4] = {};
    EXPECT_EQ(platform::read_at(source, past_4g, bytes, sizeof bytes), 3);
    EXPECT_EQ(std::string(bytes, 3), "end");
    EXPECT_EQ(platform::read_at(source, 7, bytes, 1), 1);
    EXPECT_EQ(bytes[0], '\0');
}

TEST(WindowsReplaceTest, SameFileTellsFilesApart) {
    Scratch scratch;
    write_file("a.bin", "a");
    write_file("b.bin", "a");
    ASSERT_TRUE(CreateHardLinkA("c.bin", "a.bin", nullptr));
    std::int64_t size = 0;
    const platform::File a = platform::open_source("a.bin", size);
    ASSERT_TRUE(a);
    EXPECT_TRUE(platform::same_file(a, "a.bin"));
    EXPECT_TRUE(platform::same_file(a, "c.bin"));
    EXPECT_FALSE(platform::same_file(a, "b.bin"));
    EXPECT_FALSE(platform::same_file(a, "none.bin"));
}

TEST(WindowsReplaceTest, ReadingTellsMissingFromFailed) {
    Scratch scratch;
    fs::create_directory("folder.ini");
    platform::Text text;
    EXPECT_EQ(platform::read_whole("none.ini", text), platform::Opened::missing);
    EXPECT_EQ(platform::read_whole("no-folder\\none.ini", text), platform::Opened::missing);
    EXPECT_EQ(platform::read_whole("folder.ini", text), platform::Opened::failed);
    write_file("setup.ini", "[wavfiles]");
    {
        const Held held("setup.ini", GENERIC_READ, 0);
        EXPECT_EQ(platform::read_whole("setup.ini", text), platform::Opened::failed);
    }
    EXPECT_EQ(platform::read_whole("setup.ini", text), platform::Opened::ok);
    EXPECT_EQ(std::string_view(text), "[wavfiles]");
}

TEST(WindowsReplaceTest, ACopyTellsHowMuchTheSourceHeld) {
    Scratch scratch;
    write_file("a.wav", "0123456789");
    std::int64_t size = 0;
    const platform::File source = platform::open_source("a.wav", size);
    ASSERT_TRUE(source);
    Replacement bundle;
    ASSERT_TRUE(bundle.begin(platform::local_path("wav.bin"), bundle_options));
    EXPECT_EQ(bundle.copy(source, 4, 100), 6);  // the source ends early
    EXPECT_EQ(bundle.copy(source, 1, 2), 2);
    EXPECT_EQ(bundle.commit(), Replacement::Result::done);
    EXPECT_EQ(read_file("wav.bin"), "45678912");
}

// A console in a code page, for utf8_terminal to look at.
UINT code_page = 0;
BOOL WINAPI a_console(HANDLE, LPDWORD mode) {
    *mode = ENABLE_PROCESSED_OUTPUT;
    return TRUE;
}
BOOL WINAPI no_console(HANDLE, LPDWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
UINT WINAPI the_code_page() { return code_page; }

TEST(WindowsReplaceTest, OnlyAConsoleInUtf8ShowsUtf8) {
    struct Console {
        bool console;
        UINT page;
        bool utf8;
    };
    for (const Console& c : {Console{true, 437, false}, Console{true, 850, false}, Console{true, CP_UTF8, true},
                             Console{false, CP_UTF8, false}}) {
        SCOPED_TRACE(c.page);
        SystemCallsAfterwards afterwards;
        windows::calls().console_mode = c.console ? a_console : no_console;
        windows::calls().console_output_code_page = the_code_page;
        code_page = c.page;
        EXPECT_EQ(platform::utf8_terminal(stdout), c.utf8);
    }
}

TEST(WindowsReplaceTest, ACopyThatCannotBeWrittenIsAFailure) {
    Scratch scratch;
    write_file("source.wav", std::string(100, 's'));
    std::int64_t size = 0;
    const platform::File source = platform::open_source(platform::local_path("source.wav"), size);
    ASSERT_TRUE(source);
    Replacement bundle;
    ASSERT_TRUE(bundle.begin(platform::local_path("wav.bin"), bundle_options));
    {
        SystemCallsAfterwards afterwards;
        windows::calls().write_file = write_failing;
        EXPECT_EQ(bundle.copy(source, 44, 56), -1);  // not a source that ended early
    }
    EXPECT_EQ(bundle.commit(), Replacement::Result::failed);
    bundle.abort(true);
    EXPECT_EQ(read_file("wav.bin"), "");
}

TEST(WindowsReplaceTest, ASourceNamedInUtf8IsFound) {
    Scratch scratch;
    // Notepad saves setup.ini as UTF-8 without a mark: the name arrives as UTF-8
    // bytes, which the code page's open does not find.
    const std::string utf8_name = "kl\xc3\xa4ng.wav";
    const HANDLE made = CreateFileW(L"kl\u00e4ng.wav", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(made, "0123456789", 10, &written, nullptr));
    CloseHandle(made);
    if (GetACP() == CP_UTF8) GTEST_SKIP() << "the code page here is UTF-8 itself";
    std::int64_t size = 0;
    platform::Opened opened = platform::Opened::failed;
    const platform::File source = platform::open_source(utf8_name, size, &opened);
    EXPECT_TRUE(source);
    EXPECT_EQ(opened, platform::Opened::ok);
    EXPECT_EQ(size, 10);
}

}  // namespace
}  // namespace clipbundle
