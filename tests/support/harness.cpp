#include "harness.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace harness {

namespace {

const char* windows_bin() {
    const char* dir = std::getenv("KESTRA_WINDOWS_BIN");
    return dir && *dir ? dir : nullptr;
}

// The name of the Windows tool that a word stands for, or empty.
std::string windows_tool(const std::string& word) {
    std::string name = word;
    std::string linux_bin = std::string(KESTRA_BIN_DIR) + "/";
    if (name.starts_with(linux_bin)) name.erase(0, linux_bin.size());
    if (name.empty() || name.find('/') != std::string::npos) return {};
    return fs::exists(fs::path(windows_bin()) / (name + ".exe")) ? name : std::string();
}

// A Linux path as wine's drive Z: shows it.
std::string windows_path(const fs::path& path) {
    std::string p = fs::absolute(path).lexically_normal().string();
    for (char& c : p)
        if (c == '/') c = '\\';
    return "Z:" + p;
}

// The family's quoting, the reverse of its splitting: a word that holds a
// separator, or is empty, goes between double quotes, and a double quote in
// it is written \".  Only serkel's builder makes an empty word of "";
// the other tools drop it (not_on_wine::unquotable_word).
std::string quote_word(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\r\"") == std::string::npos) return word;
    std::string q = "\"";
    for (char c : word) {
        if (c == '"') q += '\\';
        q += c;
    }
    return q + "\"";
}

} // namespace

std::string bin(const std::string& tool) {
    if (tool.find('/') != std::string::npos) return tool;
    return std::string(KESTRA_BIN_DIR) + "/" + tool;
}

std::vector<std::string> environment(const std::vector<std::string>& entries) {
    if (emulator().empty()) return entries;
    const std::string build = fs::path(KESTRA_BIN_DIR).parent_path().string() + "/";
    std::vector<std::string> out;
    for (const std::string& entry : entries) {
        if (!entry.starts_with("LD_PRELOAD=")) {
            out.push_back(entry);
            continue;
        }
        std::string host, target;
        std::istringstream libraries(entry.substr(entry.find('=') + 1));
        for (std::string lib; std::getline(libraries, lib, ':');) {
            std::string& to = lib.starts_with(build) ? target : host;
            if (!lib.empty()) to += (to.empty() ? "" : " ") + lib;
        }
        if (!host.empty()) out.push_back("LD_PRELOAD=" + host);
        // qemu takes its -E before its -U: either one or the other.
        if (!target.empty()) out.push_back("QEMU_SET_ENV=LD_PRELOAD=" + target);
        else out.push_back("QEMU_UNSET_ENV=LD_PRELOAD");
    }
    return out;
}

bool on_windows() { return windows_bin() != nullptr; }

bool passed_over(not_on_wine why) { return why != not_on_wine::holds && on_windows(); }

std::vector<std::string> command(const std::string& tool, const std::vector<std::string>& args,
                                 const fs::path& scratch, const std::string& no_handles,
                                 const std::optional<std::string>& raw_tail, const fs::path& append_to,
                                 const std::string& append_how, const fs::path& start_in) {
    std::vector<std::string> words{tool};
    words.insert(words.end(), args.begin(), args.end());
    std::size_t first = 0;
    std::string name;
    if (on_windows())
        while (first < words.size() && (name = windows_tool(words[first])).empty()) ++first;
    if (name.empty()) {
        words[0] = bin(tool);
        // The emulator goes in front of the build's program, after the
        // host's (faketime, say).  What a host program preloads is for the
        // emulator, whose system calls serve the target's clock; the
        // target's loader must not try to load it too.
        const std::string built = std::string(KESTRA_BIN_DIR) + "/";
        auto program = std::find_if(words.begin(), words.end(),
                                    [&](const std::string& w) { return w.starts_with(built); });
        if (program == words.end() || emulator().empty()) return words;
        std::vector<std::string> front = emulator();
        if (program != words.begin()) front.insert(front.end(), {"-U", "LD_PRELOAD"});
        words.insert(program, front.begin(), front.end());
        return words;
    }
    std::string line = name;
    if (raw_tail) line += *raw_tail;
    else
        for (std::size_t i = first + 1; i < words.size(); ++i) line += " " + quote_word(words[i]);
    fs::path line_file = scratch / "command-line";
    std::ofstream(line_file, std::ios::binary) << line;

    const char* wine = std::getenv("KESTRA_WINE");
    std::vector<std::string> run(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(first));
    if (!run.empty()) run[0] = bin(tool);
    run.push_back(wine && *wine ? wine : KESTRA_SOURCE_DIR "/tests/windows/wine-run");
    run.push_back((fs::path(windows_bin()) / "launch.exe").string());
    if (!start_in.empty()) run.insert(run.end(), {"-C", windows_path(start_in)});
    run.push_back(windows_path(fs::path(windows_bin()) / (name + ".exe")));
    run.push_back(windows_path(line_file));
    if (!no_handles.empty() || !append_to.empty()) run.push_back(no_handles.empty() ? "-" : no_handles);
    if (!append_to.empty()) run.push_back(windows_path(append_to));
    if (!append_how.empty()) run.push_back(append_how);
    return run;
}

