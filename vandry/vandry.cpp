// vandry: make any input fit to print.  Printable ASCII is copied; every
// control character and every byte above 127 is shown as a hex item " \xx ";
// output lines are folded so none is longer than 79 characters, and a line
// end shows as its item and then also ends the output line.
#include "kestra.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

using namespace kestra;

constexpr std::string_view help[] = {
    "vandry -- KESTRA. print arbitrary text file input in a sensible way",
    "",
    "     written by the KESTRA authors",
    "     for the KESTRA family of small text tools",
    "",
    "     last change: 9/19/89",
    "",
    "     usage:    vandry <file >prn:",
    "",
    "     options:",
    "\t       -v  display version and quit",
    "\t       -?  display help and quit",
    "",
    "     input:    STDIN",
    "     output:   STDOUT",
    "",
    "     notes:    1. folds lines longer than 80 chars and prints control",
    "\t\t  chars as hex (\\xx)",
    "\t       2. cr lf shows as \\0a   tab shows as \\09",
};

constexpr tool_text tool = {"vandry", "vandry last change 9/19/89", help};

// An item goes on the current line only while the line stays below this.
constexpr short line_limit = 80;
constexpr short hex_width = 5;

// True for the bytes copied as they are: 0x20-0x7E.
constexpr std::array<bool, 256> plain = [] {
    std::array<bool, 256> table{};
    for (int b = 0x20; b < 0x7f; ++b) table[static_cast<std::size_t>(b)] = true;
    return table;
}();

// The fold step: the column after an item of `width` characters, writing a
// line end at `out` first when the item would not fit.  The caller writes
// the item.
short fold_column(short column, short width, char*& out) {
    if (column + width < line_limit) return static_cast<short>(column + width);
    out = put_line_end(out);
    return width;
}

// Copies the plain characters from p on to out, at most `most` of them,
// plain_word at a time; returns how many it copied.  It may read up to stop
// and write up to plain_word - 1 bytes beyond what it copied.
std::size_t copy_plain(const char* p, std::size_t most, const char* stop, char* out) {
    std::size_t n = 0;
    while (n < most) {
        if (static_cast<std::size_t>(stop - (p + n)) < plain_word) {
            while (n < most && plain[static_cast<unsigned char>(p[n])]) {
                out[n] = p[n];
                ++n;
            }
            break;
        }
        std::memcpy(out + n, p + n, plain_word);
        std::size_t k = plain_prefix(p + n);
        n += k;
        if (k < plain_word) break;
    }
    return std::min(n, most);
}

// Lists one buffer of input straight into the output, carrying the column
// from buffer to buffer.  A console hands over a line at a time, and so sees
// each line's listing at once.
short list_block(std::string_view block, short column) {
    static constexpr char digits[] = "0123456789abcdef";
    // The most one byte can give: a fold, its item and the line end after
    // it; and beyond the last, the room copy_plain may write past its copy.
    constexpr std::size_t most = line_end.size() + hex_width + line_end.size();
    constexpr std::size_t part_max = (output_room_max - plain_word) / most;
    const char* p = block.data();
    const char* stop = p + block.size();
    while (p < stop) {
        const char* part_end = p + std::min(part_max, static_cast<std::size_t>(stop - p));
        char* o = output_room(most * static_cast<std::size_t>(part_end - p) + plain_word);
        while (p < part_end) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (!plain[c]) {
                column = fold_column(column, hex_width, o);
                const char item[] = {' ', '\\', digits[c >> 4], digits[c & 0xf], ' '};
                std::memcpy(o, item, sizeof item);
                o += sizeof item;
                if (c == '\n') {
                    o = put_line_end(o);
                    column = 0;
                }
                ++p;
                continue;
            }
            // Only the first character of a stretch can fold; the ones
            // after it go on that line as long as they fit.
            column = fold_column(column, 1, o);
            std::size_t fit = std::min<std::size_t>(static_cast<std::size_t>(line_limit - column),
                                                    static_cast<std::size_t>(part_end - p));
            std::size_t n = copy_plain(p, fit, stop, o);
            o += n;
            p += n;
            column = static_cast<short>(column + static_cast<short>(n) - 1);
        }
        output_done(o);
    }
    return column;
}

int main(int argc, char** argv) {
    start_run(tool);
    scan_options(argc, argv, tool); // words after the options are not used

    in_stream& in = standard_input();
    short column = 0;
    for (std::string_view block; !(block = read_block(in)).empty();) column = list_block(block, column);
    end_run(read_failed(in) ? 2 : 0);
}
