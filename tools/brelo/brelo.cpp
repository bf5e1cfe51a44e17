// brelo: join line-broken text into paragraphs for a word processor.  A
// single line end becomes a blank, so the lines of a paragraph join into one;
// an empty line becomes a paragraph break.  Everything else passes unchanged.
#include "brelo.h"

#include "kestra/kestra.h"
#include "kestra/output_room.h"

#include <algorithm>
#include <cstring>

using namespace kestra;

constexpr auto help = help_lines<R"(
brelo -- KESTRA. make ascii file into paragraphs for ms word
     written by the KESTRA authors

     last change: 8/3/89

     usage:    mulp -w wordstar.doc |sniv "  " " "
				   |gorvel -x ^.
				   |yabo ^s
				   |brelo >msword.doc

     options:  -v display version and quit
	       -? display help and quit

     input:    STDIN
     output:   STDOUT

     notes:    1. changes <cr> <lf> to blank unless more than 1 in a row
	       2. use in a pipeline with mulp (for high bits and strange
		  chars), sniv (for blanks from indented paragraphs),
		  gorvel (for dot commands) and yabo (for blank at beginning
		  of line) to convert wordstar 2.x, 3.x or 4.x files
		  to microsoft word.  For wordstar 5.x, first use wordstar
		  to convert to 4.x via the appropriate print driver.
)">;

constexpr tool_text tool = {"brelo", "brelo last change 8/3/89", help};

// Joins one buffer of input straight into the output.  prev is the
// character read last, carried from buffer to buffer; it starts as 0, which
// is neither a newline nor a blank.  A newline after a newline gives two (so
// k line ends in a row give one blank and 2(k-1) newlines), after any other
// character but a blank one blank, after a blank nothing.  Only 0x20 counts
// as a blank: a tab before a line end still gets one.
void join(std::string_view block, char& prev) {
    while (!block.empty()) {
        // Each byte in gives at most two line ends out.
        std::size_t n = std::min(block.size(), output_room_max / (2 * line_end_room));
        char* o = output_room(2 * line_end_room * n);
        const char* p = block.data();
        const char* stop = p + n;
        while (p < stop) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
            const char* run_end = nl ? nl : stop;
            if (run_end != p) {
                std::memcpy(o, p, static_cast<std::size_t>(run_end - p));
                o += run_end - p;
                prev = run_end[-1];
            }
            if (!nl) break;
            if (prev == '\n') {
                o = end_line(end_line(o));
            } else if (prev != ' ') {
                *o++ = ' ';
            }
            prev = '\n';
            p = nl + 1;
        }
        output_done(o);
        block.remove_prefix(n);
    }
}

int brelo_main(int argc, char** argv) {
    start_run(tool, argc, argv);
    scan_options(argc, argv, tool); // the words after the options are not used

    in_stream& in = standard_input();
    char prev = 0;
    for (std::string_view block; !(block = read_block(in)).empty();) join(block, prev);
    end_run(read_failed(in) ? 2 : 0);
}
