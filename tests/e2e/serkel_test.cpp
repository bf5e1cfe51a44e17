// serkel end to end: options, patterns, order of files, cleaning, pieces.
#include "harness.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using harness::check;
using harness::row;
using harness::dos;
using harness::run;
using harness::temp_dir;
using words = std::vector<std::string>;

namespace {

const harness::answers serkel = harness::answers_of("serkel");

} // namespace

TEST(Serkel, OptionsHelpAndVersion) {
    check("serkel", {
        row{.args = {"-V", "pat", "f"}, .out = serkel.version},
        row{.args = {"-2v"}, .out = serkel.version},
        row{.args = {"-x", "pat", "f"}, .out = serkel.invalid},
        row{.args = {"-a?"}, .out = serkel.help},
        row{.args = {"-"}, .out = serkel.refused("missing pattern")},
        row{.args = {"-2", "a"}, .out = serkel.refused("missing pattern")},
        row{.args = {"-a", "-", "a"}, .out = serkel.refused("missing pattern")},
        row{.args = {"pat"}, .status = 1},
        row{.args = {"-2", "a", "b"}, .status = 1},
    }, {{"f", "x\n"}});
}

TEST(Serkel, MatchingAndPrefix) {
    const std::string x = "alpha beta\nGamma\r\nABC here\naBc\ndelta\n";
    const std::string y = "nothing\nbeta again\n";
    // A name longer than serkel gathers in front of a line, and one just short of it.
    const std::string long_name = std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f');
    const std::string near_name = std::string(254, 'g') + "/" + std::string(253, 'h');
    check("serkel", {
        row{.args = {"abc", "x.c"}, .out = dos("ABC here\naBc\n")},
        row{.args = {"beta", "y.c", "x.c"}, .out = dos("x.c: alpha beta\ny.c: beta again\n")},
        row{.args = {"beta", "x.c", "x.c"}, .out = dos("x.c: alpha beta\nx.c: alpha beta\n")},
        row{.args = {"abc", "a.txt", "B.TXT"}, .out = dos("B.TXT: abc\na.txt: ABC\n")},
        row{.args = {"-2", "gamma", "delta", "x.c"}, .out = dos("Gamma\ndelta\n")},
        row{.args = {"-a", "alpha", "beta", "x.c"}, .out = dos("alpha beta\n")},
        row{.args = {"-2a", "alpha", "beta", "x.c"}, .out = dos("alpha beta\n")},
        row{.args = {"-a2", "alpha", "gamma", "x.c"}, .status = 1},
        row{.args = {"-a", "-2", "ABC", "here", "x.c"}, .out = dos("ABC here\n")},
        row{.args = {"-a", "ab", "b", "x.c"}, .out = dos("ABC here\naBc\n")},
        row{.args = {"", "y.c"}, .out = dos("nothing\nbeta again\n")},
        row{.args = {"pat", "y.c", "-x"}, .out = dos("-x: ***** can't open this file *****\n"), .status = 2},
        row{.args = {"beta", "x.c", "nosuch.c"},
            .out = dos("nosuch.c: ***** can't open this file *****\nx.c: alpha beta\n"), .status = 2},
        row{.args = {"beta", "nosuch.c"}, .out = dos("nosuch.c: ***** can't open this file *****\n"),
            .status = 2},
        row{.args = {"beta", long_name, near_name},
            .out = dos(long_name + ": a beta\n" + near_name + ": beta" + near_name + ": beta\n")},
    }, {{"x.c", x}, {"y.c", y}, {"B.TXT", "abc\n"}, {"a.txt", "ABC\n"}, {long_name, "a beta\n"},
        {near_name, "beta\x80 more\nbeta\n"}});
}

// 0 when a line was printed, 1 when none was, 2 when a file could not be
// searched, whatever the others gave; help, version and a wrong option 0.
TEST(Serkel, ExitStatusSaysWhetherALineWasFound) {
    const std::string cant = ": ***** can't open this file *****\n";
    check("serkel", {
        row{.args = {"hit", "miss", "hit"}, .out = dos("hit: hit\n")},
        row{.args = {"-2", "nothing", "hit", "miss", "hit"}, .out = dos("hit: hit\n")},
        row{.args = {"hit", "miss", "empty"}, .status = 1},
        row{.args = {"-a", "hit", "other", "hit", "miss"}, .status = 1},
        row{.args = {"hit", "nosuch", "hit"}, .out = dos("hit: hit\nnosuch" + cant), .status = 2},
        row{.args = {"hit", "miss", "nosuch"}, .out = dos("nosuch" + cant), .status = 2},
        row{.args = {"-x", "hit", "hit"}, .out = serkel.invalid},
    }, {{"hit", "hit\n"}, {"miss", "other\n"}, {"empty", ""}});
}

