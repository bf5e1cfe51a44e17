// pelmo: turn a WordStar document into plain text that a word processor
// loads as one paragraph per line.  Soft line ends become blanks, hard line
// ends newlines, bit 7 is cleared and print-effect control bytes vanish; dot
// command lines and runs of blanks stay.
#include "kestra.h"

#include <algorithm>
#include <array>

using namespace kestra;

constexpr std::string_view help[] = {
    "pelmo -- convert wordstar (not 5.x) to microsoft word",
    "",
    "     written by the KESTRA authors",
    "     last change: 8/9/89",
    "",
    "     usage: pelmo wordstar.doc |sniv \"  \" \" \" >msword.doc",
    "",
    "     options: -v  display version and quit",
    "\t      -?  display help and quit",
    "",
    "     input:    file",
    "     output:   STDOUT",
    "",
    "     notes:    1. use sniv to convert multiple blanks (e.g. from indented",
    "\t\t  paragraphs) to a single blank",
    "\t       2. tested with wordstar 4 and ms word 4.  should work",
    "\t\t  for earlier versions of wordstar as well",
    "\t       3. runs faster than pipeline using mulp, sniv, gorvel and brelo",
    "\t\t  but the latter gets rid of dot commands while pelmo",
    "\t\t  doesn't.",
};

constexpr tool_text tool = {"pelmo", "pelmo last change 8/9/89", help};

// What each document byte becomes; 0 stands for nothing, which is safe
// because NUL is a control byte and never survives.  0x8D and 0x0D are
// decided before bit 7 is cleared: 0x8D 0x8A (soft line end) gives one
// blank, and only 0x0D gives a newline, as the LFs after it vanish.
constexpr std::array<char, 256> converted = [] {
    std::array<char, 256> table{};
    for (int b = 0; b < 256; ++b) {
        int c = b & 0x7f;
        if (b == 0x8d) c = ' ';
        else if (b == 0x0d) c = '\n';
        else if (c < 0x20 || c == 0x7f) c = 0;
        table[static_cast<std::size_t>(b)] = static_cast<char>(c);
    }
    return table;
}();

// Maps a buffer through the table into runs that go out in one write each.
void convert(std::string_view block) {
    char out[16 * 1024];
    while (!block.empty()) {
        std::size_t n = std::min(block.size(), sizeof out);
        char* o = out;
        for (std::size_t i = 0; i < n; ++i) {
            char c = converted[static_cast<unsigned char>(block[i])];
            *o = c;
            o += c != 0;
        }
        write_text(std::string_view(out, static_cast<std::size_t>(o - out)));
        block.remove_prefix(n);
    }
}

int main(int argc, char** argv) {
    start_run(tool);
    if (argc < 2) print_help(help);
    std::span<char*> rest = scan_options(argc, argv, tool);
    // Only lone "-" words survive the scan without ending the run; when
    // nothing else was given, the last of them names the file.
    const char* name = rest.empty() ? argv[argc - 1] : rest[0];

    input in = open_input(name, mode::binary);
    if (!in) fatal_error("pelmo: can't open file");
    for (std::string_view block; !(block = read_block(*in)).empty();) convert(block);
    end_run(read_failed(*in) ? 2 : 0);
}
