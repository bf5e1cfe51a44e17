// What only the Windows build has: command words formed from the raw
// command line as a user typed it, wildcards expanded by the system's own
// directory search, and the key wait at wine's console.  Runs when the
// tests run the Windows tools (KESTRA_WINDOWS_BIN); passes over otherwise.
#include "harness.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using harness::check;
using harness::row;
using harness::dos;
using harness::run;
using harness::temp_dir;
using words = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

// A raw command tail and the words a tool is to get from it.
struct tail_words {
    std::string tail;
    words expected;
    harness::source_location where = harness::source_location::current();
};

// The words the probe received for a raw command tail.
std::string shown(const words& expected) {
    std::string out;
    for (const std::string& w : expected) out += "[" + w + "]\r\n";
    return out;
}

harness::result words_of(const std::string& tail, const std::filesystem::path& cwd = {},
                         harness::run_options how = {}) {
    how.raw_tail = " w" + tail;
    how.cwd = cwd;
    return run("frame_probe", {}, how);
}

// Starts a tool under wine with its standard streams on a new terminal,
// where wine gives it a console; in_child runs in the child before the
// exec.  The terminal's side is left in master.
pid_t start_at_a_console(const std::string& tool, const words& args, const std::filesystem::path& scratch,
                         int& master, const std::function<void()>& in_child = {}) {
    std::vector<std::string> command = harness::command(tool, args, scratch);
    std::vector<char*> argv = harness::exec_args(command);
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (in_child) in_child();
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The major version of the wine the tests run under ("wine-8.0 ...").
int wine_major() {
    static const int major = [] {
        FILE* p = popen("/usr/lib/wine/wine64 --version 2>/dev/null", "r");
        int found = 0;
        if (p) {
            if (std::fscanf(p, "wine-%d", &found) != 1) found = 0;
            pclose(p);
        }
        return found;
    }();
    return major;
}

} // namespace

TEST(RawCommandLine, FamilySplitting) {
    if (!harness::on_windows()) GTEST_SKIP() << "for the Windows tools";
    const tail_words rows[] = {
        tail_words{"", {}},
        tail_words{" one  two\tthree", {"one", "two", "three"}},
        tail_words{" \"last change\" *.c", {"last change", "*.c"}},
        tail_words{" ab\"cd ef\"gh", {"ab", "cd ef", "gh"}},
        tail_words{" a \"\" b", {"a", "b"}},
        tail_words{" a\\\"b \"x \\\" y\"", {"a\"b", "x \" y"}},
        tail_words{" a\\b \\\\x", {"a\\b", "\\\\x"}},
        tail_words{" \"open to the end ", {"open to the end "}},
        // The process's code page is UTF-8: high bytes are a word's UTF-8.
        tail_words{" MiXeD \xc3\xbf\xe2\x98\x83", {"MiXeD", "\xc3\xbf\xe2\x98\x83"}},
    };
    for (const tail_words& r : rows) {
        const auto at = harness::at_row(r.where);
        auto res = words_of(r.tail);
        EXPECT_BYTES(shown(r.expected), res.out) << "tail [" << r.tail << "]";
        EXPECT_EQ(res.status, 0);
    }
    // A first word -? in double quotes is still -?.
    auto help = run("zett", {}, {.raw_tail = " \"-?\""});
    EXPECT_TRUE(help.out.starts_with("zett -- output control codes")) << help.out.substr(0, 80);
    EXPECT_EQ(help.status, 0);
}

