// tamby end to end: schedules, options, fatal messages, floating-point faults
// and where messages land among the rows.
#include "harness.h"

using harness::dos;
using harness::run;
using harness::temp_dir;
using words = std::vector<std::string>;

namespace {

// Six columns of 12 characters joined by single blanks make 77 characters, the same layout as the
// "%12.3f" rows, so each line is 78 bytes with its LF and 79 once dos() has added the CR.
// MessagesAmongTheRows depends on that length.
const std::string header = "   principal thismonthint    totintdue   paymentint  paymentprin      payment\n";

// The data file of the help text, and its schedule.
const std::string example = "               6000  principal\n"
                            "               .015  monthly_interest_rate\n"
                            "               180   5/82_payment\n"
                            "               180   6/82_payment\n";
// Worked from the data: 6000 * .015 = 90 interest, so 180 - 90 = 90 comes off the principal; then
// 5910 * .015 = 88.65 and 180 - 88.65 = 91.35, which leaves 5818.65. The interest paid is 90 +
// 88.65 = 178.65.
const std::string example_schedule =
    header +
    "    6000.000       90.000       90.000       90.000       90.000      180.000\n"
    "    5910.000       88.650       88.650       88.650       91.350      180.000\n"
    "\ntotal interest paid =      178.650\n"
    "principal remaining =     5818.650\n";

// Follows the closing lines, which already end in an LF, so the two leading LFs show as two blank
// lines.
const std::string footnotes = "\n\n"
                              "principal:    at beginning of month\n"
                              "thismonthint: interest accrued this month\n"
                              "totintdue:    thismonthint plus any past unpaid interest\n"
                              "paymentint:   amount of payment that went towards interest\n"
                              "paymentprin:  amount of payment that went towards principal\n"
                              "payment:      total amount of the payment\n";

// Compared byte for byte, including the tabs before -v and -?. It goes to standard output, alone
// for -? or straight after a one-line complaint about the arguments.
const std::string help = "tamby -- credit union loan calculator\n"
                         "     written by the KESTRA authors\n"
                         "     last change: 8/4/89\n"
                         "     usage:  tamby [-n] datafile\n"
                         "     options: -n  print footnotes (explain column headings)\n"
                         "\t      -v  display version and quit\n"
                         "\t      -?  display help and quit\n"
                         "     input:  file\n"
                         "     output: STDOUT\n"
                         "\n"
                         "     notes:  Data file example follows.  Second item on each line\n"
                         "             must be a single word comment (no embedded white space).\n"
                         "             It will be skipped by the program.\n"
                         "\n"
                         "               6000  principal\n"
                         "               .015  monthly_interest_rate\n"
                         "               180   5/82_payment\n"
                         "               180   6/82_payment\n";

// What a run should leave behind. `out` is written with plain LFs and converted by expect(), while
// `err` is compared as it stands, so a message that ends its line has to spell out "\r\n" itself.
struct outcome {
    std::string out, err;
    int status;
};

// Runs tamby in a folder holding `data` as loan.dat.
harness::result tamby(const std::string& data, const words& args = {"loan.dat"},
                      harness::out_to out = harness::out_to::capture) {
    // A new folder for each call, so names such as absent.dat or -n don't exist in it; it lives
    // until run() has returned.
    temp_dir d;
    d.write("loan.dat", data);
    return run("tamby", args, {.cwd = d.path, .out = out});
}

// The three checks are non-fatal: a wrong output still lets the error text and status be compared,
// and `what` tells which table row failed.
void expect(const outcome& want, const harness::result& got, const std::string& what) {
    EXPECT_BYTES(dos(want.out), got.out) << what;
    EXPECT_BYTES(want.err, got.err) << what;
    EXPECT_EQ(got.status, want.status) << what;
}

} // namespace

