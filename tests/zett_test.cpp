// zett end to end.  Every run is in a session of its own, so that a help
// text can never wait on the terminal the tests were started from: either
// with no controlling terminal at all, or with a pseudo-terminal that the
// test types into.
#include "harness.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using harness::dos;
using words = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

const std::string help_to_pause = dos("zett -- output control codes to crt for ansi.sys\n"
                                      "     written by the KESTRA authors\n"
                                      "     last change: 10/10/89\n"
                                      "\n"
                                      "     usage: zett string\n"
                                      "\t    zett 2J      clear screen, cursor home\n"
                                      "\t    zett =7h     enable line wrap\n"
                                      "\t    zett =7l     disable line wrap\n"
                                      "\n"
                                      "     options: -? or none  display help and quit\n"
                                      "\t      -v          display version and quit\n"
                                      "\n"
                                      "     input:    command line only\n"
                                      "     output:   crt\n"
                                      "\n"
                                      "     notes:    1. outputs string to the screen, prefixed by esc[\n"
                                      "\t       2. requires ansi.sys be installed by putting the following\n"
                                      "\t\t  line in config.sys:\n"
                                      "\t\t  device=ansi.sys\n"
                                      "\t       3. string is case sensitive\n"
                                      "--MORE--\n");

const std::string help_after_pause =
    dos("\t       4. the following values of string select character attributes:\n"
        "\t\t  (the name is only a guide; actual results are hardware\n"
        "\t\t  dependent; codes may product a different effect or no\n"
        "\t\t  effect at all)\n"
        "\n"
        "\t\t  0m  no special attributes           1m  high intensity\n"
        "\t\t  2m  low intensity                   3m  italic\n"
        "\t\t  4m  underline                       5m  blink\n"
        "\t\t  6m  rapid blink                     7m  reverse video\n"
        "\t\t  8m  concealed text (no display)     30m foreground black\n"
        "\t\t  31m foreground red                  32m foreground green\n"
        "\t\t  33m foreground yellow               34m foreground blue\n"
        "\t\t  35m foreground magenta              36m foreground cyan\n"
        "\t\t  37m foreground white                40m background black\n"
        "\t\t  41m background red                  42m background green\n"
        "\t\t  43m background yellow               44m background blue\n"
        "\t\t  45m background magenta              46m background cyan\n"
        "\t\t  47m background white\n");

const std::string version = "zett last change 10/10/89\r\n";

// zett in a new session, standard input /dev/null, standard output and
// standard error into one pipe; with a terminal name, that terminal becomes
// its controlling terminal.  The child is killed if the test leaves early.
struct zett_run {
    pid_t pid = -1;
    int out = -1;
    int status = -1;

    harness::temp_dir scratch;

    zett_run(const words& args, const char* terminal = nullptr) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> argv_s = harness::command("zett", args, scratch.path);
        std::vector<char*> argv;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            setsid();
            if (terminal) {
                int tty = open(terminal, O_RDWR | O_NOCTTY);
                if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(126);
                close(tty);
            }
            // The test decides which signals end the run, not its parent.
            for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) signal(sig, SIG_DFL);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            closefrom(3);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        out = fds[0];
    }
    ~zett_run() {
        if (status < 0 && pid > 0) {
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
    // The raw wait status; the child is killed after ten seconds.
    int wait() {
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            if (!still_running()) return status;
            usleep(10000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "zett did not end";
        return status;
    }
};

// A pseudo-terminal; the test keeps its slave side open as well, so its
// settings can be read before, during and after the run.
struct pseudo_terminal {
    int master = -1, slave = -1;
    std::string name;
    pseudo_terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pty");
        name = ptsname(master);
        slave = open(name.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0) throw std::runtime_error("cannot open " + name);
        fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~pseudo_terminal() {
        close(slave);
        close(master);
    }
    termios settings() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    // Waits until the program has switched the terminal to its key wait.
    bool reaches_key_wait() const {
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            if (!(settings().c_lflag & ICANON)) return true;
            usleep(5000);
        }
        return false;
    }
    // Whatever the terminal has shown, as an echo would.
    std::string shown() const {
        std::string got;
        char buf[256];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
        return got;
    }
};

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
        {{"2J"}, "", "\x1b[2J"},
        {{"2j"}, "", "\x1b[2j"},
        {{"-x"}, "", "\x1b[-x"},
        {{"-vx"}, "", "\x1b[-vx"},
        {{"--"}, "", "\x1b[--"},
        {{"/?"}, "", "\x1b[/?"},
        {{"=7h", "-v"}, "", "\x1b[=7h"},
        {{"2J", "0m"}, "", "\x1b[2J"},
        {{""}, "", "\x1b[", "", 0, {}, "", false, "", harness::not_on_wine::unquotable_word},
        {{"a\nb"}, "", "\x1b[a\r\nb"}, // standard output is a text stream
        {{"-v"}, "", version},
        {{"-V", "2J"}, "", version},
        {{"-?"}, "", help_to_pause + help_after_pause},
        {{"-?", "-v"}, "", help_to_pause + help_after_pause},
        {{}, "", help_to_pause + help_after_pause},
    });
}

TEST(Zett, PausesForOneKeyAtTheTerminal) {
    if (harness::passed_over(harness::not_on_wine::controlling_terminal)) GTEST_SKIP();
    for (char key : {'x', '\x03'}) {
        pseudo_terminal tty;
        termios before = tty.settings();
        zett_run z({"-?"}, tty.name.c_str());
        ASSERT_TRUE(tty.reaches_key_wait());
        termios waiting = tty.settings();
        EXPECT_FALSE(waiting.c_lflag & (ECHO | ISIG));
        // The text up to the prompt has left the pipe's buffer; then nothing.
        EXPECT_BYTES(help_to_pause, z.read_until_quiet(300ms)) << int(key);
        EXPECT_TRUE(z.still_running());

        ASSERT_EQ(write(tty.master, &key, 1), 1);
        EXPECT_BYTES(help_after_pause, z.read_to_end()) << int(key);
        EXPECT_EQ(z.wait(), 0);
        expect_same_settings(before, tty.settings());
        EXPECT_EQ(tty.shown(), "") << "the key was echoed";
    }
}

TEST(Zett, SignalDuringTheWaitRestoresTheTerminal) {
    if (harness::passed_over(harness::not_on_wine::controlling_terminal)) GTEST_SKIP();
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        pseudo_terminal tty;
        termios before = tty.settings();
        zett_run z({}, tty.name.c_str());
        ASSERT_TRUE(tty.reaches_key_wait());
        kill(z.pid, sig);
        int status = z.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig << ", status " << status;
        EXPECT_BYTES(help_to_pause, z.read_to_end());
        expect_same_settings(before, tty.settings());
    }
}
