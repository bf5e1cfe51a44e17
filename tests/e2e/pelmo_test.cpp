// pelmo end to end: the byte table, the words it takes, files it cannot read.
#include "harness.h"

#include <unistd.h>

using harness::check;
using harness::row;
using harness::dos;

namespace {

// The answers are fetched once, while the program's globals are set up, so the tests compare
// against ready strings.
const harness::answers pelmo = harness::answers_of("pelmo");
const std::string cant_open = "pelmo: can't open file";

// Every byte value once, in order, and what it must become.
std::string all_bytes() {
    std::string s;
    // An int counts here because a char cannot hold 256, the value that ends the loop.
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}
std::string printable() {
    std::string s;
    // The bound stops at 0x7e, so c stays within a signed char; the result is 95 characters, blank
    // to tilde.
    for (char c = 0x20; c < 0x7f; ++c) s += c;
    return s;
}
// Of the bytes below 0x20 only CR gives output, a whole CR LF. After the first 95 printable
// characters, 0x8d gives the lone blank. Bytes 0xa0 to 0xfe lose their high bit and give the 95
// again, while 0x7f and 0xff give nothing: 256 bytes in, 193 out.
const std::string all_bytes_out = "\r\n" + printable() + " " + printable();

} // namespace

TEST(Pelmo, WordsAndOptions) {
    // The first option letter decides, so "-?v" is help and "-xv" is invalid. Options end at the
    // first file name: in "doc -v" the second word is ignored, as "other" is in "doc other". With
    // "-v nosuch" the answer comes without a can't-open message.
    check("pelmo", {
        row{.args = {"-V", "doc"}, .out = pelmo.version},
        row{.args = {"-?v"}, .out = pelmo.help},
        row{.args = {"-x", "doc"}, .out = pelmo.invalid},
        row{.args = {"-xv"}, .out = pelmo.invalid},
        row{.args = {"doc"}, .out = dos("doc\n")},
        row{.args = {"-", "doc"}, .out = dos("doc\n")},
        row{.args = {"doc", "-v"}, .out = dos("doc\n")},
        row{.args = {"doc", "other"}, .out = dos("doc\n")},
        row{.args = {"-"}, .err = cant_open, .status = 255},
        row{.args = {"/?"}, .err = cant_open, .status = 255},
        row{.args = {"-v", "nosuch"}, .out = pelmo.version},
    }, {{"doc", "doc\r\n"}, {"other", "other\r\n"}, {"folder/", ""}});
    // A file that is really named "-" is what lone "-" words open.
    check("pelmo", {
        row{.args = {"-"}, .out = dos("dash\n")},
        row{.args = {"-", "-"}, .out = dos("dash\n")},
    }, {{"-", "dash\r\n"}});
}

TEST(Pelmo, Conversion) {
    std::string many_tables;
    std::string many_outs;
    for (int i = 0; i < 1000; ++i) {
        many_tables += all_bytes();
        // Joining the outputs is right only because each byte converts without regard to its
        // neighbours; 256,000 bytes give 193,000.
        many_outs += all_bytes_out;
    }
    // CR makes the line end and LF gives nothing, which is why "lf" runs its words together. In
    // "memo" 0xf4 less its high bit is 0x74, the "t" of "three". Ctrl-Z is dropped and reading
    // goes on, as "ctlz" shows. When adding input, keep hex digits from directly following a \x
    // escape, which would swallow them.
    check("pelmo", {
        row{.args = {"table"}, .out = all_bytes_out},
        row{.args = {"many"}, .out = many_outs},
        row{.args = {"soft"}, .out = dos("ab xy\n")},
        row{.args = {"memo"}, .out = dos(".op\n  Title\n\nOne two three.\n")},
        row{.args = {"lf"}, .out = "onetwothree"},
        row{.args = {"ctlz"}, .out = dos("before after\n")},
        row{.args = {"open"}, .out = dos("ends in text\nno newline")},
        row{.args = {"empty"}},
        row{.args = {"controls"}},
    }, {
        {"table", all_bytes()},
        {"many", many_tables},
        {"soft", "ab\x8d\x8axy\r\n"},
        {"memo", ".op\r\n  \x02Title\x02\r\n\r\nOne two\x8d\x8a\xf4hree.\r\n"},
        {"lf", "one\ntwo\nthree\n"},
        {"ctlz", "before\x1a after\r\n\x1a"},
        {"open", "ends in text\r\nno newline"},
        {"empty", ""},
        {"controls", "\x01\x02\x09\x0a\x1a\x1f\x7f\x80\x8a\x9f\xff"},
    });
}

TEST(Pelmo, UnreadableFiles) {
    check("pelmo", {
        row{.args = {"nosuch"}, .err = cant_open, .status = 255},
        row{.args = {"folder"}, .err = cant_open, .status = 255},
        row{.args = {"-", "folder", "nosuch"}, .err = cant_open, .status = 255},
    }, {{"folder/", ""}});
    // Reading the start of a process's own memory fails although opening it works.
    if (access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem here";
    // Here "self" is pelmo's own process, since pelmo does the opening. A failed read ends with 2,
    // apart from the 255 of a failed open.
    check("pelmo", {row{.args = {"/proc/self/mem"}, .status = 2}});
}