// Successful runs: nothing on standard error and status 0. In the second case the 10 paid against
// 20 due leaves 10 over, so the next month owes 20 + 10 = 30 and only 50 - 30 = 20 reduces the
// principal. An overpayment drives the principal negative, and interest then turns negative too:
// -980 * .02 = -19.6.
TEST(Tamby, Schedules) {
    struct row { std::string data, out; };
    const row rows[] = {
        {example, example_schedule},
        // A short payment goes wholly to interest and the rest is carried.
        {"1000 p .02 r 10 a 50 b 20 c",
         header +
             "    1000.000       20.000       20.000       10.000        0.000       10.000\n"
             "    1000.000       20.000       30.000       30.000       20.000       50.000\n"
             "     980.000       19.600       19.600       19.600        0.400       20.000\n"
             "\ntotal interest paid =       59.600\n"
             "principal remaining =      979.600\n"},
        {"6000 p .015 r\n", header +
                                 "\ntotal interest paid =        0.000\n"
                                 "principal remaining =     6000.000\n"},
        {"1000 p .02 r 20 exactly_the_interest",
         header +
             "    1000.000       20.000       20.000       20.000        0.000       20.000\n"
             "\ntotal interest paid =       20.000\n"
             "principal remaining =     1000.000\n"},
        {"1000 p .02 r 2000 too_much 10 b",
         header +
             "    1000.000       20.000       20.000       20.000     1980.000     2000.000\n"
             "    -980.000      -19.600      -19.600      -19.600       29.600       10.000\n"
             "\ntotal interest paid =        0.400\n"
             "principal remaining =    -1009.600\n"},
        // 0.3 - 0.1 - 0.1 - 0.1 leaves a tiny negative rest.
        {"0.3 p 0 r .1 a .1 b .1 c",
         header +
             "       0.300        0.000        0.000        0.000        0.100        0.100\n"
             "       0.200        0.000        0.000        0.000        0.100        0.100\n"
             "       0.100        0.000        0.000        0.000        0.100        0.100\n"
             "\ntotal interest paid =        0.000\n"
             "principal remaining =       -0.000\n"},
        // Underflow to zero is no fault.
        {"1e-200 p 1e-200 r 1 a",
         header +
             "       0.000        0.000        0.000        0.000        1.000        1.000\n"
             "\ntotal interest paid =        0.000\n"
             "principal remaining =       -1.000\n"},
        // The last comment word may be missing; Ctrl-Z ends the data; CRs vanish.
        {"6000 p\n.015 r\n180 a\n180", example_schedule},
        {"6000 p\n.015 r\n180 a\n180 b\x1a" "180 c\n", example_schedule},
        {"6000 p\n.015 r\n180 a\n180\x1a x", example_schedule},
        {dos(example), example_schedule},
        {"6000\r p .01\r5 r 1\r80 a 180 b", example_schedule},
        // A comment word may touch its number; an e without digits begins it.
        {"6e3 p +1.5E-2 r 180x 1.8e2 b", example_schedule},
        {"6000 p .015 r 180 e 180e", example_schedule},
        {"6000 p .015 r 180e+a 180E-x", example_schedule},
    };
    for (const row& r : rows) expect({r.out, "", 0}, tamby(r.data), r.data);
}

// The heading appears only once principal and rate have both been read, so errors in those leave
// standard output empty. A bad payment keeps the heading and the finished rows but drops the
// closing lines. The messages have no line end, and the status is 255.
TEST(Tamby, FatalErrorsKeepTheRowsSoFar) {
    const std::string row1 =
        header + "    6000.000       90.000       90.000       90.000       90.000      180.000\n";
    const std::string cant_open = "tamby: can't open file";
    const std::string principal = "tamby: error while reading principal";
    const std::string rate = "tamby: error while reading int rate";
    const std::string payment = "tamby: error while reading payment";
    struct row { std::string data, out, err; words args = {"loan.dat"}; };
    // A missing comment word shifts the items after it: in "6000 / .015 r" the .015 is skipped as
    // the comment and "r" is read as the rate. Likewise "180 / 180 b" uses the second 180 as a
    // comment, prints one row, then fails on "b".
    const row rows[] = {
        {example, "", cant_open, {"absent.dat"}},
        {example, "", cant_open, {"."}}, // a directory
        {"", "", principal},
        {" \n\t\n", "", principal},
        {"principal 6000", "", principal},
        {"1e999 p .015 r", "", principal},
        {"6000 p", "", rate},
        {"6000 p\n", "", rate},
        {"6000\n.015 r\n180 a\n", "", rate}, // the principal's comment word missing
        {"6000 p .015 r inf a", header, payment},
        {"6000 p .015 r . a", header, payment},
        {"6000 p\n.015\n180 a\n", header, payment}, // the rate's comment word missing
        {"6000 p\n.015 r\n180\n180 b\n180 c\n", row1, payment},
        {"6000 p .015 r 180 a 1e999 b", row1, payment},
    };
    for (const row& r : rows) expect({r.out, r.err, 255}, tamby(r.data, r.args), r.data);
}

// Option letters match in either case and may share a word; a lone "-" is passed over. Options
// count only before the file name, so "loan.dat -n" prints no footnotes. Complaints about the
// arguments go to standard output with the help and status 0, unlike the fatal errors with their
// 255.
TEST(Tamby, Options) {
    const std::string version = "tamby last change 8/4/89\n";
    struct row { words args; outcome want; };
    const row rows[] = {
        {{"-n", "loan.dat"}, {example_schedule + footnotes, "", 0}},
        {{"-N", "loan.dat"}, {example_schedule + footnotes, "", 0}},
        {{"-", "-n", "-", "loan.dat"}, {example_schedule + footnotes, "", 0}},
        {{"loan.dat", "-n"}, {example_schedule, "", 0}},
        {{"-", "loan.dat"}, {example_schedule, "", 0}},
        {{"-nv", "loan.dat"}, {version, "", 0}},
        {{"-n", "-V", "loan.dat"}, {version, "", 0}},
        {{"-vn", "loan.dat"}, {version, "", 0}},
        {{"-n?", "loan.dat"}, {help, "", 0}},
        {{"-?"}, {help, "", 0}},
        {{"-nx", "loan.dat"}, {"tamby: invalid option\n" + help, "", 0}},
        {{"--", "loan.dat"}, {"tamby: invalid option\n" + help, "", 0}},
        {{}, {"tamby: missing filename\n" + help, "", 0}},
        {{"-n"}, {"", "tamby: can't open file", 255}}, // no file named -n here
    };
    for (const row& r : rows) {
        std::string what;
        for (const auto& a : r.args) what += a + " ";
        expect(r.want, tamby(example, r.args), what);
    }

    // With option words only, the last one names the file as well.
    temp_dir d;
    // The same command line as the last table row, which fails there because the tamby() helper
    // writes only loan.dat. Here the file exists, so "-n" serves as option and file name at once.
    d.write("-n", example);
    expect({example_schedule + footnotes, "", 0}, run("tamby", {"-n"}, {.cwd = d.path}), "-n as a file");
}

