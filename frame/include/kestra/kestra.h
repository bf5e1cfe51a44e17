// The KESTRA tool frame: what every tool of the family calls.
//
// A tool's main starts the run, scans its options, does its job through the
// streams below and ends through end_run (or one of the operations that end
// the run for it).  Behind these few functions sit the platform's files,
// terminal, clock and directories.  What only some tools need has a header
// of its own: output_room.h (writing straight into the output buffer),
// pieces.h (the line read's pieces), piece_search.h (serkel's bulk search),
// byte_kernels.h (tests over many bytes at once) and command_words.h
// (forming the words from a command line and wildcards).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace kestra {

// ---- the tool and its run ----------------------------------------------

// A help text written as it prints: a raw string literal that starts with
// a line end, then each line of the text ended by a line end, tabs and all.
// help_lines<R"(...)"> is the list of its lines, without line ends.
template <std::size_t N>
struct text_literal {
    char chars[N];
    constexpr text_literal(const char (&text)[N]) { std::copy_n(text, N, chars); }
};

template <text_literal Text>
constexpr auto help_lines = [] {
    constexpr std::size_t size = sizeof Text.chars - 1; // the NUL left out
    static_assert(size > 0 && Text.chars[0] == '\n' && Text.chars[size - 1] == '\n',
                  "a help text starts and ends with a line end");
    std::array<std::string_view, static_cast<std::size_t>(std::count(Text.chars, Text.chars + size, '\n')) - 1>
        lines{};
    // Indices rather than searches: a constant evaluation under the
    // sanitizers takes no pointer tests.
    std::size_t at = 1;
    for (std::string_view& line : lines) {
        std::size_t end = at;
        while (Text.chars[end] != '\n') ++end;
        line = std::string_view(Text.chars + at, end - at);
        at = end + 1;
    }
    return lines;
}();

struct tool_text {
    std::string_view name;                  // in front of every message
    std::string_view version;               // the whole version line
    std::span<const std::string_view> help; // one entry per line, no line ends
    bool wildcards = false;                 // words by serkel's argument builder
};

// Sets up the standard streams and the command words for the tool; call
// first thing in main.  argc and argv become the tool's words: where the
// system hands over one unsplit command line, formed from it by the
// family's rules, or for a tool with wildcards by serkel's argument
// builder; elsewhere the words as they came, a tool with wildcards having
// each wildcard word that the shell left expanded.
void start_run(const tool_text& tool, int& argc, char**& argv);

// Flushes and closes every stream and hands the low 8 bits of status to the
// system.  A failed write to standard output turns the status into 255 with
// "NAME: write error" on standard error.
[[noreturn]] void end_run(int status);

// ---- the command-line convention ----------------------------------------

void write_line(std::string_view text);
[[noreturn]] void print_help(std::span<const std::string_view> help);
[[noreturn]] void print_version(std::string_view version_line);
// The frame puts the tool's name and ": " before each message below.
// "NAME: why" on standard output, then the help text: words the tool cannot
// take.  reject_option is reject_words("invalid option", help).
[[noreturn]] void reject_words(std::string_view why, std::span<const std::string_view> help);
[[noreturn]] void reject_option(std::span<const std::string_view> help);
// "NAME: message" on standard error; the run ends with status 255.
[[noreturn]] void fatal_error(std::string_view message);

// One option letter of a tool (upper case) and the flag it sets.  A letter
// may appear more than once to set several flags.
struct option_letter {
    char letter;
    int* flag;
};

// The option scan.  Returns the words left after the option words (possibly
// none); words[0], the program, is never looked at.
std::span<char*> scan_options(int argc, char** argv, const tool_text& tool,
                              std::initializer_list<option_letter> letters = {});

inline char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// ---- input streams --------------------------------------------------------

struct in_stream;
struct in_stream_closer { void operator()(in_stream* s) const; };
using input = std::unique_ptr<in_stream, in_stream_closer>;

enum class mode { text, binary };

// Opens a file by name for reading; null when it cannot be opened (a
// directory cannot be opened either).
input open_input(const char* path, mode m);
// True when the stream reads the very file that standard output writes to,
// under whatever name: reading it would meet what the run itself wrote.
bool is_standard_output(const in_stream& in);
in_stream& standard_input();

// Everything the stream can hand over now, as one view into its buffer
// (valid until the next read); empty when the input is over.
std::string_view read_block(in_stream& in);

// True once a read from the stream has failed (the input then counts as over).
bool read_failed(const in_stream& in);

// ---- output ---------------------------------------------------------------

// Standard output is a text stream: every LF goes out as CR LF.
void write_text(std::string_view text);
inline void write_text(char c) { write_text(std::string_view(&c, 1)); }
void flush_output();

// A file name as standard output shows it: the name itself, except at a
// console whose code page is not the run's (Windows), where it comes in the
// console's code page.  Valid until the thread's next call.
std::string_view output_name(const char* name);

// Standard error, unbuffered; whole 512-byte blocks of standard output go
// out before it, as a DOS buffer of that size would have sent them.
void write_error(std::string_view text);

// ---- the terminal ---------------------------------------------------------

// Flushes standard output, writes the line "--MORE--", flushes again and,
// when standard output is a terminal, waits for one key at the controlling
// terminal, never from standard input.  The key is not echoed and any key,
// Ctrl-C included, continues.  The terminal's settings come back
// afterwards, whenever a signal ends the run, and while a stop (SIGTSTP)
// lasts; a run in the background stops until it has the terminal, which it
// leaves alone meanwhile.  Without a controlling terminal there is no wait.
void pause_for_key();

// ---- the clock ------------------------------------------------------------

// One reading of the local clock; the second is truncated, never rounded.
struct clock_reading {
    std::int64_t year; // in full, e.g. 1989; any year a 64-bit clock reaches
    int month;         // 1-12
    int day;           // 1-31
    int hour, minute, second;
};

// The local date and time at an instant, seconds since 1970-01-01 00:00:00
// UTC, for every count of 64 bits; empty where the system cannot convert it.
std::optional<clock_reading> local_reading(std::int64_t seconds);

// The clock now, as local_reading gives it; empty when the clock cannot be
// read.  Date and time of day come from one instant, so a reading at
// midnight cannot pair one day's date with the next day's time.
std::optional<clock_reading> read_clock();

} // namespace kestra
