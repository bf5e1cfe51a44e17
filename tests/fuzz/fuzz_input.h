// Shared by the fuzz targets: the fuzzer's bytes as a file the frame can
// open, and the frame's standard output caught in memory.
#pragma once

#include "frame/command_words.h"
#include "kestra/kestra.h"
#include "kestra/piece_search.h"
#include "kestra/pieces.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzz {

inline int input_fd() {
    static int fd = memfd_create("fuzz-input", 0);
    return fd;
}

// An in-memory file holding data, by a name the frame can open.
inline std::string file_of(std::string_view data) {
    int fd = input_fd();
    ftruncate(fd, 0);
    pwrite(fd, data.data(), data.size(), 0);
    return "/proc/self/fd/" + std::to_string(fd);
}

// Cuts the file of file_of to its first `size` bytes.
inline void cut_file(std::size_t size) {
    ftruncate(input_fd(), static_cast<off_t>(size));
}

// The same file, opened through the frame.
inline kestra::input open_bytes(std::string_view data, kestra::mode m) {
    return kestra::open_input(file_of(data).c_str(), m);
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

// How a filter target feeds the fuzzer's bytes to the tool: the first byte
// chooses how often the rest is repeated (the fuzzer's inputs are short, the
// tools' buffers are not) and seeds the cuts into blocks.
struct shape {
    std::string data;
    unsigned seed = 0;
};

inline shape shaped(std::string_view bytes) {
    static constexpr unsigned repeats[] = {1, 1, 1, 1, 2, 7, 31, 97};
    shape s;
    if (bytes.empty()) return s;
    unsigned first = static_cast<unsigned char>(bytes[0]);
    bytes.remove_prefix(1);
    for (unsigned i = 0; i < repeats[first >> 5]; ++i) s.data += bytes;
    s.seed = first;
    return s;
}

// Cuts text into blocks of lengths from a small generator: many short ones,
// now and then one of up to 128 KiB, so that the tools' own chunks and the
// stream's buffer meet every kind of block edge.
inline std::vector<std::string_view> cuts(std::string_view text, unsigned seed) {
    std::vector<std::string_view> blocks;
    std::uint32_t state = seed * 2654435761u + 1;
    while (!text.empty()) {
        state = state * 1664525u + 1013904223u;
        std::size_t n = 1 + (state >> 8) % (std::size_t{1} << ((state >> 3) % 18));
        n = std::min(n, text.size());
        blocks.push_back(text.substr(0, n));
        text.remove_prefix(n);
    }
    return blocks;
}

} // namespace fuzz
