// brelo end to end: runs of line ends, blanks before them, and long inputs.
#include "harness.h"
#include "slow_rules.h"

#include <random>
#include <utility>

using harness::check;
using harness::row;
using harness::dos;
using words = std::vector<std::string>;
using namespace std::string_literals;

namespace {

const harness::answers brelo = harness::answers_of("brelo");

// Rows of input and output as the tool writes it, before CR LF.
harness::row joined(const std::string& input, const std::string& out, const words& args = {},
                    harness::source_location where = harness::source_location::current()) {
    return {.args = args, .input = input, .out = dos(out), .where = where};
}

} // namespace

TEST(Brelo, RunsOfLineEnds) {
    check("brelo", {
        joined("a\nb", "a b"),
        joined("a\n\nb", "a \n\nb"),
        joined("a\n\n\nb", "a \n\n\n\nb"),
        joined("a\n\n\n\nb", "a \n\n\n\n\n\nb"),
        joined("a \nb", "a b"),
        joined("a \n\nb", "a \n\nb"),
        joined("a \n\n\nb", "a \n\n\n\nb"),
        joined("a \n\n\n\nb", "a \n\n\n\n\n\nb"),
        joined("\nb", " b"),
        joined("\n\nb", " \n\nb"),
        joined("\n\n\nb", " \n\n\n\nb"),
        joined("\n\n\n\nb", " \n\n\n\n\n\nb"),
        joined("one\ntwo\n\nthree\n", "one two \n\nthree "),
        joined("a\t\nb", "a\t b"),
        joined("a\0\nb"s, "a\0 b"s),
        joined("", ""),
        joined("no line end \x01\x7f\x80\xff", "no line end \x01\x7f\x80\xff"),
    });
}

TEST(Brelo, TextStreamInput) {
    check("brelo", {
        joined("a\rb\n", "ab "),
        joined("one\r\ntwo\r\n\r\nthree\r\n", "one two \n\nthree "),
        joined("a \r\nb", "a b"),
        joined("a\nb\x1a\nc\n", "a b"),
        joined("\x1a" "a\n", ""),
    });
}

TEST(Brelo, Options) {
    check("brelo", {
        row{.args = {"-V", "x"}, .input = "a\nb\n", .out = brelo.version},
        joined("a\nb\n", "a b ", {"file"}),
        joined("a\nb\n", "a b ", {"file", "-v"}),
        joined("a\nb\n", "a b ", {"-", "file", "-x"}),
    });
}

TEST(Brelo, LongInputAcrossBuffers) {
    // Mostly line ends and blanks, so that a blank or a line end before a
    // line end meets the edges of the read and write buffers many times.
    std::mt19937 gen(7);
    const std::string pieces[] = {"word", " ", "\n", "\n", "\n", "\t"};
    std::string text;
    while (text.size() < 1500000) text += pieces[gen() % std::size(pieces)];
    check("brelo", {joined(text, slow::brelo(text))});
    check("brelo", {joined(dos(text), slow::brelo(text))});
}
