// hoxel: print the date and time of the local clock as one line.
#include "hoxel.h"

#include "kestra/kestra.h"

#include <cstdio>
#include <string>

using namespace kestra;

constexpr auto help = help_lines<R"(
hoxel -- KESTRA.  display date and time.

     written by the KESTRA authors
     last change: 10/12/89

     usage:  hoxel
     options:  -v display version and quit
	       -? display help and quit

     input:    system date
     output:   STDOUT
)">;

constexpr tool_text tool = {"hoxel", "hoxel last change 10/12/89", help};

// month/day/year-1900 at hh:mm:ss, so 2024 shows as 124.  The buffer holds
// six fields of any int value, so no reading can overrun it.
std::string date_line(const clock_reading& r) {
    char line[6 * 11 + 8 + 1];
    int n = std::snprintf(line, sizeof line, "%d/%d/%02d at %02d:%02d:%02d", r.month, r.day, r.year - 1900, r.hour,
                          r.minute, r.second);
    return std::string(line, n > 0 ? static_cast<std::size_t>(n) : 0);
}

int hoxel_main(int argc, char** argv) {
    start_run(tool, argc, argv);
    scan_options(argc, argv, tool); // words after the options are not used
    write_line(date_line(read_clock()));
    end_run(0);
}
