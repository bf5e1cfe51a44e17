// quorin: copy standard input to standard output with each line's number,
// a colon and a blank in front of it.  A line longer than the line buffer
// arrives in pieces, and every piece is numbered as a line of its own.
#include "quorin.h"

#include "kestra/byte_kernels.h"
#include "kestra/kestra.h"
#include "kestra/output_room.h"
#include "kestra/pieces.h"

#include <algorithm>
#include <array>
#include <cstring>

using namespace kestra;

constexpr auto help = help_lines<R"(
quorin -- KESTRA. prefix lines with line numbers

     written by the KESTRA authors

     last change: 11/16/89

     usage:   quorin <in >out

     options:  -v  display version and quit
	       -?  display help and quit

     input:    STDIN
     output:   STDOUT
)">;

constexpr tool_text tool = {"quorin", "quorin last change 11/16/89", help};

// The numbering, piece by piece (pieces.h): each piece of the input goes
// out as its number, right-aligned in four columns and wider once it needs
// more digits, then ": ", then the piece's bytes up to its first NUL, and
// a line end when the piece ends with an LF that no NUL came before.
// tests/support/slow_rules.h has it as a routine of a few lines, and the tests
// hold number_block to it.

// The next piece's number: the text counted up by one in place.
void count_piece(numbering& n) {
    std::size_t i = digits_end - 1;
    while (n.number_text[i] == '9') n.number_text[i--] = '0';
    n.number_text[i] = n.number_text[i] == ' ' ? '1' : static_cast<char>(n.number_text[i] + 1);
    if (i < n.number_start) n.number_start = i;
}

// The offset of the first LF among the n bytes at p, or n, copying the
// bytes to out on the way: scan_width of them at a time while a whole
// scan_width lies before stop, so it may write up to scan_width - 1 bytes
// past the LF or past n.
std::size_t copy_until_lf(const char* p, std::size_t n, const char* stop, char* out) {
    std::size_t done = 0;
    while (static_cast<std::size_t>(stop - p) - done >= scan_width) {
        std::memcpy(out + done, p + done, scan_width);
        std::size_t before = bytes_before(p + done, '\n');
        done += before;
        if (before < scan_width || done >= n) return std::min(done, n);
    }
    // Near the end of the block, and still short of n.
    const void* lf = std::memchr(p + done, '\n', n - done);
    std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) : n;
    std::memcpy(out + done, p + done, end - done);
    return end;
}

// Numbers one buffer of input, each piece's bytes copied as its end is
// looked for.
numbering number_block(std::string_view block, numbering state) {
    // The most a byte can give: a piece of its own, so a number and a line
    // end; and after the last byte, the room a copy may write past it.
    constexpr std::size_t most_per_byte = prefix_copy + line_end_room;
    constexpr std::size_t bytes_per_room = (output_room_max - scan_width) / most_per_byte;
    std::size_t length = state.piece_length;
    bool cut = state.piece_cut_by_nul;
    const char* p = block.data();
    const char* stop = p + block.size();
    auto next_nul = [&] {
        const void* z = std::memchr(p, '\0', static_cast<std::size_t>(stop - p));
        return z ? static_cast<const char*>(z) : stop;
    };
    const char* nul = next_nul();
    while (p < stop) {
        const char* part_end = p + std::min(bytes_per_room, static_cast<std::size_t>(stop - p));
        char* o = output_room(most_per_byte * static_cast<std::size_t>(part_end - p) + scan_width);
        while (p < part_end) {
            if (length == 0) {
                // A copy of fixed size takes no call; what it takes beyond
                // the number is written over.
                std::memcpy(o, state.number_text.data() + state.number_start, prefix_copy);
                o += prefix_copy - state.number_start;
                count_piece(state);
            }
            piece_end piece = cut_piece(length, static_cast<std::size_t>(part_end - p),
                                        [&](std::size_t n) { return copy_until_lf(p, n, stop, o); });
            const char* text_end = p + piece.length - (piece.at_lf ? 1 : 0);
            if (!cut) {
                cut = nul < text_end;
                o += (cut ? nul : text_end) - p;
                if (piece.at_lf && !cut) o = end_line(o);
            }
            p += piece.length;
            length += piece.length;
            if (piece.complete) {
                length = 0;
                cut = false;
            }
            if (nul < p) nul = next_nul();
        }
        // Whole lines go to the stream, so a console sees each one at once.
        output_done(o);
    }
    state.piece_length = length;
    state.piece_cut_by_nul = cut;
    return state;
}

int quorin_main(int argc, char** argv) {
    start_run(tool, argc, argv);
    scan_options(argc, argv, tool); // words after the options are not used

    in_stream& in = standard_input();
    numbering state;
    for (std::string_view block; !(block = read_block(in)).empty();) state = number_block(block, state);
    end_run(read_failed(in) ? 2 : 0);
}
