// Frame-internal: a large file read in parts, one part a thread, for the
// search over few files.
//
// The file is opened once and every part reads that one open file at
// offsets of its own, so the parts are one reading of one file whatever
// happens to its name meanwhile (a rename, a new file in its place, an
// unlink).  A part is a run of whole lines: the lines that begin in bytes
// [from, to), the one that holds byte to - 1 read to its end; the last
// part runs to the end of the file, and the parts of [0, size) hold the
// file's lines, each once, in order.  The file ends where it ended when it
// was opened: a part that meets its end sooner (the file was cut short
// meanwhile) ends there as a failed read would, keeping what it read.
#pragma once

#include "streams.h"

#include <cstddef>
#include <cstdint>

namespace kestra::detail {

struct part_range {
    std::int64_t from = 0, to = 0;
    bool last = false; // runs to the end of the file, whatever `to` says
};

// A file on disk opened for reading in parts.
class parted_file {
public:
    parted_file() = default;
    ~parted_file() { close(); }
    parted_file(const parted_file&) = delete;
    parted_file& operator=(const parted_file&) = delete;
    // opened::no as well for anything but a file on disk, and for the file
    // standard output writes to.
    opened open(const char* path);
    void close();
    bool is_open() const { return file != -1; }
    std::int64_t size() const { return bytes; } // as it was opened

private:
    friend class part_reader;
    std::intptr_t file = -1; // the platform's handle
    std::int64_t bytes = 0;
};

// One part's raw bytes, as a stream's source (detail::read_from).
class part_reader final : public byte_source {
public:
    // Reading starts over on one part of file, which must stay open.
    void start(const parted_file& file, part_range part);
    std::ptrdiff_t read(char* buffer, std::size_t n) override;

private:
    std::size_t keep(char* p, std::size_t n);

    std::intptr_t file = -1;
    std::int64_t size = 0;
    std::int64_t at = 0;          // where the next read begins
    std::int64_t before_end = -1; // bytes before the part may end at an LF; -1: at the file's end
    bool to_first_line = false;   // bytes up to the first LF are the part before's
    bool done = true;
};

} // namespace kestra::detail
