// serkel: print the lines of many files that hold one pattern, either of
// two, or both, ignoring case; lines are cleaned for display first, so that
// WordStar documents read as plain text.
#include "serkel.h"

#include "kestra/byte_kernels.h"
#include "kestra/kestra.h"
#include "kestra/piece_print.h"
#include "kestra/piece_search.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using namespace kestra;

constexpr auto help = help_lines<R"(
serkel -- KESTRA. Simple pattern match with multiple text file input
     (including wildcards).  Ignores case.  Cleans up wordstar doc files
     written by the KESTRA authors
     last change: 9/27/89
     usage:  serkel pat filespec
	       serkel -2 pat1 pat2 *.c
	       serkel pat *.*
               serkel pat fn.ft fn.ft fn.ft
               serkel pat test?.c
               serkel "last change" *.c
     input:  files
     output: STDOUT
     options:  -2  two patterns instead of one; either can match
	       -a  two patterns instead of one; both must match
	       -?  display help and quit
	       -v  display version and quit
     notes: a.  wildcards of * [one or more chars] and ? [single char]
		are allowed in filespec; so is drive prefix
	    b.  output lines prefixed with file name unless only 1 input file
)">;

// Wildcard words are expanded into file names before main sees them.
constexpr tool_text tool = {"serkel", "serkel last change 9/27/89", help, true};

// The family's display cleaning (byte_kernels.h): top bit off, control
// characters to blanks; NUL, LF and CR stay.
char clean_char(char b) { return display_clean(static_cast<unsigned char>(b)); }

// Index of the first case-blind occurrence of pattern in line, or -1.  The
// line ends at its first NUL; an empty pattern is found in any line with a
// character.
short find_nocase(std::string_view line, std::string_view pattern) {
    for (std::size_t i = 0; i < line.size() && line[i] != '\0'; ++i) {
        std::size_t j = 0;
        while (j < pattern.size() && i + j < line.size() && upper_ascii(pattern[j]) == upper_ascii(line[i + j])) ++j;
        if (j == pattern.size()) return static_cast<short>(i);
    }
    return -1;
}

// Byte order with bytes taken as signed, so 0x80-0xFF sort first.
int compare_names(const char* a, const char* b) {
    while (*a == *b && *a) {
        ++a;
        ++b;
    }
    return static_cast<signed char>(*a) - static_cast<signed char>(*b);
}

int serkel_main(int argc, char** argv) {
    start_run(tool, argc, argv);
    if (argc < 2) print_help(help);

    int two_patterns = 0, both_must_match = 0;
    std::span<char*> rest =
        scan_options(argc, argv, tool, {{'2', &two_patterns}, {'A', &two_patterns}, {'A', &both_must_match}});
    std::size_t pattern_count = two_patterns ? 2 : 1;
    if (rest.size() < pattern_count) reject_words("missing pattern", help);
    std::span<char*> files = rest.subspan(pattern_count);
    // A shell's expansion usually comes in this order already.
    auto before = [](const char* a, const char* b) { return compare_names(a, b) < 0; };
    if (!std::is_sorted(files.begin(), files.end(), before)) std::sort(files.begin(), files.end(), before);
    const std::string_view pattern1 = rest[0], pattern2 = two_patterns ? rest[1] : "";

    std::vector<byte_pattern> sets = {case_blind_pattern(pattern1, clean_char)};
    if (two_patterns) sets.push_back(case_blind_pattern(pattern2, clean_char));
    piece_finder finder(sets, both_must_match != 0);

    // What is printed of a file: each of its pieces (pieces.h), cleaned by
    // clean_char up to the first byte that cleans to NUL, when find_nocase
    // finds pattern 1 in that text (with -2: pattern 1 or 2; with -a: both),
    // after the file's name and ": " when other than one file was named.
    // The finder hands over only the pieces that hold the patterns once
    // cleaned and upper-cased, the rule's own test for a piece that no NUL
    // cuts short; so only a cut piece's text is asked about again.
    auto wanted = [&](std::string_view text) {
        bool first = find_nocase(text, pattern1) >= 0;
        if (!two_patterns) return first;
        if (both_must_match) return first && find_nocase(text, pattern2) >= 0;
        return first || find_nocase(text, pattern2) >= 0;
    };
    const piece_printer printer(clean_char, wanted, files.size() != 1);

    auto unopened = [](const char* name, file_output& out) {
        out.write(std::string(output_name(name)) + ": ***** can't open this file *****\n");
    };
    auto print = [&](const char* name, std::string_view pieces, file_output& out) {
        return printer.print(name, pieces, out);
    };
    // The files go in the order of the names, several at a time when there
    // are many; each file's output is held back until the earlier ones' is out.
    files_searched met = search_files_in_order(files, finder, unopened, print);
    // grep's answer, so that scripts can test it: a file that could not be
    // searched outweighs what the others gave.
    end_run(met.failed ? 2 : met.found ? 0 : 1);
}
