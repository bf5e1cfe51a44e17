// brelo end to end: runs of line ends, blanks before them, and long inputs.
#include "harness.h"
#include "tests/slow_rules.h"

#include <random>
#include <utility>

using harness::dos;
using harness::run;
using words = std::vector<std::string>;
using namespace std::string_literals;

namespace {

// Written with bare LF and turned to CR LF by dos, as the tool sends it. The comparison is byte
// for byte, so each tab and run of blanks in it counts.
const std::string help_text = dos(
    "brelo -- KESTRA. make ascii file into paragraphs for ms word\n"
    "     written by the KESTRA authors\n"
    "\n"
    "     last change: 8/3/89\n"
    "\n"
    "     usage:    mulp -w wordstar.doc |sniv \"  \" \" \"\n"
    "\t\t\t\t   |gorvel -x ^.\n"
    "\t\t\t\t   |yabo ^s\n"
    "\t\t\t\t   |brelo >msword.doc\n"
    "\n"
    "     options:  -v display version and quit\n"
    "\t       -? display help and quit\n"
    "\n"
    "     input:    STDIN\n"
    "     output:   STDOUT\n"
    "\n"
    "     notes:    1. changes <cr> <lf> to blank unless more than 1 in a row\n"
    "\t       2. use in a pipeline with mulp (for high bits and strange\n"
    "\t\t  chars), sniv (for blanks from indented paragraphs),\n"
    "\t\t  gorvel (for dot commands) and yabo (for blank at beginning\n"
    "\t\t  of line) to convert wordstar 2.x, 3.x or 4.x files\n"
    "\t\t  to microsoft word.  For wordstar 5.x, first use wordstar\n"
    "\t\t  to convert to 4.x via the appropriate print driver.\n");
const std::string version = dos("brelo last change 8/3/89\n");
// The complaint and the whole help text form one answer on standard output, with status 0.
const std::string invalid = dos("brelo: invalid option\n") + help_text;

struct row {
    std::string input;
    std::string out; // as the tool writes it, before CR LF
    // Empty by default, so that a row of just input and output runs the tool with no words.
    words args = {};
};

// Serves only runs that succeed: each row must leave standard error empty and end with status 0.
// Failing runs are checked by hand in ReadAndWriteErrors.
void check(const std::vector<row>& rows) {
    for (const row& r : rows) {
        auto res = run("brelo", r.args, {.input = r.input});
        // Cut to 40 bytes, since the long test passes inputs of 1.5 million bytes and more.
        std::string label = "input [" + r.input.substr(0, 40) + "]";
        EXPECT_BYTES(dos(r.out), res.out) << label;
        EXPECT_BYTES("", res.err) << label;
        EXPECT_EQ(res.status, 0) << label;
    }
}

} // namespace

TEST(Brelo, RunsOfLineEnds) {
    // A lone line end becomes a blank, or nothing where a blank already stands before it. A run of
    // n line ends, n at least 2, gives that one blank and then 2(n-1) line ends: three give four,
    // four give six. Only a space counts as the blank; a tab or a NUL before the line end still
    // gets one added.
    check({
        {"a\nb", "a b"},
        {"a\n\nb", "a \n\nb"},
        {"a\n\n\nb", "a \n\n\n\nb"},
        {"a\n\n\n\nb", "a \n\n\n\n\n\nb"},
        {"a \nb", "a b"},
        {"a \n\nb", "a \n\nb"},
        {"a \n\n\nb", "a \n\n\n\nb"},
        {"a \n\n\n\nb", "a \n\n\n\n\n\nb"},
        {"\nb", " b"},
        {"\n\nb", " \n\nb"},
        {"\n\n\nb", " \n\n\n\nb"},
        {"\n\n\n\nb", " \n\n\n\n\n\nb"},
        {"one\ntwo\n\nthree\n", "one two \n\nthree "},
        {"a\t\nb", "a\t b"},
        {"a\0\nb"s, "a\0 b"s},
        {"", ""},
        {"no line end \x01\x7f\x80\xff", "no line end \x01\x7f\x80\xff"},
    });
}

TEST(Brelo, TextStreamInput) {
    // CRs vanish before the line ends are counted, and \x1a ends the input, so the line end right
    // after it adds no blank. The literal "\x1a" "a\n" is split because the a would otherwise be
    // read as a third hex digit.
    check({
        {"a\rb\n", "ab "},
        {"one\r\ntwo\r\n\r\nthree\r\n", "one two \n\nthree "},
        {"a \r\nb", "a b"},
        {"a\nb\x1a\nc\n", "a b"},
        {"\x1a" "a\n", ""},
    });
}

TEST(Brelo, Options) {
    for (const auto& [args, out] : std::vector<std::pair<words, std::string>>{
             {{"-v"}, version},
             {{"-V", "x"}, version},
             {{"-?"}, help_text},
             {{"-x"}, invalid},
             {{"--"}, invalid},
         }) {
        // Input is supplied to show that an option's answer replaces the conversion: none of it
        // may reach the output.
        auto res = run("brelo", args, {.input = "a\nb\n"});
        EXPECT_BYTES(out, res.out) << args[0];
        EXPECT_EQ(res.status, 0) << args[0];
    }
    // The first plain word ends the option scan, so -v and -x after it are not obeyed, while a
    // lone dash is passed over. The words are not opened as files; standard input is still
    // converted.
    check({
        {"a\nb\n", "a b ", {"file"}},
        {"a\nb\n", "a b ", {"file", "-v"}},
        {"a\nb\n", "a b ", {"-", "file", "-x"}},
    });
}

TEST(Brelo, LongInputAcrossBuffers) {
    // Mostly line ends and blanks, so that a blank or a line end before a
    // line end meets the edges of the read and write buffers many times.
    std::mt19937 gen(7);
    // Three of the six entries are line ends, so about half the picks are. The fixed seed gives
    // the same text on every run.
    const std::string pieces[] = {"word", " ", "\n", "\n", "\n", "\t"};
    std::string text;
    while (text.size() < 1500000) text += pieces[gen() % std::size(pieces)];
    check({{text, slow::brelo(text)}});
    // The same text with CR LF must give the same answer, as the CRs are dropped on reading.
    check({{dos(text), slow::brelo(text)}});
}

TEST(Brelo, ReadAndWriteErrors) {
    // A directory can be opened but not read, so the first read fails: no output, and status 2,
    // apart from the 255 of a failed write.
    auto res = run("brelo", {}, {.in = harness::in_from::directory});
    EXPECT_BYTES("", res.out);
    EXPECT_EQ(res.status, 2);
    // Writes to this device fail as on a full disk, even for these four bytes of output.
    res = run("brelo", {}, {.input = "a\nb\n", .out = harness::out_to::dev_full});
    EXPECT_BYTES("brelo: write error", res.err);
    EXPECT_EQ(res.status, 255);
}
