// Shared by the fuzz targets: the fuzzer's bytes as a file the frame can
// open, and the frame's standard output caught in memory.
#pragma once

#include "frame/kestra.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzz {

// An in-memory file holding data, opened through the frame.
inline kestra::input open_bytes(std::string_view data, kestra::mode m) {
    static int fd = memfd_create("fuzz-input", 0);
    ftruncate(fd, 0);
    pwrite(fd, data.data(), data.size(), 0);
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    return kestra::open_input(path.c_str(), m);
}

// Points standard output at an in-memory file once; output() hands back
// and clears what the frame wrote since the last call.
inline int output_fd() {
    static int fd = [] {
        int m = memfd_create("fuzz-output", 0);
        dup2(m, STDOUT_FILENO);
        return m;
    }();
    return fd;
}

inline std::string output() {
    kestra::flush_output();
    int fd = output_fd();
    std::string bytes(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
    pread(fd, bytes.data(), bytes.size(), 0);
    ftruncate(fd, 0);
    lseek(fd, 0, SEEK_SET);
    return bytes;
}

inline std::string_view bytes(const uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace fuzz