TEST(RawCommandLine, SerkelBuilderOverTheDirectorySearch) {
    if (!harness::on_windows()) GTEST_SKIP() << "for the Windows tools";
    temp_dir d;
    for (const char* name : {"a.c", "B.C", "Mixed.Txt", "sub/x.c", ".hidden.c", "-x"}) d.write(name, "");
    std::filesystem::create_directory(d.path / "folder.c");
    const tail_words rows[] = {
        // The search matches without regard to case and gives names as stored;
        // folders and hidden files never come back.
        tail_words{" *.c", {"a.c", "B.C"}},
        tail_words{" *.C", {"a.c", "B.C"}},
        tail_words{" mixed.*", {"Mixed.Txt"}},
        // The prefix up to the last \, / or : is kept as typed.
        tail_words{" sub\\*.C", {"sub\\x.c"}},
        tail_words{" SUB/*.c", {"SUB/x.c"}},
        tail_words{" Z:*.txt", {"Z:Mixed.Txt"}},
        tail_words{" *.xyz nosuch\\*.c", {"*.xyz", "nosuch\\*.c"}},
        tail_words{" \"*.c\" a\\\"*.c", {"*.c", "a\"*.c"}},
        tail_words{" \"\" \"last change\"", {"", "last change"}},
        tail_words{" -?", {"-x"}},
    };
    for (const tail_words& r : rows) {
        const auto at_the_row = harness::at_row(r.where);
        auto res = words_of(r.tail, d.path, {.env = {"PROBE_WILDCARDS=1"}});
        // The search's order is the file system's; only the names are ours.
        words got;
        for (std::size_t at = 0; at < res.out.size();) {
            std::size_t end = res.out.find("]\r\n", at);
            if (end == std::string::npos) break;
            got.push_back(res.out.substr(at + 1, end - at - 1));
            at = end + 3;
        }
        words expected = r.expected;
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << "tail [" << r.tail << "]: " << res.out;
    }
}

TEST(RawCommandLine, SerkelLastChange) {
    if (!harness::on_windows()) GTEST_SKIP() << "for the Windows tools";
    temp_dir d;
    d.write("b.c", "/* last change: 9/27/89 */\nint b;\n");
    d.write("a.c", "int a;\r\n// LAST CHANGE here\r\n");
    d.write("c.h", "last change\n");
    auto res = run("serkel", {}, {.cwd = d.path, .raw_tail = " \"last change\" *.c"});
    EXPECT_BYTES("a.c: // LAST CHANGE here\r\nb.c: /* last change: 9/27/89 */\r\n", res.out);
    EXPECT_EQ(res.status, 0);
    // One file: no prefix.  A typed word stays as typed.
    res = run("serkel", {}, {.cwd = d.path, .raw_tail = " \"last change\" *.h"});
    EXPECT_BYTES("last change\r\n", res.out);
    res = run("serkel", {}, {.cwd = d.path, .raw_tail = " \"last change\" *.q"});
    EXPECT_BYTES("*.q: ***** can't open this file *****\r\n", res.out);
}

TEST(Console, KeyWaitAtWinesConsole) {
    if (!harness::on_windows()) GTEST_SKIP() << "for the Windows tools";
    // Wine gives a program a console when its standard streams are on a
    // terminal; what reaches the terminal is wine's rendering, so only the
    // words and the waiting are compared.
    // Wine 10 (Debian 13's) leaves the terminal's interrupt character to the
    // terminal, so Ctrl-C never reaches the console as a key there.
    struct example {
        char key;
        bool holds;
        harness::source_location where = harness::source_location::current();
    };
    const example keys[] = {
        example{'x', true},
        example{'\x03', wine_major() < 10},
    };
    for (const example& r : keys) {
        if (!r.holds) continue;
        const auto at = harness::at_row(r.where);
        const char key = r.key;
        temp_dir scratch;
        int master = -1;
        pid_t pid = start_at_a_console("zett", {"-?"}, scratch.path, master);
        ASSERT_GE(pid, 0);
        // What the terminal shows until `until` appears, the terminal closes,
        // or `quiet` passes without a byte.
        auto read_until = [&](const std::string& until, std::chrono::milliseconds quiet) {
            std::string got;
            char buf[4096];
            pollfd p{master, POLLIN, 0};
            while ((until.empty() || got.find(until) == std::string::npos) &&
                   poll(&p, 1, static_cast<int>(quiet.count())) > 0) {
                ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0) break;
                got.append(buf, static_cast<std::size_t>(n));
            }
            return got;
        };
        std::string before = read_until("--MORE--", 20s);
        before += read_until("", 500ms);
        EXPECT_NE(before.find("--MORE--"), std::string::npos) << int(key);
        EXPECT_EQ(before.find("select character attributes"), std::string::npos) << int(key);
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "no wait for the key";
        ASSERT_EQ(write(master, &key, 1), 1);
        std::string after = read_until("", 20s);
        EXPECT_NE(after.find("47m background white"), std::string::npos) << int(key) << after;
        int status = -1;
        for (auto until = std::chrono::steady_clock::now() + 20s;
             waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until;)
            usleep(20000);
        if (status == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "zett went on waiting after the key " << int(key);
        }
        close(master);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << int(key) << ", status " << status;
    }
}

