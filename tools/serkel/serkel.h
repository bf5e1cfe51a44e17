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
