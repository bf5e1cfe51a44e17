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
// (piece_start_near); each part then reads exactly its bytes.
//
// Finding a piece start inside a long line means reading back to the
// line's start, which costs as much as searching the bytes again where
// few are found; there the parts are large and their output small, and a
// cut whose look back meets no LF soon is made at the line instead: the
// part before ends with the line that holds byte to - 1, read to its LF,
// and the part after begins after the first LF at or after that byte.
//
// The file ends where it ended when it was opened: a part that meets its
// end sooner (the file was cut short meanwhile) ends there as a failed
// read would, keeping what it read.
#pragma once

#include "streams.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace kestra::detail {

struct part_range {
    std::int64_t from = 0, to = 0;
    // Cut at the line: the part begins after the first LF at or after
    // byte from - 1; it ends with the line that holds byte to - 1.
    bool from_line = false, to_line = false;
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

    // For a part that begins at from and would end near target (from <
    // target < size()): where it ends, the last piece start in (from,
    // target], or the first after it where there is none; size() when
    // none comes before the end.  Reads the file back from target to the
    // line's start, and forward again only where CRs stand.  from counts
    // as a piece start when from_is_start; the look back goes no further
    // than look_most bytes, nor past from.  no_piece_start where the look
    // back meets no line start that way (the cut is then made at the
    // line), -1 when the bytes cannot be read (the file was cut short).
    static constexpr std::int64_t no_piece_start = -2;
    std::int64_t piece_start_near(std::int64_t from, std::int64_t target, bool from_is_start = true,
                                  std::int64_t look_most = std::numeric_limits<std::int64_t>::max()) const;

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
    std::size_t keep(char* p, std::size_t n);

    std::intptr_t file = -1;
    std::int64_t at = 0;          // where the next read begins
    std::int64_t end = 0;         // where the reads end
    std::int64_t before_end = -1; // bytes before the part may end at an LF; -1: at `end`
    bool to_first_line = false;   // bytes up to the first LF are the part before's
    bool done = true;
};

} // namespace kestra::detail
