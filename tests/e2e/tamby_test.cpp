// tamby end to end: schedules, options, fatal messages, floating-point faults
// and where messages land among the rows.
#include "harness.h"
#include "slow_rules.h"

#include <algorithm>

using harness::check;
using harness::row;
using harness::dos;
using harness::run;
using harness::temp_dir;
using words = std::vector<std::string>;

namespace {

// The data file of the help text, and its schedule.
const std::string example = "               6000  principal\n"
                            "               .015  monthly_interest_rate\n"
                            "               180   5/82_payment\n"
                            "               180   6/82_payment\n";
const std::string example_schedule =
    slow::tamby_header +
    "    6000.000       90.000       90.000       90.000       90.000      180.000\n"
    "    5910.000       88.650       88.650       88.650       91.350      180.000\n"
    "\ntotal interest paid =      178.650\n"
    "principal remaining =     5818.650\n";

const std::string& footnotes = slow::tamby_footnotes;

const harness::answers tamby = harness::answers_of("tamby");

// A loan's data, tamby's words ("loan.dat" names the data) and all that
// the run must give, exactly as it reaches the files.
struct loan {
    std::string data;
    std::string out;
    std::string err = {};
    int status = 0;
    words args = {"loan.dat"};
    harness::out_to to = harness::out_to::capture;
    harness::source_location where = harness::source_location::current(); // written loan{...}
};

// Every loan's data in a file of its own, all through the harness's table.
void check_loans(const std::vector<loan>& loans) {
    harness::fixture files;
    std::vector<harness::row> rows;
    for (const loan& l : loans) {
        std::string name = "loan" + std::to_string(files.size()) + ".dat";
        files.push_back({name, l.data});
        words args = l.args;
        std::replace(args.begin(), args.end(), std::string("loan.dat"), name);
        rows.push_back({.args = args, .out = l.out, .err = l.err, .status = l.status, .how = {.out = l.to},
                        .label = "data [" + l.data.substr(0, 60) + "]", .where = l.where});
    }
    harness::check("tamby", rows, files);
}

} // namespace

TEST(Tamby, Schedules) {
    check_loans({
        loan{.data = example, .out = dos(example_schedule)},
        // A short payment goes wholly to interest and the rest is carried.
        loan{.data = "1000 p .02 r 10 a 50 b 20 c", .out = dos(slow::tamby_header +
             "    1000.000       20.000       20.000       10.000        0.000       10.000\n"
             "    1000.000       20.000       30.000       30.000       20.000       50.000\n"
             "     980.000       19.600       19.600       19.600        0.400       20.000\n"
             "\ntotal interest paid =       59.600\n"
             "principal remaining =      979.600\n")},
        loan{.data = "6000 p .015 r\n", .out = dos(slow::tamby_header +
                                 "\ntotal interest paid =        0.000\n"
                                 "principal remaining =     6000.000\n")},
        loan{.data = "1000 p .02 r 20 exactly_the_interest", .out = dos(slow::tamby_header +
             "    1000.000       20.000       20.000       20.000        0.000       20.000\n"
             "\ntotal interest paid =       20.000\n"
             "principal remaining =     1000.000\n")},
        loan{.data = "1000 p .02 r 2000 too_much 10 b", .out = dos(slow::tamby_header +
             "    1000.000       20.000       20.000       20.000     1980.000     2000.000\n"
             "    -980.000      -19.600      -19.600      -19.600       29.600       10.000\n"
             "\ntotal interest paid =        0.400\n"
             "principal remaining =    -1009.600\n")},
        // 0.3 - 0.1 - 0.1 - 0.1 leaves a tiny negative rest.
        loan{.data = "0.3 p 0 r .1 a .1 b .1 c", .out = dos(slow::tamby_header +
             "       0.300        0.000        0.000        0.000        0.100        0.100\n"
             "       0.200        0.000        0.000        0.000        0.100        0.100\n"
             "       0.100        0.000        0.000        0.000        0.100        0.100\n"
             "\ntotal interest paid =        0.000\n"
             "principal remaining =       -0.000\n")},
        // One rounding per step: the product rounds to ...643.5; rounded to
        // a wider register's mantissa first, then to double, it is ...643.0.
        loan{.data = "4829599705846585 p 0.778 r 0 x", .out = dos(slow::tamby_header +
             "4829599705846585.000 3757428571148643.500 3757428571148643.500        0.000        0.000        0.000\n"
             "\ntotal interest paid =        0.000\n"
             "principal remaining = 4829599705846585.000\n")},
        // Underflow to zero is no fault; a wider exponent would keep the
        // product and fault on it as a denormal.
        loan{.data = "1e-200 p 1e-200 r 1 a", .out = dos(slow::tamby_header +
             "       0.000        0.000        0.000        0.000        1.000        1.000\n"
             "\ntotal interest paid =        0.000\n"
             "principal remaining =       -1.000\n")},
        // The last comment word may be missing; Ctrl-Z ends the data; CRs vanish.
        loan{.data = "6000 p\n.015 r\n180 a\n180", .out = dos(example_schedule)},
        loan{.data = "6000 p\n.015 r\n180 a\n180 b\x1a" "180 c\n", .out = dos(example_schedule)},
        loan{.data = "6000 p\n.015 r\n180 a\n180\x1a x", .out = dos(example_schedule)},
        loan{.data = dos(example), .out = dos(example_schedule)},
        loan{.data = "6000\r p .01\r5 r 1\r80 a 180 b", .out = dos(example_schedule)},
        // A comment word may touch its number; an e without digits begins it.
        loan{.data = "6e3 p +1.5E-2 r 180x 1.8e2 b", .out = dos(example_schedule)},
        loan{.data = "6000 p .015 r 180 e 180e", .out = dos(example_schedule)},
        loan{.data = "6000 p .015 r 180e+a 180E-x", .out = dos(example_schedule)},
    });
}

