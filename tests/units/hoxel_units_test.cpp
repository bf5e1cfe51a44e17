// hoxel's date line, formed from fixed clock readings.
#include "hoxel/hoxel.h"

#include "basics.h"
#include "slow_rules.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

TEST(DateLine, FieldsAndWidths) {
    struct row {
        kestra::clock_reading reading;
        std::string line;
        harness::source_location where = harness::source_location::current();
    };
    const row rows[] = {
        row{{1989, 10, 12, 9, 5, 3}, "10/12/89 at 09:05:03"},
        row{{2024, 3, 15, 17, 45, 0}, "3/15/124 at 17:45:00"},
        row{{2000, 1, 1, 0, 0, 0}, "1/1/100 at 00:00:00"}, // never cut back to two digits
        row{{1999, 12, 31, 23, 59, 59}, "12/31/99 at 23:59:59"},
        row{{1905, 6, 7, 12, 0, 59}, "6/7/05 at 12:00:59"},
        row{{2037, 12, 31, 23, 59, 59}, "12/31/137 at 23:59:59"},
        row{{11900, 2, 29, 1, 2, 60}, "2/29/10000 at 01:02:60"}, // a leap second, a far year
        // Fields of any size stay within the line.
        row{{INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MIN, INT_MIN},
         "-2147483648/2147483647/2147481747 at -2147483648:-2147483648:-2147483648"},
    };
    for (const row& r : rows) {
        const auto at = harness::at_row(r.where);
        EXPECT_EQ(date_line(r.reading), r.line);
    }
}

// ---- the clock's conversion, for any instant --------------------------------

namespace {

// 400 Gregorian years.
constexpr std::int64_t cycle = std::int64_t{146097} * 86400;

void expect_reading(std::int64_t seconds, const slow::civil_time& want, const std::string& zone) {
    std::optional<kestra::clock_reading> got = kestra::local_reading(seconds);
    ASSERT_TRUE(got.has_value()) << seconds << " in " << zone;
    EXPECT_EQ((std::tuple{got->year, got->month, got->day, got->hour, got->minute, got->second}),
              (std::tuple{want.year, want.month, want.day, want.hour, want.minute, want.second}))
        << seconds << " in " << zone;
}

#ifdef _WIN32
// The Windows zone is the system's own; TZ is not looked at.
struct zone {
    explicit zone(const char*) {}
};
#else
// The time zone for one test, and the one before it back afterwards.
struct zone {
    std::optional<std::string> before;
    explicit zone(const char* tz) {
        if (const char* was = std::getenv("TZ")) before = was;
        setenv("TZ", tz, 1);
    }
    ~zone() {
        if (before)
            setenv("TZ", before->c_str(), 1);
        else
            unsetenv("TZ");
    }
};
#endif

} // namespace

// In UTC the reading is the calendar's own, from the first second a 64-bit
// clock holds to the last: where the C library converts the year and where
// it cannot (past a year that fits an int).
TEST(LocalReading, EveryInstantInUtc) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows zone is the system's, not TZ";
#endif
    zone utc("UTC0");
    const std::int64_t edges[] = {
        0, -1, 951782400 /* 2000-02-29 */, 4107542399 /* 2100-02-28 23:59:59 */,
        67768036191676799,  // the last second whose year fits an int
        67768036191676800,  // the first that does not
        -67768040609740800, // 1 January of the first year before an int's reach
        -67768040609740801,
        INT64_MAX, INT64_MIN, INT64_MAX - cycle, INT64_MIN + cycle,
    };
    for (std::int64_t s : edges) expect_reading(s, slow::civil_from_seconds(s), "UTC");
    expect_reading(INT64_MAX, {292277026596, 12, 4, 15, 30, 7}, "UTC");
    expect_reading(INT64_MIN, {-292277022657, 1, 27, 8, 29, 52}, "UTC");
    // And instants spread over the whole range.
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 3000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Every scale of count, from seconds to the end of the range.
        std::int64_t s = static_cast<std::int64_t>(x >> (i % 60));
        if (i % 2) s = -s;
        expect_reading(s, slow::civil_from_seconds(s), "UTC");
    }
}

// Under a zone with daylight time, a far future instant reads as the one
// whole 400-year cycles nearer, in its year plus 400 per cycle: the same
// month, day and time, daylight time or not alike, up to the last second.
// (glibc's own conversion puts the change of March 2,000,002,030 an hour
// off, although it still converts that year.)
TEST(LocalReading, FarFutureKeepsTheZonesRules) {
    for (const char* tz : {"EST5EDT,M3.2.0,M11.1.0", "America/New_York", "Europe/Berlin", "Australia/Sydney"}) {
        zone here(tz);
        // Each hour from 2030-03-09 to 2030-03-11 and from 2030-10-26 to
        // 2030-11-04: the spring and autumn changes of both hemispheres.
        std::vector<std::int64_t> near;
        for (std::int64_t h = 0; h < 48; ++h) near.push_back(1899244800 + h * 3600);
        for (std::int64_t h = 0; h < 9 * 24; ++h) near.push_back(1919548800 + h * 3600 + 1799);
        for (std::int64_t s : near) {
            std::optional<kestra::clock_reading> now = kestra::local_reading(s);
            ASSERT_TRUE(now.has_value());
            for (std::int64_t cycles : {std::int64_t{2}, std::int64_t{5000000}, (INT64_MAX - s) / cycle}) {
                std::optional<kestra::clock_reading> far = kestra::local_reading(s + cycles * cycle);
                ASSERT_TRUE(far.has_value()) << tz << " " << s << " + " << cycles << " cycles";
                EXPECT_EQ((std::tuple{far->year, far->month, far->day, far->hour, far->minute, far->second}),
                          (std::tuple{now->year + 400 * cycles, now->month, now->day, now->hour, now->minute,
                                      now->second}))
                    << tz << " " << s << " + " << cycles << " cycles";
            }
        }
    }
}
