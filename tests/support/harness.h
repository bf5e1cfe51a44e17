// Runs the built tools as processes and compares what they give, byte for byte.
#pragma once

#include "basics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <termios.h>
#include <utility>
#include <vector>

namespace harness {


// Where standard output goes.  file: appended to run_options::output_file,
// whose whole content afterwards is the result's out; file_with_err: and
// standard error with it, as `>>file 2>&1`.
enum class out_to { capture, merged_with_err, dev_full, closed, file, file_with_err };
// Where standard input comes from.
enum class in_from { data, closed, directory, file };

struct run_options {
    std::string input = {};              // standard input, when in_from::data
    std::filesystem::path cwd = {};      // empty: the current directory
    out_to out = out_to::capture;
    in_from in = in_from::data;
    std::vector<std::string> env = {};   // extra NAME=VALUE entries
    std::filesystem::path input_file = {};  // standard input, when in_from::file
    std::filesystem::path output_file = {}; // standard output, when out_to::file (relative: to cwd)
    // On Windows: the command line after the program's name exactly as a
    // user typed it, in place of the quoted args.
    std::optional<std::string> raw_tail = {};
    // Resource limits (RLIMIT_*, soft and hard) set in the child before the
    // tool starts; on Linux only.
    std::vector<std::pair<int, long>> limits = {};
    unsigned processors = 0; // >0: the tool may run on this many of the test's processors
};

struct result {
    std::string out = {}; // standard output (or both streams when merged)
    std::string err = {};
    int status = -1; // exit status, or 128 + signal
    long peak_kib = 0; // the tool's peak resident memory, in KiB
};

// tool is a name in the build's bin folder, or a path.
result run(const std::string& tool, const std::vector<std::string>& args, const run_options& options = {});

std::string bin(const std::string& tool);

// The tests run the Linux build's tools or, when KESTRA_WINDOWS_BIN names
// the Windows build's bin folder, its .exe files: each started through wine
// and the launcher with one raw command line, quoted by the family's rules
// from the words a test gives.
bool on_windows();

// What to exec for a tool and its words, for tests that start it
// themselves: the words as they stand on Linux; on Windows wine, the
// launcher, the .exe and a file in `scratch` that holds the command line.  The first word that is a
// tool of the bin folder (by name or by bin()) and those after it are the
// Windows program's; the words before it (faketime, say) stay in front.
// no_handles: the standard handles (i, o, e) the Windows program is to get
// none of.  append_to: a file that the launcher opens, as cmd's >> does, for
// the program's standard output ("e" in append_how: and standard error).
// start_in: the Windows program's folder, which the launcher then sets (a
// folder too long for wine to start a program in goes by its short path);
// the caller does not go there itself.
std::vector<std::string> command(const std::string& tool, const std::vector<std::string>& args,
                                 const std::filesystem::path& scratch, const std::string& no_handles = {},
                                 const std::optional<std::string>& raw_tail = {},
                                 const std::filesystem::path& append_to = {}, const std::string& append_how = {},
                                 const std::filesystem::path& start_in = {});

// The entries a test adds to the environment of a program of this build,
// as they are to reach it: natively unchanged; under qemu a preloaded
// library of this build goes to the target alone (QEMU_SET_ENV: the host's
// loader, starting qemu, cannot load it), and one of the host's
// (libfaketime, whose calls qemu makes for the program's clock) stays with
// qemu, hidden from the target's loader (QEMU_UNSET_ENV).
std::vector<std::string> environment(const std::vector<std::string>& entries);

// A case that cannot hold under wine says why in its table; the Windows
// run passes over it.
enum class not_on_wine {
    holds,
    peak_memory,       // the figure would be the launcher's wine process's
    long_command_line, // past the 32,767 characters of a Windows command line
    terminal_bytes,    // wine's console writes its own sequences to a terminal
    posix_terminal,    // a POSIX terminal's own ways: the controlling terminal,
                       // job-control stops, Ctrl-D to end typed input (wine's
                       // console sits only on the terminal of the standard streams)
    posix_names,       // a FIFO, or a file name holding * or ?, which a Windows
                       // file system cannot hold
    unquotable_word,   // no command line gives this word (an empty one, say)
    far_clock,         // a clock past 30827, the end of Windows' FILETIME, which
                       // wine under faketime does not survive
    preloaded_library, // calls made to fail by a library preloaded into a Linux program
};
// True when the case is to be passed over in this run.
bool passed_over(not_on_wine why);

struct pseudo_terminal;

// A run with live streams, as in a pipeline: a writer feeds the input in
// pieces, with pauses, through a pipe on standard input, a FIFO the tool
// opens by name or a terminal; a reader takes standard output from a pipe,
// as fast as it can or slower than the tool writes.  Either pipe may be
// left nonblocking for the tool, as some launchers leave them.
struct live_options {
    std::vector<std::string> pieces = {}; // the input, written in this order
    bool one_read_each = false;           // a piece waits until the tool has taken the last
    std::chrono::milliseconds pause{0};   // after each piece, before the next or the end
    // Output the pause after each piece waits for first (up to some seconds),
    // so that it starts once the tool is running and has answered the piece,
    // however slowly a loaded machine (or wine) starts it.
    std::vector<std::size_t> awaited_out = {};
    std::filesystem::path fifo = {};      // feed this FIFO instead (standard input is then /dev/null)
    const pseudo_terminal* terminal_in = nullptr; // or type the pieces at this terminal, standard input
    bool nonblocking_in = false, nonblocking_out = false;
    std::chrono::milliseconds reader_start{0}; // before the first read of standard output
    std::size_t reader_piece = 65536;          // bytes per read of standard output
    std::chrono::milliseconds reader_pause{0}; // between those reads
    std::filesystem::path cwd = {};
    // Called once the first output has arrived, before any more is read:
    // the tool is then running and can get only so far ahead.
    std::function<void()> after_first_output = {};
    unsigned processors = 0; // as in run_options
};

struct live_result {
    std::string out = {}, err = {};
    int status = -1; // exit status, or 128 + signal
    // Bytes of output that had arrived when the pause after each piece ended.
    std::vector<std::size_t> out_after_piece = {};
    double cpu_seconds = 0; // the tool's user and system time
};

live_result run_live(const std::string& tool, const std::vector<std::string>& args, const live_options& options);

// A pseudo-terminal; the test holds both sides, so that it can type into it,
// read what the program shows and read its settings at any time.
struct pseudo_terminal {
    int master = -1, slave = -1;
    std::string name;
    pseudo_terminal();
    ~pseudo_terminal();
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;
    termios settings() const;
    // Output reaches the master byte for byte, with no LF to CR LF of its own.
    void pass_output_unchanged() const;
    // What the program has shown (its output and any echo) so far.
    std::string shown() const;
};


// ---- tables of cases ------------------------------------------------------

// One run of a tool and everything it must give.
struct row {
    std::vector<std::string> args = {};
    std::string input = {}; // standard input, when how.in is in_from::data
    std::string out = {};   // standard output, exactly as it reaches the file
    std::string err = {};   // standard error, likewise
    int status = 0;
    run_options how = {};  // the rest of the setting; how.input is taken from input
    std::string tool = {}; // another tool than the table's
    bool small_memory = false; // the tool's peak memory may not grow with its input
    std::string label = {};    // said on failure, beside the words
    not_on_wine wine = not_on_wine::holds; // why the Windows run passes it over
    // Where the row is written, which a failure names.  Written as row{...}
    // the row gets its own line; a bare {...} in a table gets the table's
    // (GCC 12).
    source_location where = source_location::current();
};

// How far a tool's peak resident memory on a large input may rise above its
// peak on a tiny one.  The tiny run holds the program, its C and C++
// runtimes (whose size at start differs from one release to the next) and
// its fixed buffers; nothing may grow with the input.  Not checked under
// the sanitizers, whose runtimes take far more, nor under wine
// (not_on_wine::peak_memory), nor under an emulator, whose own threads and
// translated code the figure would hold: there the test, its rows run and
// compared, ends as skipped and names the rows whose bound went unchecked.
constexpr long memory_growth_kib = 1024;
// serkel on one thread sees a large file through a window of a map of it
// at a time, 4 MiB.  Its pages are the system's cache of the file, counted
// in the resident set as in that of any program that maps a file, but not
// memory of its own; the bound allows for them, and stays the same
// whatever the file's size.
constexpr long mapped_windows_kib = 4096;

// Files by name and content, written into a fresh folder that is every
// run's current folder unless its row names another; a name ending in "/"
// is a folder.
using fixture = std::vector<std::pair<std::string, std::string>>;

// Runs every row and compares it byte for byte.  A failure is reported at
// the row, with the bytes around the first difference in hex (and the
// whole texts when they are short).
void check(const std::string& tool, const std::vector<row>& rows, const fixture& files = {});
inline void check(const std::vector<row>& rows) { check("", rows); }


// A tool's help text as it prints it, from its file in tests/e2e/help/.
std::string help_text(const std::string& tool);

// What a tool prints, as it prints it, for the family's option words: its
// help text (-?), its version line (-v, -V), and for a letter it does not
// know (-x) or a word of dashes "NAME: invalid option" and the help text.
struct answers {
    std::string tool = {}, help = {}, version = {}, invalid = {};
    // "NAME: why" and the help text, as the tool refuses its words.
    std::string refused(const std::string& why) const;
};
answers answers_of(const std::string& tool);

// The argument list for execv over words, which must outlive it.
std::vector<char*> exec_args(std::vector<std::string>& words);


} // namespace harness

