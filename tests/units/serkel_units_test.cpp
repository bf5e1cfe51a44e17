// serkel's own routines.
#include "serkel/serkel.h"

#include "basics.h"
#include "slow_rules.h"

#include <gtest/gtest.h>

TEST(SerkelCleanChar, WhatEachKindOfByteBecomes) {
    // Bit 7 goes, control characters become blanks, and NUL, LF and CR stay,
    // so that a WordStar document's high letters, soft line ends (0x8D
    // 0x8A) and 0x80 read as plain text, a line end and the end of the text.
    struct row {
        int byte;
        char cleaned;
        harness::source_location where = harness::source_location::current();
    };
    const row rows[] = {
        row{0x00, '\0'}, row{0x01, ' '},  row{0x09, ' '}, row{0x0a, '\n'}, row{0x0d, '\r'}, row{0x1a, ' '},
        row{0x1f, ' '},  row{0x20, ' '},  row{0x41, 'A'}, row{0x7e, '~'},  row{0x7f, ' '},  row{0x80, '\0'},
        row{0x81, ' '},  row{0x89, ' '},  row{0x8a, '\n'}, row{0x8d, '\r'}, row{0x9f, ' '},  row{0xa0, ' '},
        row{0xc1, 'A'},  row{0xe8, 'h'},  row{0xfe, '~'}, row{0xff, ' '},
    };
    for (const row& r : rows) {
        const auto at = harness::at_row(r.where);
        EXPECT_EQ(clean_char(static_cast<char>(r.byte)), r.cleaned) << "byte " << r.byte;
    }
    // Every byte as the plain rule has it; a byte that cleans to NUL ends the text.
    for (int b = 0; b < 256; ++b) {
        char c = clean_char(static_cast<char>(b));
        EXPECT_EQ(c == '\0' ? "" : std::string(1, c), slow::serkel_clean(std::string(1, static_cast<char>(b))))
            << "byte " << b;
    }
}

TEST(SerkelFindNocase, Positions) {
    struct row {
        std::string line, pattern;
        int at;
        harness::source_location where = harness::source_location::current();
    };
    const row rows[] = {
        row{"hello world\n", "WORLD", 6},
        row{"ABC", "abc", 0},
        row{"xaBc", "AbC", 1},
        row{"abab", "bab", 1},
        row{"ab", "abc", -1},
        row{"", "", -1},
        row{"\n", "", 0},
        row{"a[b", "A[B", 0},
        row{"a{b", "A[B", -1}, // only a-z fold
        row{"\xe1", "\xc1", -1},
        row{"line\n", "e\n", 3},
    };
    for (const row& r : rows) {
        const auto at = harness::at_row(r.where);
        EXPECT_EQ(find_nocase(r.line, r.pattern), r.at) << r.line << " / " << r.pattern;
    }
}

TEST(SerkelCompareNames, SignedByteOrder) {
    struct row {
        const char* a;
        const char* b;
        int sign;
        harness::source_location where = harness::source_location::current();
    };
    const row rows[] = {
        row{"a", "a", 0},
        row{"a", "b", -1},
        row{"B.TXT", "a.txt", -1},
        row{"a", "ab", -1},
        row{"a\x80", "a", -1},
        row{"\xff", "\x01", -1},
        row{"z", "\x80", 1},
    };
    for (const row& r : rows) {
        const auto at = harness::at_row(r.where);
        int got = compare_names(r.a, r.b);
        EXPECT_EQ((got > 0) - (got < 0), r.sign) << r.a << " vs " << r.b;
    }
}
