# Cross build for IBM Z (s390x, big-endian) Linux with Debian's g++-s390x-linux-gnu,
# run under qemu-user: it shows that no byte order is taken from the host.
set(CLIPBUNDLE_TRIPLET s390x-linux-gnu)
set(CLIPBUNDLE_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
