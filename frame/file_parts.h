// Frame-internal: a large file read in parts, one part a thread, for the
// search over few files.
//
// The file is opened once and every part reads that one open file at
// offsets of its own, so the parts are one reading of one file whatever
// happens to its name meanwhile (a rename, a new file in its place, an
// unlink).  A part is the raw bytes [from, to) of the file, and begins and
// ends where a piece does (pieces.h): after an LF, or inside a long line
// where its text so far (CRs dropped) is a whole number of pieces.  So a
// part's pieces are the file's, and a long line may lie in several parts.
// Where the parts fall is decided once, by whoever cuts them
// (piece_start_near); each part then reads exactly its bytes.  The file
// ends where it ended when it was opened: a part that meets its end sooner
// (the file was cut short meanwhile) ends there as a failed read would,
// keeping what it read.
#pragma once

#include "streams.h"

#include <cstddef>
#include <cstdint>

namespace kestra::detail {

struct part_range {
    std::int64_t from = 0, to = 0;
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

    // For a part that begins at from, a piece's start, and would end near
    // target (from < target < size()): where it ends, the last piece start
    // in (from, target], or the first after it where there is none; size()
    // when none comes before the end, -1 when the bytes cannot be read
    // (the file was cut short).  Reads the file back from target to the
    // line's start or to from, and forward again only where CRs stand.
    std::int64_t piece_start_near(std::int64_t from, std::int64_t target) const;

private:
    friend class part_reader;
    bool read_exactly(std::int64_t at, char* buffer, std::size_t n) const;
    std::int64_t count_pieces(std::int64_t from, std::int64_t origin, std::int64_t target, char* buffer) const;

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
    std::intptr_t file = -1;
    std::int64_t at = 0;  // where the next read begins
    std::int64_t end = 0; // where the part ends
};

} // namespace kestra::detail
