// The POSIX key wait at the controlling terminal.
//
// The terminal is put into non-canonical mode without echo and without
// signal characters for the wait, so that Ctrl-C is a key like any other,
// and its settings are put back afterwards.  A signal from outside that ends
// the run during the wait must not leave the user's terminal in that mode:
// the handlers below put the settings back before the signal takes effect.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace kestra::platform {

namespace {

// Signals that end a run while it waits; Ctrl-C and Ctrl-\ no longer send
// theirs, but kill and a hangup still can.
constexpr int ending_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

int tty_fd = -1;
termios saved;
struct sigaction previous[std::size(ending_signals)];

extern "C" void restore_and_end(int sig) {
    tcsetattr(tty_fd, TCSANOW, &saved);
    // SA_RESETHAND has put back the default action, and the signal stays
    // blocked until this handler returns; then it ends the run.
    raise(sig);
}

void catch_ending_signals() {
    struct sigaction act{};
    act.sa_handler = restore_and_end;
    act.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&act.sa_mask);
    for (int sig : ending_signals) sigaddset(&act.sa_mask, sig);
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        sigaction(ending_signals[i], nullptr, &previous[i]);
        // A signal the caller ignores (nohup, a background job) stays ignored.
        if (previous[i].sa_handler != SIG_IGN) sigaction(ending_signals[i], &act, nullptr);
    }
}

void release_ending_signals() {
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) sigaction(ending_signals[i], &previous[i], nullptr);
}

} // namespace

void wait_for_key() {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    termios waiting;
    if (tcgetattr(fd, &saved) != 0) {
        close(fd);
        return;
    }
    tty_fd = fd;
    waiting = saved;
    // IXON off as well, so that Ctrl-S and Ctrl-Q reach the wait as keys.
    waiting.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
    waiting.c_iflag &= static_cast<tcflag_t>(~IXON);
    waiting.c_cc[VMIN] = 1;
    waiting.c_cc[VTIME] = 0;

    catch_ending_signals();
    // TCSANOW keeps keys typed ahead: one of them ends the wait at once.
    if (tcsetattr(fd, TCSANOW, &waiting) == 0) {
        // A key such as an arrow arrives as several bytes at once; taking
        // what is there leaves none of them behind for the shell.
        char key[32];
        while (read(fd, key, sizeof key) < 0 && errno == EINTR) {
        }
        tcsetattr(fd, TCSANOW, &saved);
    }
    release_ending_signals();
    tty_fd = -1;
    close(fd);
}

} // namespace kestra::platform
