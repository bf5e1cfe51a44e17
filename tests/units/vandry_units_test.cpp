// vandry's fold step on its own.
#include "vandry/vandry.h"

#include "basics.h"

#include <gtest/gtest.h>

// An item may end at column 79 at most. 74 + 5 = 79 stays on the line; 75 + 5 = 80 puts a line end
// first, and the new column is the item's width, 5.
TEST(FoldColumn, LineEndOnlyWhenTheItemWouldReach80) {
    struct row {
        short column, width, result;
        bool line_end;
        harness::source_location where = harness::source_location::current();
    };
    const row rows[] = {
        row{0, 1, 1, false},
        row{0, 5, 5, false},
        row{78, 1, 79, false},
        row{79, 1, 1, true},
        row{74, 5, 79, false},
        row{75, 5, 5, true},
        row{79, 5, 5, true},
    };
    for (const row& r : rows) {
        const auto at = harness::at_row(r.where);
        char out[4];
        // fold_column moves end past what it wrote, so an unmoved end means no fold.
        char* end = out;
        EXPECT_EQ(fold_column(r.column, r.width, end), r.result) << r.column << "+" << r.width;
        EXPECT_EQ(std::string_view(out, static_cast<std::size_t>(end - out)), r.line_end ? "\r\n" : "")
            << r.column << "+" << r.width;
    }
}