// A fault ends the run with status 1, not 255, and without closing lines. In the first case 1e-300
// * 1e300 = 1 is due, 1e10 - 1 goes to principal, and the next interest, about -1e10 * 1e300,
// exceeds the largest double. Denormal means nonzero but below about 2.2e-308 in size.
TEST(Tamby, FloatingPointFaultsKeepTheRows) {
    struct row { std::string data, rows, fault; };
    const row rows[] = {
        // The second month's interest on a principal driven far below zero.
        {"1e-300 p 1e300 r 1e10 a 1 b",
         "       0.000        1.000        1.000        1.000 9999999999.000 10000000000.000\n", "Overflow"},
        {"1e308 p 10 r 1 a", "", "Overflow"},
        {"1000 p .02 r 10 a 1e-320 b", // the comparison sees a denormal payment
         "    1000.000       20.000       20.000       10.000        0.000       10.000\n", "Denormal"},
        {"1e-310 p .02 r 10 a", "", "Denormal"},
        {"1000 p 1e-310 r 10 a", "", "Denormal"},
        {"1e-300 p 1e-20 r 1 a", "", "Denormal"}, // a product of 1e-320, stored, then added
    };
    // The heading is expected even where `rows` is empty, since principal and rate were read
    // before the fault.
    for (const row& r : rows)
        expect({header + r.rows, "Floating point error: " + r.fault + ".\r\n", 1}, tamby(r.data), r.data);
}

TEST(Tamby, MessagesAmongTheRows) {
    // Both streams into one file.  A read error lands after the last whole
    // 512-byte block of rows; a fault comes after all rows.
    std::string data = "1000 p 0 r", rows = header;
    // A zero rate and zero payments keep every row identical. With the heading that makes 8 lines
    // of 79 bytes, 632 in all, so one 512-byte block is complete and 120 bytes are still waiting
    // when the bad item is met.
    for (int i = 0; i < 7; ++i) {
        data += "\n0 pay";
        rows += "    1000.000        0.000        0.000        0.000        0.000        0.000\n";
    }
    const std::string all = dos(rows);
    // Guards the split below: with 512 bytes or fewer there would be no rows left to follow the
    // message.
    ASSERT_GT(all.size(), 512u);
    auto res = tamby(data + "\nnot_a_number", {"loan.dat"}, harness::out_to::merged_with_err);
    // Byte 512 falls inside the sixth payment's row, as the heading and five rows take 6 * 79 =
    // 474 bytes; the message therefore cuts that row in two.
    EXPECT_BYTES(all.substr(0, 512) + "tamby: error while reading payment" + all.substr(512), res.out);
    EXPECT_EQ(res.status, 255);
    res = tamby(data + "\n1e-320 tiny", {"loan.dat"}, harness::out_to::merged_with_err);
    EXPECT_BYTES(all + "Floating point error: Denormal.\r\n", res.out);
    EXPECT_EQ(res.status, 1);
}

// The items are ones where a cut could mislead the number reader: an exponent with digits
// (1.25e+1x), one without (2.5e+y), a point with no digits after it (-3.E-1), and a last number
// with no comment word.
TEST(Tamby, ItemsAcrossReadBlocks) {
    // Whitespace in front changes nothing, wherever the frame's 64 KiB reads
    // happen to cut the items after it.
    const std::string items = "1000 p .02 r 1.25e+1x 2.5e+y -3.E-1\t.5e\n7 z 1e1";
    const std::string want = tamby(items).out;
    // Without this, a reference run that stopped at a read error could match equally broken padded
    // runs and the loop would prove nothing.
    ASSERT_NE(want.find("total interest paid"), std::string::npos);
    // `cut` is how many bytes of the items fall in the first 64 KiB: 0 puts them all in the next
    // block, 3 splits 1000 into "100" and "0", and items.size() ends the data exactly on the
    // boundary.
    for (std::size_t cut = 0; cut <= items.size(); ++cut)
        EXPECT_BYTES(want, tamby(std::string(65536 - cut, ' ') + items).out) << "cut " << cut;
}

// The data and options are valid, so the failing output alone must turn the run into a fatal error
// with status 255.
TEST(Tamby, WriteErrorIsReported) {
    auto res = tamby(example, {"-n", "loan.dat"}, harness::out_to::dev_full);
    EXPECT_BYTES("tamby: write error", res.err);
    EXPECT_EQ(res.status, 255);
}
