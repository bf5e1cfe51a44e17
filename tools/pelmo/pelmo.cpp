// pelmo: turn a WordStar document into plain text that a word processor
// loads as one paragraph per line.  Soft line ends become blanks, hard line
// ends newlines, bit 7 is cleared and print-effect control bytes vanish; dot
// command lines and runs of blanks stay.
#include "pelmo.h"

#include "kestra/byte_kernels.h"
#include "kestra/kestra.h"
#include "kestra/output_room.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

using namespace kestra;

constexpr auto help = help_lines<R"(
pelmo -- convert wordstar (not 5.x) to microsoft word

     written by the KESTRA authors
     last change: 8/9/89

     usage: pelmo wordstar.doc |sniv "  " " " >msword.doc

     options: -v  display version and quit
	      -?  display help and quit

     input:    file
     output:   STDOUT

     notes:    1. use sniv to convert multiple blanks (e.g. from indented
		  paragraphs) to a single blank
	       2. tested with wordstar 4 and ms word 4.  should work
		  for earlier versions of wordstar as well
	       3. runs faster than pipeline using mulp, sniv, gorvel and brelo
		  but the latter gets rid of dot commands while pelmo
		  doesn't.
)">;

constexpr tool_text tool = {"pelmo", "pelmo last change 8/9/89", help};

// The conversion, byte by byte: 0x8D (a soft line end's first byte) becomes
// a blank and 0x0D a line end; any other byte loses bit 7 and vanishes when
// it is then a control character, so the LF after a CR and the 0x8A after
// 0x8D go.  The table holds that for every byte, 0 standing for nothing,
// which is safe because NUL is a control byte and never survives.
constexpr std::array<char, 256> converted = [] {
    std::array<char, 256> table{};
    for (int b = 0; b < 256; ++b) {
        int c = b & 0x7f;
        if (b == 0x8d) c = ' ';
        else if (b == 0x0d) c = '\n';
        else if (control_char(static_cast<unsigned char>(c))) c = 0;
        table[static_cast<std::size_t>(b)] = static_cast<char>(c);
    }
    return table;
}();

// Converts a buffer straight into the output.  Most of a document is text
// whose only change is bit 7, so eight bytes without a control byte among
// their low seven bits go out at once, bit 7 cleared; any other eight go
// through the table, a byte at a time.
void convert(std::string_view block) {
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7f;
    while (!block.empty()) {
        std::size_t n = std::min(block.size(), output_room_max / line_end_room);
        char* o = output_room(n * line_end_room);
        const char* p = block.data();
        const char* stop = p + n;
        while (p < stop) {
            std::uint64_t eight;
            if (stop - p >= 8) {
                std::memcpy(&eight, p, 8);
                eight &= low7;
                if (control_or_high_bytes(eight) == 0) {
                    std::memcpy(o, &eight, 8);
                    o += 8;
                    p += 8;
                    continue;
                }
            }
            for (const char* word_end = std::min(p + 8, stop); p < word_end; ++p) {
                char c = converted[static_cast<unsigned char>(*p)];
                if (c == '\n') {
                    o = end_line(o);
                    continue;
                }
                *o = c;
                o += c != 0;
            }
        }
        output_done(o);
        block.remove_prefix(n);
    }
}

int pelmo_main(int argc, char** argv) {
    start_run(tool, argc, argv);
    if (argc < 2) print_help(help);
    std::span<char*> rest = scan_options(argc, argv, tool);
    // Only lone "-" words survive the scan without ending the run; when
    // nothing else was given, the last of them names the file.
    const char* name = rest.empty() ? argv[argc - 1] : rest[0];

    input in = open_input(name, mode::binary);
    if (!in) fatal_error("can't open file");
    for (std::string_view block; !(block = read_block(*in)).empty();) convert(block);
    end_run(read_failed(*in) ? 2 : 0);
}