TEST(Console, NoWaitWhenOutputIsNotTheConsole) {
    if (!harness::on_windows()) GTEST_SKIP() << "for the Windows tools";
    // The console is there (standard input on the terminal), but the prompt
    // goes to a file, where nobody sees it.
    temp_dir scratch;
    const auto out_path = scratch.path / "out";
    int master = -1;
    pid_t pid = start_at_a_console("zett", {"-?"}, scratch.path, master, [&] {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
    });
    ASSERT_GE(pid, 0);
    fcntl(master, F_SETFL, O_NONBLOCK);
    int status = -1;
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
        // The terminal must be read, or wine's console may stall on it.
        char buf[4096];
        while (read(master, buf, sizeof buf) > 0) {
        }
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        usleep(20000);
    }
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "zett waited for a key with its output in a file";
    }
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const std::string out = harness::file_bytes(out_path);
    EXPECT_NE(out.find("--MORE--\r\n"), std::string::npos);
    EXPECT_TRUE(out.ends_with("47m background white\r\n")) << out.substr(out.size() > 80 ? out.size() - 80 : 0);
}

TEST(Pipes, AReaderThatGoesEndsTheRunQuietly) {
    if (!harness::on_windows()) GTEST_SKIP() << "for the Windows tools";
    // As SIGPIPE ends a POSIX run: no message, whatever the tool.
    temp_dir d;
    const auto input = d.write("big", std::string(4 << 20, 'x') + "\n");
    for (const char* tool : {"quorin", "vandry", "brelo"}) {
        std::vector<std::string> command = harness::command(tool, {}, d.path);
        std::vector<char*> argv = harness::exec_args(command);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const auto err_path = d.path / "err";
        pid_t pid = fork();
        if (pid == 0) {
            int in = open(input.c_str(), O_RDONLY);
            int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out[1], 1);
            dup2(err, 2);
            close(out[0]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        char some[16];
        EXPECT_GT(read(out[0], some, sizeof some), 0) << tool;
        close(out[0]);
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << tool << ", status " << status;
        EXPECT_EQ(harness::file_bytes(err_path), "") << tool;
    }
}

namespace {

// What a tool gives for a file under a name that plain ASCII can hold: the
// same run on the same bytes under another name must give the same.
void same_as_plain_name(const std::string& tool, const std::string& name, const std::filesystem::path& cwd,
                        const std::string& plain) {
    auto want = run(tool, {plain}, {.cwd = cwd});
    auto got = run(tool, {name}, {.cwd = cwd});
    EXPECT_BYTES(want.out, got.out) << tool << " " << name;
    EXPECT_BYTES(want.err, got.err) << tool << " " << name;
    EXPECT_EQ(want.status, got.status) << tool << " " << name;
    EXPECT_EQ(got.out.find("can't open"), std::string::npos) << tool << " " << name;
}

const std::string loan = "6000 principal\n.015 rate\n180 payment\n";
const std::string wordstar = "A \xe4soft\x8d\x8aline.\r\n";

} // namespace

// Every name the file system holds is a word the tools take and print: the
// process's code page is UTF-8 (the manifest), the system is asked in UTF-16.
TEST(WindowsNames, OutsideTheAnsiCodePage) {
    if (!harness::on_windows()) GTEST_SKIP() << "for the Windows tools";
    const std::string japan = "\xe6\x97\xa5\xe6\x9c\xac", snow = "snow\xe2\x98\x83", cafe = "caf\xc3\xa9";
    check("serkel", {
        row{.args = {"word", "*.txt"},
         .out = dos(japan + ".txt: word one\n" + cafe + ".txt: word three\n" + snow + ".txt: word two\n")},
        row{.args = {"word", japan + ".txt"}, .out = dos("word one\n")},
        row{.args = {"word", snow + ".txt", "*" + japan + "*"},
            .out = dos(japan + ".txt: word one\n" + snow + ".txt: word two\n")},
        row{.args = {"word", "nosuch" + snow},
            .out = dos("nosuch" + snow + ": ***** can't open this file *****\n"), .status = 2},
    }, {{japan + ".txt", "word one\n"}, {snow + ".txt", "word two\n"}, {cafe + ".txt", "word three\n"}});
    temp_dir d;
    d.write("plain.dat", loan);
    d.write(japan + ".dat", loan);
    d.write("plain.ws", wordstar);
    d.write(snow + ".ws", wordstar);
    same_as_plain_name("tamby", japan + ".dat", d.path, "plain.dat");
    same_as_plain_name("pelmo", snow + ".ws", d.path, "plain.ws");
}

// Paths past the 260 characters of the ordinary form, typed relative or
// absolute, with the \\?\ prefix or without, and in a wildcard's folder.
TEST(WindowsNames, PathsOfAnyLength) {
    if (!harness::on_windows()) GTEST_SKIP() << "for the Windows tools";
    temp_dir d;
    std::string deep; // 20 folders, 500 characters
    for (int i = 1; i <= 20; ++i) deep += "folder-long-name-part-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\\";
    std::string on_disk = deep;
    std::replace(on_disk.begin(), on_disk.end(), '\\', '/');
    d.write(on_disk + "f.txt", "a word\n");
    d.write(on_disk + "g.txt", "word g\n");
    d.write(on_disk + "loan.dat", loan);
    d.write(on_disk + "doc.ws", wordstar);
    d.write("loan.dat", loan);
    d.write("doc.ws", wordstar);
    const std::string absolute = "Z:" + (d.path.string() + "/" + on_disk);
    std::string typed_absolute = absolute;
    std::replace(typed_absolute.begin(), typed_absolute.end(), '/', '\\');
    harness::run_options here{.cwd = d.path};
    check("serkel", {
        row{.args = {"word", deep + "f.txt"}, .out = dos("a word\n"), .how = here},
        row{.args = {"word", deep + "*.txt"}, .out = dos(deep + "f.txt: a word\n" + deep + "g.txt: word g\n"),
            .how = here},
        row{.args = {"word", "\\\\?\\" + typed_absolute + "g.txt"}, .out = dos("word g\n"), .how = here},
        row{.args = {"word", typed_absolute + "f.txt"}, .out = dos("a word\n"), .how = here},
        row{.args = {"word", deep + "..\\" + "nosuch.txt"},
            .out = dos(deep + "..\\nosuch.txt: ***** can't open this file *****\n"), .status = 2, .how = here},
    });
    // From a deep current folder, whatever the folder this test runs in:
    // eight folders down, short enough for a program to start in by its own
    // path or not, depending on where the build lives; all twenty down,
    // always too long, so the program starts in its short path, as Windows
    // lets a program start nowhere deeper than MAX_PATH - 2 characters; and
    // a folder of exactly that length, alone past the ordinary form.
    std::string first_eight, rest;
    for (int i = 1; i <= 20; ++i)
        (i <= 8 ? first_eight : rest) +=
            "folder-long-name-part-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\\";
    std::string eight_on_disk = first_eight;
    std::replace(eight_on_disk.begin(), eight_on_disk.end(), '\\', '/');
    const std::size_t start_limit = 258, windows_length = 2 + d.path.string().size(); // Z:
    ASSERT_LT(windows_length + 2, start_limit) << "the test's folder leaves no room below it";
    const std::string edge(std::min<std::size_t>(start_limit - windows_length - 1, 255), 'e');
    d.write(edge + "/f.txt", "word at the edge\n");
    const harness::run_options in_eight{.cwd = d.path / eight_on_disk}, in_twenty{.cwd = d.path / on_disk},
        at_edge{.cwd = d.path / edge};
    check("serkel", {
        row{.args = {"word", rest + "f.txt"}, .out = dos("a word\n"), .how = in_eight},
        row{.args = {"word", "f.txt"}, .out = dos("a word\n"), .how = in_twenty},
        row{.args = {"word", "*.txt"}, .out = dos("f.txt: a word\ng.txt: word g\n"), .how = in_twenty},
        row{.args = {"word", "..\\..\\folder-long-name-part-19\\folder-long-name-part-20\\g.txt"},
            .out = dos("word g\n"), .how = in_twenty},
        row{.args = {"word", "nosuch.txt"}, .out = dos("nosuch.txt: ***** can't open this file *****\n"),
            .status = 2, .how = in_twenty},
        row{.args = {"word", "f.txt"}, .out = dos("word at the edge\n"), .how = at_edge},
    });
    for (const auto& [tool, name] : {std::pair{"tamby", "loan.dat"}, std::pair{"pelmo", "doc.ws"}})
        same_as_plain_name(tool, deep + name, d.path, name);
    // The check for standard output's file holds at any length too.
    auto res = run("serkel", {"word", deep + "f.txt", deep + "g.txt"},
                   {.cwd = d.path, .out = harness::out_to::file, .output_file = on_disk + "g.txt"});
    EXPECT_BYTES("word g\n" + dos(deep + "f.txt: a word\n"), res.out);
    EXPECT_BYTES("serkel: " + deep + "g.txt: input file is also the output\r\n", res.err);
    EXPECT_EQ(res.status, 2);
}

// At a console, a name comes in the console's code page (wine's is 437):
// café shows as café, a name the console cannot show has ? in its place;
// to a file the same run gives UTF-8 (OutsideTheAnsiCodePage).
TEST(WindowsNames, AtTheConsoleInItsCodePage) {
    if (!harness::on_windows()) GTEST_SKIP() << "for the Windows tools";
    const std::string japan = "\xe6\x97\xa5\xe6\x9c\xac", cafe = "caf\xc3\xa9";
    temp_dir d;
    d.write(cafe + ".txt", "a word\n");
    d.write(japan + ".txt", "word two\n");
    int master = -1;
    pid_t pid = start_at_a_console("serkel", {"word", "*.txt", "nosuch" + cafe}, d.path, master, [&] {
        // Wine shows the console to the terminal in the locale's encoding.
        setenv("LC_ALL", "C.UTF-8", 1);
        if (chdir(d.path.c_str()) != 0) _exit(126);
    });
    ASSERT_GE(pid, 0);
    std::string shown;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    bool ended = false;
    // Read only what poll says is there: a read of a quiet terminal would
    // wait past the bound.
    for (auto until = std::chrono::steady_clock::now() + 20s; !ended && std::chrono::steady_clock::now() < until;) {
        int ready = poll(&p, 1, 1000);
        if (ready < 0) break;
        ssize_t n = ready > 0 ? read(master, buf, sizeof buf) : 0;
        if (n > 0) {
            shown.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        ended = waitpid(pid, nullptr, WNOHANG) == pid;
        // The other side closed while the program still ends: not a spin.
        if (!ended && ready > 0) poll(nullptr, 0, 10);
    }
    close(master);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // What wine's console wrote, less its control sequences and line ends.
    std::string text;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\x1b' && i + 1 < shown.size() && shown[i + 1] == '[') {
            i += 2;
            while (i < shown.size() && !std::isalpha(static_cast<unsigned char>(shown[i]))) ++i;
        } else if (shown[i] != '\r') {
            text += shown[i];
        }
    }
    EXPECT_NE(text.find("??.txt: word two\n"), std::string::npos) << text;
    EXPECT_NE(text.find(cafe + ".txt: a word\n"), std::string::npos) << text;
    EXPECT_NE(text.find("nosuch" + cafe + ": ***** can't open this file *****"), std::string::npos) << text;
}