namespace {

// Whether the words start a Windows program through the launcher, which
// sets its folder itself.
bool launcher_sets_folder(const std::vector<std::string>& words) {
    if (!on_windows()) return false;
    const std::string launcher = (fs::path(windows_bin()) / "launch.exe").string();
    auto at = std::find(words.begin(), words.end(), launcher);
    return at != words.end() && at + 1 != words.end() && at[1] == "-C";
}

// The first n processors the process may run on.
void keep_processors(unsigned n) {
    cpu_set_t allowed, kept;
    CPU_ZERO(&kept);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) _exit(126);
    for (std::size_t c = 0; c < CPU_SETSIZE && n > 0; ++c)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &kept);
            --n;
        }
    if (sched_setaffinity(0, sizeof kept, &kept) != 0) _exit(126);
}

// In the child: descriptor from becomes descriptor to; with none (-1), to
// is closed.
void take_place(int from, int to) {
    if (from == to) return;
    if (from < 0) {
        close(to);
        return;
    }
    dup2(from, to);
    close(from);
}

// libfaketime, preloaded into qemu, makes a semaphore and a shared memory
// file named after its process and removes them when the process exits;
// qemu ends the program without the exit handlers, so the harness does.
void remove_emulator_leftovers(pid_t pid) {
    if (emulator().empty()) return;
    std::error_code ec;
    for (const char* name : {"/dev/shm/faketime_shm_", "/dev/shm/sem.faketime_sem_"})
        fs::remove(name + std::to_string(pid), ec);
}

