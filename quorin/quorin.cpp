// quorin: copy standard input to standard output with each line's number,
// a colon and a blank in front of it.  A line longer than the line buffer
// arrives in pieces, and every piece is numbered as a line of its own.
#include "kestra.h"

#include <algorithm>
#include <array>
#include <cstring>

using namespace kestra;

constexpr std::string_view help[] = {
    "quorin -- KESTRA. prefix lines with line numbers",
    "",
    "     written by the KESTRA authors",
    "",
    "     last change: 11/16/89",
    "",
    "     usage:   quorin <in >out",
    "",
    "     options:  -v  display version and quit",
    "\t       -?  display help and quit",
    "",
    "     input:    STDIN",
    "     output:   STDOUT",
};

constexpr tool_text tool = {"quorin", "quorin last change 11/16/89", help};

// The number in front of a piece: right-aligned in a field of four, wider
// once it needs more digits, then ": ".  It is kept as text and counted up
// in place, so it never wraps and costs no formatting.
constexpr std::size_t digits_end = 30; // room for any count a run can reach
constexpr std::size_t piece_start = digits_end + 2;
std::array<char, piece_start> numbered = [] {
    std::array<char, piece_start> text{};
    std::fill(text.begin(), text.begin() + digits_end, ' ');
    text[digits_end - 1] = '1';
    text[digits_end] = ':';
    text[digits_end + 1] = ' ';
    return text;
}();
std::size_t number_start = digits_end - 4;

void count_line() {
    std::size_t i = digits_end - 1;
    while (numbered[i] == '9') numbered[i--] = '0';
    numbered[i] = numbered[i] == ' ' ? '1' : static_cast<char>(numbered[i] + 1);
    if (i < number_start) number_start = i;
}

// Writes one read of the line buffer after its number, and counts it.  A
// piece holds an LF only as its last byte, so it goes out as the number,
// the bytes before that LF and then a line end.
void number_piece(std::string_view piece) {
    std::size_t n = piece.size();
    bool ends_line = piece.back() == '\n';
    // A NUL ends what is written of a read, its line end included.
    if (const void* nul = std::memchr(piece.data(), '\0', n)) {
        n = static_cast<std::size_t>(static_cast<const char*>(nul) - piece.data());
        ends_line = false;
    } else if (ends_line) {
        --n;
    }
    std::size_t width = piece_start - number_start;
    char* o = output_room(width + line_max + line_end.size());
    std::memcpy(o, numbered.data() + number_start, width);
    std::memcpy(o + width, piece.data(), n);
    o += width + n;
    // Whole lines go to the stream, so a console sees each one at once.
    output_done(ends_line ? put_line_end(o) : o);
    count_line();
}

int main(int argc, char** argv) {
    start_run(tool);
    scan_options(argc, argv, tool); // words after the options are not used

    in_stream& in = standard_input();
    for (std::string_view piece; read_line(in, piece);) number_piece(piece);
    end_run(read_failed(in) ? 2 : 0);
}
