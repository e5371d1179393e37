# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the
# programs and tests run under qemu-user, started as the emulator of each test.
set(CLIPBUNDLE_TRIPLET aarch64-linux-gnu)
set(CLIPBUNDLE_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
