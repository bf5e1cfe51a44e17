// serkel's job and the routines its tests call; serkel.cpp holds them.
#pragma once

#include "kestra/piece_search.h"

#include <string_view>

int serkel_main(int argc, char** argv);

// A byte as a printed line shows it: top bit off, control characters to
// blanks; NUL, LF and CR stay.
char clean_char(char b);
// Index of the first case-blind occurrence of pattern in line, or -1.
short find_nocase(std::string_view line, std::string_view pattern);
// Byte order with bytes taken as signed, so 0x80-0xFF sort first.
int compare_names(const char* a, const char* b);

// What the words ask for: the patterns, whether either or both must be
// found, and whether a printed line starts with its file's name.
struct wanted_lines {
    std::string_view pattern1, pattern2;
    bool two_patterns = false;
    bool both_must_match = false;
    bool name_prefix = false;
};
// Prints each of a run of pieces that the bulk search found whose cleaned
// text holds what is wanted; returns whether it printed any.
bool print_pieces(const wanted_lines& wanted, const char* name, std::string_view pieces,
                  kestra::file_output& out);
