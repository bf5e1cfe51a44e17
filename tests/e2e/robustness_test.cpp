// Every tool against bad and outsized input: files that cannot be read,
// binary noise, one enormous line, a flood of empty lines, thousands of
// files.  Each case checks output, message and status; the large ones also
// that the tool's memory stays small whatever the size of its input.
#include "harness.h"
#include "slow_rules.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using harness::check;
using harness::row;
using harness::dos;
using harness::in_from;
using harness::out_to;
using harness::temp_dir;
using words = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// This follows the file's name on standard output, in its place among the matches, whereas pelmo
// and tamby report on standard error. It already ends in CR LF, so it must not go through dos().
const std::string cant_open = ": ***** can't open this file *****\r\n";

// Bytes of every value in random order; only near the end a Ctrl-Z, so
// that text-mode readers see most of it and still meet one.
std::string noise(std::size_t size) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 gen(1989);
    std::string s(size, '\0');
    for (char& c : s) {
        c = static_cast<char>(gen() & 0xff);
        // A chance Ctrl-Z would end text-mode input early and leave most of the noise untested.
        if (c == '\x1a') c = '\x1b';
    }
    // The size must be at least 100, or the index wraps round. For 1 MiB the mark stands at
    // 1,048,476, which hides itself and the 99 bytes after it from a text-mode reader.
    s[size - 100] = '\x1a';
    return s;
}

} // namespace

TEST(BadInput, FilesThatCannotBeRead) {
    temp_dir d;
    fs::create_directory(d.path / "folder");
    d.write("empty", "");
    d.write("text", "a line\n");
    // The names are relative to this folder, so the messages hold a bare "nosuch" and not a
    // temporary path.
    const harness::run_options here{.cwd = d.path};
    // For serkel 1 means no match and 2 a file it could not open. The 2 stands even when a later
    // file matches, as with "folder" and "text". An empty file is no error to pelmo, but tamby
    // ends with 255 because it finds no principal there.
    check({
        row{.args = {"line", "nosuch"}, .out = "nosuch" + cant_open, .status = 2, .how = here,
            .tool = "serkel"},
        row{.args = {"line", "folder"}, .out = "folder" + cant_open, .status = 2, .how = here,
            .tool = "serkel"},
        row{.args = {"line", "empty"}, .status = 1, .how = here, .tool = "serkel"},
        row{.args = {"line", "folder", "text"}, .out = "folder" + cant_open + "text: a line\r\n", .status = 2,
            .how = here, .tool = "serkel"},
        row{.args = {"nosuch"}, .err = "pelmo: can't open file", .status = 255, .how = here, .tool = "pelmo"},
        row{.args = {"folder"}, .err = "pelmo: can't open file", .status = 255, .how = here, .tool = "pelmo"},
        row{.args = {"empty"}, .how = here, .tool = "pelmo"},
        row{.how = {.input = ""}, .tool = "brelo"},
        row{.how = {.input = ""}, .tool = "vandry"},
        row{.how = {.input = ""}, .tool = "quorin"},
        row{.args = {"nosuch"}, .err = "tamby: can't open file", .status = 255, .how = here, .tool = "tamby"},
        row{.args = {"folder"}, .err = "tamby: can't open file", .status = 255, .how = here, .tool = "tamby"},
        row{.args = {"empty"}, .err = "tamby: error while reading principal", .status = 255, .how = here,
            .tool = "tamby"},
    });
}

TEST(BadInput, BinaryNoise) {
    temp_dir d;
    const std::string raw = noise(1 << 20);
    const fs::path file = d.write("noise", raw);
    // The text-mode view, cut at the Ctrl-Z, is what serkel and the three filters are judged by.
    // The pelmo row uses raw instead, because pelmo reads past a Ctrl-Z.
    const std::string text = slow::text_input(raw);
    const harness::run_options from_file{.in = in_from::file, .input_file = file};
    // Naming the file twice makes serkel search it twice, and with more than one file each line
    // carries its file's name. The expected text is therefore the same prefixed output two times
    // over.
    check({
        row{.args = {"a", file}, .out = slow::dos(slow::serkel({"a"}, text)), .tool = "serkel",
            .small_memory = true},
        row{.args = {"-2", "", "x", file, file},
            .out = slow::dos(slow::serkel({"", "x", true}, text, file.string() + ": ")) +
             slow::dos(slow::serkel({"", "x", true}, text, file.string() + ": ")), .tool = "serkel", .small_memory = true},
        row{.args = {file}, .out = slow::dos(slow::pelmo(raw)), .tool = "pelmo", .small_memory = true},
        row{.out = slow::dos(slow::brelo(text)), .how = from_file, .tool = "brelo", .small_memory = true},
        row{.out = slow::dos(slow::vandry(text)), .how = from_file, .tool = "vandry", .small_memory = true},
        row{.out = slow::dos(slow::quorin(text)), .how = from_file, .tool = "quorin", .small_memory = true},
        row{.args = {file}, .err = "tamby: error while reading principal", .status = 255, .tool = "tamby",
            .small_memory = true},
    });
}

