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

// Lists one buffer of input straight into the output, carrying the column
// from buffer to buffer.  A console hands over a line at a time, and so sees
// each line's listing at once.
short list_block(std::string_view block, short column) {
    static constexpr char digits[] = "0123456789abcdef";
    // The most one byte can give: a fold, its item and the line end after
    // it; and beyond the last, the room a word's copy may write past it.
    constexpr std::size_t most = line_end.size() + hex_width + line_end.size();
    constexpr std::size_t part_max = (output_room_max - plain_word) / most;
    // A plain character fits while the line stays below line_limit.
    constexpr std::size_t last_plain_column = line_limit - 1;
    const char* p = block.data();
    const char* stop = p + block.size();
    while (p < stop) {
        const char* part_end = p + std::min(part_max, static_cast<std::size_t>(stop - p));
        char* o = output_room(most * static_cast<std::size_t>(part_end - p) + plain_word);
        while (p < part_end) {
            // A word of plain characters that fits on the line goes at once;
            // a word cut short by a special byte or by the fold goes in part,
            // and the byte after it is then taken on its own.
            if (static_cast<std::size_t>(part_end - p) >= plain_word) {
                std::memcpy(o, p, plain_word);
                std::size_t room = last_plain_column - static_cast<std::size_t>(column);
                std::size_t n = plain_prefix(p);
                if (n == plain_word && room >= plain_word) {
                    p += plain_word;
                    o += plain_word;
                    column = static_cast<short>(column + static_cast<short>(plain_word));
                    continue;
                }
                n = std::min(n, room);
                p += n;
                o += n;
                column = static_cast<short>(column + static_cast<short>(n));
            }
            unsigned char c = static_cast<unsigned char>(*p++);
            if (plain[c]) {
                column = fold_column(column, 1, o);
                *o++ = static_cast<char>(c);
                continue;
            }
            column = fold_column(column, hex_width, o);
            // The item, and a line end that counts only after a newline.
            const char item[] = {' ', '\\', digits[c >> 4], digits[c & 0xf], ' ', line_end[0], line_end[1]};
            std::memcpy(o, item, sizeof item);
            bool newline = c == '\n';
            o += newline ? sizeof item : sizeof item - line_end.size();
            column = newline ? 0 : column;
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