result run_once(const std::string& tool, const std::vector<std::string>& args, const run_options& options) {
    temp_dir io;
    fs::path in_path = options.in == in_from::file ? options.input_file : io.write("stdin", options.input);
    fs::path out_path = io.path / "stdout", err_path = io.path / "stderr", report_path = io.path / "report";

    // The tool runs under peak_probe, which reports its wait status and peak
    // memory: counted from a child of this test, the peak would include the
    // test's own memory, which the child shares until it starts the tool.
    // Under an emulator the figure would be the emulator's: no probe.
    std::vector<std::string> argv_s;
    if (emulator().empty()) argv_s = {bin("peak_probe"), report_path.string()};
    // Under wine a closed stream is the launcher's to withhold (see launch.cpp).
    std::string no_handles;
    if (on_windows() && options.in == in_from::closed) no_handles += 'i';
    if (on_windows() && options.out == out_to::closed) no_handles += 'o';
    const bool to_file = options.out == out_to::file || options.out == out_to::file_with_err;
    const fs::path out_file = !to_file || options.output_file.is_absolute() ? options.output_file
                              : options.cwd.empty()                      ? fs::absolute(options.output_file)
                                                                         : options.cwd / options.output_file;
    // Under wine a file that a Linux descriptor leads to is a handle that
    // tells little of itself; the launcher opens it as cmd would.
    const bool launcher_opens = to_file && on_windows();
    // A Windows program's folder is the launcher's to set (see launch.cpp):
    // wine starts no program in a folder past MAX_PATH - 2 characters.
    for (std::string& word : command(tool, args, io.path, no_handles, options.raw_tail,
                                     launcher_opens ? out_file : fs::path(),
                                     options.out == out_to::file_with_err ? "e" : "", options.cwd))
        argv_s.push_back(std::move(word));
    std::vector<char*> argv = exec_args(argv_s);

    pid_t pid = fork();
    if (pid == 0) {
        // A session of its own: no run can wait on the terminal the tests
        // were started from.
        setsid();
        if (!options.cwd.empty() && !launcher_sets_folder(argv_s) && chdir(options.cwd.c_str()) != 0) _exit(126);
        int in = -1;
        if (options.in == in_from::data || options.in == in_from::file) in = open(in_path.c_str(), O_RDONLY);
        if (options.in == in_from::directory) in = open(io.path.c_str(), O_RDONLY | O_DIRECTORY);
        if (options.in == in_from::closed && !no_handles.empty()) in = open("/dev/null", O_RDONLY);
        take_place(in, 0);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int out = -1;
        switch (options.out) {
        case out_to::capture: out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); break;
        case out_to::merged_with_err: out = dup(err); break;
        case out_to::dev_full: out = open("/dev/full", O_WRONLY); break;
        case out_to::file:
        case out_to::file_with_err:
            if (launcher_opens) {
                out = open("/dev/null", O_WRONLY);
                break;
            }
            out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (options.out == out_to::file_with_err) {
                close(err);
                err = dup(out);
            }
            break;
        case out_to::closed:
            if (!no_handles.empty()) out = open("/dev/null", O_WRONLY);
            break;
        }
        take_place(err, 2);
        take_place(out, 1);
        const std::vector<std::string> env = environment(options.env);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        // A descriptor the test's own runner left open would count against a limit.
        if (!options.limits.empty()) close_range(3, ~0u, 0);
        for (auto [resource, value] : options.limits) {
            rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
            if (setrlimit(resource, &limit) != 0) _exit(126);
        }
        if (options.processors > 0) keep_processors(options.processors);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    remove_emulator_leftovers(pid);
    result r;
    std::ifstream report(report_path);
    if (!(report >> wstatus >> r.peak_kib)) r.peak_kib = 0; // the probe itself failed: its own status stands
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.err = file_bytes(err_path);
    if (options.out == out_to::merged_with_err) r.out = std::exchange(r.err, {});
    else if (options.out == out_to::capture) r.out = file_bytes(out_path);
    else if (to_file) r.out = file_bytes(out_file);
    return r;
}

} // namespace

// Status 127 is no tool's: under wine it is a process that wine, loaded by
// the other tests running beside this one, failed to start.  One more try
// tells that from a real fault, which fails the same way again.
result run(const std::string& tool, const std::vector<std::string>& args, const run_options& options) {
    result r = run_once(tool, args, options);
    for (int retry = 0; retry < 2 && on_windows() && r.status == 127; ++retry) r = run_once(tool, args, options);
    return r;
}

namespace {

// The tool's peak on a tiny input of the same kind: a short loan file, read
// as the named file and as standard input (serkel searches it for "a").
long tiny_input_peak_kib(const std::string& tool) {
    static std::map<std::string, long> peaks;
    if (auto known = peaks.find(tool); known != peaks.end()) return known->second;
    temp_dir d;
    const fs::path tiny = d.write("tiny", "6000 principal\n.015 rate\n180 payment\n");
    std::vector<std::string> args = {tiny.string()};
    if (tool == "serkel") args.insert(args.begin(), "a");
    run_options how;
    how.in = in_from::file;
    how.input_file = tiny;
    result res = run(tool, args, how);
    EXPECT_EQ(res.status, 0) << tool << " on a tiny input";
    return peaks[tool] = res.peak_kib;
}

// A word or input as a label shows it: at most 40 bytes, control and high
// bytes as \xNN.
std::string readable(const std::string& bytes) {
    std::string shown;
    for (char c : bytes.substr(0, 40)) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7f) {
            shown += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            shown += hex;
        }
    }
    return shown;
}

std::string label_of(const std::string& tool, const row& r) {
    std::string label = tool;
    for (std::size_t i = 0; i < r.args.size() && i < 4; ++i) label += " [" + readable(r.args[i]) + "]";
    if (r.args.size() > 4) label += " ... (" + std::to_string(r.args.size()) + " words)";
    if (r.how.in == in_from::data && !r.input.empty()) label += " < [" + readable(r.input) + "]";
    if (r.how.in == in_from::file) label += " < " + r.how.input_file.filename().string();
    if (r.how.in == in_from::closed) label += " <&-";
    if (r.how.in == in_from::directory) label += " < folder";
    if (r.how.out == out_to::dev_full) label += " > /dev/full";
    if (r.how.out == out_to::closed) label += " >&-";
    if (r.how.out == out_to::file) label += " >> " + r.how.output_file.string();
    if (r.how.out == out_to::file_with_err) label += " >> " + r.how.output_file.string() + " 2>&1";
    if (!r.label.empty()) label += " " + r.label;
    return label;
}

} // namespace

