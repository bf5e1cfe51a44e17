// Writing straight into standard output's buffer, for the filters that
// write much: output_room(n) makes room for n bytes and returns where they
// go; the filter writes there, ending each line with end_line, and hands
// back the end of what it wrote to output_done.  The stream translates
// nothing on this road, which spares a second pass over the output.
//
// A writer may write past its logical end (a fixed-size copy) as long as it
// stays inside the room it asked for.  In builds with assertions on, the
// stream checks that at output_done and ends the run loudly when the room
// was overrun; under AddressSanitizer the bytes beyond the room are
// poisoned, so the faulty write itself is caught.
#pragma once

#include <cstddef>

namespace kestra {

// The most one output_room call may ask for.
constexpr std::size_t output_room_max = 32 * 1024;

// Standard output is a text stream: a line ends in CR LF.  A writer that
// copies a line end along with other bytes takes it from here.
constexpr char text_line_end[] = {'\r', '\n'};

// The most bytes that end_line writes.
constexpr std::size_t line_end_room = sizeof text_line_end;

char* output_room(std::size_t n);
void output_done(const char* end);

// Writes the stream's line end at `at` and returns the place after it.
inline char* end_line(char* at) {
    at[0] = text_line_end[0];
    at[1] = text_line_end[1];
    return at + 2;
}

} // namespace kestra
