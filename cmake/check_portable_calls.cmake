# Fails unless LIBRARY, the portable build's core, calls nothing in the C library
# but POSIX functions (and flock, which macOS and the BSDs have too) and names no
# /proc: what the portable build links is what those systems offer. Symbols of
# the C++ runtime are left aside. Run with -DNM=... -DLIBRARY=...
cmake_minimum_required(VERSION 3.25)  # IN_LIST
set(allowed
  close closedir faccessat fchmod fchown fcntl fdopendir fileno flock fstat fstatat fsync ftruncate getenv isatty
  linkat lseek lstat memchr memcmp memcpy memmove memset open openat pread pwrite read readdir readlink readlinkat
  renameat rewinddir sigaddset sigemptyset sigprocmask strchr strcmp strerror strlen strncmp unlinkat write
  __errno_location)  # glibc's errno
execute_process(COMMAND ${NM} -u --format=just-symbols ${LIBRARY} OUTPUT_VARIABLE listed RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\r\n]+" symbols "${listed}")
list(FILTER symbols EXCLUDE REGEX "^(_Z|__cxa_|__gxx_|_Unwind_|__dso_handle|_GLOBAL_OFFSET_TABLE_)")
list(REMOVE_DUPLICATES symbols)
foreach(symbol IN LISTS symbols)
  if(NOT symbol IN_LIST allowed)
    message(FATAL_ERROR "the portable build calls ${symbol}, which is not among the POSIX calls it may use")
  endif()
endforeach()
file(STRINGS ${LIBRARY} proc_paths REGEX "/proc/")
if(proc_paths)
  message(FATAL_ERROR "the portable build names /proc: ${proc_paths}")
endif()
list(LENGTH symbols count)
message(STATUS "${count} C library calls, all POSIX")
