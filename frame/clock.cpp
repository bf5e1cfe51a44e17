// The local clock, as the platform reads it.
#include "kestra.h"
#include "platform.h"

namespace kestra {

clock_reading read_clock() {
    platform::local_time t = platform::read_local_time();
    return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

} // namespace kestra
