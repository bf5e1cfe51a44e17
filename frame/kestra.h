// The KESTRA tool frame: what every tool of the family calls.
//
// A tool's main starts the run, scans its options, does its job through the
// streams below and ends through end_run (or one of the operations that end
// the run for it).  Behind these few functions sit the platform's files,
// terminal, clock and directories.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestra {

// ---- the tool and its run ----------------------------------------------

struct tool_text {
    std::string_view name;                  // in front of every message
    std::string_view version;               // the whole version line
    std::span<const std::string_view> help; // one entry per line, no line ends
};

// Sets up the standard streams for the tool; call first thing in main.
void start_run(const tool_text& tool);

// Flushes and closes every stream and hands the low 8 bits of status to the
// system.  A failed write to standard output turns the status into 255 with
// "NAME: write error" on standard error.
[[noreturn]] void end_run(int status);

// ---- the command-line convention ----------------------------------------

void write_line(std::string_view text);
[[noreturn]] void print_help(std::span<const std::string_view> help);
[[noreturn]] void print_version(std::string_view version_line);
[[noreturn]] void reject_option(std::string_view name, std::span<const std::string_view> help);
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

// Control characters: 0x00-0x1F and 0x7F.  unplain_bytes looks at eight
// bytes at once (as loaded from memory into a word, in either byte order)
// and sets bit 7 of each byte of the result whose byte is not plain ASCII
// 0x20-0x7E: a control character or a byte above 127.  No carry crosses
// from byte to byte, so every byte's bit is exact.
inline std::uint64_t unplain_bytes(std::uint64_t eight) {
    constexpr std::uint64_t ones = 0x0101010101010101, high = 0x80 * ones;
    std::uint64_t low7 = eight & ~high;
    return (eight | (low7 + ones) | ~(low7 + 0x60 * ones)) & high;
}

// Bit i set for each of the 64 bytes at `at` that is not plain ASCII: one
// byte at a time, and sixteen at once where the machine has SSE2 (every
// x86-64 does).
inline std::uint64_t unplain_mask_of_bytes(const char* at) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) {
        auto c = static_cast<unsigned char>(at[i]);
        mask |= static_cast<std::uint64_t>(c < 0x20 || c > 0x7e) << i;
    }
    return mask;
}

#if defined(__SSE2__)
constexpr std::size_t plain_word = 16;
inline std::uint64_t unplain_mask(const char* at) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
        // Signed compares: bytes above 127 are negative, so not above 0x1F.
        __m128i plain = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1f)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7f)));
        mask |= static_cast<std::uint64_t>(~static_cast<unsigned>(_mm_movemask_epi8(plain)) & 0xffffu) << (16 * i);
    }
    return mask;
}
#else
constexpr std::size_t plain_word = 8;
inline std::uint64_t unplain_mask(const char* at) { return unplain_mask_of_bytes(at); }
#endif

// How many of the eight bytes at `at` come before the first that is `byte`.
inline std::size_t prefix_before_of_eight(const char* at, char byte) {
    constexpr std::uint64_t ones = 0x0101010101010101, low7 = 0x7f * ones;
    std::uint64_t eight;
    std::memcpy(&eight, at, 8);
    eight ^= static_cast<unsigned char>(byte) * ones;
    // Bit 7 set in each byte that is zero now; no carry crosses bytes.
    std::uint64_t marks = ~(((eight & low7) + low7) | eight) & ~low7;
    if (marks == 0) return 8;
    int bit = std::endian::native == std::endian::little ? std::countr_zero(marks) : std::countl_zero(marks);
    return static_cast<std::size_t>(bit / 8);
}

// The same over plain_word bytes: sixteen where the machine has SSE2.
#if defined(__SSE2__)
inline std::size_t prefix_before(const char* at, char byte) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(byte))));
    return marks == 0 ? plain_word : static_cast<std::size_t>(std::countr_zero(marks));
}
#else
inline std::size_t prefix_before(const char* at, char byte) { return prefix_before_of_eight(at, byte); }
#endif

inline char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// ---- input streams --------------------------------------------------------

// Longest piece that one line read delivers; the line buffer holds it and a NUL.
constexpr std::size_t line_max = 134;

struct in_stream;
struct in_stream_closer { void operator()(in_stream* s) const; };
using input = std::unique_ptr<in_stream, in_stream_closer>;

enum class mode { text, binary };

// Opens a file by name for reading; null when it cannot be opened (a
// directory cannot be opened either).
input open_input(const char* path, mode m);
in_stream& standard_input();

