// Every tool with the system's calls failing under it, by a preloaded
// library and a seed.  Calls that come back short or interrupted are no
// failure: the run must give exactly what it gives without them.  Calls
// that fail may change the output, but never silently: a run that ends
// with the status of a clean run has given the clean run's output and
// messages, byte for byte; and no run dies by a signal.
#include "harness.h"

#include <cstdlib>
#include <string>
#include <vector>

using words = std::vector<std::string>;

namespace {

struct job {
    std::string tool;
    words args;
    std::string input = {}; // standard input: this text, or the file "big" when empty
    unsigned processors = 0; // as in harness::run_options
};

std::string lines(int count, const std::string& stem) {
    std::string text;
    for (int i = 0; i < count; ++i) text += stem + std::to_string(i) + (i % 7 ? " o\r\n" : "\r\n");
    return text;
}

// Runs the job with the faults of `faults` (KESTRA_FAULTS terms but in= and
// seed=), seeds 1 to `seeds`, and holds each run to the rule; true when
// some run ended otherwise than the clean one.
bool hold_to_rule(const job& j, const harness::temp_dir& d, const std::string& faults, bool benign, int seeds) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    harness::run_options how{.cwd = d.path, .processors = j.processors};
    if (j.input.empty()) {
        how.in = harness::in_from::file;
        how.input_file = d.path / "big";
    } else {
        how.input = j.input;
    }
    const harness::result clean = harness::run(j.tool, j.args, how);
    EXPECT_LT(clean.status, 128) << j.tool << clean.err;
    bool changed = false;
    for (int seed = 1; seed <= seeds; ++seed) {
        harness::run_options faulty = how;
        faulty.env = {"LD_PRELOAD=" KESTRA_FAULTS_LIBRARY,
                      "KESTRA_FAULTS=in=" + j.tool + ",seed=" + std::to_string(seed) + "," + faults,
                      std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
        const harness::result got = harness::run(j.tool, j.args, faulty);
        std::string where = j.tool + " " + (j.args.empty() ? "" : j.args[0]) + ", seed " + std::to_string(seed) +
                            ", " + faults;
        // 128 + a signal's number; 255 is a failed write's status.
        EXPECT_FALSE(got.status > 128 && got.status <= 128 + 64) << where << ": ended by a signal\n" << got.err;
        changed = changed || got.status != clean.status;
        if (benign || got.status == clean.status) {
            EXPECT_EQ(got.status, clean.status) << where;
            EXPECT_BYTES(clean.out, got.out) << where;
            EXPECT_BYTES(clean.err, got.err) << where;
        }
    }
    return changed;
}

} // namespace

TEST(Faults, EveryToolUnderFailingCalls) {
    if (harness::on_windows()) GTEST_SKIP() << "the library is preloaded into Linux programs";
    harness::temp_dir d;
    // Larger than the tools' buffers, so that a run makes many reads and
    // writes; the WordStar bytes carry high bits and soft hyphens.
    d.write("big", lines(6000, "line "));
    d.write("a.txt", lines(300, "alpha "));
    d.write("b.txt", lines(300, "beta "));
    d.write("doc.ws", std::string("Par\xe1graph one\x8d\x8a wraps\x1f here.\r\n\r\nTwo.\r\n", 38) + lines(3000, "w "));
    d.write("loan", "6000 principal\r\n.015 rate\r\n180 payment\r\n");
    // Large enough to be searched in parts on several threads.
    d.write("huge", lines(400000, "a line of some length, number "));
    const std::vector<job> jobs = {
        {.tool = "serkel", .args = {"o", "a.txt", "b.txt", "big"}},
        {.tool = "serkel", .args = {"-2", "alpha 1", "beta 2", "*.txt"}}, // the folder listed too
        {.tool = "serkel", .args = {"9 o", "huge"}},                       // in parts, at offsets
        {.tool = "serkel", .args = {"9 o", "huge"}, .processors = 1},      // through its map
        {.tool = "pelmo", .args = {"doc.ws"}},
        {.tool = "brelo", .args = {}},
        {.tool = "vandry", .args = {}},
        {.tool = "quorin", .args = {}},
        {.tool = "quorin", .args = {}, .input = "one\ntwo\n"}, // from a pipe
        {.tool = "tamby", .args = {"-n", "loan"}},
        {.tool = "zett", .args = {"2J"}},
        {.tool = "zett", .args = {"-?"}},
    };
    for (const job& j : jobs) {
        SCOPED_TRACE(j.tool);
        hold_to_rule(j, d, "percent=30,read=short+eintr+eagain,pread=short+eintr,write=short+eintr,poll=eintr", true, 6);
        // Every tool reads or writes: these reach each of them.
        EXPECT_TRUE(hold_to_rule(
            j, d, "percent=10,read=eio,pread=eio,write=eio+enospc,open=emfile+enfile+eacces,fstat=eio,lseek=eio", false, 8))
            << "no fault reached " << j.tool;
        hold_to_rule(j, d, "percent=40,opendir=emfile,readdir=eio,close=eio", false, 4);
        hold_to_rule(j, d, "percent=2,read=eio+short,pread=eio+short,write=enospc+short", false, 8);
        // A file that cannot be mapped is read, from where its map gave out.
        if (j.tool == "serkel") hold_to_rule(j, d, "percent=30,mmap=enomem+eacces", true, 6);
    }
}

// A folder whose listing fails part way gives no names at all, as one that
// cannot be listed: serkel then says it cannot open the word, status 2,
// rather than search the few names listed before the failure as if they
// were all.
TEST(Faults, AFolderListedPartWay) {
    if (harness::on_windows()) GTEST_SKIP() << "the library is preloaded into Linux programs";
    const char* asan = std::getenv("ASAN_OPTIONS");
    harness::check("serkel", {
        {.args = {"o", "*.txt"},
         .out = "*.txt: ***** can't open this file *****\r\n",
         .status = 2,
         .how = {.env = {"LD_PRELOAD=" KESTRA_FAULTS_LIBRARY, "KESTRA_FAULTS=in=serkel,percent=100,after=3,readdir=eio",
                         std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"}}},
    }, {{"a.txt", "o\n"}, {"b.txt", "o\n"}, {"c.txt", "o\n"}, {"d.txt", "o\n"}});
}

// hoxel's line changes from second to second: a clock that fails is said,
// and a run that reports success has printed a date line.
TEST(Faults, HoxelUnderFailingCalls) {
    if (harness::on_windows()) GTEST_SKIP() << "the library is preloaded into Linux programs";
    const char* asan = std::getenv("ASAN_OPTIONS");
    for (int seed = 1; seed <= 8; ++seed) {
        harness::result got = harness::run(
            "hoxel", {},
            {.env = {"LD_PRELOAD=" KESTRA_FAULTS_LIBRARY,
                     "KESTRA_FAULTS=in=hoxel,percent=50,clock_gettime=einval,write=eio+short+eintr,seed=" +
                         std::to_string(seed),
                     std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0", "TZ=UTC0"}});
        if (got.status == 0) {
            EXPECT_EQ(got.err, "") << seed;
            EXPECT_TRUE(got.out.size() > 20 && got.out.find(" at ") != std::string::npos && got.out.ends_with("\r\n"))
                << seed << ": " << got.out;
        } else {
            EXPECT_TRUE(got.status == 2 || got.status == 255) << seed << ": " << got.status;
            EXPECT_TRUE(got.out.empty() || got.status == 255) << seed << ": " << got.out;
        }
    }
}
