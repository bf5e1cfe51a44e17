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
// in place, so it never wraps and costs no formatting.  The text is twice
// as long as the field, so that piece_start bytes from any place in the
// number can be copied at once.
constexpr std::size_t digits_end = 30; // room for any count a run can reach
constexpr std::size_t piece_start = digits_end + 2;
std::array<char, 2 * piece_start> numbered = [] {
    std::array<char, 2 * piece_start> text{};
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

// Copies bytes from p to out until an LF (left out) or `room` of them, and
// returns how many: room when no LF came in time.  It copies plain_word at a
// time while a whole word lies before `stop`, so it may write up to
// plain_word - 1 bytes beyond what it returns, and beyond the LF.
std::size_t copy_to_line_end(const char* p, std::size_t room, const char* stop, char* out) {
    std::size_t n = 0;
    while (static_cast<std::size_t>(stop - p) - n >= plain_word) {
        std::memcpy(out + n, p + n, plain_word);
        std::size_t k = prefix_before(p + n, '\n');
        n += k;
        if (k < plain_word || n >= room) return std::min(n, room);
    }
    // Near the end of the block, and still short of room.
    const void* nl = std::memchr(p + n, '\n', room - n);
    std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - p) : room;
    std::memcpy(out + n, p + n, end - n);
    return end;
}

// The line read at hand, which may begin in one buffer of input and end in
// the next: how many of its bytes have come so far (0 before it begins),
// and whether a NUL has ended what is written of it.
std::size_t read_length = 0;
bool read_cut = false;

// Numbers one buffer of input.  It is cut as line reads cut it, after an LF
// or at line_max bytes, and every read goes out as its number, its bytes
// and, when it ends with an LF, a line end.  A NUL ends what is written of
// a read, its line end included.
void number_block(std::string_view block) {
    // The most a byte can give: a read of its own, so a number and a line
    // end; and beyond the last, the room a word's copy may write past it.
    constexpr std::size_t most = piece_start + line_end.size();
    constexpr std::size_t part_max = (output_room_max - plain_word) / most;
    std::size_t length = read_length;
    bool cut = read_cut;
    const char* p = block.data();
    const char* stop = p + block.size();
    auto next_nul = [&] {
        const void* z = std::memchr(p, '\0', static_cast<std::size_t>(stop - p));
        return z ? static_cast<const char*>(z) : stop;
    };
    const char* nul = next_nul();
    while (p < stop) {
        const char* part_end = p + std::min(part_max, static_cast<std::size_t>(stop - p));
        char* o = output_room(most * static_cast<std::size_t>(part_end - p) + plain_word);
        while (p < part_end) {
            if (length == 0) {
                // A copy of fixed size takes no call; what it takes beyond
                // the number is written over.
                std::memcpy(o, numbered.data() + number_start, piece_start);
                o += piece_start - number_start;
                count_line();
            }
            std::size_t room = std::min(line_max - length, static_cast<std::size_t>(part_end - p));
            std::size_t n = copy_to_line_end(p, room, stop, o);
            const char* nl = n < room ? p + n : nullptr;
            const char* end = p + n; // the bytes written, the LF left out
            if (!cut) {
                cut = nul < end;
                o += (cut ? nul : end) - p;
                if (nl && !cut) o = put_line_end(o);
            }
            const char* read_end = nl ? nl + 1 : end;
            length += static_cast<std::size_t>(read_end - p);
            p = read_end;
            if (nl || length == line_max) {
                length = 0;
                cut = false;
            }
            if (nul < p) nul = next_nul();
        }
        // Whole lines go to the stream, so a console sees each one at once.
        output_done(o);
    }
    read_length = length;
    read_cut = cut;
}

int main(int argc, char** argv) {
    start_run(tool);
    scan_options(argc, argv, tool); // words after the options are not used

    in_stream& in = standard_input();
    for (std::string_view block; !(block = read_block(in)).empty();) number_block(block);
    end_run(read_failed(in) ? 2 : 0);
}
