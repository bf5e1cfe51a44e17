// vandry: make any input fit to print.  Printable ASCII is copied; every
// control character and every byte above 127 is shown as a hex item " \xx ";
// output lines are folded so none is longer than 79 characters, and a line
// end shows as its item and then also ends the output line.
#include "vandry.h"

#include "kestra/byte_kernels.h"
#include "kestra/kestra.h"
#include "kestra/output_room.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

using namespace kestra;

constexpr auto help = help_lines<R"(
vandry -- KESTRA. print arbitrary text file input in a sensible way

     written by the KESTRA authors
     for the KESTRA family of small text tools

     last change: 9/19/89

     usage:    vandry <file >prn:

     options:
	       -v  display version and quit
	       -?  display help and quit

     input:    STDIN
     output:   STDOUT

     notes:    1. folds lines longer than 80 chars and prints control
		  chars as hex (\xx)
	       2. cr lf shows as \0a   tab shows as \09
)">;

constexpr tool_text tool = {"vandry", "vandry last change 9/19/89", help};

// The listing, byte by byte:
//   - a byte 0x20-0x7E is shown as it is, one column wide;
//   - any other byte (control_or_high) is shown as the item " \xx ", its
//     value in two lower-case hex digits, five columns wide;
//   - a byte goes on the current line only while the line stays below 80
//     columns; otherwise the line ends and the byte starts the next one;
//   - after the item of an LF the line ends as well.
// tests/support/slow_rules.h has it as a routine of a few lines, and the tests hold
// list_block to it; list_block is the same rule taken a window at a time.
constexpr short line_limit = 80;
constexpr short hex_width = 5;

// The fold step: the column after something `width` columns wide, ending
// the line at `out` first when it would not fit.  The caller writes it.
short fold_column(short column, short width, char*& out) {
    if (column + width < line_limit) return static_cast<short>(column + width);
    out = end_line(out);
    return width;
}

// Lists one buffer of input straight into the output, carrying the column
// from buffer to buffer.  A console hands over a line at a time, and so sees
// each line's listing at once.
//
// The input is taken in windows of 64 bytes whose hex bytes are all found
// at once (control_or_high_mask), so the runs of shown bytes between them
// are known before they are copied, and a run goes in one fixed-size copy
// of a whole window.  Such a copy writes past the run's end; the room asked
// for covers it, and the next write goes over it.
short list_block(std::string_view block, short column) {
    static constexpr char digits[] = "0123456789abcdef";
    constexpr std::size_t window = 64;
    // The most one byte can give: a line end before it, its item and the
    // line end after an LF; and after the last byte, one window's copy.
    constexpr std::size_t most_per_byte = line_end_room + hex_width + line_end_room;
    constexpr std::size_t bytes_per_room = (output_room_max - window) / most_per_byte;
    constexpr std::size_t last_shown_column = line_limit - 1;
    auto put_item = [&](unsigned char c, char* o) {
        column = fold_column(column, hex_width, o);
        // The item and the stream's line end in one copy; the line end is
        // kept only after an LF, so that the loop takes no branch on it.
        const char item[] = {' ', '\\', digits[c >> 4], digits[c & 0xf], ' ', text_line_end[0], text_line_end[1]};
        std::memcpy(o, item, sizeof item);
        bool lf = c == '\n';
        column = lf ? 0 : column;
        return o + (lf ? sizeof item : sizeof item - line_end_room);
    };
    // A run of shown bytes, at most a window long, from copies of a whole
    // window.  When the line fills inside the run, the rest fits on the next.
    auto put_run = [&](const char* from, std::size_t length, char* o) {
        std::size_t fit = std::min(length, last_shown_column - static_cast<std::size_t>(column));
        std::memcpy(o, from, window);
        o += fit;
        column = static_cast<short>(column + static_cast<short>(fit));
        if (fit == length) return o;
        column = fold_column(column, 1, o);
        std::memcpy(o, from + fit, window);
        column = static_cast<short>(column + static_cast<short>(length - fit) - 1);
        return o + (length - fit);
    };
    const char* p = block.data();
    const char* stop = p + block.size();
    while (p < stop) {
        const char* part_end = p + std::min(bytes_per_room, static_cast<std::size_t>(stop - p));
        char* o = output_room(most_per_byte * static_cast<std::size_t>(part_end - p) + window);
        // Whole windows, while the copy past a window's last run still
        // reads inside the block.
        for (const char* base = p; part_end - base >= static_cast<std::ptrdiff_t>(window) &&
                                   stop - base >= static_cast<std::ptrdiff_t>(2 * window);
             base = p) {
            for (std::uint64_t hex_bytes = control_or_high_mask(base); hex_bytes != 0; hex_bytes &= hex_bytes - 1) {
                const char* hex = base + std::countr_zero(hex_bytes);
                o = put_run(p, static_cast<std::size_t>(hex - p), o);
                o = put_item(static_cast<unsigned char>(*hex), o);
                p = hex + 1;
            }
            o = put_run(p, static_cast<std::size_t>(base + window - p), o);
            p = base + window;
        }
        // The last bytes of the part, one at a time.
        for (; p < part_end; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (control_or_high(c)) {
                o = put_item(c, o);
                continue;
            }
            column = fold_column(column, 1, o);
            *o++ = static_cast<char>(c);
        }
        output_done(o);
    }
    return column;
}

int vandry_main(int argc, char** argv) {
    start_run(tool, argc, argv);
    scan_options(argc, argv, tool); // words after the options are not used

    in_stream& in = standard_input();
    short column = 0;
    for (std::string_view block; !(block = read_block(in)).empty();) column = list_block(block, column);
    end_run(read_failed(in) ? 2 : 0);
}