TEST(Tamby, FatalErrorsKeepTheRowsSoFar) {
    const std::string row1 =
        slow::tamby_header + "    6000.000       90.000       90.000       90.000       90.000      180.000\n";
    const std::string cant_open = "tamby: can't open file";
    const std::string principal = "tamby: error while reading principal";
    const std::string rate = "tamby: error while reading int rate";
    const std::string payment = "tamby: error while reading payment";
    check_loans({
        loan{.data = example, .out = dos(""), .err = cant_open, .status = 255, .args = {"absent.dat"}},
        loan{.data = example, .out = dos(""), .err = cant_open, .status = 255, .args = {"."}}, // a directory
        loan{.data = "", .out = dos(""), .err = principal, .status = 255},
        loan{.data = " \n\t\n", .out = dos(""), .err = principal, .status = 255},
        loan{.data = "principal 6000", .out = dos(""), .err = principal, .status = 255},
        loan{.data = "1e999 p .015 r", .out = dos(""), .err = principal, .status = 255},
        loan{.data = "6000 p", .out = dos(""), .err = rate, .status = 255},
        loan{.data = "6000 p\n", .out = dos(""), .err = rate, .status = 255},
        loan{.data = "6000\n.015 r\n180 a\n", .out = dos(""), .err = rate, .status = 255}, // the principal's comment word missing
        loan{.data = "6000 p .015 r inf a", .out = dos(slow::tamby_header), .err = payment, .status = 255},
        loan{.data = "6000 p .015 r . a", .out = dos(slow::tamby_header), .err = payment, .status = 255},
        loan{.data = "6000 p\n.015\n180 a\n", .out = dos(slow::tamby_header), .err = payment, .status = 255}, // the rate's comment word missing
        loan{.data = "6000 p\n.015 r\n180\n180 b\n180 c\n", .out = dos(row1), .err = payment, .status = 255},
        loan{.data = "6000 p .015 r 180 a 1e999 b", .out = dos(row1), .err = payment, .status = 255},
    });
}