// The next line: at most line_max bytes, ending after an LF when one comes
// in time.  The view stays valid until the next read from the stream.
// False when the input is over.
bool read_line(in_stream& in, std::string_view& line);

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

// For the filters that write much, standard output's buffer filled in
// place: output_room(n) makes room for n bytes (n at most output_room_max)
// and returns where they go; the filter writes them as they go out, each
// line end as the two bytes of line_end, and hands back the end of what it
// wrote to output_done.  This spares a second pass for the LF translation.
constexpr std::string_view line_end = "\r\n";
constexpr std::size_t output_room_max = 32 * 1024;
char* output_room(std::size_t n);
void output_done(const char* end);
inline char* put_line_end(char* at) {
    at[0] = line_end[0];
    at[1] = line_end[1];
    return at + 2;
}

// Standard error, unbuffered; whole 512-byte blocks of standard output go
// out before it, as a DOS buffer of that size would have sent them.
void write_error(std::string_view text);

// ---- command words from a raw command tail ----------------------------------

// The family's rules for splitting a command tail into words, for platforms
// that hand a program one unsplit line.
std::vector<std::string> split_command_tail(std::string_view tail);

// serkel's argument builder: its own quoting rules, and every unquoted word
// holding * or ? replaced by the names the directory search gives for it.
// The search calls found(name) once for each bare file name.
using directory_search =
    std::function<void(std::string_view pattern, const std::function<void(std::string_view)>& found)>;
std::vector<std::string> build_arguments(std::string_view tail, const directory_search& search);

// ---- the platform's directory search ----------------------------------------

// True when word holds a wildcard character (* or ?).
bool has_wildcard(std::string_view word);

// Appends to names the regular files matching word (* any run, ? one
// character, in the last path component only; hidden names never match),
// each as the word's directory prefix and the stored name, in byte order.
// A word that itself names an existing file (its name may hold * or ?) is
// that file's name and is appended as it stands.  Returns false, adding
// nothing, when no file matches.
bool expand_wildcard(std::string_view word, std::vector<std::string>& names);

// ---- the terminal ---------------------------------------------------------

// Flushes standard output, writes the line "--MORE--", flushes again and,
// when standard output is a terminal, waits for one key at the controlling
// terminal, never from standard input.  The key is not echoed and any key,
// Ctrl-C included, continues.  The terminal's settings come back
// afterwards, also when a signal ends the run during the wait, and while a
// stop (SIGTSTP) lasts.  Without a controlling terminal there is no wait.
void pause_for_key();

// ---- the clock ------------------------------------------------------------

// One reading of the local clock; the second is truncated, never rounded.
struct clock_reading {
    int year;  // in full, e.g. 1989
    int month; // 1-12
    int day;   // 1-31
    int hour, minute, second;
};

// Date and time of day come from one instant, so a reading at midnight
// cannot pair one day's date with the next day's time.
clock_reading read_clock();

// ---- pieces that hold a pattern -------------------------------------------

// The bytes that may stand at one place of a pattern.
using byte_set = std::array<bool, 256>;
// A pattern of byte sets: a text holds it from position i when byte i + j
// of the text is in set j, for every j.
using byte_pattern = std::vector<byte_set>;

// Reads the stream to its end and calls found(piece) for each piece, cut as
// read_line cuts them, that holds one of the patterns; an empty pattern is
// held by every piece.  It runs over whole blocks and looks for line and
// piece boundaries only around the places where a pattern may begin, so
// pieces that hold nothing cost little more than reading them.
void find_pieces(in_stream& in, std::span<const byte_pattern> patterns,
                 const std::function<void(std::string_view)>& found);

// The same search over many streams, one after the other: what it learns
// about the text (which places of a pattern to test) carries over from one
// stream to the next, and the patterns are prepared once.  With
// every_pattern, a piece is reported only when it holds all the patterns.
struct piece_plan;
class piece_finder {
public:
    explicit piece_finder(std::span<const byte_pattern> patterns, bool every_pattern = false);
    ~piece_finder();
    piece_finder(const piece_finder&) = delete;
    piece_finder& operator=(const piece_finder&) = delete;
    void search(in_stream& in, const std::function<void(std::string_view)>& found);

private:
    std::vector<piece_plan> plans;
    bool all;
    bool every_piece = false, no_piece = false;
};

// The search's inner loops that this processor can run, widest first (the
// widest is used); tests hold each against the plain rule.  use_search_kernel
// picks one by name and is false for a name not in the list.
std::span<const std::string_view> search_kernels();
bool use_search_kernel(std::string_view name);

} // namespace kestra
