// The Windows calls that the file replacement and the console check make, through
// one table, so that a test can put its own in place of one and play what a real
// Windows does and Wine does not: a rename refused as for a mapped file, a folder
// that takes no new file, a console in another code page.
#pragma once

#include <windows.h>

namespace clipbundle::platform::windows {

struct Calls {
    decltype(&::CreateFileA) create_file;
    decltype(&::MoveFileExA) move_file;
    decltype(&::DeleteFileA) delete_file;
    decltype(&::GetFileAttributesA) file_attributes;
    decltype(&::WriteFile) write_file;
    decltype(&::ReadFile) read_file;
    decltype(&::FlushFileBuffers) flush_file_buffers;
    decltype(&::SetFilePointerEx) set_file_pointer;
    decltype(&::SetEndOfFile) set_end_of_file;
    decltype(&::SetFileInformationByHandle) set_file_information;
    decltype(&::GetFileInformationByHandle) file_information;
    decltype(&::LockFileEx) lock_file;
    decltype(&::CreateMutexA) create_mutex;
    decltype(&::WaitForSingleObject) wait_for;
    decltype(&::ReleaseMutex) release_mutex;
    decltype(&::GetConsoleMode) console_mode;
    decltype(&::GetConsoleOutputCP) console_output_code_page;
};

// The table in use; the system's own functions unless a test changed an entry.
Calls& calls();

// The system's own functions, for a test to put back or to call from its own.
const Calls& system_calls();

}  // namespace clipbundle::platform::windows
