// vandry's fold step on its own.
#include "vandry/vandry.h"

#include <gtest/gtest.h>

TEST(FoldColumn, LineEndOnlyWhenTheItemWouldReach80) {
    struct row { short column, width, result; bool line_end; };
    const row rows[] = {
        {0, 1, 1, false},
        {0, 5, 5, false},
        {78, 1, 79, false},
        {79, 1, 1, true},
        {74, 5, 79, false},
        {75, 5, 5, true},
        {79, 5, 5, true},
    };
    for (const row& r : rows) {
        char out[4];
        char* end = out;
        EXPECT_EQ(fold_column(r.column, r.width, end), r.result) << r.column << "+" << r.width;
        EXPECT_EQ(std::string_view(out, static_cast<std::size_t>(end - out)), r.line_end ? "\r\n" : "")
            << r.column << "+" << r.width;
    }
}