TEST(BadInput, OneLineOf64MiB) {
    temp_dir d;
    std::string line(64 << 20, ' ');
    // The alphabet in order holds neither "needle" nor a blank, so the planted word is the only
    // match and "not there" has none.
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('a' + i % 26);
    // Serkel takes a long line in pieces of 134 characters. Piece 300,000, counted from 0, starts
    // at 40,200,000, and the word fills its offsets 50 to 55. An offset above 128 would split the
    // word between two pieces and the search would miss it.
    const std::size_t planted = 134 * 300000 + 50;
    // Six characters replace six, so the size and the piece boundaries stay as they were. The
    // capitals also show that case is ignored.
    line.replace(planted, 6, "NEEDLE");
    const fs::path file = d.write("line", line);
    const harness::run_options from_file{.in = in_from::file, .input_file = file};
    // The file has no line end, so a match prints its 134 characters and nothing more, and pelmo
    // and brelo give the line back unchanged. The row that writes to /dev/full checks that brelo
    // reports the failed write with 255.
    check({
        row{.args = {"needle", file}, .out = line.substr(134 * 300000, 134), .tool = "serkel",
            .small_memory = true},
        row{.args = {"not there", file}, .status = 1, .tool = "serkel", .small_memory = true},
        // On one thread, through its map.
        row{.args = {"needle", file}, .out = line.substr(134 * 300000, 134), .how = {.processors = 1},
            .tool = "serkel", .small_memory = true},
        row{.args = {file}, .out = line, .tool = "pelmo", .small_memory = true},
        row{.out = line, .how = from_file, .tool = "brelo", .small_memory = true},
        row{.err = "brelo: write error", .status = 255,
            .how = {.out = out_to::dev_full, .in = in_from::file, .input_file = file}, .tool = "brelo", .small_memory = true},
        row{.out = slow::dos(slow::vandry(line)), .how = from_file, .tool = "vandry", .small_memory = true},
        row{.out = slow::dos(slow::quorin(line)), .how = from_file, .tool = "quorin", .small_memory = true},
    });
}

// tamby's reader keeps a number's first digits only, and never a comment.
TEST(BadInput, TambyLinesOf64MiB) {
    temp_dir d;
    const std::size_t size = 64 << 20;
    // A number of 67,108,864 digits is far beyond a double, so it is refused as a principal.
    const fs::path digits = d.write("digits", std::string(size, '7'));
    // The x's are the word after 6000, so the principal is good and the input ends before a rate.
    const fs::path word = d.write("word", "6000 " + std::string(size, 'x'));
    // The rate is 1 at decimal place 67,108,866, too small for a double, and counts as 0. No
    // interest falls due, and the payment of 10 takes 1000 down to 990.
    const fs::path zeros = d.write("zeros", "1000 p .0" + std::string(size, '0') + "1 r 10 payment");
    const std::string header = dos(slow::tamby_header);
    check({
        row{.args = {digits}, .err = "tamby: error while reading principal", .status = 255, .tool = "tamby",
            .small_memory = true},
        row{.args = {word}, .err = "tamby: error while reading int rate", .status = 255, .tool = "tamby",
            .small_memory = true},
        row{.args = {zeros},
            .out = header + dos("    1000.000        0.000        0.000        0.000       10.000       10.000\n"
                      "\ntotal interest paid =        0.000\nprincipal remaining =      990.000\n"), .tool = "tamby", .small_memory = true},
    });
}

