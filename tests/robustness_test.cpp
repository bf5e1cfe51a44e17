// Every tool against bad and outsized input: files that cannot be read,
// binary noise, one enormous line, a flood of empty lines, thousands of
// files, and standard streams that are closed, full or a folder.  Each case
// checks output, message and status; the large ones also that the tool's
// memory stays small whatever the size of its input.
#include "harness.h"
#include "tests/slow_rules.h"

#include <cstdint>
#include <random>

using harness::dos;
using harness::in_from;
using harness::out_to;
using harness::run;
using harness::temp_dir;
using words = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// Sanitizer runtimes take far more memory than the tools do.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool memory_measured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in an #if of its own because a preprocessor without __has_feature could
// not parse it, even behind a defined() check on the same line.
constexpr bool memory_measured = false;
#else
constexpr bool memory_measured = true;
#endif
#else
constexpr bool memory_measured = true;
#endif

// Peak resident memory a tool may take on any input: the program itself and
// its fixed buffers, nothing that grows with the input.
constexpr long peak_limit_kib = 4 * 1024;

// One run of a tool and all that is expected of it. The tables fill the fields by position, so a
// new field belongs at the end, with a default, or the existing rows change their meaning.
struct row {
    std::string tool;
    words args;
    harness::run_options how;
    std::string out; // exactly as it reaches the file
    std::string err;
    int status = 0;
    bool large = false; // the memory bound applies
    // Says which rows to leave out under wine; check() asks harness::passed_over about it before
    // it starts the tool.
    harness::not_on_wine wine = harness::not_on_wine::holds;
};

// Outputs past a few KiB are compared by length and digest.
std::string shown(const std::string& s) {
    if (s.size() <= 4096) return s;
    // Each byte is xored in and the product wraps at 64 bits. The cast keeps bytes from 0x80 up
    // from being sign-extended over the upper bits of h. The length is shown beside the digest, so
    // a cut output is easy to tell from a changed one.
    std::uint64_t h = 14695981039346656037ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char text[64];
    // The longest result is 20 digits of size, 15 characters of text and 16 of digest, 51 in all,
    // so it fits in the buffer with its NUL.
    std::snprintf(text, sizeof text, "%zu bytes, digest %016llx", s.size(), static_cast<unsigned long long>(h));
    return text;
}

// Runs the rows in order and goes on after a failed one, so the label has to tell which row it
// was. Nothing is converted here: rows give their output with CR LF already in it.
void check(const std::vector<row>& rows) {
    for (const row& r : rows) {
        if (harness::passed_over(r.wine)) continue;
        std::string label = r.tool;
        // Four words of 40 characters at most, because some rows pass ten thousand file names or a
        // pattern of 10000 characters.
        for (std::size_t i = 0; i < r.args.size() && i < 4; ++i) label += " [" + r.args[i].substr(0, 40) + "]";
        if (r.args.size() > 4) label += " ... (" + std::to_string(r.args.size()) + " words)";
        if (r.how.in == in_from::file) label += " < " + r.how.input_file.filename().string();
        if (r.how.in == in_from::closed) label += " <&-";
        if (r.how.in == in_from::directory) label += " < folder";
        if (r.how.out == out_to::dev_full) label += " > /dev/full";
        if (r.how.out == out_to::closed) label += " >&-";
        harness::result res = run(r.tool, r.args, r.how);
        EXPECT_BYTES(shown(r.out), shown(res.out)) << label;
        EXPECT_BYTES(r.err, res.err) << label;
        EXPECT_EQ(res.status, r.status) << label;
        // Under wine the figure is wine's own.
        if (r.large && memory_measured && !harness::passed_over(harness::not_on_wine::peak_memory)) {
            EXPECT_LT(res.peak_kib, peak_limit_kib) << label;
        }
    }
}

// Follows the file's name in serkel's standard output, not in its error output, and so carries its
// own CR LF.
const std::string cant_open = ": ***** can't open this file *****\r\n";

