# IBM Z Linux (Debian s390x): 64-bit and big-endian, plain char unsigned.
# Tests run under qemu-user.
set(KESTRA_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(KESTRA_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