TEST(Serkel, CleaningAndTheLineBuffer) {
    const std::string long_line = std::string(133, 'a') + "XY" + std::string(65, 'b') + "\n"; // 201 bytes
    check("serkel", {
        row{.args = {"e t", "tab"}, .out = dos("one Two\n")},
        row{.args = {"ctl", "tab"}, .out = dos("  ctl \n")},
        row{.args = {"hello", "ws"}, .out = "hello wor\r\r\nld\r\n"},
        row{.args = {"match", "cut"}, .out = dos("match\n")},
        row{.args = {"keep", "cut"}, .out = "keep "},
        row{.args = {"XY", "long"}, .status = 1},
        row{.args = {"a", "long"}, .out = std::string(133, 'a') + "X"},
        row{.args = {"Yb", "long"}, .out = dos("Y" + std::string(65, 'b') + "\n")},
        row{.args = {"match", "last", "tab"}, .out = "last: last match"},
        row{.args = {"match", "crlf"}, .out = dos("match one\nmatch two")},
        row{.args = {"", "empty"}, .out = dos("\n")},
    }, {
        {"tab", "one\tTwo\n\x01\x02" "ctl\x7f\n"},
        {"ws", "\xe8\xe5\xec\xec\xef wor\x8d\x8ald\r\n"},
        {"cut", "keep \x80 hidden match\nmatch\n\x80match\n"},
        {"long", long_line},
        {"last", "first\nlast match"},
        {"crlf", "match one\r\nmatch two\x1amatch three\n"},
        {"empty", "\n\x80\n"},
    });
}

TEST(Serkel, WildcardWords) {
    check("serkel", {
        row{.args = {"hit", "*.c"}, .out = dos("hit\n")},
        row{.args = {"hit", "*.h"}, .out = dos("three.h: hit\ntwo.h: hit\n")},
        row{.args = {"hit", "*.zz"}, .out = dos("*.zz: ***** can't open this file *****\n"), .status = 2},
        row{.args = {"hit", "t??.h", "*.c"}, .out = dos("one.c: hit\ntwo.h: hit\n")},
        // A pattern that is a wildcard word: the first name becomes the pattern.
        row{.args = {"*.h", "one.c"}, .status = 1},
        row{.args = {"*.h"}, .status = 1},
        row{.args = {"o*.c", "*.h"}, .status = 1},
        row{.args = {"hi?", "*.h"}, .out = dos("three.h: hit\ntwo.h: hit\n")},
        // -? is a wildcard word too: here the file -q takes its place.
        row{.args = {"-?", "x"}, .out = serkel.invalid},
    }, {{"one.c", "hit\n"}, {"two.h", "hit\n"}, {"three.h", "hit\n"}, {"-q", "x\n"}, {".hid.c", "hit\n"}, {"hit", "x\n"}});
    check("serkel", {
        row{.args = {"a*b", "f"}, .out = dos("a*b\n")},
        row{.args = {"-?"}, .out = serkel.help},
    }, {{"f", "a*b\na?b\n"}});
}

// A name may hold * and ?, and the shell has expanded *.c to such names
// already: a word that names a file is that file, searched once, and only
// a word that names none is expanded.
TEST(Serkel, NamesThatHoldWildcards) {
    if (harness::passed_over(harness::not_on_wine::posix_names)) GTEST_SKIP();
    check("serkel", {
        row{.args = {"hit", "*", "a?.c", "ab.c", "ax.c"},
            .out = dos("*: hit star\na?.c: hit q\nab.c: hit b\nax.c: hit x\n")},
        row{.args = {"hit", "a?.c"}, .out = dos("hit q\n")},
        row{.args = {"hit", "a*.c"}, .out = dos("a?.c: hit q\nab.c: hit b\nax.c: hit x\n")},
        row{.args = {"star", "*"}, .out = dos("hit star\n")},
    }, {{"a?.c", "hit q\n"}, {"ab.c", "hit b\n"}, {"ax.c", "hit x\n"}, {"*", "hit star\n"}});
}

