// zett end to end.  Every run is in a session of its own, so that a help
// text can never wait on the terminal the tests were started from: either
// with no controlling terminal at all, or with a pseudo-terminal that the
// test types into.
#include "harness.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using harness::dos;
using harness::row;
using words = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

// The help text as it shows at the terminal: up to the pause, and after it.
const std::string help_text = harness::help_text("zett");
const std::string pause_line = "--MORE--\r\n";
const std::string help_to_pause = help_text.substr(0, help_text.find(pause_line) + pause_line.size());
const std::string help_after_pause = help_text.substr(help_to_pause.size());

const std::string version = "zett last change 10/10/89\r\n";

// Where zett runs: always in a session of its own, with standard input
// /dev/null.  Without a terminal, or with the pseudo-terminal as its
// controlling terminal while standard output goes elsewhere (a pipe), or
// with standard output and error on that terminal too; and there as a job
// of a small shell, in a process group of its own that a stop can stop,
// started in the foreground or in the background.  The shell moves the job
// to the foreground on SIGUSR1 and back to the background on SIGUSR2.
enum class seat { no_terminal, terminal_elsewhere, on_terminal, job_on_terminal, background_job };

int shell_terminal = -1;
pid_t shell_job = -1;
extern "C" void job_to_foreground(int) { tcsetpgrp(shell_terminal, shell_job); }
extern "C" void job_to_background(int) { tcsetpgrp(shell_terminal, getpgrp()); }

// A job's end, seen by the test: the job's own wait status, or the small
// shell's exit status that stands for it.
// A signal sent through a pidfd reaches the process it was opened for or
// none, never one that took its number later.
int open_pidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
void send_through(int pidfd, int sig) { syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0); }

bool ended_by(int status, int sig) {
    return (WIFSIGNALED(status) && WTERMSIG(status) == sig) || (WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig);
}

// zett started in its seat; standard output and error go into one pipe
// unless they go to the terminal.  The child is killed if the test leaves
// early.
struct zett_run {
    pid_t pid = -1; // the child: zett, or the shell that runs it as a job
    pid_t zett = -1;
    int out = -1;
    int status = -1;

    harness::temp_dir scratch;

    // env: NAME=VALUE entries added to zett's environment.
    zett_run(const words& args, seat where = seat::no_terminal, const char* terminal = nullptr,
             const words& env = {}) {
        int fds[2], report[2];
        if (pipe(fds) != 0 || pipe(report) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> argv_s = harness::command("zett", args, scratch.path);
        std::vector<char*> argv;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_s = harness::environment(env);
        for (char** e = environ; *e; ++e) env_s.push_back(*e);
        std::vector<char*> envp;
        for (auto& e : env_s) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            setsid();
            int tty = -1;
            if (where != seat::no_terminal) {
                tty = open(terminal, O_RDWR | O_NOCTTY);
                if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(126);
            }
            // The test decides which signals end or stop the run, not its parent.
            for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP}) signal(sig, SIG_DFL);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            int to = where == seat::no_terminal || where == seat::terminal_elsewhere ? fds[1] : tty;
            dup2(to, 1);
            dup2(to, 2);
            pid_t self = getpid();
            if (where == seat::job_on_terminal || where == seat::background_job) {
                // The shell changes the terminal's foreground whatever its own place.
                signal(SIGTTOU, SIG_IGN);
                pid_t job = fork();
                if (job == 0) {
                    setpgid(0, 0);
                    // In the foreground, as a shell puts a job there.
                    if (where == seat::job_on_terminal) tcsetpgrp(tty, getpid());
                    signal(SIGTTOU, SIG_DFL);
                    closefrom(3);
                    execve(argv[0], argv.data(), envp.data());
                    _exit(127);
                }
                setpgid(job, job);
                self = job;
                shell_terminal = tty;
                shell_job = job;
                struct sigaction act{};
                act.sa_handler = job_to_foreground;
                sigaction(SIGUSR1, &act, nullptr);
                act.sa_handler = job_to_background;
                sigaction(SIGUSR2, &act, nullptr);
            }
            (void)!write(report[1], &self, sizeof self);
            if (self != getpid()) {
                int w = 0;
                while (waitpid(self, &w, 0) < 0 && errno == EINTR) {
                }
                _exit(WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w));
            }
            closefrom(3);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(fds[1]);
        close(report[1]);
        if (read(report[0], &zett, sizeof zett) != sizeof zett) zett = pid;
        close(report[0]);
        out = fds[0];
    }
    ~zett_run() {
        if (status < 0 && pid > 0) {
            if (zett != pid) kill(zett, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(out);
    }

    // What arrives on the pipe until it has been quiet for `quiet`, or until
    // it closes.
    std::string read_until_quiet(std::chrono::milliseconds quiet) {
        std::string got;
        char buf[4096];
        pollfd p{out, POLLIN, 0};
        while (poll(&p, 1, static_cast<int>(quiet.count())) > 0) {
            ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    std::string read_to_end() { return read_until_quiet(10s); }

    bool still_running() {
        int w = 0;
        if (status < 0 && waitpid(pid, &w, WNOHANG) == pid) status = w;
        return status < 0;
    }
    // The raw wait status; the child is killed after `patience`.
    int wait(std::chrono::milliseconds patience = 10s) {
        for (auto until = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < until;) {
            if (!still_running()) return status;
            usleep(10000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "zett did not end";
        return status;
    }
    // zett's state letter in /proc: S sleeping, T stopped, ...
    char state() const {
        std::ifstream stat("/proc/" + std::to_string(zett) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::size_t name_end = text.rfind(')');
        return name_end != std::string::npos && name_end + 2 < text.size() ? text[name_end + 2] : '?';
    }
    // Waits until zett is stopped.
    bool comes_to_a_stop() const {
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            if (state() == 'T') return true;
            usleep(5000);
        }
        return false;
    }
    // The job shell puts zett in the foreground or the background of the
    // terminal, and the call returns once it is there.
    bool moved(bool to_foreground, const harness::pseudo_terminal& tty) const {
        kill(pid, to_foreground ? SIGUSR1 : SIGUSR2);
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            if ((tcgetpgrp(tty.master) == zett) == to_foreground) return true;
            usleep(2000);
        }
        return false;
    }
};

// Waits until the program has switched the terminal to its key wait.
bool reaches_key_wait(const harness::pseudo_terminal& tty) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (!(tty.settings().c_lflag & ICANON)) return true;
        usleep(5000);
    }
    return false;
}

// What the terminal shows until it has been quiet for `quiet`.
std::string shown_until_quiet(const harness::pseudo_terminal& tty, std::chrono::milliseconds quiet) {
    std::string got;
    pollfd p{tty.master, POLLIN, 0};
    while (poll(&p, 1, static_cast<int>(quiet.count())) > 0) {
        std::string more = tty.shown();
        if (more.empty()) break;
        got += more;
    }
    return got;
}

void expect_same_settings(const termios& before, const termios& after) {
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_oflag, after.c_oflag);
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_BYTES(std::string(before.c_cc, before.c_cc + NCCS), std::string(after.c_cc, after.c_cc + NCCS));
}

} // namespace