void check(const std::string& tool, const std::vector<row>& rows, const fixture& files) {
    temp_dir folder;
    for (const auto& [name, bytes] : files) {
        if (name.ends_with('/')) std::filesystem::create_directories(folder.path / name);
        else folder.write(name, bytes);
    }
    std::string unmeasured; // the rows whose memory bound an emulator hides
    for (const row& r : rows) {
        if (passed_over(r.wine)) continue;
        const std::string& name = r.tool.empty() ? tool : r.tool;
        run_options how = r.how;
        if (!r.input.empty()) how.input = r.input;
        if (how.cwd.empty()) how.cwd = folder.path;
        const std::string label = label_of(name, r);
        result res = run(name, r.args, how);
        const char* file = r.where.file_name();
        const int line = static_cast<int>(r.where.line());
        if (std::string diff = difference(r.out, res.out); !diff.empty())
            ADD_FAILURE_AT(file, line) << label << ": standard output\n" << diff;
        if (std::string diff = difference(r.err, res.err); !diff.empty())
            ADD_FAILURE_AT(file, line) << label << ": standard error\n" << diff;
        if (res.status != r.status)
            ADD_FAILURE_AT(file, line) << label << ": status " << res.status << ", expected " << r.status;
        // Under wine the figure is the launcher's wine process, not the tool's.
        if (r.small_memory && !sanitized && !passed_over(not_on_wine::peak_memory)) {
            if (!emulator().empty()) {
                unmeasured += "\n  " + label;
            } else if (const long growth = memory_growth_kib + (name == "serkel" ? mapped_windows_kib : 0),
                       most = tiny_input_peak_kib(name) + growth;
                       res.peak_kib > most) {
                ADD_FAILURE_AT(file, line) << label << ": peak " << res.peak_kib << " KiB, more than " << most
                                           << " (the same tool on a tiny input, and " << growth << ")";
            }
        }
    }
    if (!unmeasured.empty()) {
        std::string words;
        for (const std::string& w : emulator()) words += " " + w;
        GTEST_SKIP() << "peak memory is not measured under an emulator (" << words.substr(1)
                     << "; the figure would be the emulator's); outputs compared, memory bound not checked for:"
                     << unmeasured;
    }
}

namespace {

using steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

// No run may hang a test: past this, the tool is killed.
constexpr auto live_limit = 60s;
// How long the pause after a piece waits for the output it awaits.
constexpr auto awaited_limit = 10s;

void write_all(int fd, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) { // a terminal's master side is nonblocking
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) return; // the tool has gone
        at += static_cast<std::size_t>(n);
    }
}

// Until the tool has read everything written to fd, or has gone.
void wait_until_taken(int fd, steady::time_point until) {
    while (steady::now() < until) {
        int held = 0;
        if (ioctl(fd, FIONREAD, &held) != 0 || held == 0) return;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & POLLERR)) return; // no reader left
        std::this_thread::sleep_for(50us);
    }
}

// A FIFO opens for writing once the tool has opened it for reading.
int open_fifo_for_writing(const fs::path& fifo, steady::time_point until) {
    while (steady::now() < until) {
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        std::this_thread::sleep_for(1ms);
    }
    return -1;
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

} // namespace