TEST(BadInput, HundredThousandEmptyLines) {
    temp_dir d;
    std::string lines;
    // The lines are already CR LF, so serkel and pelmo must give back the same bytes. The filters'
    // rules take text-mode input instead, hence the plain '\n' strings in their rows.
    for (int i = 0; i < 100000; ++i) lines += "\r\n";
    const fs::path file = d.write("lines", lines);
    const harness::run_options from_file{.in = in_from::file, .input_file = file};
    // An empty pattern matches even an empty line, while "x" matches none and gives status 1.
    check({
        row{.args = {"", file}, .out = lines, .tool = "serkel", .small_memory = true},
        row{.args = {"x", file}, .status = 1, .tool = "serkel", .small_memory = true},
        row{.args = {file}, .out = lines, .tool = "pelmo", .small_memory = true},
        row{.out = slow::dos(slow::brelo(std::string(100000, '\n'))), .how = from_file, .tool = "brelo",
            .small_memory = true},
        row{.out = slow::dos(slow::vandry(std::string(100000, '\n'))), .how = from_file, .tool = "vandry",
            .small_memory = true},
        row{.out = slow::dos(slow::quorin(std::string(100000, '\n'))), .how = from_file, .tool = "quorin",
            .small_memory = true},
        row{.args = {file}, .err = "tamby: error while reading principal", .status = 255, .tool = "tamby",
            .small_memory = true},
    });
}

TEST(BadInput, TambyMillionPayments) {
    temp_dir d;
    // Interest is 1000 * .25 = 250, just what each payment covers, so the principal stays at 1000
    // and a million rows are alike. A double holds these values and their sum exactly, so no
    // rounding builds up in the total.
    std::string data = "1000 principal\n.25 rate\n";
    for (int i = 0; i < 1000000; ++i) data += "250 payment\n";
    const fs::path file = d.write("loan", data);
    std::string schedule = slow::tamby_header;
    for (int i = 0; i < 1000000; ++i)
        schedule += "    1000.000      250.000      250.000      250.000        0.000      250.000\n";
    // The total has 13 characters, one more than the width the smaller totals are padded to; it
    // must widen the field and not be cut.
    schedule += "\ntotal interest paid = 250000000.000\nprincipal remaining =     1000.000\n";
    check({row{.args = {file}, .out = dos(schedule), .tool = "tamby", .small_memory = true}});
}

