// hoxel's date line, formed from fixed clock readings.
#include "hoxel/hoxel.h"

#include <climits>
#include <gtest/gtest.h>

TEST(DateLine, FieldsAndWidths) {
    struct row { kestra::clock_reading reading; std::string line; };
    const row rows[] = {
        {{1989, 10, 12, 9, 5, 3}, "10/12/89 at 09:05:03"},
        {{2024, 3, 15, 17, 45, 0}, "3/15/124 at 17:45:00"},
        {{2000, 1, 1, 0, 0, 0}, "1/1/100 at 00:00:00"}, // never cut back to two digits
        {{1999, 12, 31, 23, 59, 59}, "12/31/99 at 23:59:59"},
        {{1905, 6, 7, 12, 0, 59}, "6/7/05 at 12:00:59"},
        {{2037, 12, 31, 23, 59, 59}, "12/31/137 at 23:59:59"},
        {{11900, 2, 29, 1, 2, 60}, "2/29/10000 at 01:02:60"}, // a leap second, a far year
        // Fields of any size stay within the line.
        {{INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MIN, INT_MIN},
         "-2147483648/2147483647/2147481747 at -2147483648:-2147483648:-2147483648"},
    };
    for (const row& r : rows) EXPECT_EQ(date_line(r.reading), r.line);
}