live_result run_live(const std::string& tool, const std::vector<std::string>& args, const live_options& o) {
    // A tool that ends before taking its input must not end the test too.
    signal(SIGPIPE, SIG_IGN);
    const bool to_fifo = !o.fifo.empty();
    temp_dir io;
    const fs::path err_path = io.path / "stderr";
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> argv_s = command(tool, args, io.path, {}, {}, {}, {}, o.cwd);
    std::vector<char*> argv = exec_args(argv_s);

    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        if (!o.cwd.empty() && !launcher_sets_folder(argv_s) && chdir(o.cwd.c_str()) != 0) _exit(126);
        if (o.processors > 0) keep_processors(o.processors);
        int in = o.terminal_in ? open(o.terminal_in->name.c_str(), O_RDONLY | O_NOCTTY)
                 : to_fifo     ? open("/dev/null", O_RDONLY)
                               : in_pipe[0];
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out_pipe[1], 1);
        dup2(err, 2);
        if (o.nonblocking_in) set_nonblocking(0);
        if (o.nonblocking_out) set_nonblocking(1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    const auto until = steady::now() + live_limit;

    live_result r;
    r.out_after_piece.resize(o.pieces.size());
    std::atomic<std::size_t> received{0};
    std::thread writer([&] {
        int fd = o.terminal_in ? dup(o.terminal_in->master)
                 : to_fifo     ? open_fifo_for_writing(o.fifo, until)
                               : in_pipe[1];
        if (fd != in_pipe[1]) close(in_pipe[1]);
        for (std::size_t k = 0; k < o.pieces.size(); ++k) {
            if (fd >= 0) write_all(fd, o.pieces[k]);
            if (fd >= 0 && o.one_read_each) wait_until_taken(fd, until);
            if (k < o.awaited_out.size()) {
                const auto limit = std::min(until, steady::now() + awaited_limit);
                while (received < o.awaited_out[k] && steady::now() < limit) std::this_thread::sleep_for(1ms);
            }
            std::this_thread::sleep_for(o.pause);
            r.out_after_piece[k] = received;
        }
        if (fd >= 0) close(fd);
    });

    std::this_thread::sleep_for(o.reader_start);
    std::vector<char> buf(std::max<std::size_t>(o.reader_piece, 1));
    bool killed = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - steady::now()).count();
        pollfd p{out_pipe[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) == 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        ssize_t n = read(out_pipe[0], buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.out.append(buf.data(), static_cast<std::size_t>(n));
        received = r.out.size();
        if (o.after_first_output && r.out.size() == static_cast<std::size_t>(n)) o.after_first_output();
        std::this_thread::sleep_for(o.reader_pause);
    }
    int wstatus = 0;
    rusage usage{};
    while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    remove_emulator_leftovers(pid);
    writer.join();
    close(out_pipe[0]);
    if (killed) ADD_FAILURE() << tool << " did not end in time";
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.err = file_bytes(err_path);
    return r;
}

pseudo_terminal::pseudo_terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pty");
    name = ptsname(master);
    slave = open(name.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) throw std::runtime_error("cannot open " + name);
    set_nonblocking(master);
}

pseudo_terminal::~pseudo_terminal() {
    close(slave);
    close(master);
}

termios pseudo_terminal::settings() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
}

void pseudo_terminal::pass_output_unchanged() const {
    termios t = settings();
    t.c_oflag &= static_cast<tcflag_t>(~OPOST);
    tcsetattr(slave, TCSANOW, &t);
}

std::string pseudo_terminal::shown() const {
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    return got;
}

std::vector<char*> exec_args(std::vector<std::string>& words) {
    std::vector<char*> list;
    for (std::string& w : words) list.push_back(w.data());
    list.push_back(nullptr);
    return list;
}

std::string help_text(const std::string& tool) {
    const fs::path file = fs::path(KESTRA_SOURCE_DIR) / "tests" / "e2e" / "help" / (tool + ".txt");
    // Read before any test runs: a file gone ends the program with its name.
    std::string text = file_bytes(file);
    if (text.empty()) throw std::runtime_error(file.string() + " is missing or empty");
    return dos(text);
}

std::string answers::refused(const std::string& why) const { return dos(tool + ": " + why + "\n") + help; }

answers answers_of(const std::string& tool) {
    // Each tool's version line, the one place the tests say it.
    static const std::map<std::string, std::string> version_lines = {
        {"serkel", "serkel last change 9/27/89"}, {"pelmo", "pelmo last change 8/9/89"},
        {"brelo", "brelo last change 8/3/89"},    {"vandry", "vandry last change 9/19/89"},
        {"quorin", "quorin last change 11/16/89"}, {"tamby", "tamby last change 8/4/89"},
        {"hoxel", "hoxel last change 10/12/89"},  {"zett", "zett last change 10/10/89"},
    };
    answers a{.tool = tool, .help = help_text(tool), .version = dos(version_lines.at(tool) + "\n")};
    a.invalid = a.refused("invalid option");
    return a;
}


} // namespace harness
