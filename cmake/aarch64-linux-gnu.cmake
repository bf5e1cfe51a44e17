# 64-bit ARM Linux (Debian arm64): little-endian, plain char unsigned.
# Tests run under qemu-user.
set(KESTRA_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KESTRA_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
