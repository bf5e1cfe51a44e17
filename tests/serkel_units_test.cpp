// serkel's own routines.
#define main serkel_main
#include "serkel/serkel.cpp"
#undef main

#include <gtest/gtest.h>

// The expected value is worked out apart from clean_char: drop the high bit, then blank DEL and
// controls other than NUL, LF and CR, so 0x89 becomes 0x09, then a space.
TEST(SerkelCleanChar, EveryByte) {
    for (int b = 0; b < 256; ++b) {
        int low = b & 0x7f;
        int expected = low;
        if (low == 0x7f || (low < 0x20 && low != 0 && low != '\n' && low != '\r')) expected = ' ';
        EXPECT_EQ(static_cast<unsigned char>(clean_char(static_cast<char>(b))), expected) << "byte " << b;
    }
    EXPECT_EQ(clean_char('\t'), ' ');
    EXPECT_EQ(clean_char('\x80'), '\0');
    EXPECT_EQ(clean_char('\x8d'), '\r');
    EXPECT_EQ(clean_char('\x8a'), '\n');
    EXPECT_EQ(clean_char('\xc1'), 'A');
}

// A match is given by its zero-based start, none by -1. An empty pattern matches at 0 in a line of
// just LF, but not in an empty line.
TEST(SerkelFindNocase, Positions) {
    struct row { std::string line, pattern; int at; };
    const row rows[] = {
        {"hello world\n", "WORLD", 6},
        {"ABC", "abc", 0},
        {"xaBc", "AbC", 1},
        {"abab", "bab", 1},
        {"ab", "abc", -1},
        {"", "", -1},
        {"\n", "", 0},
        {"a[b", "A[B", 0},
        {"a{b", "A[B", -1}, // only a-z fold
        {"\xe1", "\xc1", -1},
        {"line\n", "e\n", 3},
    };
    for (const row& r : rows) EXPECT_EQ(find_nocase(r.line, r.pattern), r.at) << r.line << " / " << r.pattern;
}

// Bytes compare as signed, so 0x80 counts as -128 and sorts below even the terminating zero.
TEST(SerkelCompareNames, SignedByteOrder) {
    struct row { const char* a; const char* b; int sign; };
    const row rows[] = {
        {"a", "a", 0},
        {"a", "b", -1},
        {"B.TXT", "a.txt", -1},
        {"a", "ab", -1},
        {"a\x80", "a", -1},
        {"\xff", "\x01", -1},
        {"z", "\x80", 1},
    };
    for (const row& r : rows) {
        int got = compare_names(r.a, r.b);
        EXPECT_EQ((got > 0) - (got < 0), r.sign) << r.a << " vs " << r.b;
    }
}
