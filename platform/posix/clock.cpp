// The POSIX local clock: the C library's conversion of the current instant
// under the time zone that TZ names.
#include "kestra/kestra.h"

#include <ctime>

namespace kestra {

// A 32-bit count would stop in January 2038.
static_assert(sizeof(std::time_t) >= 8, "the clock needs a 64-bit time_t");

clock_reading read_clock() {
    // localtime_r need not look at TZ by itself.
    tzset();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

} // namespace kestra
