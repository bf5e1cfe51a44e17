// The line read's pieces.  A text is read in pieces of at most line_max
// bytes: a piece ends after an LF, or once it holds line_max bytes when no
// LF comes in time, so a longer line arrives in several pieces and each is
// handled as a line of its own.  cut_piece is that rule, the one place it
// is written; the line read, serkel's bulk search and quorin all cut with it.
#pragma once

#include "kestra/kestra.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace kestra {

// The longest piece; a DOS line buffer held it and a NUL.
constexpr std::size_t line_max = 134;

// Where the piece at hand ends among the bytes that have come.
struct piece_end {
    std::size_t length; // of those bytes, how many belong to the piece
    bool complete;      // the piece ends there; false: the bytes ran out first
    bool at_lf;         // it ends after an LF, which length counts
};

// The rule, for a piece that already holds so_far bytes and `available`
// more bytes that have come.  lf_within(n) gives the offset of the first LF
// among the next n bytes, or n; the search is handed in so that a caller
// can copy the bytes on the way.
template <typename LfSearch>
piece_end cut_piece(std::size_t so_far, std::size_t available, LfSearch lf_within) {
    std::size_t room = line_max - so_far;
    std::size_t look = std::min(room, available);
    std::size_t lf = lf_within(look);
    if (lf < look) return {lf + 1, true, true};
    return {look, look == room, false};
}

inline piece_end cut_piece(std::string_view next, std::size_t so_far = 0) {
    return cut_piece(so_far, next.size(), [&](std::size_t n) {
        const void* lf = std::memchr(next.data(), '\n', n);
        return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - next.data()) : n;
    });
}

// The same rule seen from inside a line: where the piece holding byte i
// starts, for a line that starts at line_start and has no LF before i.
// Every piece of a line but its last is line_max long.
constexpr std::size_t piece_start_in_line(std::size_t line_start, std::size_t i) {
    return line_start + (i - line_start) / line_max * line_max;
}

// The next piece of the stream.  The view stays valid until the next read
// from the stream; false when the input is over.
bool read_line(in_stream& in, std::string_view& piece);

} // namespace kestra