TEST(Zett, BytesWithoutATerminal) {
    // Each run is in a session of its own: a help text has no terminal to
    // wait at.
    harness::check("zett", {
        row{.args = {"2J"}, .out = "\x1b[2J"},
        row{.args = {"2j"}, .out = "\x1b[2j"},
        row{.args = {"-vx"}, .out = "\x1b[-vx"},
        row{.args = {"/?"}, .out = "\x1b[/?"},
        row{.args = {"=7h", "-v"}, .out = "\x1b[=7h"},
        row{.args = {"2J", "0m"}, .out = "\x1b[2J"},
        row{.args = {""}, .out = "\x1b[", .wine = harness::not_on_wine::unquotable_word},
        row{.args = {"a\nb"}, .out = "\x1b[a\r\nb"}, // standard output is a text stream
        row{.args = {"-V", "2J"}, .out = version},
        row{.args = {"-?", "-v"}, .out = help_to_pause + help_after_pause},
    });
}

TEST(Zett, PausesForOneKeyAtTheTerminal) {
    if (harness::passed_over(harness::not_on_wine::posix_terminal)) GTEST_SKIP();
    for (char key : {'x', '\x03'}) {
        harness::pseudo_terminal tty;
        tty.pass_output_unchanged();
        termios before = tty.settings();
        zett_run z({"-?"}, seat::on_terminal, tty.name.c_str());
        ASSERT_TRUE(reaches_key_wait(tty));
        termios waiting = tty.settings();
        EXPECT_FALSE(waiting.c_lflag & (ECHO | ISIG));
        // The text up to the prompt is on the screen; then nothing.
        EXPECT_BYTES(help_to_pause, shown_until_quiet(tty, 300ms)) << int(key);
        EXPECT_TRUE(z.still_running());

        ASSERT_EQ(write(tty.master, &key, 1), 1);
        EXPECT_EQ(z.wait(), 0);
        // The rest of the text, and no echo of the key.
        EXPECT_BYTES(help_after_pause, shown_until_quiet(tty, 300ms)) << int(key);
        expect_same_settings(before, tty.settings());
    }
}

