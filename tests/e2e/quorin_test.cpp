// quorin end to end: numbered pieces, the NUL rule, counting past 32767,
// text-mode input, the option answers and the exit statuses.
#include "harness.h"
#include "slow_rules.h"

#include <random>

using harness::check;
using harness::row;
using harness::dos;
using harness::run;
using namespace std::string_literals;

namespace {

const harness::answers quorin = harness::answers_of("quorin");

} // namespace

TEST(Quorin, NumberedPieces) {
    std::string l300;
    for (int i = 0; i < 300; ++i) l300 += static_cast<char>('a' + i % 26);
    std::string l134(134, 'y');
    check("quorin", {
        row{.out = dos("")}, // empty input
        row{.input = "\n", .out = dos("   1: \n")}, // empty line
        row{.input = "a\nb\n", .out = dos("   1: a\n   2: b\n")}, // two lines
        row{.input = l300 + "\n",
            .out = dos("   1: " + l300.substr(0, 134) + "   2: " + l300.substr(134, 134) + "   3: " + l300.substr(268) + "\n")}, // 300 characters in three pieces
        row{.input = l134 + "\nz\n",
            .out = dos("   1: " + l134 + "   2: \n   3: z\n")}, // 134 characters, then the line end alone
        row{.input = "a\nb", .out = dos("   1: a\n   2: b")}, // no final line end
        row{.input = "a\r\nb\r\n", .out = dos("   1: a\n   2: b\n")}, // CR LF in, CR LF out
        row{.input = "a\rb\n", .out = dos("   1: ab\n")}, // lone CR vanishes
        row{.input = "a\nb\x1a" "c\n", .out = dos("   1: a\n   2: b")}, // Ctrl-Z ends the input
        row{.input = "ab\0cd\nef\n"s, .out = dos("   1: ab   2: ef\n")}, // NUL ends what is written of a read
        row{.input = "\0\n\n"s, .out = dos("   1:    2: \n")}, // NUL first
        row{.input = l134 + "\0"s + "z\n", .out = dos("   1: " + l134 + "   2: ")}, // NUL in a first piece
        row{.input = "\t\x7f\xff\n", .out = dos("   1: \t\x7f\xff\n")}, // high and control bytes pass
    });
}

TEST(Quorin, CountsPast32767) {
    std::string input;
    for (int i = 0; i < 40000; ++i) input += "x\n";
    auto res = run("quorin", {}, {.input = input});
    ASSERT_EQ(res.status, 0);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = res.out.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(res.out.substr(at, end - at));
    ASSERT_EQ(lines.size(), 40000u);
    struct example {
        std::size_t number;
        std::string line;
        harness::source_location where = harness::source_location::current();
    };
    const example rows[] = {
        example{1, "   1: x"},       example{9, "   9: x"},       example{10, "  10: x"},
        example{999, " 999: x"},     example{1000, "1000: x"},     example{9999, "9999: x"},
        example{10000, "10000: x"},  example{32767, "32767: x"},   example{32768, "32768: x"},
        example{40000, "40000: x"},
    };
    for (const example& r : rows) {
        const auto at = harness::at_row(r.where);
        EXPECT_BYTES(r.line, lines[r.number - 1]) << "line " << r.number;
    }
}

TEST(Quorin, OptionsAndWords) {
    const std::string listed = dos("   1: in\n");
    check("quorin", {
        row{.input = "in\n", .out = listed},
        row{.args = {"file.txt"}, .input = "in\n", .out = listed},
        row{.args = {"-"}, .input = "in\n", .out = listed},
        row{.args = {"file.txt", "-x"}, .input = "in\n", .out = listed},
        row{.args = {"-v?"}, .input = "in\n", .out = quorin.version},
        row{.args = {"-?v"}, .input = "in\n", .out = quorin.help},
        row{.args = {"-xv"}, .input = "in\n", .out = quorin.invalid},
    });
}

TEST(Quorin, LargeInputMatchesTheRule) {
    // Lines of every length around the piece size, NULs, CRs and high
    // bytes, over many input buffers.
    std::mt19937 rng(1116);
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
    check("quorin", {row{.input = input, .out = dos(slow::quorin(text))}});
}
