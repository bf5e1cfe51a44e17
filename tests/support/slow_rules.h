// The filters' rules written the slow, obvious way: one byte at a time, no
// tables, no buffers, no skip loops.  The fuzz targets and the large cases
// hold the tools' fast paths against these, so that speed never changes a
// byte.  Texts are as the tools see and write them: input already through
// the text-stream rules (text_input), output before LF becomes CR LF (dos).
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace slow {

constexpr std::size_t piece_max = 134; // one line read

// A text stream's input: every CR dropped, nothing from the first Ctrl-Z on.
inline std::string text_input(std::string_view raw) {
    std::string text;
    for (char c : raw) {
        if (c == '\x1a') break;
        if (c != '\r') text += c;
    }
    return text;
}

// A text stream's output: every LF as CR LF.
inline std::string dos(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

inline bool control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The line reads of a text: pieces of at most 134 bytes, each ending after
// an LF when one comes in time.
inline std::vector<std::string> pieces(std::string_view text) {
    std::vector<std::string> all;
    std::string piece;
    for (char c : text) {
        piece += c;
        if (c == '\n' || piece.size() == piece_max) {
            all.push_back(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) all.push_back(piece);
    return all;
}

// pelmo, on the raw bytes of the document: 0x8D a blank, 0x0D a newline,
// otherwise bit 7 cleared and control bytes dropped.
inline std::string pelmo(std::string_view raw) {
    std::string out;
    for (char b : raw) {
        unsigned char u = static_cast<unsigned char>(b);
        if (u == 0x8d) {
            out += ' ';
        } else if (u == 0x0d) {
            out += '\n';
        } else {
            unsigned char c = u & 0x7f;
            if (!control(c)) out += static_cast<char>(c);
        }
    }
    return out;
}

// brelo: a newline after a newline gives two, after a blank nothing, after
// anything else (or at the start) one blank.
inline std::string brelo(std::string_view text) {
    std::string out;
    char prev = 0;
    for (char c : text) {
        if (c != '\n') out += c;
        else if (prev == '\n') out += "\n\n";
        else if (prev != ' ') out += ' ';
        prev = c;
    }
    return out;
}

// vandry: control and high bytes as " \xx ", lines folded below 80 columns,
// a newline's item followed by a line end.
inline std::string vandry(std::string_view text) {
    std::string out;
    int column = 0;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        int width = c >= 0x20 && c < 0x7f ? 1 : 5;
        if (column + width < 80) {
            column += width;
        } else {
            out += '\n';
            column = width;
        }
        if (width == 1) {
            out += ch;
            continue;
        }
        char item[8];
        std::snprintf(item, sizeof item, " \\%02x ", c);
        out += item;
        if (c == '\n') {
            out += '\n';
            column = 0;
        }
    }
    return out;
}

// quorin: "%4d: " before every piece, and a piece written up to its first NUL.
inline std::string quorin(std::string_view text) {
    std::string out;
    long number = 1;
    for (const std::string& piece : pieces(text)) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "%4ld: ", number++);
        out += prefix;
        out += piece.substr(0, piece.find('\0'));
    }
    return out;
}

// serkel's cleaning of one piece: bit 7 off, control bytes but LF and CR to
// blanks, and the text ends where a byte cleans to NUL.
inline std::string serkel_clean(std::string_view piece) {
    std::string line;
    for (char b : piece) {
        unsigned char c = static_cast<unsigned char>(b) & 0x7f;
        if (c == 0) break;
        if (control(c) && c != '\n' && c != '\r') c = ' ';
        line += static_cast<char>(c);
    }
    return line;
}

inline char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Where pattern first stands in line, letters a-z matching either case; -1
// when nowhere.  An empty pattern stands at 0 of any line but an empty one.
inline long serkel_find(std::string_view line, std::string_view pattern) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        std::size_t j = 0;
        while (j < pattern.size() && i + j < line.size() && upper(line[i + j]) == upper(pattern[j])) ++j;
        if (j == pattern.size()) return static_cast<long>(i);
    }
    return -1;
}

struct serkel_search {
    std::string pattern1 = {}, pattern2 = {};
    bool two_patterns = false, both_must_match = false;
};

inline bool serkel_match(const serkel_search& s, std::string_view line) {
    bool first = serkel_find(line, s.pattern1) >= 0;
    if (!s.two_patterns) return first;
    bool second = serkel_find(line, s.pattern2) >= 0;
    return s.both_must_match ? first && second : first || second;
}