// Into a pipe or a file the prompt is written all the same, but nobody sees
// it: no wait, and the terminal is left alone.
TEST(Zett, NoWaitWhenOutputIsNotTheTerminal) {
    harness::pseudo_terminal tty;
    termios before = tty.settings();
    zett_run z({"-?"}, seat::terminal_elsewhere, tty.name.c_str());
    EXPECT_BYTES(help_to_pause + help_after_pause, z.read_until_quiet(3s));
    EXPECT_EQ(z.wait(), 0);
    expect_same_settings(before, tty.settings());
}

TEST(Zett, SignalDuringTheWaitRestoresTheTerminal) {
    if (harness::passed_over(harness::not_on_wine::posix_terminal)) GTEST_SKIP();
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        harness::pseudo_terminal tty;
        tty.pass_output_unchanged();
        termios before = tty.settings();
        zett_run z({}, seat::on_terminal, tty.name.c_str());
        ASSERT_TRUE(reaches_key_wait(tty));
        kill(z.pid, sig);
        int status = z.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig << ", status " << status;
        EXPECT_BYTES(help_to_pause, shown_until_quiet(tty, 300ms));
        expect_same_settings(before, tty.settings());
    }
}

// A stop during the wait hands the user back the terminal as it was; after
// the job goes on (the shell has put back its own settings by then) the
// wait is in force again and takes one key.  SIGSTOP cannot be caught, so
// only the going on can be mended.
TEST(Zett, StopAndContinueDuringTheWait) {
    if (harness::passed_over(harness::not_on_wine::posix_terminal)) GTEST_SKIP();
    for (int stop : {SIGTSTP, SIGSTOP}) {
        harness::pseudo_terminal tty;
        tty.pass_output_unchanged();
        termios before = tty.settings();
        zett_run z({"-?"}, seat::job_on_terminal, tty.name.c_str());
        ASSERT_TRUE(reaches_key_wait(tty));
        EXPECT_BYTES(help_to_pause, shown_until_quiet(tty, 100ms));

        kill(z.zett, stop);
        ASSERT_TRUE(z.comes_to_a_stop()) << "signal " << stop;
        if (stop == SIGTSTP) expect_same_settings(before, tty.settings());
        tcsetattr(tty.slave, TCSANOW, &before); // as the shell does before it continues a job
        kill(z.zett, SIGCONT);
        ASSERT_TRUE(reaches_key_wait(tty)) << "signal " << stop;
        EXPECT_FALSE(tty.settings().c_lflag & (ECHO | ISIG));
        EXPECT_TRUE(z.still_running());
        EXPECT_BYTES("", shown_until_quiet(tty, 100ms));

        ASSERT_EQ(write(tty.master, "k", 1), 1);
        EXPECT_EQ(z.wait(), 0);
        EXPECT_BYTES(help_after_pause, shown_until_quiet(tty, 300ms)) << "signal " << stop;
        expect_same_settings(before, tty.settings());
    }
}

// The key arrives while signals that stop and continue the job keep coming,
// many runs over: whichever signal lands between the key and the end of the
// wait, the run ends with the terminal as it was found.  Every change of the
// terminal's settings takes 2 ms longer, so that the signals find any gap
// around one.
TEST(Zett, SignalsAtTheKeyPress) {
    if (harness::passed_over(harness::not_on_wine::posix_terminal)) GTEST_SKIP();
    // The leak check at the end of a run under AddressSanitizer stops the
    // process by ptrace, and a flood of signals keeps that from finishing.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const words slow_terminal = {"LD_PRELOAD=" KESTRA_FAULTS_LIBRARY,
                                 "KESTRA_FAULTS=in=zett,percent=100,delay=2000,tcsetattr=slow",
                                 std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                     ":verify_asan_link_order=0:detect_leaks=0"};
    enum class stream { continues, stops_and_continues };
    for (stream kind : {stream::continues, stream::stops_and_continues}) {
        int failures = 0;
        for (int run = 0; run < 20 && failures == 0; ++run) {
            harness::pseudo_terminal tty;
            tty.pass_output_unchanged();
            termios before = tty.settings();
            zett_run z({"-?"}, seat::job_on_terminal, tty.name.c_str(), slow_terminal);
            ASSERT_TRUE(reaches_key_wait(tty));
            int zett = open_pidfd(z.zett);
            ASSERT_GE(zett, 0);
            std::atomic<bool> done{false};
            std::thread sender([&] {
                while (!done) {
                    if (kind == stream::stops_and_continues) send_through(zett, SIGTSTP);
                    send_through(zett, SIGCONT);
                    usleep(200);
                }
            });
            ASSERT_EQ(write(tty.master, "k", 1), 1);
            int status = z.wait();
            done = true;
            sender.join();
            close(zett);
            EXPECT_EQ(status, 0);
            termios after = tty.settings();
            if (after.c_lflag != before.c_lflag || after.c_iflag != before.c_iflag) ++failures;
            expect_same_settings(before, after);
            std::string shown = shown_until_quiet(tty, 50ms);
            // A key typed while the job stands stopped meets the user's own
            // settings, and the terminal echoes it, as it would for a shell.
            if (kind == stream::stops_and_continues && shown.compare(help_to_pause.size(), 1, "k") == 0)
                shown.erase(help_to_pause.size(), 1);
            EXPECT_BYTES(help_to_pause + help_after_pause, shown) << "run " << run;
        }
    }
}

