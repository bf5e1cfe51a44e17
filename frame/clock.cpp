// The local clock: the system's reading and its conversion, carried to
// every instant that 64 bits of seconds can hold.
#include "kestra/kestra.h"
#include "platform.h"

namespace kestra {

namespace {

clock_reading reading_of(const platform::local_time& t) { return {t.year, t.month, t.day, t.hour, t.minute, t.second}; }

} // namespace

// A system converts only some years (glibc those that fit an int, Windows
// 1601 to 30827), and glibc's daylight-time rules go wrong in years far
// from 1970.  The Gregorian calendar repeats after 400 years to the weekday
// (146,097 days are 20,871 weeks), and time-zone rules are written in its
// terms (the second Sunday of March, say), so an instant more than 800
// years from 1970 has the local date and time of the instant a whole number
// of such cycles nearer, in the year that many times 400 further.  The far
// future is taken to 2370-2769, after every change the zone data knows;
// the far past to 1170-1569, before every one, or where the system cannot
// convert those years, to the future's years.
std::optional<clock_reading> local_reading(std::int64_t seconds) {
    constexpr std::int64_t cycle = std::int64_t{146097} * 86400;
    platform::local_time t;
    if (seconds >= -2 * cycle && seconds < 2 * cycle && platform::local_fields(seconds, t)) return reading_of(t);
    const std::int64_t bands[2][2] = {{cycle, -2 * cycle}, {-2 * cycle, cycle}};
    for (std::int64_t base : bands[seconds < 0 ? 1 : 0]) {
        // No overflow: a positive count less a positive base, a negative
        // one plus a positive one.
        std::int64_t from_base = base > 0 ? seconds - base : seconds + -base;
        std::int64_t into = from_base % cycle;
        if (into < 0) into += cycle;
        std::int64_t cycles = (from_base - into) / cycle;
        if (platform::local_fields(base + into, t)) {
            t.year += 400 * cycles;
            return reading_of(t);
        }
    }
    return std::nullopt;
}

std::optional<clock_reading> read_clock() {
    std::int64_t seconds;
    if (!platform::clock_seconds(seconds)) return std::nullopt;
    return local_reading(seconds);
}

} // namespace kestra