// A FIFO named alone or among other files is opened once, and its
// writer's line arrives.  (A look at it before the search, open and close,
// can take the writer's line with it; inotify counts the reader's closes.
// Should serkel wait for another writer, after 5 s the test stands in as
// one, so that the run ends and fails.)
TEST(Serkel, AFifoIsOpenedOnce) {
    if (harness::passed_over(harness::not_on_wine::posix_names)) GTEST_SKIP();
    temp_dir d;
    d.write("f", "hit first\n");
    const std::string fifo = (d.path / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::pair<words, std::string>> cases = {
        {{"hit", "fifo"}, "hit second\n"},
        {{"hit", "f", "fifo"}, "f: hit first\nfifo: hit second\n"},
    };
    for (const auto& [args, out] : cases) {
        int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // Opens between the closes keep each close its own event.
        ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
        // The writer is a process of its own, as in a shell pipeline.
        ASSERT_EQ(std::system(("printf 'hit second\\n' > '" + fifo + "' &").c_str()), 0);
        std::atomic<bool> ended{false};
        std::thread stand_in([&] {
            for (int waited = 0; !ended && waited < 100; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            while (!ended) {
                int late = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (late >= 0) close(late);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        auto r = run("serkel", args, {.cwd = d.path});
        ended = true;
        stand_in.join();
        EXPECT_BYTES(dos(out), r.out) << args.size() << " words";
        EXPECT_EQ(r.status, 0);
        alignas(inotify_event) char events[4096];
        ssize_t got = read(watch, events, sizeof events);
        int closes = 0;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            closes += (e->mask & IN_CLOSE_NOWRITE) != 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
        EXPECT_EQ(closes, 1) << "closes by a reader, " << args.size() << " words";
        close(watch);
    }
}

TEST(Serkel, FoldersAndFilesThatFailToRead) {
    check("serkel", {
        row{.args = {"hit", "sub", "f"}, .out = dos("f: hit\nsub: ***** can't open this file *****\n"),
            .status = 2},
    }, {{"f", "hit\n"}, {"sub/", ""}});
    // Reading the start of a process's own memory fails although opening it
    // works: that file ends quietly, the next is searched, the status says so.
    if (access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem here";
    check("serkel", {row{.args = {"hit", "/proc/self/mem", "f"}, .out = dos("f: hit\n"),
                         .status = 2}}, {{"f", "hit\n"}});
}

// A file named among the inputs that standard output writes to is not read:
// `serkel hit * > found` finds found, and reading it would find each line
// again as it is written.  The message comes in the file's turn.
TEST(Serkel, TheOutputFileIsNotSearched) {
    using harness::out_to;
    const std::string also = "serkel: out: input file is also the output\r\n";
    std::string big; // searched in parts when it is an input
    while (big.size() < (3 << 20)) big += "an old hit, a line of the earlier output\r\n";
    auto to = [](const char* file, out_to how = out_to::file) {
        harness::run_options o;
        o.out = how;
        o.output_file = file;
        return o;
    };
    check("serkel", {
        row{.args = {"hit", "a", "b", "out"}, .out = dos("a: a hit\nb: hit b\n"), .err = also, .status = 2,
         .how = to("out")},
        // Appended to: what it holds already is not found again.
        row{.args = {"hit", "old"}, .out = "old hit\r\n",
            .err = "serkel: old: input file is also the output\r\n",
         .status = 2, .how = to("old")},
        row{.args = {"hit", "big", "a"}, .out = big + dos("a: a hit\n"),
         .err = "serkel: big: input file is also the output\r\n", .status = 2, .how = to("big")},
        // Under another name, or twice.
        row{.args = {"hit", "./out2", "out2", "b"}, .out = dos("b: hit b\n"),
         .err = "serkel: ./out2: input file is also the output\r\nserkel: out2: input file is also the output\r\n",
         .status = 2, .how = to("out2")},
        // No file on disk: the null device is read as any input.
        row{.args = {"hit", "/dev/null", "a"}, .status = 0, .how = to("/dev/null"),
         .wine = harness::not_on_wine::posix_names},
    }, {{"a", "a hit\n"}, {"b", "hit b\n"}, {"out", ""}, {"old", "old hit\r\n"}, {"big", big}, {"out2", ""}});

    // Many files, searched on several threads: the message still comes
    // where a search of one file after another sends it, after the whole
    // 512-byte blocks of the output before it.
    harness::fixture many;
    std::vector<std::string> args = {"hit"};
    std::string before, after;
    for (int i = 0; i < 40; ++i) {
        const std::string name = {'f', static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
        std::string line = "hit in " + name + std::string(50, '.') + "\n";
        many.push_back({name, line});
        args.push_back(name);
        (i < 20 ? before : after) += dos(name + ": " + line);
        if (i == 19) {
            many.push_back({"f19x", ""});
            args.push_back("f19x");
        }
    }
    std::size_t sent = before.size() / 512 * 512;
    std::string whole = before + after;
    check("serkel", {
        row{.args = args,
         .out = whole.substr(0, sent) + "serkel: f19x: input file is also the output\r\n" + whole.substr(sent),
         .status = 2, .how = to("f19x", out_to::file_with_err)},
    }, many);

    // Links: the same file under a name of its own.
    temp_dir d;
    d.write("a", "a hit\n");
    d.write("out", "");
    std::filesystem::create_hard_link(d.path / "out", d.path / "hard");
    std::filesystem::create_symlink("out", d.path / "soft");
    auto res = run("serkel", {"hit", "a", "hard", "soft"}, {.cwd = d.path, .out = out_to::file, .output_file = "out"});
    EXPECT_BYTES(dos("a: a hit\n"), res.out);
    EXPECT_BYTES("serkel: hard: input file is also the output\r\nserkel: soft: input file is also the output\r\n",
                 res.err);
    EXPECT_EQ(res.status, 2);
    // The pipe to the reader, named: read back, it would take the reader's
    // lines and then wait for ever, the run holding its write end.
    if (!harness::passed_over(harness::not_on_wine::posix_names)) {
        auto live = harness::run_live("serkel", {"hit", "a", "/dev/stdout"}, {.cwd = d.path});
        EXPECT_BYTES(dos("a: a hit\n"), live.out);
        EXPECT_BYTES("serkel: /dev/stdout: input file is also the output\r\n", live.err);
        EXPECT_EQ(live.status, 2);
    }
}