// A job in the background that comes to the wait stops until it has the
// terminal, the terminal untouched, as a read would stop it.  A signal
// that ends it waits, as for any stopped process, until the job goes on:
// at once where the shell adds a SIGCONT (kill's TERM and HUP), or at the
// next fg or bg; then it ends the run, the terminal as it was.
TEST(Zett, EndedWhileStoppedInTheBackground) {
    if (harness::passed_over(harness::not_on_wine::posix_terminal)) GTEST_SKIP();
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        harness::pseudo_terminal tty;
        tty.pass_output_unchanged();
        termios before = tty.settings();
        zett_run z({"-?"}, seat::background_job, tty.name.c_str());
        ASSERT_TRUE(z.comes_to_a_stop());
        EXPECT_BYTES(help_to_pause, shown_until_quiet(tty, 100ms));
        expect_same_settings(before, tty.settings());
        kill(z.zett, sig);
        kill(z.zett, SIGCONT);
        EXPECT_TRUE(ended_by(z.wait(3s), sig)) << "signal " << sig;
        expect_same_settings(before, tty.settings());
    }
}

// During the wait a stop that cannot be caught, and the shell takes the
// terminal back with its own settings: continued in the background, zett
// stops again to wait for the terminal without touching it, can be ended
// there, and in the foreground it waits for its key once more.
TEST(Zett, WaitMovedToTheBackgroundAndBack) {
    if (harness::passed_over(harness::not_on_wine::posix_terminal)) GTEST_SKIP();
    for (bool end_it : {true, false}) {
        harness::pseudo_terminal tty;
        tty.pass_output_unchanged();
        termios before = tty.settings();
        zett_run z({"-?"}, seat::job_on_terminal, tty.name.c_str());
        ASSERT_TRUE(reaches_key_wait(tty));
        EXPECT_BYTES(help_to_pause, shown_until_quiet(tty, 100ms));
        kill(z.zett, SIGSTOP);
        ASSERT_TRUE(z.comes_to_a_stop());
        ASSERT_TRUE(z.moved(false, tty));
        tcsetattr(tty.slave, TCSANOW, &before);
        kill(z.zett, SIGCONT); // bg
        usleep(50000);
        ASSERT_TRUE(z.comes_to_a_stop());
        expect_same_settings(before, tty.settings());
        if (end_it) {
            kill(z.zett, SIGTERM);
            kill(z.zett, SIGCONT);
            EXPECT_TRUE(ended_by(z.wait(3s), SIGTERM));
            expect_same_settings(before, tty.settings());
            continue;
        }
        ASSERT_TRUE(z.moved(true, tty));
        kill(z.zett, SIGCONT); // fg
        ASSERT_TRUE(reaches_key_wait(tty));
        EXPECT_TRUE(z.still_running());
        ASSERT_EQ(write(tty.master, "k", 1), 1);
        EXPECT_EQ(z.wait(), 0);
        EXPECT_BYTES(help_after_pause, shown_until_quiet(tty, 300ms));
        expect_same_settings(before, tty.settings());
    }
}

// Terminal calls that are interrupted or find nothing to read yet are
// tried again: the wait holds, takes its one key and puts the settings back.
TEST(Zett, InterruptedTerminalCalls) {
    if (harness::passed_over(harness::not_on_wine::posix_terminal)) GTEST_SKIP();
    const char* asan = std::getenv("ASAN_OPTIONS");
    for (int seed = 1; seed <= 5; ++seed) {
        harness::pseudo_terminal tty;
        tty.pass_output_unchanged();
        termios before = tty.settings();
        zett_run z({"-?"}, seat::on_terminal, tty.name.c_str(),
                   {"LD_PRELOAD=" KESTRA_FAULTS_LIBRARY,
                    "KESTRA_FAULTS=in=zett,percent=50,tcsetattr=eintr,read=eintr+eagain,seed=" + std::to_string(seed),
                    std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"});
        ASSERT_TRUE(reaches_key_wait(tty)) << "seed " << seed;
        EXPECT_BYTES(help_to_pause, shown_until_quiet(tty, 100ms)) << "seed " << seed;
        ASSERT_EQ(write(tty.master, "k", 1), 1);
        EXPECT_EQ(z.wait(), 0) << "seed " << seed;
        EXPECT_BYTES(help_after_pause, shown_until_quiet(tty, 100ms)) << "seed " << seed;
        expect_same_settings(before, tty.settings());
    }
}
