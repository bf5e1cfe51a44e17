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
    // The input is taken in windows of 64 bytes whose special bytes are
    // found at once, so that the stretches between them are known before
    // they are copied.  A stretch that fits on the line goes in one copy of
    // a whole window's size.
    constexpr std::size_t window = 64;
    // The most one byte can give: a fold, its item and the line end after
    // it; and beyond the last, the room a window's copy may write past it.
    constexpr std::size_t most = line_end.size() + hex_width + line_end.size();
    constexpr std::size_t part_max = (output_room_max - window) / most;
    constexpr std::size_t last_plain_column = line_limit - 1;
    auto put_item = [&](unsigned char c, char* o) {
        column = fold_column(column, hex_width, o);
        // The item, and a line end that counts only after a newline.
        const char item[] = {' ', '\\', digits[c >> 4], digits[c & 0xf], ' ', line_end[0], line_end[1]};
        std::memcpy(o, item, sizeof item);
        bool newline = c == '\n';
        column = newline ? 0 : column;
        return o + (newline ? sizeof item : sizeof item - line_end.size());
    };
    // A stretch of plain characters, at most a window long, in copies of a
    // window's size that read and write past it within the window's room.
    // When the line fills inside it, the rest fits on the next.
    auto put_plain = [&](const char* from, std::size_t length, char* o) {
        std::size_t fit = std::min(length, last_plain_column - static_cast<std::size_t>(column));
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
        const char* part_end = p + std::min(part_max, static_cast<std::size_t>(stop - p));
        char* o = output_room(most * static_cast<std::size_t>(part_end - p) + window);
        // Whole windows, while the copy past a window's last stretch still
        // reads inside the block.
        for (const char* base = p; part_end - base >= static_cast<std::ptrdiff_t>(window) &&
                                   stop - base >= static_cast<std::ptrdiff_t>(2 * window);
             base = p) {
            for (std::uint64_t specials = unplain_mask(base); specials != 0; specials &= specials - 1) {
                const char* special = base + std::countr_zero(specials);
                o = put_plain(p, static_cast<std::size_t>(special - p), o);
                o = put_item(static_cast<unsigned char>(*special), o);
                p = special + 1;
            }
            o = put_plain(p, static_cast<std::size_t>(base + window - p), o);
            p = base + window;
        }
        // The last bytes of the part, one at a time.
        for (; p < part_end; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (!plain[c]) {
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

int main(int argc, char** argv) {
    start_run(tool);
    scan_options(argc, argv, tool); // words after the options are not used

    in_stream& in = standard_input();
    short column = 0;
    for (std::string_view block; !(block = read_block(in)).empty();) column = list_block(block, column);
    end_run(read_failed(in) ? 2 : 0);
}
