// tamby: a credit-union loan schedule.  Reads the principal, the monthly rate
// and the payments from a data file and shows how each payment splits between
// interest and principal; unpaid interest is carried and paid first later.
#include "tamby.h"

#include "kestra/kestra.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

using namespace kestra;

// Each step of the schedule is one operation rounded to double.  Wider
// arithmetic (the x87 unit, 32-bit x86's default) rounds twice and keeps
// products that a double cannot hold, and so prints other rows.
static_assert(FLT_EVAL_METHOD == 0, "tamby needs plain double arithmetic (32-bit x86: -msse2 -mfpmath=sse)");

constexpr auto help = help_lines<R"(
tamby -- credit union loan calculator
     written by the KESTRA authors
     last change: 8/4/89
     usage:  tamby [-n] datafile
     options: -n  print footnotes (explain column headings)
	      -v  display version and quit
	      -?  display help and quit
     input:  file
     output: STDOUT

     notes:  Data file example follows.  Second item on each line
             must be a single word comment (no embedded white space).
             It will be skipped by the program.

               6000  principal
               .015  monthly_interest_rate
               180   5/82_payment
               180   6/82_payment
)">;

constexpr tool_text tool = {"tamby", "tamby last change 8/4/89", help};

// Significant digits kept for the conversion: more than any halfway point
// between two doubles has, so with one sticky digit for the rest the
// rounding comes out as it would from all of them.
constexpr std::size_t kept_digits = 800;

