// tamby's own routines: the item reader and the fault check.
#include "tamby/tamby.h"

#include "basics.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

const double infinite = std::numeric_limits<double>::infinity();
const double not_a_number = std::numeric_limits<double>::quiet_NaN();
// The smallest normal double is about 2.2e-308, so 1e-310 is nonzero but below the normal range.
const double tiny = 1e-310; // a denormal

} // namespace

// A number takes along what is glued to it or, failing that, the next word on its line, and drops
// that as its comment. In "180x y" the x is the comment, so " y" is left; in "6000
// principal\n.015" reading stops before the line end, and .015 waits for the next call.
TEST(ReadItem, NumbersAndTheirCommentWords) {
    const std::string zeros(2000, '0');
    // Exactly halfway between 1 and the next double up.
    const std::string halfway = "1.00000000000000011102230246251565404236316680908203125";
    // rest is what must still lie unread in the reader's block after one call.
    struct row {
        std::string text;
        item kind;
        double value;
        std::string rest;
        harness::source_location where = harness::source_location::current();
    };
    // The long rows need the whole text weighed before rounding. 2000 zeros after the point and
    // then a 1 make 10^-2001, which e2001 brings back to exactly 1. The halfway text ties to the
    // even neighbour, 1, while one more nonzero digit 2000 places on must push it to the next
    // double. Too small a value becomes 0 and still counts as a number; too large a one is an
    // error.
    const row rows[] = {
        row{"6000  principal\n.015", item::number, 6000, "\n.015"},
        row{"", item::end, 0, ""},
        row{" \t\n\v\f", item::end, 0, ""},
        row{"180", item::number, 180, ""},
        row{"180 \n", item::number, 180, ""},
        row{"180x y", item::number, 180, " y"},
        row{"-2.5e+3 c", item::number, -2500, ""},
        row{"+.5 c", item::number, 0.5, ""},
        row{"5. c", item::number, 5, ""},
        row{"007 c", item::number, 7, ""},
        row{"1.2.3 c", item::number, 1.2, " c"},
        row{"1-2 c", item::number, 1, " c"},
        row{"1e5x c", item::number, 1e5, " c"},
        row{"1E-2 c", item::number, 0.01, ""},
        row{"1e c", item::number, 1, " c"},
        row{"1e\n7 c", item::number, 1, "\n7 c"}, // the e was the comment word
        row{"1e+ c", item::number, 1, " c"},
        row{"1E-x c", item::number, 1, " c"},
        row{"1 e5 c", item::number, 1, " c"},
        row{"0x10 c", item::number, 0, " c"},
        row{"1e-320 c", item::number, 1e-320, ""},
        row{"1e-400 c", item::number, 0, ""},
        row{"1.7976931348623157e308", item::number, DBL_MAX, ""},
        row{"0.00000000000000000000000000000000000000000000000001e50", item::number, 1, ""},
        row{"0." + zeros + "1e2001", item::number, 1, ""},
        row{"1" + zeros + "e-2000", item::number, 1, ""},
        row{"0" + zeros + ".25", item::number, 0.25, ""},
        row{"1e-100000000000000000000000000000 c", item::number, 0, ""},
        row{"0e100000000000000000000000000000 c", item::number, 0, ""},
        row{halfway, item::number, 1, ""},
        row{halfway + zeros + "1", item::number, std::nextafter(1.0, 2.0), ""},
        row{"1.7976931348623159e308 c", item::error, 0, ""},
        row{"1e999 c", item::error, 0, ""},
        row{"-1e999 c", item::error, 0, ""},
        row{"1e100000000000000000000000000000 c", item::error, 0, ""},
        row{". c", item::error, 0, ""},
        row{"-. c", item::error, 0, ""},
        row{"+ c", item::error, 0, ""},
        row{"e5 c", item::error, 0, ""},
        row{"inf", item::error, 0, ""},
        row{"nan", item::error, 0, ""},
        row{"principal", item::error, 0, ""},
    };
    for (const row& r : rows) {
        const auto at = harness::at_row(r.where);
        // With no stream behind it, the reader has just this text, so running out of block is the
        // end of the data.
        data_reader d{nullptr, r.text};
        // No row expects -123, so a number reported but never stored shows up.
        double value = -123;
        // Some rows run to over 2000 characters; the failure message shows the first 60.
        std::string what = r.text.substr(0, 60);
        ASSERT_EQ(read_item(d, value), r.kind) << what;
        // After an error neither the value nor the text left is checked; the 0 and "" in those
        // rows are fillers.
        if (r.kind == item::error) continue;
        EXPECT_EQ(d.block, r.rest) << what;
        // The comparison is exact, with no tolerance, so a result one bit off fails. At the end of
        // the data the value is not looked at.
        if (r.kind == item::number) {
            EXPECT_EQ(value, r.value) << what;
        }
    }
}

