# What the Linux cross toolchains share, for Debian's cross compilers
# (g++-TRIPLET) and their libraries under /usr/TRIPLET.  The including file
# sets KESTRA_TRIPLET and CMAKE_SYSTEM_PROCESSOR, and KESTRA_QEMU when this
# machine runs the target's programs only through qemu-user.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${KESTRA_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KESTRA_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTRA_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest, gtest_discover_tests and the tests' harness start the target's
# programs through qemu-user, with the target's loader and libraries from
# /usr/TRIPLET; no binfmt registration is needed.  Building the tools alone
# (-DKESTRA_TESTS=OFF) needs no qemu.
if(KESTRA_QEMU AND NOT KESTRA_TESTS STREQUAL "OFF")
  find_program(KESTRA_QEMU_PROGRAM ${KESTRA_QEMU} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTRA_QEMU_PROGRAM} -L /usr/${KESTRA_TRIPLET})
endif()
