// pelmo end to end: the byte table, the words it takes, files it cannot read.
#include "harness.h"

#include <unistd.h>
#include <utility>

using harness::check;
using harness::dos;
using harness::run;
using harness::temp_dir;
using words = std::vector<std::string>;

namespace {

const std::string help_text = dos(
    "pelmo -- convert wordstar (not 5.x) to microsoft word\n"
    "\n"
    "     written by the KESTRA authors\n"
    "     last change: 8/9/89\n"
    "\n"
    "     usage: pelmo wordstar.doc |sniv \"  \" \" \" >msword.doc\n"
    "\n"
    "     options: -v  display version and quit\n"
    "\t      -?  display help and quit\n"
    "\n"
    "     input:    file\n"
    "     output:   STDOUT\n"
    "\n"
    "     notes:    1. use sniv to convert multiple blanks (e.g. from indented\n"
    "\t\t  paragraphs) to a single blank\n"
    "\t       2. tested with wordstar 4 and ms word 4.  should work\n"
    "\t\t  for earlier versions of wordstar as well\n"
    "\t       3. runs faster than pipeline using mulp, sniv, gorvel and brelo\n"
    "\t\t  but the latter gets rid of dot commands while pelmo\n"
    "\t\t  doesn't.\n");
const std::string version = dos("pelmo last change 8/9/89\n");
const std::string invalid = dos("pelmo: invalid option\n") + help_text;
const std::string cant_open = "pelmo: can't open file";

// Every byte value once, in order, and what it must become.
std::string all_bytes() {
    std::string s;
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}
std::string printable() {
    std::string s;
    for (char c = 0x20; c < 0x7f; ++c) s += c;
    return s;
}
const std::string all_bytes_out = "\r\n" + printable() + " " + printable();

} // namespace

TEST(Pelmo, WordsAndOptions) {
    check("pelmo", {
        {{}, "", help_text},
        {{"-?"}, "", help_text},
        {{"-v"}, "", version},
        {{"-V", "doc"}, "", version},
        {{"-?v"}, "", help_text},
        {{"-x", "doc"}, "", invalid},
        {{"-xv"}, "", invalid},
        {{"--"}, "", invalid},
        {{"doc"}, "", dos("doc\n")},
        {{"-", "doc"}, "", dos("doc\n")},
        {{"doc", "-v"}, "", dos("doc\n")},
        {{"doc", "other"}, "", dos("doc\n")},
        {{"-"}, "", "", cant_open, 255},
        {{"/?"}, "", "", cant_open, 255},
        {{"-v", "nosuch"}, "", version},
    }, {{"doc", "doc\r\n"}, {"other", "other\r\n"}, {"folder/", ""}});
    // A file that is really named "-" is what lone "-" words open.
    check("pelmo", {
        {{"-"}, "", dos("dash\n")},
        {{"-", "-"}, "", dos("dash\n")},
    }, {{"-", "dash\r\n"}});
}

TEST(Pelmo, Conversion) {
    std::string many_tables;
    std::string many_outs;
    for (int i = 0; i < 1000; ++i) many_tables += all_bytes(), many_outs += all_bytes_out;
    check("pelmo", {
        {{"table"}, "", all_bytes_out},
        {{"many"}, "", many_outs},
        {{"soft"}, "", dos("ab xy\n")},
        {{"memo"}, "", dos(".op\n  Title\n\nOne two three.\n")},
        {{"lf"}, "", "onetwothree"},
        {{"ctlz"}, "", dos("before after\n")},
        {{"open"}, "", dos("ends in text\nno newline")},
        {{"empty"}, "", ""},
        {{"controls"}, "", ""},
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
        {{"nosuch"}, "", "", cant_open, 255},
        {{"folder"}, "", "", cant_open, 255},
        {{"-", "folder", "nosuch"}, "", "", cant_open, 255},
    }, {{"folder/", ""}});
    // Reading the start of a process's own memory fails although opening it works.
    if (access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem here";
    check("pelmo", {{{"/proc/self/mem"}, "", "", "", 2}});
}
