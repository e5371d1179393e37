# What the Linux cross toolchain files share: CLIPBUNDLE_TRIPLET names Debian's
# cross compiler and its sysroot, CLIPBUNDLE_QEMU the qemu-user that runs its programs.
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${CLIPBUNDLE_TRIPLET})

set(CMAKE_C_COMPILER ${CLIPBUNDLE_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CLIPBUNDLE_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${CLIPBUNDLE_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No binfmt_misc is needed: every test program, and every program a test starts,
# runs under qemu-user by name, with the target's libraries from the sysroot.
find_program(CLIPBUNDLE_QEMU_PROGRAM ${CLIPBUNDLE_QEMU})
if(CLIPBUNDLE_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CLIPBUNDLE_QEMU_PROGRAM} -L /usr/${CLIPBUNDLE_TRIPLET})
endif()