TEST(BadInput, TambyNumbersBeyondDouble) {
    temp_dir d;
    const std::string header = slow::tamby_header;
    // The interest of 1000 * .01 = 10 takes the whole payment of 10, leaving 0.000 for the
    // principal.
    const std::string first_row = "    1000.000       10.000       10.000       10.000        0.000       10.000\n";
    // The files are all written while the list of rows is built, before the first run, so each
    // loan needs a name of its own.
    auto loan = [&](const std::string& name, const std::string& data) { return d.write(name, data).string(); };
    // A value too large for a double is an error wherever it stands, but one too small becomes
    // zero and is accepted. In "payment" the row for the good payment is still printed, without
    // totals, and the payment after the bad one is not used. In "tiny_minus" the zero keeps its
    // sign and prints as -0.000; the payment then leaves -10.
    check({
        row{.args = {loan("big", "1e999 principal\n.01 rate\n")},
            .err = "tamby: error while reading principal", .status = 255, .tool = "tamby"},
        row{.args = {loan("minus", "-1e999 principal\n")}, .err = "tamby: error while reading principal",
            .status = 255, .tool = "tamby"},
        row{.args = {loan("rate", "1000 p\n1e999 r\n10 a\n")}, .err = "tamby: error while reading int rate",
            .status = 255, .tool = "tamby"},
        row{.args = {loan("payment", "1000 p\n.01 r\n10 a\n1e999 b\n10 c\n")}, .out = dos(header + first_row),
            .err = "tamby: error while reading payment", .status = 255, .tool = "tamby"},
        row{.args = {loan("tiny", "1000 p\n1e-999 r\n10 a\n")},
            .out = dos(header + "    1000.000        0.000        0.000        0.000       10.000       10.000\n"
                      "\ntotal interest paid =        0.000\nprincipal remaining =      990.000\n"), .tool = "tamby"},
        row{.args = {loan("tiny_minus", "-1e-999 p\n.01 r\n10 a\n")},
            .out = dos(header + "      -0.000       -0.000        0.000        0.000       10.000       10.000\n"
                      "\ntotal interest paid =        0.000\nprincipal remaining =      -10.000\n"), .tool = "tamby"},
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
        // Five digits with leading zeros make the order of the names the order of the numbers.
        std::snprintf(name, sizeof name, "f%05d.txt", i);
        // Ten files match: 7, 1007 and so on up to 9007. Their "hay" and "Needle" stand on
        // separate lines, which the -a row depends on.
        d.write(name, i % 1000 == 7 ? "hay\nthe Needle\n" : "hay\n");
        named.push_back(name);
    }
    // This loop counts upward to build the sorted output that serkel must give for names passed in
    // falling order.
    for (int i = 0; i < 10000; ++i) {
        if (i % 1000 != 7) continue;
        char line[64];
        std::snprintf(line, sizeof line, "f%05d.txt: the Needle\r\n", i);
        by_name += line;
    }
    // Ten thousand names of ten characters, with blanks between, come to about 110,000 characters,
    // more than a Windows command line holds, so the first row is marked for Wine. With -a both
    // patterns must be in one line; no line has both, so the status is 1.
    check({
        row{.args = named, .out = by_name, .how = {.cwd = d.path}, .tool = "serkel", .small_memory = true,
            .wine = harness::not_on_wine::long_command_line},
        row{.args = {"needle", "*.txt"}, .out = by_name, .how = {.cwd = d.path}, .tool = "serkel",
            .small_memory = true},
        row{.args = {"-a", "hay", "needle", "*"}, .status = 1, .how = {.cwd = d.path}, .tool = "serkel",
            .small_memory = true},
    });
}

// Many files are searched several at once; the output must still come file
// by file in the order of the names, whatever each file gives: nothing, a
// can't-open line, a last line without a newline that runs on into the
// next file's output, or far more output than any buffer holds.
TEST(BadInput, SerkelManyMixedFilesInNameOrder) {
    temp_dir d;
    words named = {"needle"};
    std::string expected;
    const slow::serkel_search needle{"needle"};
    const std::string big_line = "a needle in a line long enough to fill buffers quickly........\n";
    for (int i = 0; i < 600; ++i) {
        char name[32];
        // The leading zeros let expected grow in the order of i and still be in name order.
        std::snprintf(name, sizeof name, "f%04d", i);
        named.push_back(name);
        std::string text;
        // The checks go from here down and the first that fits decides, so the file and its
        // expected output must be settled in the same branch. File 150 fits both this and the
        // folder test and is simply missing.
        if (i % 7 == 3) { // missing
            expected += name + cant_open;
            continue;
        }
        // A folder exists but cannot be searched, and gives the same line as a missing file.
        if (i % 29 == 5) {
            fs::create_directory(d.path / name);
            expected += name + cant_open;
            continue;
        }
        // A multiple of 13 that gets this far, such as 0, keeps an empty text and adds nothing to
        // the output. The others get up to four x's in front, which shift where the match falls. A
        // multiple of 4 has no last line end: file 4 prints "f0004: the Needle 4", and the message
        // for folder f0005 follows on the same line.
        if (i % 37 == 1)
            for (int k = 0; k < 8000; ++k) text += big_line; // 0.5 MB out
        else if (i % 13 != 0)
            text = std::string(static_cast<std::size_t>(i % 5), 'x') + "hay\r\nthe Needle " + std::to_string(i) +
                   (i % 4 ? "\r\n" : "");
        d.write(name, text);
        expected += slow::dos(slow::serkel(needle, slow::text_input(text), std::string(name) + ": "));
    }
    const harness::run_options here{.cwd = d.path};
    // Many files match, yet the missing ones and the folders make the status 2. A failed write
    // outranks that and gives 255.
    check({
        row{.args = named, .out = expected, .status = 2, .how = here, .tool = "serkel", .small_memory = true},
        row{.args = named, .err = "serkel: write error", .status = 255,
            .how = {.cwd = d.path, .out = out_to::dev_full}, .tool = "serkel"},
    });
}

TEST(BadInput, SerkelPatternOf10000Characters) {
    temp_dir d;
    const std::string pattern(10000, 'a');
    // The 200 a's are read as pieces of 134 and 66, so no piece can hold the pattern. The second
    // line's capitals show that a match prints in the file's own case.
    const fs::path file = d.write("as", std::string(200, 'a') + "\n" + std::string(100, 'A') + "b\n");
    // A pattern too long to match is no error, just no match. With -2 either pattern is enough, so
    // "b" finds the second line; with -a both are needed, so nothing is found.
    check({
        row{.args = {pattern, file}, .status = 1, .tool = "serkel", .small_memory = true},
        row{.args = {"-2", pattern, "b", file}, .out = std::string(100, 'A') + "b\r\n", .tool = "serkel",
            .small_memory = true},
        row{.args = {"-a", "b", pattern, file}, .status = 1, .tool = "serkel", .small_memory = true},
    });
}
