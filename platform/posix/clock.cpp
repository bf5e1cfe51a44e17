// The POSIX clock: CLOCK_REALTIME, and the C library's conversion to the
// local date and time under the time zone that TZ names.
#include "platform.h"

#include <ctime>

namespace kestra::platform {

// A 32-bit count would stop in January 2038.
static_assert(sizeof(std::time_t) >= 8, "the clock needs a 64-bit time_t");

bool clock_seconds(std::int64_t& seconds) {
    timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    seconds = now.tv_sec; // tv_nsec is never negative
    return true;
}

bool local_fields(std::int64_t seconds, local_time& local) {
    // localtime_r need not look at TZ by itself.
    tzset();
    std::time_t instant = static_cast<std::time_t>(seconds);
    std::tm fields{};
    // glibc fails (EOVERFLOW) where the year does not fit tm_year.
    if (localtime_r(&instant, &fields) == nullptr) return false;
    local = {std::int64_t{fields.tm_year} + 1900, fields.tm_mon + 1, fields.tm_mday,
             fields.tm_hour, fields.tm_min, fields.tm_sec};
    return true;
}

} // namespace kestra::platform