// One item: a number and the comment word after it.  end when only
// whitespace is left; error when no number begins here, it is too large for
// a double or a failed read cut it off.  Too small a number becomes what the
// rounding gives.
item read_item(data_reader& d, double& value) {
    auto space = [](int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f'; };
    auto digit = [](int c) { return c >= '0' && c <= '9'; };
    while (space(d.peek())) d.skip();
    if (d.peek() < 0) return d.failed() ? item::error : item::end;

    // The number goes to the conversion as [-]0.DIGITSeN, so that leading
    // zeros and surplus digits of a long number take no room.
    char text[kept_digits + 16] = "-0.";
    bool minus = d.peek() == '-';
    if (minus || d.peek() == '+') d.skip();
    char* start = minus ? text : text + 1;
    char* out = text + 3;
    long long point = 0; // the value is 0.DIGITS times ten to this
    bool any_digit = false, after_point = false, sticky = false;
    for (int c = d.peek(); digit(c) || (c == '.' && !after_point); c = d.peek()) {
        d.skip();
        if (c == '.') {
            after_point = true;
            continue;
        }
        any_digit = true;
        if (out == text + 3 && c == '0') {
            if (after_point) --point;
            continue;
        }
        if (!after_point) ++point;
        if (out < text + 3 + kept_digits) *out++ = static_cast<char>(c);
        else sticky = sticky || c != '0';
    }
    if (!any_digit) return item::error;

    // An e that no digit follows (after its sign) is where the comment word begins.
    bool word_begun = false;
    long long exponent = 0;
    if (d.peek() == 'e' || d.peek() == 'E') {
        d.skip();
        bool exponent_minus = d.peek() == '-';
        if (exponent_minus || d.peek() == '+') d.skip();
        word_begun = !digit(d.peek());
        // Held short of overflow, yet far beyond any number's digit count.
        for (; digit(d.peek()); d.skip())
            exponent = std::min(exponent * 10 + (d.peek() - '0'), 1'000'000'000'000'000LL);
        if (exponent_minus) exponent = -exponent;
    }
    if (d.failed()) return item::error; // the number may have gone on

    // A failed conversion leaves the value alone: zero is what too small a
    // number rounds to.
    value = minus ? -0.0 : 0.0;
    if (out > text + 3) {
        if (sticky) *out++ = '1';
        *out++ = 'e';
        long long scale = std::clamp(point + exponent, -9999LL, 9999LL);
        out = std::to_chars(out, text + sizeof text, scale).ptr;
        if (std::from_chars(start, out, value).ec != std::errc() && scale > 0) return item::error;
    }

    if (!word_begun)
        while (space(d.peek())) d.skip();
    while (d.peek() >= 0 && !space(d.peek())) d.skip();
    return item::number;
}

// The floating-point fault of one arithmetic step with operands a and b, or
// "" for none.  Checked in this order: a NaN operand or a NaN result
// (Domain), a denormal operand (Denormal), an infinite result from finite
// operands (Overflow).  Underflow and inexact results are no faults.
std::string_view fault_in(double a, double b, double result) {
    if (std::isnan(a) || std::isnan(b) || std::isnan(result)) return "Domain";
    if (std::fpclassify(a) == FP_SUBNORMAL || std::fpclassify(b) == FP_SUBNORMAL) return "Denormal";
    if (std::isinf(result) && std::isfinite(a) && std::isfinite(b)) return "Overflow";
    return "";
}

// The schedule of the loan: the header, one row per payment read from the
// data, the closing lines and, when asked for, the footnotes.  A payment
// that cannot be read, or a floating-point fault, ends the run.
void schedule(data_reader& data, double principal, double rate, bool footnotes) {
    // A fault ends the run with status 1, after the rows written so far.
    auto checked = [](double a, double b, double result) {
        std::string_view fault = fault_in(a, b, result);
        if (!fault.empty()) {
            flush_output();
            write_error("Floating point error: " + std::string(fault) + ".\n");
            end_run(1);
        }
        return result;
    };

    // Wide enough for six of the widest doubles in %12.3f.
    char line[2048];
    std::snprintf(line, sizeof line, "%12s %12s %12s %12s %12s %12s\n", "principal", "thismonthint",
                  "totintdue", "paymentint", "paymentprin", "payment");
    write_text(line);

    double payment = 0, totintdue = 0, totintpaid = 0;
    for (;;) {
        item next = read_item(data, payment);
        if (next == item::end) break;
        if (next == item::error) fatal_error("error while reading payment");
        double thismonthint = checked(principal, rate, principal * rate);
        totintdue = checked(totintdue, thismonthint, totintdue + thismonthint);
        checked(payment, totintdue, 0); // the comparison has operands only
        double paymentint = payment, paymentprin = 0;
        if (payment > totintdue) {
            paymentint = totintdue;
            paymentprin = checked(payment, totintdue, payment - totintdue);
        }
        std::snprintf(line, sizeof line, "%12.3f %12.3f %12.3f %12.3f %12.3f %12.3f\n", principal,
                      thismonthint, totintdue, paymentint, paymentprin, payment);
        write_text(line);
        principal = checked(principal, paymentprin, principal - paymentprin);
        totintdue = checked(totintdue, paymentint, totintdue - paymentint);
        totintpaid = checked(totintpaid, paymentint, totintpaid + paymentint);
    }

    std::snprintf(line, sizeof line, "\ntotal interest paid = %12.3f\n", totintpaid);
    write_text(line);
    std::snprintf(line, sizeof line, "principal remaining = %12.3f\n", principal);
    write_text(line);
    if (footnotes) {
        write_text("\n\n");
        write_text("principal:    at beginning of month\n");
        write_text("thismonthint: interest accrued this month\n");
        write_text("totintdue:    thismonthint plus any past unpaid interest\n");
        write_text("paymentint:   amount of payment that went towards interest\n");
        write_text("paymentprin:  amount of payment that went towards principal\n");
        write_text("payment:      total amount of the payment\n");
    }
}

int tamby_main(int argc, char** argv) {
    start_run(tool, argc, argv);
    if (argc < 2) reject_words("missing filename", help);
    int footnotes = 0;
    std::span<char*> rest = scan_options(argc, argv, tool, {{'N', &footnotes}});
    // With option words only, the last of them also names the file.
    input file = open_input(rest.empty() ? argv[argc - 1] : rest[0], mode::text);
    if (!file) fatal_error("can't open file");

    data_reader data{file.get(), {}};
    double principal = 0, rate = 0;
    if (read_item(data, principal) != item::number) fatal_error("error while reading principal");
    if (read_item(data, rate) != item::number) fatal_error("error while reading int rate");
    schedule(data, principal, rate, footnotes != 0);
    end_run(0);
}
