// quorin: copy standard input to standard output with each line's number,
// a colon and a blank in front of it.  A line longer than the line buffer
// arrives in pieces, and every piece is numbered as a line of its own.
#include "kestra.h"

#include <array>
#include <cstring>
#include <string>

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

// The prefix of the current line: its number right-aligned in a field of
// four, wider once it needs more digits, then ": ".  The number is kept as
// text and counted up in place, so it never wraps and costs no formatting.
constexpr std::size_t digits_end = 30; // room for any count a run can reach
std::array<char, digits_end + 2> prefix = [] {
    std::array<char, digits_end + 2> text;
    text.fill(' ');
    text[digits_end - 1] = '1';
    text[digits_end] = ':';
    return text;
}();
std::size_t prefix_start = digits_end - 4;

void count_line() {
    std::size_t i = digits_end - 1;
    while (prefix[i] == '9') prefix[i--] = '0';
    prefix[i] = prefix[i] == ' ' ? '1' : static_cast<char>(prefix[i] + 1);
    if (i < prefix_start) prefix_start = i;
}

// Output waiting to be handed to the stream in large chunks.
std::string numbered;
constexpr std::size_t chunk = 64 * 1024;

int main(int argc, char** argv) {
    start_run(tool);
    scan_options(argc, argv, tool); // words after the options are not used

    numbered.reserve(chunk + prefix.size() + line_max);
    in_stream& in = standard_input();
    for (std::string_view piece; read_line(in, piece);) {
        // A NUL ends what is written of a read, its line end included.
        if (const void* nul = std::memchr(piece.data(), '\0', piece.size()))
            piece = piece.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - piece.data()));
        numbered.append(prefix.data() + prefix_start, prefix.size() - prefix_start);
        numbered.append(piece);
        count_line();
        if (numbered.size() >= chunk) {
            write_text(numbered);
            numbered.clear();
        }
    }
    write_text(numbered);
    end_run(read_failed(in) ? 2 : 0);
}
