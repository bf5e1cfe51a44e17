// vandry end to end: hex items, folding below 80 columns, text-mode input,
// the option answers and the exit statuses.
#include "harness.h"
#include "slow_rules.h"

#include <cstdio>
#include <random>

using harness::check;
using harness::row;
using harness::dos;
using namespace std::string_literals;

namespace {

const harness::answers vandry = harness::answers_of("vandry");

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
        row{.out = dos("")}, // empty input
        row{.input = "ab\n", .out = dos("ab" + nl)}, // short line
        row{.input = x(74) + "\n", .out = dos(x(74) + nl)}, // 74 fills the line with the item
        row{.input = x(75) + "\n", .out = dos(x(75) + "\n" + nl)}, // 75 puts the item on a line of its own
        row{.input = x(79) + "\n", .out = dos(x(79) + "\n" + nl)}, // 79
        row{.input = x(80) + "\n", .out = dos(x(79) + "\n" + "x" + nl)}, // 80 moves one character on
        row{.input = x(200) + "\n",
            .out = dos(x(79) + "\n" + x(79) + "\n" + x(42) + nl)}, // a run folds more than once
        row{.input = items(15, "\x01"), .out = dos(items(15, " \\01 "))}, // 15 items fit
        row{.input = items(16, "\x01"), .out = dos(items(15, " \\01 ") + "\n" + " \\01 ")}, // the 16th folds
        row{.input = items(15, "\x02") + "abcde",
            .out = dos(items(15, " \\02 ") + "abcd\ne")}, // plain after items
        row{.input = x(77) + "\t", .out = dos(x(77) + "\n \\09 ")}, // item after 77 plain
        row{.input = "\n\n", .out = dos(nl + nl)}, // empty lines
        row{.input = "\x7f\x80\xff", .out = dos(" \\7f  \\80  \\ff ")}, // top of the range
        row{.input = "\0\t"s, .out = dos(" \\00  \\09 ")}, // NUL and tab
        row{.input = "a\r\nb\r\n", .out = dos("a" + nl + "b" + nl)}, // CR LF is a lone LF
        row{.input = "a\rb\n", .out = dos("ab" + nl)}, // CR mid-line vanishes
        row{.input = "a\x1a" "b\n", .out = dos("a")}, // Ctrl-Z ends the input
        row{.input = "one\ntwo", .out = dos("one" + nl + "two")}, // no final line end
    });
}

TEST(Vandry, OptionsAndWords) {
    const std::string listed = dos("in" + nl);
    check("vandry", {
        row{.input = "in\n", .out = listed},
        row{.args = {"file.txt"}, .input = "in\n", .out = listed},
        row{.args = {"-"}, .input = "in\n", .out = listed},
        row{.args = {"file.txt", "-v"}, .input = "in\n", .out = listed},
        row{.args = {"-v?"}, .input = "in\n", .out = vandry.version},
        row{.args = {"-?v"}, .input = "in\n", .out = vandry.help},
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
    check("vandry", {row{.input = input, .out = dos(slow::vandry(text))}});
}