TEST(Tamby, Options) {
    check_loans({
        loan{.data = example, .out = dos(example_schedule + footnotes), .args = {"-n", "loan.dat"}},
        loan{.data = example, .out = dos(example_schedule + footnotes), .args = {"-N", "loan.dat"}},
        loan{.data = example, .out = dos(example_schedule + footnotes), .args = {"-", "-n", "-", "loan.dat"}},
        loan{.data = example, .out = dos(example_schedule), .args = {"loan.dat", "-n"}},
        loan{.data = example, .out = dos(example_schedule), .args = {"-", "loan.dat"}},
        loan{.data = example, .out = tamby.version, .args = {"-nv", "loan.dat"}},
        loan{.data = example, .out = tamby.version, .args = {"-n", "-V", "loan.dat"}},
        loan{.data = example, .out = tamby.version, .args = {"-vn", "loan.dat"}},
        loan{.data = example, .out = tamby.help, .args = {"-n?", "loan.dat"}},
        loan{.data = example, .out = tamby.invalid, .args = {"-nx", "loan.dat"}},
        loan{.data = example, .out = tamby.invalid, .args = {"--", "loan.dat"}},
        loan{.data = example, .out = dos(""), .err = "tamby: can't open file", .status = 255, .args = {"-n"}}, // no file named -n here
    });

    // With option words only, the last one names the file as well.
    check("tamby", {row{.args = {"-n"}, .out = dos(example_schedule + footnotes)}}, {{"-n", example}});
}

TEST(Tamby, FloatingPointFaultsKeepTheRows) {
    auto fault = [](const std::string& data, const std::string& rows, const std::string& kind) {
        return loan{data, dos(slow::tamby_header + rows), "Floating point error: " + kind + ".\r\n", 1};
    };
    check_loans({
        // The second month's interest on a principal driven far below zero.
        fault("1e-300 p 1e300 r 1e10 a 1 b",
              "       0.000        1.000        1.000        1.000 9999999999.000 10000000000.000\n", "Overflow"),
        fault("1e308 p 10 r 1 a", "", "Overflow"),
        // The comparison sees a denormal payment.
        fault("1000 p .02 r 10 a 1e-320 b",
              "    1000.000       20.000       20.000       10.000        0.000       10.000\n", "Denormal"),
        fault("1e-310 p .02 r 10 a", "", "Denormal"),
        fault("1000 p 1e-310 r 10 a", "", "Denormal"),
        fault("1e-300 p 1e-20 r 1 a", "", "Denormal"), // a product of 1e-320, stored, then added
    });
}

TEST(Tamby, MessagesAmongTheRows) {
    // Both streams into one file.  A read error lands after the last whole
    // 512-byte block of rows; a fault comes after all rows.
    std::string data = "1000 p 0 r", rows = slow::tamby_header;
    for (int i = 0; i < 7; ++i) {
        data += "\n0 pay";
        rows += "    1000.000        0.000        0.000        0.000        0.000        0.000\n";
    }
    const std::string all = dos(rows);
    ASSERT_GT(all.size(), 512u);
    const auto merged = harness::out_to::merged_with_err;
    check_loans({
        loan{.data = data + "\nnot_a_number", .out = all.substr(0, 512) + "tamby: error while reading payment" + all.substr(512),
         .status = 255, .args = {"loan.dat"}, .to = merged},
        loan{.data = data + "\n1e-320 tiny", .out = all + "Floating point error: Denormal.\r\n", .status = 1, .args = {"loan.dat"}, .to = merged},
    });
}

TEST(Tamby, ItemsAcrossReadBlocks) {
    // Whitespace in front changes nothing where the frame's 64 KiB reads cut
    // the items after it: inside a number, at its point, before and after
    // its e and the e's sign, at an e that begins the comment word, and in
    // the last number.
    const std::string items = "1000 p .02 r 1.25e+1x 2.5e+y -3.E-1\t.5e\n7 z 1e1";
    harness::temp_dir d;
    const std::string want = harness::run("tamby", {d.write("items", items).string()}).out;
    ASSERT_NE(want.find("total interest paid"), std::string::npos);
    std::vector<loan> cuts;
    for (std::size_t cut : {2u, 14u, 17u, 18u, 19u, 26u, 32u, 33u, 38u, 45u})
        cuts.push_back({std::string(65536 - cut, ' ') + items, want});
    check_loans(cuts);
}