// serkel over one file's text: every matching cleaned piece, after prefix.
inline std::string serkel(const serkel_search& s, std::string_view text, std::string_view prefix = "") {
    std::string out;
    for (const std::string& piece : pieces(text)) {
        std::string line = serkel_clean(piece);
        if (!serkel_match(s, line)) continue;
        out += prefix;
        out += line;
    }
    return out;
}

// tamby: the schedule's heading, and the footnotes that -n adds after it.
inline const std::string tamby_header =
    "   principal thismonthint    totintdue   paymentint  paymentprin      payment\n";
inline const std::string tamby_footnotes = "\n\n"
                                           "principal:    at beginning of month\n"
                                           "thismonthint: interest accrued this month\n"
                                           "totintdue:    thismonthint plus any past unpaid interest\n"
                                           "paymentint:   amount of payment that went towards interest\n"
                                           "paymentprin:  amount of payment that went towards principal\n"
                                           "payment:      total amount of the payment\n";

// The floating-point fault of one step: an invalid result or operand, a
// denormal operand, or a result too large to store.
inline bool tamby_faults(double a, double b, double result) {
    auto bad = [](double x) { return std::isnan(x) || (x != 0 && std::fabs(x) < 0x1p-1022); };
    return bad(a) || bad(b) || std::isnan(result) || std::isinf(result);
}

inline std::string tamby_row(const char* format, const double (&v)[6]) {
    char line[4096];
    std::snprintf(line, sizeof line, format, v[0], v[1], v[2], v[3], v[4], v[5]);
    return line;
}

// tamby's schedule, each step one rounding to double: the heading, a row
// per payment as long as no step faults (`done` says how many payments it
// took), the closing lines and, when asked, the footnotes.
inline std::string tamby_schedule(double principal, double rate, const std::vector<double>& payments, bool notes,
                                  std::size_t& done) {
    std::string out = tamby_header;
    double totintdue = 0, totintpaid = 0;
    for (done = 0; done < payments.size(); ++done) {
        const double payment = payments[done];
        const double thismonthint = principal * rate;
        if (tamby_faults(principal, rate, thismonthint)) break;
        const double due = totintdue + thismonthint;
        if (tamby_faults(totintdue, thismonthint, due) || tamby_faults(payment, due, 0)) break;
        double paymentint = payment, paymentprin = 0;
        if (payment > due) {
            paymentint = due;
            paymentprin = payment - due;
            if (tamby_faults(payment, due, paymentprin)) break;
        }
        const double next_principal = principal - paymentprin;
        const double next_due = due - paymentint;
        const double next_paid = totintpaid + paymentint;
        if (tamby_faults(principal, paymentprin, next_principal) || tamby_faults(due, paymentint, next_due) ||
            tamby_faults(totintpaid, paymentint, next_paid))
            break;
        out += tamby_row("%12.3f %12.3f %12.3f %12.3f %12.3f %12.3f\n",
                         {principal, thismonthint, due, paymentint, paymentprin, payment});
        principal = next_principal;
        totintdue = next_due;
        totintpaid = next_paid;
    }
    char closing[1024];
    std::snprintf(closing, sizeof closing, "\ntotal interest paid = %12.3f\nprincipal remaining = %12.3f\n",
                  totintpaid, principal);
    out += closing;
    if (notes) out += tamby_footnotes;
    return out;
}

// The date and time in UTC at an instant, seconds since 1970-01-01: whole
// 400-year cycles of 146,097 days first (the calendar repeats after one),
// then year by year and month by month.
struct civil_time {
    long long year;
    int month, day, hour, minute, second;
};

inline civil_time civil_from_seconds(long long seconds) {
    long long days = seconds / 86400, in_day = seconds % 86400;
    if (in_day < 0) {
        in_day += 86400;
        --days;
    }
    long long cycles = days / 146097, rest = days % 146097;
    if (rest < 0) {
        rest += 146097;
        --cycles;
    }
    long long year = 1970 + 400 * cycles;
    auto leap = [](long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    while (rest >= (leap(year) ? 366 : 365)) {
        rest -= leap(year) ? 366 : 365;
        ++year;
    }
    const int month_days[12] = {31, leap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    while (rest >= month_days[month]) rest -= month_days[month++];
    return {year, month + 1, static_cast<int>(rest) + 1, static_cast<int>(in_day / 3600),
            static_cast<int>(in_day / 60 % 60), static_cast<int>(in_day % 60)};
}

} // namespace slow