// Bytes of every value in random order; only near the end a Ctrl-Z, so
// that text-mode readers see most of it and still meet one.
std::string noise(std::size_t size) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 gen(1989);
    std::string s(size, '\0');
    for (char& c : s) {
        c = static_cast<char>(gen() & 0xff);
        if (c == '\x1a') c = '\x1b';
    }
    // Needs a size of at least 100, or the index wraps. In a file of 1 MiB a text-mode reader
    // stops at offset 1048476, and the last 100 bytes show whether a tool reads in text or binary
    // mode.
    s[size - 100] = '\x1a';
    return s;
}

} // namespace

TEST(BadInput, FilesThatCannotBeRead) {
    temp_dir d;
    fs::create_directory(d.path / "folder");
    d.write("empty", "");
    d.write("text", "a line\n");
    const harness::run_options here{.cwd = d.path};
    // serkel reports a file it can't open, goes on to the next and ends with 2; with several files
    // named, each line found carries its file's name. pelmo and tamby give up at once with 255. An
    // empty file does open, so tamby fails later, at the missing principal.
    check({
        {"serkel", {"line", "nosuch"}, here, "nosuch" + cant_open, "", 2},
        {"serkel", {"line", "folder"}, here, "folder" + cant_open, "", 2},
        {"serkel", {"line", "empty"}, here, "", "", 0},
        {"serkel", {"line", "folder", "text"}, here, "folder" + cant_open + "text: a line\r\n", "", 2},
        {"pelmo", {"nosuch"}, here, "", "pelmo: can't open file", 255},
        {"pelmo", {"folder"}, here, "", "pelmo: can't open file", 255},
        {"pelmo", {"empty"}, here, "", "", 0},
        {"brelo", {}, {.input = ""}, "", "", 0},
        {"vandry", {}, {.input = ""}, "", "", 0},
        {"quorin", {}, {.input = ""}, "", "", 0},
        {"tamby", {"nosuch"}, here, "", "tamby: can't open file", 255},
        {"tamby", {"folder"}, here, "", "tamby: can't open file", 255},
        {"tamby", {"empty"}, here, "", "tamby: error while reading principal", 255},
    });
}

TEST(BadInput, BinaryNoise) {
    temp_dir d;
    const std::string raw = noise(1 << 20);
    const fs::path file = d.write("noise", raw);
    // The expected output of the text-mode tools comes from this converted form, that of pelmo
    // from the raw bytes. Passing raw to the others would add the CRs and what follows the Ctrl-Z.
    const std::string text = slow::text_input(raw);
    const harness::run_options from_file{.in = in_from::file, .input_file = file};
    check({
        {"serkel", {"a", file}, {}, slow::dos(slow::serkel({"a"}, text)), "", 0, true},
        {"serkel", {"-2", "", "x", file, file}, {},
         slow::dos(slow::serkel({"", "x", true}, text, file.string() + ": ")) +
             slow::dos(slow::serkel({"", "x", true}, text, file.string() + ": ")),
         "", 0, true},
        {"pelmo", {file}, {}, slow::dos(slow::pelmo(raw)), "", 0, true},
        {"brelo", {}, from_file, slow::dos(slow::brelo(text)), "", 0, true},
        {"vandry", {}, from_file, slow::dos(slow::vandry(text)), "", 0, true},
        {"quorin", {}, from_file, slow::dos(slow::quorin(text)), "", 0, true},
        {"tamby", {file}, {}, "", "tamby: error while reading principal", 255, true},
    });
}

TEST(BadInput, OneLineOf64MiB) {
    temp_dir d;
    std::string line(64 << 20, ' ');
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('a' + i % 26);
    // The 134-byte piece number 300000, counted from 0, starts at offset 40200000, so the word
    // lies whole inside it at 50 to 55. serkel must print just that piece, with no line end, as
    // the line goes on. A word across two pieces would not be found.
    const std::size_t planted = 134 * 300000 + 50;
    // Six bytes replace six, so the length stays 64 MiB. The capitals also check that serkel
    // ignores case.
    line.replace(planted, 6, "NEEDLE");
    const fs::path file = d.write("line", line);
    const harness::run_options from_file{.in = in_from::file, .input_file = file};
    check({
        {"serkel", {"needle", file}, {}, line.substr(134 * 300000, 134), "", 0, true},
        {"serkel", {"not there", file}, {}, "", "", 0, true},
        {"pelmo", {file}, {}, line, "", 0, true},
        {"brelo", {}, from_file, line, "", 0, true},
        {"brelo", {}, {.out = out_to::dev_full, .in = in_from::file, .input_file = file}, "", "brelo: write error",
         255, true},
        {"vandry", {}, from_file, slow::dos(slow::vandry(line)), "", 0, true},
        {"quorin", {}, from_file, slow::dos(slow::quorin(line)), "", 0, true},
    });
}

