// The Windows local clock: the system's own local time, under its time zone
// settings.  SYSTEMTIME runs from 1601 to 30827, far beyond any clock.
#include "kestra/kestra.h"

#include <windows.h>

namespace kestra {

clock_reading read_clock() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

} // namespace kestra
