// vandry end to end: hex items, folding below 80 columns, text-mode input,
// the option answers and the exit statuses.
#include "harness.h"
#include "tests/slow_rules.h"

#include <cstdio>
#include <random>

using harness::dos;
using harness::run;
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

// A run of n plain characters, each one column wide.
std::string x(std::size_t n) { return std::string(n, 'x'); }

// n copies of one item; a hex item is five columns wide, with its two blanks counted.
std::string items(int n, const std::string& item) {
    std::string s;
    for (int i = 0; i < n; ++i) s += item;
    return s;
}

} // namespace

// The expected texts follow from widths with 79 columns to a line. The 200 plain characters split
// as 79 + 79 + 42, and the line end's item still fits after the last 42. Fifteen items take 75
// columns, so four more plain characters fit and the fifth folds, while a sixteenth item would
// reach 80. An item is never split: after 77 characters the tab's item moves whole to the next
// line.
TEST(Vandry, ItemsAndFolding) {
    struct row { const char* what; std::string input, out; };
    // The s suffix on the NUL row keeps the text's full length, which a plain literal would lose
    // at its first NUL. The Ctrl-Z row is written as two literals because b is a hex digit and
    // would join the escape.
    const row rows[] = {
        {"empty input", "", ""},
        {"short line", "ab\n", "ab" + nl},
        {"74 fills the line with the item", x(74) + "\n", x(74) + nl},
        {"75 puts the item on a line of its own", x(75) + "\n", x(75) + "\n" + nl},
        {"79", x(79) + "\n", x(79) + "\n" + nl},
        {"80 moves one character on", x(80) + "\n", x(79) + "\n" + "x" + nl},
        {"a run folds more than once", x(200) + "\n", x(79) + "\n" + x(79) + "\n" + x(42) + nl},
        {"15 items fit", items(15, "\x01"), items(15, " \\01 ")},
        {"the 16th folds", items(16, "\x01"), items(15, " \\01 ") + "\n" + " \\01 "},
        {"plain after items", items(15, "\x02") + "abcde", items(15, " \\02 ") + "abcd\ne"},
        {"item after 77 plain", x(77) + "\t", x(77) + "\n \\09 "},
        {"empty lines", "\n\n", nl + nl},
        {"top of the range", "\x7f\x80\xff", " \\7f  \\80  \\ff "},
        {"NUL and tab", "\0\t"s, " \\00  \\09 "},
        {"CR LF is a lone LF", "a\r\nb\r\n", "a" + nl + "b" + nl},
        {"CR mid-line vanishes", "a\rb\n", "ab" + nl},
        {"Ctrl-Z ends the input", "a\x1a" "b\n", "a"},
        {"no final line end", "one\ntwo", "one" + nl + "two"},
    };
    for (const row& r : rows) {
        auto res = run("vandry", {}, {.input = r.input});
        EXPECT_BYTES(dos(r.out), res.out) << r.what;
        EXPECT_BYTES("", res.err) << r.what;
        EXPECT_EQ(res.status, 0) << r.what;
    }
}

// The first word decides. One that is no option, a lone - included, leaves the program listing its
// input, even with -v after it. Within an option word the first letter wins, so -v? gives the
// version and -?v the help. A bad option puts its message and the help on standard output, and the
// status is still 0.
TEST(Vandry, OptionsAndWords) {
    struct row { std::vector<std::string> args; std::string out; };
    const std::string version = dos("vandry last change 9/19/89\n");
    const std::string listed = dos("in" + nl);
    const row rows[] = {
        {{}, listed},
        {{"file.txt"}, listed},
        {{"-"}, listed},
        {{"file.txt", "-v"}, listed},
        {{"-v"}, version},
        {{"-V"}, version},
        {{"-v?"}, version},
        {{"-?"}, help_text},
        {{"-?v"}, help_text},
        {{"-x"}, dos("vandry: invalid option\n") + help_text},
        {{"--"}, dos("vandry: invalid option\n") + help_text},
    };
    for (const row& r : rows) {
        // The same input goes to every row, so an answer that also listed the input would fail.
        auto res = run("vandry", r.args, {.input = "in\n"});
        EXPECT_BYTES(r.out, res.out) << r.args.size() << " words";
        EXPECT_BYTES("", res.err);
        EXPECT_EQ(res.status, 0);
    }
}

// A directory as standard input makes the read fail, and /dev/full refuses what is written to it.
// The two failures are told apart by status: 2 for reading, 255 for writing.
TEST(Vandry, ReadAndWriteErrors) {
    auto res = run("vandry", {}, {.in = harness::in_from::directory});
    EXPECT_BYTES("", res.out);
    EXPECT_EQ(res.status, 2);
    res = run("vandry", {}, {.input = "a\n", .out = harness::out_to::dev_full});
    EXPECT_BYTES("vandry: write error", res.err);
    EXPECT_EQ(res.status, 255);
}

TEST(Vandry, LargeInputMatchesTheRule) {
    // Runs of plain text of every length around the fold, scattered hex
    // bytes, line ends and CRs, over many input buffers.
    std::mt19937 rng(1989);
    // input is what the program is fed; text is the same without the added CRs, as text mode would
    // deliver it.
    std::string input, text;
    // 3 MiB, reached in pieces of at most 249 bytes.
    while (input.size() < (3u << 20)) {
        auto pick = rng() % 8;
        std::string piece;
        if (pick < 4) {
            piece.resize(rng() % 250);
            // 0x20 to 0x7e, the characters that print as themselves.
            for (char& c : piece) c = static_cast<char>(0x20 + rng() % 95);
        } else if (pick < 6) {
            piece = static_cast<char>(rng() % 256);
            // A Ctrl-Z would end the input there and leave the rest untested; a CR in text would
            // be expected in the output though the program never sees it.
            if (piece[0] == 0x1a || piece[0] == '\r') piece = "\n"; // those two never arrive
        } else if (pick == 6) {
            piece = "\n";
        } else {
            // This CR goes to input alone, so one that got through as an item or took up a column
            // would break the match.
            input += '\r';
        }
        input += piece;
        text += piece;
    }
    auto res = run("vandry", {}, {.input = input});
    // The expected output comes from the separate plain version in slow_rules.h, run over text
    // rather than input.
    EXPECT_BYTES(dos(slow::vandry(text)), res.out);
    EXPECT_EQ(res.status, 0);
}