// tamby's reader keeps a number's first digits only, and never a comment.
TEST(BadInput, TambyLinesOf64MiB) {
    temp_dir d;
    const std::size_t size = 64 << 20;
    // This many digits make a number beyond the range of a double, so it is refused as a
    // principal.
    const fs::path digits = d.write("digits", std::string(size, '7'));
    // The principal is read and the long word after it passed over as a comment; then the file
    // ends where the rate should be.
    const fs::path word = d.write("word", "6000 " + std::string(size, 'x'));
    // The rate is not zero as written, but its 1 stands so far behind the point that it comes out
    // as 0. No interest falls due, the whole payment of 10 goes to the principal, and 990 remain.
    const fs::path zeros = d.write("zeros", "1000 p .0" + std::string(size, '0') + "1 r 10 payment");
    const std::string header = dos("   principal thismonthint    totintdue   paymentint  paymentprin      payment\n");
    check({
        {"tamby", {digits}, {}, "", "tamby: error while reading principal", 255, true},
        {"tamby", {word}, {}, "", "tamby: error while reading int rate", 255, true},
        {"tamby", {zeros}, {},
         header + dos("    1000.000        0.000        0.000        0.000       10.000       10.000\n"
                      "\ntotal interest paid =        0.000\nprincipal remaining =      990.000\n"),
         "", 0, true},
    });
}

TEST(BadInput, HundredThousandEmptyLines) {
    temp_dir d;
    std::string lines;
    // An empty line is still a piece, holding its LF, so serkel's empty pattern finds each one and
    // gives the file back unchanged. The slow rules take text already converted, hence the bare
    // LFs in their input.
    for (int i = 0; i < 100000; ++i) lines += "\r\n";
    const fs::path file = d.write("lines", lines);
    const harness::run_options from_file{.in = in_from::file, .input_file = file};
    check({
        {"serkel", {"", file}, {}, lines, "", 0, true},
        {"serkel", {"x", file}, {}, "", "", 0, true},
        {"pelmo", {file}, {}, lines, "", 0, true},
        {"brelo", {}, from_file, slow::dos(slow::brelo(std::string(100000, '\n'))), "", 0, true},
        {"vandry", {}, from_file, slow::dos(slow::vandry(std::string(100000, '\n'))), "", 0, true},
        {"quorin", {}, from_file, slow::dos(slow::quorin(std::string(100000, '\n'))), "", 0, true},
        {"tamby", {file}, {}, "", "tamby: error while reading principal", 255, true},
    });
}

TEST(BadInput, TambyMillionPayments) {
    temp_dir d;
    // Interest is 1000 * .25 = 250, just what is paid, so the principal never falls and each row
    // is the same. These values are exact in binary, so a million additions reach 250000000.000
    // with no rounding.
    std::string data = "1000 principal\n.25 rate\n";
    for (int i = 0; i < 1000000; ++i) data += "250 payment\n";
    const fs::path file = d.write("loan", data);
    std::string schedule = "   principal thismonthint    totintdue   paymentint  paymentprin      payment\n";
    for (int i = 0; i < 1000000; ++i)
        schedule += "    1000.000      250.000      250.000      250.000        0.000      250.000\n";
    schedule += "\ntotal interest paid = 250000000.000\nprincipal remaining =     1000.000\n";
    check({{"tamby", {file}, {}, dos(schedule), "", 0, true}});
}