// -0 == 0 holds, so the sign needs signbit to be seen. The last text gets its zero by underflow
// and must keep the minus too.
TEST(ReadItem, SignOfZero) {
    for (std::string text : {"-0 c", "-0.000e5 c", "-1e-400 c"}) {
        data_reader d{nullptr, text};
        double value = 1;
        ASSERT_EQ(read_item(d, value), item::number);
        EXPECT_EQ(value, 0) << text;
        EXPECT_TRUE(std::signbit(value)) << text;
    }
}

// One reader serves all the calls, each going on where the last stopped. The third number, 180,
// takes 5/82 as its comment although it starts with a digit; were it read as a number, the fourth
// value would be 5. The last 180 has no comment, and the call after it finds the end.
TEST(ReadItem, OneAfterAnother) {
    data_reader d{nullptr, "6000 principal .015 rate\n180 5/82 180"};
    double values[4];
    for (double& v : values) ASSERT_EQ(read_item(d, v), item::number);
    EXPECT_EQ(values[0], 6000);
    EXPECT_EQ(values[1], 0.015);
    EXPECT_EQ(values[2], 180);
    EXPECT_EQ(values[3], 180);
    double v = 0;
    EXPECT_EQ(read_item(d, v), item::end);
}

TEST(ReadItem, AFailedReadIsNoEnd) {
    // Reading the process's own memory from address 0 fails, after the text
    // already in hand.
    struct row {
        std::string text;
        // How many calls succeed before the one that must fail. A number touching the end of the
        // block is not among them: 18 might go on as 180, and 18e as an exponent.
        int numbers;
        harness::source_location where = harness::source_location::current();
    };
    const row rows[] = {
        row{"", 0},
        row{"1000 p .02 r 10 a ", 3},
        row{"1000 p .02 r 10 a", 3}, // the comment word cut, its number stands
        row{"1000 p .02 r 18", 2},   // the number cut
        row{"1000 p .02 r 18e", 2},
    };
    for (const row& r : rows) {
        const auto at = harness::at_row(r.where);
        kestra::input broken = kestra::open_input("/proc/self/mem", kestra::mode::text);
        ASSERT_TRUE(broken);
        // The reader uses up r.text first and turns to the stream when it needs more. It gets a
        // bare pointer, so broken has to outlive it.
        data_reader d{broken.get(), r.text};
        double value = 0;
        for (int i = 0; i < r.numbers; ++i) ASSERT_EQ(read_item(d, value), item::number) << r.text;
        // An end here would let data cut off by a failed read pass for complete.
        EXPECT_EQ(read_item(d, value), item::error) << r.text;
    }
}

// The checks have an order: a NaN among the three values gives Domain, then a denormal operand
// gives Denormal, then an infinite result from finite operands gives Overflow. So tiny, 1,
// infinite is Denormal although its result alone would be Overflow.
TEST(FaultIn, OrderAndKinds) {
    struct row {
        // The result is given by hand, not computed from a and b, so a row can pair values that no
        // single operation would yield.
        double a, b, result;
        // Empty means no fault.
        std::string_view fault;
        harness::source_location where = harness::source_location::current();
    };
    const row rows[] = {
        row{1, 2, 3, ""},
        row{1e-200, 1e-200, 0, ""},        // underflow
        row{1e-160, 1e-160, 1e-320, ""},   // a denormal result is stored, not yet used
        row{infinite, 1, infinite, ""},              // no new infinity
        row{DBL_MAX, 2, infinite, "Overflow"},
        row{-DBL_MAX, DBL_MAX, -infinite, "Overflow"},
        row{tiny, 1, tiny, "Denormal"},
        row{1, -tiny, 1, "Denormal"},
        row{tiny, 1, infinite, "Denormal"},     // operands before the result
        row{not_a_number, 1, not_a_number, "Domain"},
        row{1, not_a_number, 0, "Domain"},           // a comparison with NaN
        row{infinite, 0, not_a_number, "Domain"},
        row{not_a_number, tiny, not_a_number, "Domain"},      // Domain before Denormal
    };
    for (const row& r : rows) {
        const auto at = harness::at_row(r.where);
        EXPECT_EQ(fault_in(r.a, r.b, r.result), r.fault) << r.a << " " << r.b << " " << r.result;
    }
}
