// vandry end to end: hex items, folding below 80 columns, text-mode input,
// the option answers and the exit statuses.
#include "harness.h"
#include "slow_rules.h"

#include <cstdio>
#include <random>

using harness::check;
using harness::dos;
using namespace std::string_literals;

namespace {

const std::string help_text = dos(
    "vandry -- KESTRA. print arbitrary text file input in a sensible way\n"
    "\n"
    "     written by the KESTRA authors\n"
    "     for the KESTRA family of small text tools\n"
    "\n"
    "     last change: 9/19/89\n"
    "\n"
    "     usage:    vandry <file >prn:\n"
    "\n"
    "     options:\n"
    "\t       -v  display version and quit\n"
    "\t       -?  display help and quit\n"
    "\n"
    "     input:    STDIN\n"
    "     output:   STDOUT\n"
    "\n"
    "     notes:    1. folds lines longer than 80 chars and prints control\n"
    "\t\t  chars as hex (\\xx)\n"
    "\t       2. cr lf shows as \\0a   tab shows as \\09\n");

// The item of a line end, and the line end that follows it.
const std::string nl = " \\0a \n";

std::string x(std::size_t n) { return std::string(n, 'x'); }

std::string items(int n, const std::string& item) {
    std::string s;
    for (int i = 0; i < n; ++i) s += item;
    return s;
}

} // namespace

TEST(Vandry, ItemsAndFolding) {
    check("vandry", {
        {{}, "", dos("")}, // empty input
        {{}, "ab\n", dos("ab" + nl)}, // short line
        {{}, x(74) + "\n", dos(x(74) + nl)}, // 74 fills the line with the item
        {{}, x(75) + "\n", dos(x(75) + "\n" + nl)}, // 75 puts the item on a line of its own
        {{}, x(79) + "\n", dos(x(79) + "\n" + nl)}, // 79
        {{}, x(80) + "\n", dos(x(79) + "\n" + "x" + nl)}, // 80 moves one character on
        {{}, x(200) + "\n", dos(x(79) + "\n" + x(79) + "\n" + x(42) + nl)}, // a run folds more than once
        {{}, items(15, "\x01"), dos(items(15, " \\01 "))}, // 15 items fit
        {{}, items(16, "\x01"), dos(items(15, " \\01 ") + "\n" + " \\01 ")}, // the 16th folds
        {{}, items(15, "\x02") + "abcde", dos(items(15, " \\02 ") + "abcd\ne")}, // plain after items
        {{}, x(77) + "\t", dos(x(77) + "\n \\09 ")}, // item after 77 plain
        {{}, "\n\n", dos(nl + nl)}, // empty lines
        {{}, "\x7f\x80\xff", dos(" \\7f  \\80  \\ff ")}, // top of the range
        {{}, "\0\t"s, dos(" \\00  \\09 ")}, // NUL and tab
        {{}, "a\r\nb\r\n", dos("a" + nl + "b" + nl)}, // CR LF is a lone LF
        {{}, "a\rb\n", dos("ab" + nl)}, // CR mid-line vanishes
        {{}, "a\x1a" "b\n", dos("a")}, // Ctrl-Z ends the input
        {{}, "one\ntwo", dos("one" + nl + "two")}, // no final line end
    });
}

TEST(Vandry, OptionsAndWords) {
    const std::string version = dos("vandry last change 9/19/89\n");
    const std::string listed = dos("in" + nl);
    check("vandry", {
        {{}, "in\n", listed},
        {{"file.txt"}, "in\n", listed},
        {{"-"}, "in\n", listed},
        {{"file.txt", "-v"}, "in\n", listed},
        {{"-v"}, "in\n", version},
        {{"-V"}, "in\n", version},
        {{"-v?"}, "in\n", version},
        {{"-?"}, "in\n", help_text},
        {{"-?v"}, "in\n", help_text},
        {{"-x"}, "in\n", dos("vandry: invalid option\n") + help_text},
        {{"--"}, "in\n", dos("vandry: invalid option\n") + help_text},
    });
}

TEST(Vandry, LargeInputMatchesTheRule) {
    // Runs of plain text of every length around the fold, scattered hex
    // bytes, line ends and CRs, over many input buffers.
    std::mt19937 rng(1989);
    std::string input, text;
    while (input.size() < (3u << 20)) {
        auto pick = rng() % 8;
        std::string piece;
        if (pick < 4) {
            piece.resize(rng() % 250);
            for (char& c : piece) c = static_cast<char>(0x20 + rng() % 95);
        } else if (pick < 6) {
            piece = static_cast<char>(rng() % 256);
            if (piece[0] == 0x1a || piece[0] == '\r') piece = "\n"; // those two never arrive
        } else if (pick == 6) {
            piece = "\n";
        } else {
            input += '\r';
        }
        input += piece;
        text += piece;
    }
    check("vandry", {{{}, input, dos(slow::vandry(text))}});
}