TEST(BadInput, TambyNumbersBeyondDouble) {
    temp_dir d;
    const std::string header = "   principal thismonthint    totintdue   paymentint  paymentprin      payment\n";
    // This string hides the struct row for the rest of the test. Interest is 1000 * .01 = 10, so
    // the payment of 10 leaves the principal as it was.
    const std::string row = "    1000.000       10.000       10.000       10.000        0.000       10.000\n";
    // The whole table is built before check() runs its first row, so each loan needs a name of its
    // own, or a later one would overwrite an earlier.
    auto loan = [&](const std::string& name, const std::string& data) { return d.write(name, data).string(); };
    // Too large a number is an error, too small a one counts as zero and keeps its sign: -1e-999
    // prints as -0.000, and a payment of 10 leaves -10.000. In the payment case the first row is
    // out before the bad number is met, and no totals follow.
    check({
        {"tamby", {loan("big", "1e999 principal\n.01 rate\n")}, {}, "", "tamby: error while reading principal", 255},
        {"tamby", {loan("minus", "-1e999 principal\n")}, {}, "", "tamby: error while reading principal", 255},
        {"tamby", {loan("rate", "1000 p\n1e999 r\n10 a\n")}, {}, "", "tamby: error while reading int rate", 255},
        {"tamby", {loan("payment", "1000 p\n.01 r\n10 a\n1e999 b\n10 c\n")}, {}, dos(header + row),
         "tamby: error while reading payment", 255},
        {"tamby", {loan("tiny", "1000 p\n1e-999 r\n10 a\n")}, {},
         dos(header + "    1000.000        0.000        0.000        0.000       10.000       10.000\n"
                      "\ntotal interest paid =        0.000\nprincipal remaining =      990.000\n"),
         "", 0},
        {"tamby", {loan("tiny_minus", "-1e-999 p\n.01 r\n10 a\n")}, {},
         dos(header + "      -0.000       -0.000        0.000        0.000       10.000       10.000\n"
                      "\ntotal interest paid =        0.000\nprincipal remaining =      -10.000\n"),
         "", 0},
    });
}

TEST(BadInput, SerkelOverTenThousandFiles) {
    temp_dir d;
    words named = {"needle"};
    std::string by_name, by_wildcard;
    // Created in reverse so that neither the directory nor the arguments
    // come in the order the output has.
    for (int i = 9999; i >= 0; --i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05d.txt", i);
        // Ten files match: 7, 1007 and so on up to 9007. The two words stand on different lines,
        // so -a, which wants both in one piece, finds nothing.
        d.write(name, i % 1000 == 7 ? "hay\nthe Needle\n" : "hay\n");
        named.push_back(name);
    }
    // Goes upwards, the order serkel must print in. Thanks to the zeros in front, sorting the
    // names as text gives the same order as the numbers.
    for (int i = 0; i < 10000; ++i) {
        if (i % 1000 != 7) continue;
        char line[64];
        std::snprintf(line, sizeof line, "f%05d.txt: the Needle\r\n", i);
        by_name += line;
    }
    check({
        {"serkel", named, {.cwd = d.path}, by_name, "", 0, true, harness::not_on_wine::long_command_line},
        {"serkel", {"needle", "*.txt"}, {.cwd = d.path}, by_name, "", 0, true},
        {"serkel", {"-a", "hay", "needle", "*"}, {.cwd = d.path}, "", "", 0, true},
    });
}

TEST(BadInput, SerkelPatternOf10000Characters) {
    temp_dir d;
    const std::string pattern(10000, 'a');
    // No piece is longer than 134 bytes, so the long pattern can't be found, not even in the 200
    // a's. With -2 the b alone is enough and picks the second line, printed with its capitals as
    // they were; with -a the missing pattern rules out both lines.
    const fs::path file = d.write("as", std::string(200, 'a') + "\n" + std::string(100, 'A') + "b\n");
    check({
        {"serkel", {pattern, file}, {}, "", "", 0, true},
        {"serkel", {"-2", pattern, "b", file}, {}, std::string(100, 'A') + "b\r\n", "", 0, true},
        {"serkel", {"-a", "b", pattern, file}, {}, "", "", 0, true},
    });
}

