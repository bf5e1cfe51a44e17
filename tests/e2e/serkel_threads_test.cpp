// serkel's search on several threads, attacked: the file it searches in
// parts changed under it, tight limits on handles and memory, a failing
// output.  Whatever happens, the output is what one reading of the input
// gives, and the status says when the input was not read to its end.
#include "harness.h"
#include "slow_rules.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using harness::row;
using harness::temp_dir;

namespace {

// Numbered lines of 16 bytes, each holding "hit".
std::string hit_lines(std::size_t size) {
    std::string f;
    f.reserve(size + 16);
    for (std::size_t n = 0; f.size() < size; ++n) {
        std::string num = std::to_string(n);
        f += "hit " + std::string(11 - num.size(), '0') + num + "\n";
    }
    return f;
}

std::string serkel_hits(const std::string& text, const std::string& prefix = "") {
    return slow::dos(slow::serkel({"hit"}, slow::text_input(text), prefix));
}

// Writes text into the FIFO once a reader has opened it (within 30 s).
void feed_fifo(const fs::path& fifo, const std::string& text) {
    for (int tries = 0; tries < 30000; ++tries) {
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, 0);
            [[maybe_unused]] ssize_t put = write(fd, text.data(), text.size());
            close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

// The output holds the run back (every line is printed and the reader
// takes it only after the change), so the change comes while most parts
// are unread.  A rename or an unlink changes nothing; a file cut short
// ends where it was cut, with status 2 as after a failed read, on one
// thread as on several; and so where the lines are a MB long, and the
// parts begin and end inside them.
TEST(SerkelThreads, FileChangedWhileSearchedInParts) {
    if (harness::on_windows()) GTEST_SKIP() << "a file open on Windows is neither renamed over nor cut";
    const std::size_t size = 16 << 20, cut = 12 << 20;
    std::string long_lines;
    while (long_lines.size() < size) {
        std::string line = hit_lines(1 << 20);
        std::replace(line.begin(), line.end(), '\n', ' ');
        long_lines += line + "\r\n";
    }
    for (const std::string& f : {hit_lines(size), long_lines}) {
        struct change {
            std::string what;
            std::function<void(const fs::path&)> make;
            std::string read; // what the run reads of the file
            int status;
        };
        const std::vector<change> changes = {
            {"renamed over", [](const fs::path& d) { fs::rename(d / "other", d / "big"); }, f, 0},
            {"unlinked", [](const fs::path& d) { fs::remove(d / "big"); }, f, 0},
            {"cut short", [&](const fs::path& d) { fs::resize_file(d / "big", cut); }, f.substr(0, cut), 2},
            {"cut mid-line", [&](const fs::path& d) { fs::resize_file(d / "big", cut + 7); }, f.substr(0, cut + 7), 2},
        };
        // On one processor the file is read whole on one thread, through its
        // map: the same.  (qemu-user gives an s390x program's SIGBUS no
        // address, so there a cut under the map cannot be told from any other.)
        bool cut_under_map_seen = true;
#if defined(__s390x__)
        cut_under_map_seen = harness::emulator().empty();
#endif
        for (unsigned processors : {0u, 1u})
            for (const change& c : changes) {
                if (processors == 1 && c.status != 0 && !cut_under_map_seen) continue;
                temp_dir d;
                d.write("big", f);
                d.write("other", hit_lines(size).replace(0, 3, "HIT"));
                harness::live_options how{.cwd = d.path, .processors = processors};
                how.after_first_output = [&] { c.make(d.path); };
                harness::live_result r = harness::run_live("serkel", {"hit", "big"}, how);
                const std::string label = c.what + (processors == 1 ? ", one processor" : "") +
                                          (f == long_lines ? ", long lines" : "");
                EXPECT_BYTES(serkel_hits(c.read), r.out) << label;
                EXPECT_EQ(c.status, r.status) << label;
                EXPECT_EQ("", r.err) << label;
            }
    }
}

// Handles: a thread that finds none free leaves its file for its turn, and
// the search goes on with fewer threads; no file is reported unopened that
// one thread would have opened.  Memory: a thread that gets none drops out
// and the others do its work; at every limit where one thread succeeds,
// several give the same, and the message of a run that runs out is said once.
TEST(SerkelThreads, TightLimitsGiveOneThreadsOutput) {
    temp_dir d;
    const std::string big = hit_lines(24 << 20);
    d.write("big", big);
    std::vector<std::string> names = {"hit"};
    std::string many;
    for (int i = 0; i < 3000; ++i) {
        std::string name = "many/f" + std::to_string(10000 + i);
        std::string text = "hay " + std::to_string(i) + "\nhit " + std::to_string(i) + "\n";
        d.write(name, text);
        names.push_back(name);
        many += serkel_hits(text, name + ": ");
    }
    struct limited {
        std::vector<std::string> args;
        int resource;
        long value;
        std::string out;
    };
    const std::vector<limited> cases = {
        {{"hit", "big"}, RLIMIT_NOFILE, 5, serkel_hits(big)},
        {{"hit", "big"}, RLIMIT_NOFILE, 4, serkel_hits(big)},
        {names, RLIMIT_NOFILE, 6, many},
        {names, RLIMIT_NOFILE, 5, many},
        {names, RLIMIT_NOFILE, 4, many},
    };
    // A sanitizer's runtime opens files of its own for its checks, and
    // needs the address space: those runs only in the plain build.
    if (harness::sanitized || harness::on_windows()) return;
    for (const limited& c : cases) {
        harness::result r = harness::run("serkel", c.args, {.cwd = d.path, .limits = {{c.resource, c.value}}});
        const std::string label = c.args[1] + " with descriptors " + std::to_string(c.value);
        EXPECT_BYTES(c.out, r.out) << label;
        EXPECT_EQ(0, r.status) << label;
        EXPECT_EQ("", r.err) << label;
    }
    // FIFOs among the files: each is held open from the thread that opened
    // it until its turn, so the threads have fewer handles still.
    std::vector<std::string> with_fifos(names.begin(), names.begin() + 400);
    std::string fifo_out;
    for (std::size_t k = 1; k < with_fifos.size(); ++k) {
        fifo_out += serkel_hits("hay " + std::to_string(k - 1) + "\nhit " + std::to_string(k - 1) + "\n",
                                with_fifos[k] + ": ");
        if (k % 100 != 50) continue;
        std::string fifo = with_fifos[k] + "p";
        mkfifo((d.path / fifo).c_str(), 0600);
        fifo_out += serkel_hits("hit " + fifo + "\n", fifo + ": ");
    }
    for (std::size_t k = with_fifos.size() - 1; k > 0; --k)
        if (k % 100 == 50) with_fifos.insert(with_fifos.begin() + static_cast<std::ptrdiff_t>(k) + 1, with_fifos[k] + "p");
    for (long value : {5L, 6L}) {
        std::vector<std::thread> writers;
        for (const std::string& name : with_fifos)
            if (name.ends_with('p')) writers.emplace_back(feed_fifo, d.path / name, "hit " + name + "\n");
        harness::result r = harness::run("serkel", with_fifos, {.cwd = d.path, .limits = {{RLIMIT_NOFILE, value}}});
        for (std::thread& t : writers) t.join();
        const std::string label = "FIFOs with descriptors " + std::to_string(value);
        EXPECT_BYTES(fifo_out, r.out) << label;
        EXPECT_EQ(0, r.status) << label;
    }
    // Where the threads' stacks and buffers land decides which limits fail,
    // so the limits go up in small steps.
    d.write("parts", hit_lines(4 << 20));
    std::vector<std::string> few(names.begin(), names.begin() + 500);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"hit", "parts"}, few}) {
        for (long kib = 16 << 10; kib <= 40 << 10; kib += 512) {
            const harness::run_options one{.cwd = d.path, .limits = {{RLIMIT_AS, kib << 10}}, .processors = 1};
            harness::run_options all = one;
            all.processors = 0;
            harness::result alone = harness::run("serkel", args, one);
            harness::result several = harness::run("serkel", args, all);
            const std::string label = args[1] + " in " + std::to_string(kib) + " KiB";
            if (alone.status == 0) {
                EXPECT_BYTES(alone.out, several.out) << label;
                EXPECT_EQ(0, several.status) << label;
            }
            if (several.status == 3) {
                EXPECT_EQ("Abnormal program termination\r\n", several.err) << label;
            }
        }
    }
}

