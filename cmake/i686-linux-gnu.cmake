# 32-bit x86 Linux (Debian i386): 32-bit pointers and long, x87 doubles by
# default.  An x86-64 kernel runs its programs natively, so no emulator.
set(KESTRA_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