TEST(BadInput, StandardStreams) {
    temp_dir d;
    const fs::path file = d.write("text", "one\r\ntwo\r\n");
    // Interest is 6000 * .015 = 90, so of the 180 paid 90 go to the principal, leaving 5910.
    const fs::path loan = d.write("loan", "6000 principal\r\n.015 rate\r\n180 payment\r\n");
    const std::string schedule = dos("   principal thismonthint    totintdue   paymentint  paymentprin      payment\n"
                                     "    6000.000       90.000       90.000       90.000       90.000      180.000\n"
                                     "\ntotal interest paid =       90.000\nprincipal remaining =     5910.000\n");
    const harness::run_options full{.out = out_to::dev_full}, closed_out{.out = out_to::closed};
    const harness::run_options no_in{.in = in_from::closed}, folder_in{.in = in_from::directory};
    // On POSIX a file opened while descriptors 0 and 1 are closed takes the lowest free number, so
    // a tool's own input can land on a standard one. The tools that open files must still report a
    // write error here.
    const harness::run_options nothing_open{.out = out_to::closed, .in = in_from::closed};
    // A bad output matters only to a tool that has something to write: serkel with no match ends
    // with 0, and tamby fails to open its file before it writes the header. The filters brelo,
    // vandry and quorin end with 2 and no message when standard input can't be read, even if the
    // output is closed too; tools that take a file name or a plain argument don't mind a bad
    // input.
    check({
        {"serkel", {"o", file}, full, "", "serkel: write error", 255},
        {"serkel", {"o", file}, closed_out, "", "serkel: write error", 255},
        {"serkel", {"-v"}, full, "", "serkel: write error", 255},
        {"serkel", {"x", file}, full, "", "", 0}, // nothing to write, nothing fails
        {"serkel", {"o", file}, no_in, "one\r\ntwo\r\n", "", 0},
        {"serkel", {"o", file}, nothing_open, "", "serkel: write error", 255},
        {"pelmo", {file}, full, "", "pelmo: write error", 255},
        {"pelmo", {file}, closed_out, "", "pelmo: write error", 255},
        {"pelmo", {file}, no_in, "one\r\ntwo\r\n", "", 0},
        {"pelmo", {file}, folder_in, "one\r\ntwo\r\n", "", 0},
        {"pelmo", {"-x"}, full, "", "pelmo: write error", 255},
        {"brelo", {}, {.input = "a\nb\n", .out = out_to::dev_full}, "", "brelo: write error", 255},
        {"brelo", {}, {.input = "a\nb\n", .out = out_to::closed}, "", "brelo: write error", 255},
        {"brelo", {}, no_in, "", "", 2},
        {"brelo", {}, folder_in, "", "", 2},
        {"brelo", {}, nothing_open, "", "", 2},
        {"vandry", {}, {.input = "a\n", .out = out_to::dev_full}, "", "vandry: write error", 255},
        {"vandry", {}, {.input = "a\n", .out = out_to::closed}, "", "vandry: write error", 255},
        {"vandry", {}, no_in, "", "", 2},
        {"vandry", {}, folder_in, "", "", 2},
        {"quorin", {}, {.input = "a\n", .out = out_to::dev_full}, "", "quorin: write error", 255},
        {"quorin", {}, {.input = "a\n", .out = out_to::closed}, "", "quorin: write error", 255},
        {"quorin", {}, no_in, "", "", 2},
        {"quorin", {}, folder_in, "", "", 2},
        {"tamby", {loan}, full, "", "tamby: write error", 255},
        {"tamby", {loan}, closed_out, "", "tamby: write error", 255},
        {"tamby", {loan}, no_in, schedule, "", 0},
        {"tamby", {loan}, nothing_open, "", "tamby: write error", 255},
        {"tamby", {"nosuch"}, full, "", "tamby: can't open file", 255},
        {"hoxel", {}, full, "", "hoxel: write error", 255},
        {"hoxel", {}, closed_out, "", "hoxel: write error", 255},
        {"zett", {"2J"}, full, "", "zett: write error", 255},
        {"zett", {"2J"}, closed_out, "", "zett: write error", 255},
        {"zett", {"2J"}, no_in, "\x1b[2J", "", 0},
        {"zett", {"2J"}, folder_in, "\x1b[2J", "", 0},
    });
}
