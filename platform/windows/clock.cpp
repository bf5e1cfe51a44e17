// The Windows clock: the system time, and the system's conversion to the
// local date and time under its time-zone settings.  FILETIME counts 100 ns
// from 1601; SYSTEMTIME holds the years 1601 to 30827.
#include "platform.h"

#include <windows.h>

namespace kestra::platform {

namespace {

constexpr std::int64_t ticks_per_second = 10000000;
constexpr std::int64_t seconds_1601_to_1970 = 11644473600;
// 30827-12-31 23:59:59 UTC, the last second of SYSTEMTIME.
constexpr std::int64_t last_second = 910692730085;

} // namespace

bool clock_seconds(std::int64_t& seconds) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    std::int64_t ticks = static_cast<std::int64_t>((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
    seconds = ticks / ticks_per_second - seconds_1601_to_1970;
    return true;
}

bool local_fields(std::int64_t seconds, local_time& local) {
    if (seconds < -seconds_1601_to_1970 || seconds > last_second) return false;
    std::uint64_t ticks = static_cast<std::uint64_t>(seconds + seconds_1601_to_1970) * ticks_per_second;
    FILETIME instant{static_cast<DWORD>(ticks & 0xffffffffu), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc, here;
    if (!FileTimeToSystemTime(&instant, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &here)) return false;
    local = {here.wYear, here.wMonth, here.wDay, here.wHour, here.wMinute, here.wSecond};
    return true;
}

} // namespace kestra::platform
