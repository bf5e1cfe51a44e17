// The POSIX key wait at the controlling terminal.
//
// The terminal is put into non-canonical mode without echo and without
// signal characters for the wait, so that Ctrl-C is a key like any other,
// and whatever signal comes when, the terminal is left as it was found:
// - The signals that end, stop or continue a run are blocked for the whole
//   wait but while it waits for input (ppoll).  Their handlers only take
//   note; every change of the terminal is made here, between two waits, so
//   no handler can come between putting the settings back and letting the
//   handlers go.
// - An ending signal (HUP, INT, QUIT, TERM) puts the settings back, then
//   acts as the caller had it act: at the default, it ends the run.
// - A stop (SIGTSTP) puts the settings back and stops by the default
//   action, which a shell expects to see.  After any continue (SIGSTOP
//   cannot be caught) the shell has put back its own settings, so the
//   waiting mode is applied again and the wait goes on.
// - Only a process in the terminal's foreground changes its settings.  One
//   in the background stops with SIGTTOU, as a job that wants the terminal
//   does, until it is given the foreground; while it stands stopped so, the
//   terminal is untouched and the ending signals act as the caller had them
//   act, so that kill ends it there and then.
// - SIGTTOU and SIGTTIN stay blocked while the settings change: putting
//   them back must work from the background too.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace kestra::platform {

namespace {

constexpr int noted_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGCONT};

volatile std::sig_atomic_t ending_signal = 0; // the first ending signal
volatile std::sig_atomic_t stop_asked = 0;
volatile std::sig_atomic_t continued = 0;

extern "C" void note_signal(int sig) {
    if (sig == SIGTSTP)
        stop_asked = 1;
    else if (sig == SIGCONT)
        continued = 1;
    else if (ending_signal == 0)
        ending_signal = sig;
}

struct key_wait {
    int fd = -1;
    termios saved{}, waiting{};
    bool changed = false; // the waiting mode is in force
    sigset_t caller_mask{};
    struct sigaction previous[std::size(noted_signals)]{};
    bool caught[std::size(noted_signals)]{};
};

void catch_signal(std::size_t i) {
    struct sigaction act{};
    act.sa_handler = note_signal;
    sigemptyset(&act.sa_mask);
    sigaction(noted_signals[i], &act, nullptr);
}

void catch_signals(key_wait& w) {
    for (std::size_t i = 0; i < std::size(noted_signals); ++i) {
        sigaction(noted_signals[i], nullptr, &w.previous[i]);
        // A signal the caller ignores (nohup, a background job) stays
        // ignored; SIGCONT continues the process whatever its handler.
        w.caught[i] = noted_signals[i] == SIGCONT || w.previous[i].sa_handler != SIG_IGN;
        if (w.caught[i]) catch_signal(i);
    }
}

void release_signals(key_wait& w, bool all) {
    for (std::size_t i = 0; i < std::size(noted_signals); ++i)
        if (w.caught[i] && (all || noted_signals[i] != SIGCONT)) sigaction(noted_signals[i], &w.previous[i], nullptr);
}

bool set_mode(key_wait& w, const termios& mode) {
    int r;
    while ((r = tcsetattr(w.fd, TCSANOW, &mode)) != 0 && errno == EINTR) {
    }
    return r == 0;
}

void put_back(key_wait& w) {
    if (w.changed) set_mode(w, w.saved);
    w.changed = false;
}

// Stops the process by sig's default action, the terminal as it was found
// and the ending signals as the caller had them; true when it did stop and
// has been continued.  A process group that no shell watches does not stop.
bool stop_by(key_wait& w, int sig) {
    release_signals(w, false);
    struct sigaction act{}, mine;
    act.sa_handler = SIG_DFL;
    sigemptyset(&act.sa_mask);
    sigaction(sig, &act, &mine);
    continued = 0;
    // A stop for the terminal stops the whole job, as the system's own does.
    if (sig == SIGTTOU)
        kill(0, sig);
    else
        raise(sig);
    sigset_t open = w.caller_mask;
    sigdelset(&open, sig);
    sigdelset(&open, SIGCONT);
    sigset_t quiet;
    pthread_sigmask(SIG_SETMASK, &open, &quiet); // the stop comes here
    pthread_sigmask(SIG_SETMASK, &quiet, nullptr);
    sigaction(sig, &mine, nullptr);
    for (std::size_t i = 0; i < std::size(noted_signals); ++i)
        if (w.caught[i] && noted_signals[i] != SIGCONT) catch_signal(i);
    return continued != 0;
}

// Waits for input with the noted signals open; false when the wait is
// over: a key was taken, or the terminal is gone.
bool take_key(key_wait& w, const sigset_t& open) {
    pollfd p{w.fd, POLLIN, 0};
    if (ppoll(&p, 1, nullptr, &open) < 0) return errno == EINTR || errno == EAGAIN;
    if (!(p.revents & POLLIN)) return false;
    // A key such as an arrow arrives as several bytes at once; taking what
    // is there leaves none of them behind for the shell.
    char key[32];
    ssize_t n = read(w.fd, key, sizeof key);
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

bool stops_for_the_terminal() {
    struct sigaction now;
    sigaction(SIGTTOU, nullptr, &now);
    return now.sa_handler == SIG_DFL;
}

} // namespace

void wait_for_key() {
    key_wait w;
    // Nonblocking: a key that another reader takes between the poll and the
    // read must not leave this one waiting with the signals blocked.
    w.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (w.fd < 0) return;
    if (tcgetattr(w.fd, &w.saved) != 0) {
        close(w.fd);
        return;
    }
    w.waiting = w.saved;
    // IXON off as well, so that Ctrl-S and Ctrl-Q reach the wait as keys.
    w.waiting.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
    w.waiting.c_iflag &= static_cast<tcflag_t>(~IXON);
    w.waiting.c_cc[VMIN] = 1;
    w.waiting.c_cc[VTIME] = 0;

    sigset_t held;
    sigemptyset(&held);
    for (int sig : noted_signals) sigaddset(&held, sig);
    sigaddset(&held, SIGTTOU);
    sigaddset(&held, SIGTTIN);
    pthread_sigmask(SIG_BLOCK, &held, &w.caller_mask);
    sigset_t open = w.caller_mask;
    for (int sig : noted_signals) sigdelset(&open, sig);
    ending_signal = 0;
    stop_asked = 0;
    continued = 0;
    catch_signals(w);

    for (;;) {
        if (ending_signal != 0) break;
        if (stop_asked != 0) {
            stop_asked = 0;
            put_back(w);
            stop_by(w, SIGTSTP);
            continue;
        }
        if (!w.changed || continued != 0) {
            continued = 0;
            pid_t foreground = tcgetpgrp(w.fd);
            if (foreground < 0) break;
            if (foreground != getpgrp()) {
                put_back(w);
                // A process that cannot be stopped until it has the terminal
                // cannot wait for a key there.
                if (!stops_for_the_terminal() || !stop_by(w, SIGTTOU)) break;
                continue;
            }
            // TCSANOW keeps keys typed ahead: one of them ends the wait at once.
            if (!set_mode(w, w.waiting)) break;
            w.changed = true;
        }
        if (!take_key(w, open)) break;
    }
    put_back(w);
    release_signals(w, true);
    close(w.fd);
    // Held until the mask is back, then acting as the caller had it act.
    if (ending_signal != 0) raise(ending_signal);
    pthread_sigmask(SIG_SETMASK, &w.caller_mask, nullptr);
}

} // namespace kestra::platform
