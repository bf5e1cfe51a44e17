// The POSIX key wait at the controlling terminal.
//
// The terminal is put into non-canonical mode without echo and without
// signal characters for the wait, so that Ctrl-C is a key like any other,
// and its settings are put back afterwards.  A signal from outside that ends
// the run during the wait must not leave the user's terminal in that mode:
// the handlers below put the settings back before the signal takes effect.
// A stop (SIGTSTP from kill or a job-control shell) gives the user the
// terminal as it was; on continuing, the shell has put back its own
// settings, so the waiting mode is applied again and the wait goes on.
#include "platform.h"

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
termios saved, waiting;
struct sigaction previous[std::size(ending_signals)];
struct sigaction previous_stop, previous_continue;

extern "C" void restore_and_end(int sig) {
    tcsetattr(tty_fd, TCSANOW, &saved);
    // SA_RESETHAND has put back the default action, and the signal stays
    // blocked until this handler returns; then it ends the run.
    raise(sig);
}

extern "C" void restore_and_stop(int) {
    tcsetattr(tty_fd, TCSANOW, &saved);
    // Stop for real, by the default action, with the signal a shell expects
    // to see; SIGCONT stays blocked until this handler returns, so its
    // handler runs after this one.
    struct sigaction act{}, mine;
    act.sa_handler = SIG_DFL;
    sigemptyset(&act.sa_mask);
    sigaction(SIGTSTP, &act, &mine);
    raise(SIGTSTP);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    // Continued, or never stopped (a process group that no shell watches
    // does not stop): the wait goes on as before.
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    sigaction(SIGTSTP, &mine, nullptr);
    tcsetattr(tty_fd, TCSANOW, &waiting);
}

extern "C" void wait_again(int) { tcsetattr(tty_fd, TCSANOW, &waiting); }

void catch_signals() {
    struct sigaction act{};
    sigemptyset(&act.sa_mask);
    // No handler runs inside another: each changes the terminal whole.
    for (int sig : ending_signals) sigaddset(&act.sa_mask, sig);
    sigaddset(&act.sa_mask, SIGTSTP);
    sigaddset(&act.sa_mask, SIGCONT);
    act.sa_handler = restore_and_end;
    act.sa_flags = static_cast<int>(SA_RESETHAND);
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        sigaction(ending_signals[i], nullptr, &previous[i]);
        // A signal the caller ignores (nohup, a background job) stays ignored.
        if (previous[i].sa_handler != SIG_IGN) sigaction(ending_signals[i], &act, nullptr);
    }
    act.sa_flags = 0;
    act.sa_handler = restore_and_stop;
    sigaction(SIGTSTP, nullptr, &previous_stop);
    if (previous_stop.sa_handler != SIG_IGN) sigaction(SIGTSTP, &act, nullptr);
    act.sa_handler = wait_again;
    sigaction(SIGCONT, &act, &previous_continue);
}

void release_signals() {
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) sigaction(ending_signals[i], &previous[i], nullptr);
    sigaction(SIGTSTP, &previous_stop, nullptr);
    sigaction(SIGCONT, &previous_continue, nullptr);
}

} // namespace

void wait_for_key() {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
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

    catch_signals();
    // TCSANOW keeps keys typed ahead: one of them ends the wait at once.
    if (tcsetattr(fd, TCSANOW, &waiting) == 0) {
        // A key such as an arrow arrives as several bytes at once; taking
        // what is there leaves none of them behind for the shell.  An
        // interrupted read (a stop and continue) keeps waiting.
        char key[32];
        read_some(fd, key, sizeof key);
        tcsetattr(fd, TCSANOW, &saved);
    }
    release_signals();
    tty_fd = -1;
    close(fd);
}

} // namespace kestra::platform
