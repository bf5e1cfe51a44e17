// hoxel: print the date and time of the local clock as one line.
#include "hoxel.h"

#include "kestra/kestra.h"

#include <cstdio>
#include <optional>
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
// a year of 64 bits and five fields of any int value, so no reading can
// overrun it.
std::string date_line(const clock_reading& r) {
    char line[20 + 5 * 11 + 8 + 1];
    int n = std::snprintf(line, sizeof line, "%d/%d/%02lld at %02d:%02d:%02d", r.month, r.day,
                          static_cast<long long>(r.year - 1900), r.hour, r.minute, r.second);
    return std::string(line, n > 0 ? static_cast<std::size_t>(n) : 0);
}

int hoxel_main(int argc, char** argv) {
    start_run(tool, argc, argv);
    scan_options(argc, argv, tool); // words after the options are not used
    std::optional<clock_reading> now = read_clock();
    // Never a wrong date with a status that says all went well.
    if (!now) {
        write_error("hoxel: can't read the clock");
        end_run(2);
    }
    write_line(date_line(*now));
    end_run(0);
}