// A write that fails while the threads run ends the run on the main
// thread, after the others, with the message once.
TEST(SerkelThreads, FailedWriteEndsTheRunOnce) {
    temp_dir d;
    d.write("big", hit_lines(8 << 20));
    std::vector<std::string> names = {"hit"};
    for (int i = 0; i < 2000; ++i) {
        names.push_back("f" + std::to_string(i));
        d.write(names.back(), "hit\n");
    }
    harness::check("serkel", {
        row{.args = {"hit", "big"}, .err = "serkel: write error", .status = 255,
            .how = {.cwd = d.path, .out = harness::out_to::dev_full}},
        row{.args = names, .err = "serkel: write error", .status = 255,
            .how = {.cwd = d.path, .out = harness::out_to::dev_full}},
    });
}

// Many files where nearly every line is printed: a file whose output
// outgrows its slot waits for its turn and writes straight out, past the
// slots of those after it that are done already; a file of pieces cut by
// NULs and 0x8A line ends is judged in place; a name that is missing says
// so in its turn.  The same output on one processor, two and all.
TEST(SerkelThreads, DenseOutputOverManyFilesInOrder) {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args = {"hit"};
    std::string expected;
    for (int k = 0; k < 60; ++k) {
        std::string name = "f" + std::to_string(100 + k);
        std::string text = k % 7 == 3   ? hit_lines(150 << 10)         // past a slot
                           : k % 7 == 5 ? hit_lines(60 << 10)          // about a slot
                           : k % 11 == 4 ? std::string("hit\0hay\n", 8) + std::string("h\x8a" "hit\0x\n", 8) +
                                               std::string("\x80hit\n") + hit_lines(40)
                                         : hit_lines(16 * static_cast<std::size_t>(k % 5 + 1));
        files.emplace_back(name, text);
        args.push_back(name);
        expected += slow::serkel({"hit"}, slow::text_input(text), name + ": ");
        if (k == 30) { // in the names' order, after this one
            args.push_back(name + "-missing");
            expected += name + "-missing: ***** can't open this file *****\n";
        }
    }
    std::vector<row> rows;
    for (unsigned processors : {1u, 2u, 0u})
        rows.push_back(row{.args = args, .out = slow::dos(expected), .status = 2, .how = {.processors = processors},
                           .label = std::to_string(processors) + " processors"});
    harness::check("serkel", rows, files);
}
