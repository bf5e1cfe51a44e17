// quorin end to end: numbered pieces, the NUL rule, counting past 32767,
// text-mode input, the option answers and the exit statuses.
#include "harness.h"

#include <algorithm>
#include <random>

using harness::dos;
using harness::run;
using namespace std::string_literals;

namespace {

const std::string help_text = dos(
    "quorin -- KESTRA. prefix lines with line numbers\n"
    "\n"
    "     written by the KESTRA authors\n"
    "\n"
    "     last change: 11/16/89\n"
    "\n"
    "     usage:   quorin <in >out\n"
    "\n"
    "     options:  -v  display version and quit\n"
    "\t       -?  display help and quit\n"
    "\n"
    "     input:    STDIN\n"
    "     output:   STDOUT\n");

// "%4d: " of n.
std::string prefix(long n) {
    // The size test comes first because 4 - digits.size() is unsigned and would wrap past four
    // digits. So 7 gets three spaces in front, and 10000 gets none.
    std::string digits = std::to_string(n);
    return std::string(digits.size() < 4 ? 4 - digits.size() : 0, ' ') + digits + ": ";
}

// The numbering rule, for input already in text form: pieces of at most 134
// bytes ending after a line end, each numbered, each written up to a NUL.
std::string numbered(const std::string& text) {
    // Numbers count pieces, not lines: 134 characters and an LF make two pieces, the second
    // holding the LF alone. A NUL drops the rest of its piece, the LF too, so the next number
    // follows on the same output line.
    std::string out;
    long n = 1;
    for (std::size_t at = 0; at < text.size(); ++n) {
        std::size_t nl = text.find('\n', at);
        // Without an LF, nl + 1 would wrap to 0 and win the minimum, so the text's size stands in
        // for it.
        std::size_t end = std::min({nl == std::string::npos ? text.size() : nl + 1, at + 134, text.size()});
        std::string piece = text.substr(at, end - at);
        out += prefix(n) + piece.substr(0, piece.find('\0'));
        // Goes on from the piece's full end, not from its NUL, so what the NUL hid is not numbered
        // as a new piece.
        at = end;
    }
    return out;
}

} // namespace

TEST(Quorin, NumberedPieces) {
    std::string l300;
    for (int i = 0; i < 300; ++i) l300 += static_cast<char>('a' + i % 26);
    std::string l134(134, 'y');
    // Expected text has bare LFs, which dos() converts at the comparison. The s suffix keeps the
    // bytes after a NUL in a literal, and the split before "c" keeps that letter out of the hex
    // escape.
    struct row { const char* what; std::string input, out; };
    const row rows[] = {
        {"empty input", "", ""},
        {"empty line", "\n", "   1: \n"},
        {"two lines", "a\nb\n", "   1: a\n   2: b\n"},
        {"300 characters in three pieces", l300 + "\n",
         "   1: " + l300.substr(0, 134) + "   2: " + l300.substr(134, 134) + "   3: " + l300.substr(268) + "\n"},
        {"134 characters, then the line end alone", l134 + "\nz\n", "   1: " + l134 + "   2: \n   3: z\n"},
        {"no final line end", "a\nb", "   1: a\n   2: b"},
        {"CR LF in, CR LF out", "a\r\nb\r\n", "   1: a\n   2: b\n"},
        {"lone CR vanishes", "a\rb\n", "   1: ab\n"},
        {"Ctrl-Z ends the input", "a\nb\x1a" "c\n", "   1: a\n   2: b"},
        {"NUL ends what is written of a read", "ab\0cd\nef\n"s, "   1: ab   2: ef\n"},
        {"NUL first", "\0\n\n"s, "   1:    2: \n"},
        {"NUL in a first piece", l134 + "\0"s + "z\n", "   1: " + l134 + "   2: "},
        {"high and control bytes pass", "\t\x7f\xff\n", "   1: \t\x7f\xff\n"},
    };
    for (const row& r : rows) {
        auto res = run("quorin", {}, {.input = r.input});
        EXPECT_BYTES(dos(r.out), res.out) << r.what;
        EXPECT_BYTES("", res.err) << r.what;
        EXPECT_EQ(res.status, 0) << r.what;
    }
}

