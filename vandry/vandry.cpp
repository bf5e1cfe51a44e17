// vandry: make any input fit to print.  Printable ASCII is copied; every
// control character and every byte above 127 is shown as a hex item " \xx ";
// output lines are folded so none is longer than 79 characters, and a line
// end shows as its item and then also ends the output line.
#include "kestra.h"

#include <algorithm>
#include <array>
#include <string>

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

// The listing of the input buffer at hand.  It goes to the stream in one
// piece, since the stream's line-end translation pays per call.
std::string listing;

// The fold step: the column after an item of `width` characters, writing a
// line end first when the item would not fit.  The caller writes the item.
short fold_column(short column, short width) {
    if (column + width < line_limit) return static_cast<short>(column + width);
    listing += '\n';
    return width;
}

// Lists one buffer of input, carrying the column from buffer to buffer.  A
// console hands over a line at a time, and so sees each line's listing at once.
short list_block(std::string_view block, short column) {
    static constexpr char digits[] = "0123456789abcdef";
    const char* p = block.data();
    const char* stop = p + block.size();
    while (p < stop) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!plain[c]) {
            column = fold_column(column, hex_width);
            const char item[] = {' ', '\\', digits[c >> 4], digits[c & 0xf], ' '};
            listing.append(item, sizeof item);
            if (c == '\n') {
                listing += '\n';
                column = 0;
            }
            ++p;
            continue;
        }
        const char* run_end = p + 1;
        while (run_end < stop && plain[static_cast<unsigned char>(*run_end)]) ++run_end;
        // Only the first character of each stretch can fold; the ones after
        // it go on that line as long as they fit.
        while (p < run_end) {
            column = fold_column(column, 1);
            std::ptrdiff_t n = std::min<std::ptrdiff_t>(line_limit - column, run_end - p);
            listing.append(p, static_cast<std::size_t>(n));
            column = static_cast<short>(column + n - 1);
            p += n;
        }
    }
    write_text(listing);
    listing.clear();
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