TEST(Quorin, CountsPast32767) {
    // A signed 16-bit counter could not go past 32767, so the rows below look on both sides of it,
    // and where the number outgrows its four columns.
    std::string input;
    for (int i = 0; i < 40000; ++i) input += "x\n";
    auto res = run("quorin", {}, {.input = input});
    ASSERT_EQ(res.status, 0);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = res.out.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(res.out.substr(at, end - at));
    // Stops the test on a wrong count, since the rows below index lines by number - 1.
    ASSERT_EQ(lines.size(), 40000u);
    struct row { std::size_t number; std::string line; };
    const row rows[] = {
        {1, "   1: x"},     {9, "   9: x"},       {10, "  10: x"},      {999, " 999: x"},     {1000, "1000: x"},
        {9999, "9999: x"}, {10000, "10000: x"}, {32767, "32767: x"}, {32768, "32768: x"}, {40000, "40000: x"},
    };
    for (const row& r : rows) EXPECT_BYTES(r.line, lines[r.number - 1]) << "line " << r.number;
}

TEST(Quorin, OptionsAndWords) {
    struct row { std::vector<std::string> args; std::string out; };
    const std::string version = dos("quorin last change 11/16/89\n");
    const std::string listed = dos("   1: in\n");
    // An option counts only as the first word, and its first letter decides: -v? shows the
    // version, -?v the help. An invalid option is answered on standard output, with status 0.
    const row rows[] = {
        {{}, listed},
        {{"file.txt"}, listed},
        {{"-"}, listed},
        {{"file.txt", "-x"}, listed},
        {{"-v"}, version},
        {{"-V"}, version},
        {{"-v?"}, version},
        {{"-?"}, help_text},
        {{"-?v"}, help_text},
        {{"-x"}, dos("quorin: invalid option\n") + help_text},
        {{"-xv"}, dos("quorin: invalid option\n") + help_text},
    };
    for (const row& r : rows) {
        auto res = run("quorin", r.args, {.input = "in\n"});
        EXPECT_BYTES(r.out, res.out) << r.args.size() << " words";
        EXPECT_BYTES("", res.err);
        EXPECT_EQ(res.status, 0);
    }
}

TEST(Quorin, ReadAndWriteErrors) {
    // A folder as standard input fails at the read, which gives status 2, not the 255 of a failed
    // write.
    auto res = run("quorin", {}, {.in = harness::in_from::directory});
    EXPECT_BYTES("", res.out);
    EXPECT_EQ(res.status, 2);
    res = run("quorin", {}, {.input = "a\n", .out = harness::out_to::dev_full});
    EXPECT_BYTES("quorin: write error", res.err);
    EXPECT_EQ(res.status, 255);
}

TEST(Quorin, LargeInputMatchesTheRule) {
    // Lines of every length around the piece size, NULs, CRs and high
    // bytes, over many input buffers.
    std::mt19937 rng(1116);
    // text is what a text-mode read should make of input, so CRs go into input only. The random
    // lines hold no LF, CR or Ctrl-Z of their own, and at up to 419 bytes plus the LF they make
    // one to four pieces.
    std::string input, text;
    while (input.size() < (3u << 20)) {
        std::string line(rng() % 420, '\0');
        for (char& c : line) {
            auto pick = rng() % 200;
            c = pick == 0 ? '\0' : pick == 1 ? static_cast<char>(0x80 + rng() % 128) : static_cast<char>(0x20 + rng() % 95);
        }
        if (rng() % 20 == 0) input += '\r';
        input += line + (rng() % 2 ? "\r\n" : "\n");
        text += line + "\n";
    }
    auto res = run("quorin", {}, {.input = input});
    EXPECT_BYTES(dos(numbered(text)), res.out);
    EXPECT_EQ(res.status, 0);
}
